/*
 * These tests cover the method helpers. parse_http_method maps the nine names, in any ASCII case
 * and at exact length, to HttpMethod, and returns None for anything else. http_method_name gives
 * the upper-case name, or an empty view for codes that are not methods; a second overload appends
 * that name to a string. Every nonempty name must parse back to its own code.
 * invalid_method_message quotes the rejected text unchanged and lists the accepted names.
 */
#include "http/method.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

TEST(HttpMethod, ParsesTheNineNamesInAnyAsciiCase) {
  struct Case {
    const char* text;
    HttpMethod method;
  };
  // The failing cases cover surrounding blanks, short and long near-misses, CONNECT, and multibyte
  // letters. "GE\0" passes through const char*, so it is really just "GE".
  const Case cases[] = {
      {"GET", HttpMethod::Get},       {"get", HttpMethod::Get},       {"gEt", HttpMethod::Get},
      {"PUT", HttpMethod::Put},       {"query", HttpMethod::Query},   {"QUERY", HttpMethod::Query},
      {"Post", HttpMethod::Post},     {"DELETE", HttpMethod::Delete}, {"options", HttpMethod::Options},
      {"HEAD", HttpMethod::Head},     {"patch", HttpMethod::Patch},   {"TrAcE", HttpMethod::Trace},
      {"", HttpMethod::None},         {"GET ", HttpMethod::None},     {" GET", HttpMethod::None},
      {"GE", HttpMethod::None},       {"GETS", HttpMethod::None},     {"CONNECT", HttpMethod::None},
      {"G\xC3\x89T", HttpMethod::None},  // a non-ASCII letter
      {"ge\xC5\xA7", HttpMethod::None},
      {"GE\0", HttpMethod::None},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_http_method(c.text), c.method) << c.text;
  // An explicit length keeps the trailing NUL, so the embedded byte itself must cause the
  // rejection.
  EXPECT_EQ(parse_http_method(std::string_view("GET\0", 4)), HttpMethod::None);
}

TEST(HttpMethod, CodesAndNames) {
  // These pin the numeric codes of two members, so the values cannot shift.
  EXPECT_EQ(static_cast<int>(HttpMethod::Query), 3);
  EXPECT_EQ(static_cast<int>(HttpMethod::Trace), 128);
  EXPECT_EQ(http_method_name(HttpMethod::Query), "QUERY");
  EXPECT_EQ(http_method_name(HttpMethod::Trace), "TRACE");
  // Every code with a nonempty name must round-trip through parsing. Codes with empty names are
  // skipped.
  for (int code = 1; code < 256; ++code) {
    auto method = static_cast<HttpMethod>(code);
    std::string_view name = http_method_name(method);
    if (!name.empty()) {
      EXPECT_EQ(parse_http_method(name), method) << name;
    }
  }
  std::string sink = "m=";
  // The overload appends to what the string already holds rather than replacing it.
  http_method_name(HttpMethod::Options, sink);
  EXPECT_EQ(sink, "m=OPTIONS");
}

TEST(HttpMethod, InvalidMethodMessageKeepsTheTextAsGiven) {
  // The text keeps its spaces and case, and the accepted names follow in a fixed order.
  EXPECT_EQ(invalid_method_message(" fetch "),
            "Invalid HTTP method:  fetch . Possible values: GET, PUT, POST, DELETE, OPTIONS, HEAD, "
            "PATCH, TRACE, QUERY");
}

}  // namespace
}  // namespace vo
