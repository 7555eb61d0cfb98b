// Times URL parsing plus route look-up per request on the path templates of API
// descriptions. For each file given: every template is entered into a router, one
// request URL is made from each accepted template, and the whole list is parsed and
// routed repeatedly. Prints one tab-separated line per file: name, routes, requests,
// best ns per request for parse + look-up, for parse alone, for look-up alone.
#include <chrono>    // std::chrono::steady_clock
#include <cstdio>    // std::printf
#include <cstdlib>   // std::atof
#include <string>    // std::string
#include <vector>    // std::vector

#include "../bench_common.h"
#include "json/reader.h"
#include "router/router.h"
#include "url/url.h"

namespace {

// A request path for a route: each parameter replaced by a short sample value.
std::string concrete_path(std::string_view route) {
  static const char* samples[] = {"default", "pod-7f9c", "42", "cus_9s8d7f", "v1", "abc"};
  std::string out;
  int param = 0;
  for (size_t i = 0; i < route.size(); ++i) {
    char c = route[i];
    if ((c == '{' || c == '}') && i + 1 < route.size() && route[i + 1] == c) {
      out.push_back(c);
      ++i;
    } else if (c == '{') {
      out += samples[param++ % 6];
      i = route.find('}', i);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

template <class F>
double best_ns_per_item(F round, size_t items, double min_seconds) {
  using clock = std::chrono::steady_clock;
  double best = 1e100, total = 0;
  for (int reps = 0; reps < 5 || total < min_seconds; ++reps) {
    auto t0 = clock::now();
    round();
    double s = std::chrono::duration<double>(clock::now() - t0).count();
    best = s < best ? s : best;
    total += s;
  }
  return best * 1e9 / static_cast<double>(items);
}

volatile size_t sink;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s MIN_SECONDS FILE.json...\n", argv[0]);
    return 2;
  }
  double min_seconds = std::atof(argv[1]);
  for (int f = 2; f < argc; ++f) {
    std::string text;
    bench::read_file(argv[f], text);  // an unreadable file gives empty text
    auto doc = vo::parse_json(text);
    if (!doc.ok()) {
      std::fprintf(stderr, "%s: %s\n", argv[f], doc.error().text().c_str());
      return 1;
    }
    const vo::JsonValue* paths = doc->find("paths");
    if (!paths || !paths->is_object()) continue;
    vo::Router router;
    std::vector<std::string> urls;
    for (const auto& [key, item] : paths->as_object()) {
      std::string route = key;
      if (route.size() > 1 && route.back() == '/') route.pop_back();
      if (!router.insert(route, static_cast<uint32_t>(urls.size())).ok()) continue;
      urls.push_back("https://api.example.test" + concrete_path(route) + "?limit=10");
    }
    std::vector<vo::Url> parsed;
    for (const auto& u : urls) parsed.push_back(*vo::parse_url(u));
    vo::RouteMatch match;
    size_t misses = 0;
    auto route_path = [&](std::string_view path) {
      if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
      if (!router.lookup(path, match)) ++misses;
      return match.params.size();
    };
    double both = best_ns_per_item(
        [&] {
          size_t n = 0;
          for (const auto& u : urls) {
            auto url = vo::parse_url(u);
            n += route_path(url->path());
          }
          sink = n;
        },
        urls.size(), min_seconds);
    double parse_only = best_ns_per_item(
        [&] {
          size_t n = 0;
          for (const auto& u : urls) n += vo::parse_url(u)->path().size();
          sink = n;
        },
        urls.size(), min_seconds);
    double lookup_only = best_ns_per_item(
        [&] {
          size_t n = 0;
          for (const auto& url : parsed) n += route_path(url.path());
          sink = n;
        },
        urls.size(), min_seconds);
    if (misses) {
      std::fprintf(stderr, "%s: %zu look-ups missed\n", argv[f], misses);
      return 1;
    }
    std::printf("%s\t%zu\t%zu\t%.1f\t%.1f\t%.1f\n", argv[f], router.size(), urls.size(), both,
                parse_only, lookup_only);
  }
  return 0;
}
