// The router on the path templates of real API descriptions: every accepted template
// must route a concrete path made from it back to itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "router/router.h"
#include "support/data.h"

namespace vo {
namespace {

// A request path for a route: escapes resolved, parameter i replaced by "v<i>-sample"
// (no literal segment of a real description looks like that), a catch-all by two segments.
std::string concrete_path(std::string_view route) {
  std::string out;
  int param = 0;
  for (size_t i = 0; i < route.size(); ++i) {
    char c = route[i];
    // A doubled brace is the escape for a literal brace: "{{" writes one "{" and the extra ++i
    // skips its twin, so "/a{{b" becomes "/a{b".
    if ((c == '{' || c == '}') && i + 1 < route.size() && route[i + 1] == c) {
      out.push_back(c);
      ++i;
    } else if (c == '{') {
      size_t close = route.find('}', i);
      // A "{*name}" catch-all gets an extra "/more" so its value spans a slash, e.g. "/f/{*rest}"
      // gives "/f/v0-sample/more".
      bool catch_all = route[i + 1] == '*';
      out += "v" + std::to_string(param++) + "-sample";
      if (catch_all) out += "/more";
      // Jumping to the closing brace lets the loop's own ++i resume just past it.
      i = close;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

TEST(RouterOnRealTemplates, EveryAcceptedTemplateRoutesBackToItself) {
  const std::vector<std::filesystem::path> files = test_support::shared_descriptions();
  ASSERT_FALSE(files.empty());

  size_t total_accepted = 0, total_refused = 0, total_conflicts = 0;
  for (const auto& path : files) {
    const JsonValue doc = test_support::read_document(path);
    const JsonValue* paths = doc.find("paths");
    if (!paths || !paths->is_object()) continue;

    Router router;
    std::vector<std::string> routes;  // by value
    size_t refused = 0, conflicts = 0;
    for (const auto& [key, item] : paths->as_object()) {
      if (!item.is_object()) continue;
      std::string route = key;
      // A trailing slash is dropped except on the root, so "/users/" is inserted as "/users".
      if (route.size() > 1 && route.back() == '/') route.pop_back();
      // The value stored is the index the route will take in routes, so a match's value reads its
      // template back.
      auto r = router.insert(route, static_cast<uint32_t>(routes.size()));
      if (r.ok()) {
        routes.push_back(route);
      } else if (r.error().kind == RouteInsertErrorKind::Conflict) {
        ++conflicts;
        std::printf("  %s: %s conflicts with %s\n", path.filename().c_str(), key.c_str(),
                    r.error().conflict.c_str());
      } else {
        ++refused;
        std::printf("  %s: %s refused (kind %d)\n", path.filename().c_str(), key.c_str(),
                    static_cast<int>(r.error().kind));
      }
    }
    // One RouteMatch serves every lookup; each successful lookup sets its value and params.
    RouteMatch m;
    for (uint32_t i = 0; i < routes.size(); ++i) {
      std::string request = concrete_path(routes[i]);
      ASSERT_TRUE(router.lookup(request, m)) << path << ": " << routes[i] << " via " << request;
      EXPECT_EQ(routes[m.value], routes[i]) << path << ": " << request;
      int params = 0;
      for (const auto& [name, value] : m.params) {
        // Each value up to its first '-' must be "v<k>" with k counting up, which checks that
        // params come back in template order; a catch-all value "v1-sample/more" still reads "v1".
        EXPECT_EQ(value.substr(0, value.find('-')), "v" + std::to_string(params++)) << routes[i];
      }
    }
    std::printf("%s: %zu accepted, %zu refused, %zu conflicting\n", path.filename().c_str(),
                routes.size(), refused, conflicts);
    total_accepted += routes.size();
    total_refused += refused;
    total_conflicts += conflicts;
  }
  std::printf("all descriptions: %zu accepted, %zu refused, %zu conflicting\n", total_accepted,
              total_refused, total_conflicts);
  // The bound only holds when the shared descriptions together supply this many routes.
  EXPECT_GT(total_accepted, 1000u);
}

}  // namespace
}  // namespace vo
