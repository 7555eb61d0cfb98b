// Fuzz target: the WHATWG URL parser. Input: the URL text, then optionally a NUL byte and a
// base URL. A parsed URL's serialisation must parse again, without a base, to the same URL,
// and its components must be the pieces of that serialisation: printable ASCII, with no dot
// segment left in a hierarchical path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "url/url.h"

namespace {

void check_components(const vo::Url& url) {
  std::string_view href = url.href();
  VO_FUZZ_CHECK(href.substr(0, url.scheme().size()) == url.scheme());
  VO_FUZZ_CHECK(href.size() > url.scheme().size() && href[url.scheme().size()] == ':');
  VO_FUZZ_CHECK(href.find(url.host()) != std::string_view::npos);
  VO_FUZZ_CHECK(href.find(url.path()) != std::string_view::npos);
  if (url.has_query()) VO_FUZZ_CHECK(href.find("?" + std::string(url.query())) != std::string_view::npos);
  if (url.has_fragment()) VO_FUZZ_CHECK(href.ends_with("#" + std::string(url.fragment())));
  if (!url.has_host()) VO_FUZZ_CHECK(url.host().empty());
  if (url.is_special() && !url.has_opaque_path()) VO_FUZZ_CHECK(url.path().starts_with("/"));
  // Every component is encoded or converted to ASCII; only an opaque path keeps spaces.
  for (char c : href) VO_FUZZ_CHECK(c >= 0x20 && c <= 0x7E);
  if (!url.has_opaque_path()) {
    // Dot segments, written plainly or percent-encoded, are resolved away.
    size_t start = 0;
    std::string_view path = url.path();
    while (start < path.size()) {
      size_t slash = path.find('/', start + 1);
      std::string_view seg = path.substr(start + 1, slash == std::string_view::npos ? std::string_view::npos : slash - start - 1);
      std::string lower;
      for (char c : seg) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
      VO_FUZZ_CHECK(lower != "." && lower != ".." && lower != "%2e" && lower != "%2e%2e" &&
                    lower != ".%2e" && lower != "%2e.");
      if (slash == std::string_view::npos) break;
      start = slash;
    }
  }
}

void check_round_trip(const vo::Url& url) {
  check_components(url);
  auto again = vo::parse_url(url.href());
  VO_FUZZ_CHECK(again.ok());
  const vo::Url& b = again.value();
  VO_FUZZ_CHECK(b.href() == url.href());
  VO_FUZZ_CHECK(b.scheme() == url.scheme());
  VO_FUZZ_CHECK(b.username() == url.username());
  VO_FUZZ_CHECK(b.password() == url.password());
  VO_FUZZ_CHECK(b.has_host() == url.has_host());
  VO_FUZZ_CHECK(b.host() == url.host());
  VO_FUZZ_CHECK(b.port() == url.port());
  VO_FUZZ_CHECK(b.path() == url.path());
  VO_FUZZ_CHECK(b.has_opaque_path() == url.has_opaque_path());
  VO_FUZZ_CHECK(b.has_query() == url.has_query());
  VO_FUZZ_CHECK(b.query() == url.query());
  VO_FUZZ_CHECK(b.has_fragment() == url.has_fragment());
  VO_FUZZ_CHECK(b.fragment() == url.fragment());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vo::fuzz::FuzzInput in(data, size);
  std::string_view input = in.until('\0');
  std::string_view base_text = in.rest();

  auto url = vo::parse_url(input);
  if (url.ok()) check_round_trip(url.value());

  if (!base_text.empty()) {
    auto base = vo::parse_url(base_text);
    if (base.ok()) {
      check_round_trip(base.value());
      auto relative = vo::parse_url(input, &base.value());
      if (relative.ok()) check_round_trip(relative.value());
      // An absolute URL does not depend on its base.
      if (url.ok()) {
        VO_FUZZ_CHECK(relative.ok());
        if (url.value().scheme() != base.value().scheme())
          VO_FUZZ_CHECK(relative.value().href() == url.value().href());
      }
    }
  }
  return 0;
}
