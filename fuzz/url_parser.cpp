// Fuzz target: the WHATWG URL parser. Input: the URL text, then optionally a NUL byte and a
// base URL. A parsed URL's serialisation must parse again, without a base, to the same URL,
// and its components must be the pieces of that serialisation.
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
