// Bodies, queries and headers a test client can send or receive, however broken or large,
// recorded end to end: nothing fails, nothing reads out of bounds (the tests run under
// the sanitizers), and the operation's hit counts.
#include <gtest/gtest.h>

#include <string>

#include "exchanges.h"

namespace vo {
namespace {

using test_support::exchange;
using test_support::hits_of;
using test_support::ResponseSpec;
using test_support::state_of;

constexpr char kIntake[] = R"({"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "paths": {
  "/in": {"post": {
    "parameters": [{"name": "a", "in": "query", "schema": {"type": "array", "items": {"type": "integer"}}},
                   {"name": "X-Token", "in": "header", "schema": {"type": "string", "minLength": 2}}],
    "requestBody": {"content": {
      "application/json": {"schema": {"type": "object", "properties": {"a": {"type": "array"}}}},
      "multipart/form-data": {"schema": {"type": "object", "properties": {"f": {"type": "string"}}}},
      "application/xml": {"schema": {"type": "object", "properties": {"x": {"type": "string"}}}},
      "application/x-www-form-urlencoded": {"schema": {"type": "object"}}}},
    "responses": {"200": {"description": "ok", "content": {
      "application/json": {"schema": {"type": "object"}},
      "application/xml": {"schema": {"type": "object"}}}}}}}
}})";

// Each entity from lol1 on refers ten times to the one before it, so the counts multiply: lol1
// stands for 10 copies of "lol", lol2 for 100, and lol9, the only entity the root element uses,
// for 10^9 copies, about 3 GB of text if it were fully expanded.
std::string xml_bomb() {
  std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n";
  doc += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n";
  // The loop covers lol2 through lol9, so with lol1 written out above there are nine levels of
  // nesting; raising the upper bound multiplies the expanded size by ten per step.
  for (int i = 2; i <= 9; ++i) {
    doc += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) doc += "&lol" + std::to_string(i - 1) + ";";
    doc += "\">\n";
  }
  doc += "]>\n<x>&lol9;</x>";
  return doc;
}

// Reserving piece.size() * times first means the 100,000-fold "[" and "a=1&" inputs and the
// 50,000-fold object opener are built with a single allocation; with times equal to 0 the result
// is empty.
std::string repeated(std::string_view piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out.append(piece);
  return out;
}

// Each case breaks one thing at a time (body syntax, nesting depth, boundary, encoding, size,
// query length, header bytes or content type), while everything else stays a request the operation
// accepts.
TEST(BadInput, RecordedWithoutFailing) {
  // The 300-byte boundary is longer than the whole four-byte body "--ab" of the case that uses it,
  // so no delimiter can fit inside that body.
  const std::string long_boundary(300, 'b');
  struct Case {
    const char* name;
    std::string url;
    std::string body;
    std::string content_type;
    std::string header_value;
  } cases[] = {
      {"invalid UTF-8 JSON", "http://h/in", "{\"a\": \"\xff\xfe\xc3\"}", "application/json", "ok"},
      {"truncated JSON", "http://h/in", "{\"a\": [1, 2", "application/json", "ok"},
      {"JSON nested too deep", "http://h/in", repeated("[", 100000), "application/json", "ok"},
      {"JSON object nested too deep", "http://h/in", repeated("{\"a\":", 50000), "application/json", "ok"},
      {"multipart without boundary", "http://h/in", "--x\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nv\r\n--x--",
       "multipart/form-data", "ok"},
      {"boundary longer than the body", "http://h/in", "--ab", "multipart/form-data; boundary=" + long_boundary, "ok"},
      {"parts without headers", "http://h/in", "--b\r\n\r\nvalue\r\n--b\r\n\r\n--b--", "multipart/form-data; boundary=b", "ok"},
      {"unterminated part", "http://h/in", "--b\r\nContent-Disposition: form-data; name=\"f\"\r\n", "multipart/form-data; boundary=b", "ok"},
      {"XML bomb", "http://h/in", xml_bomb(), "application/xml", "ok"},
      {"XML nested too deep", "http://h/in", repeated("<x>", 100000), "application/xml", "ok"},
      {"broken form", "http://h/in", "%%%=&=%ZZ&\xff=\xfe", "application/x-www-form-urlencoded", "ok"},
      {"50 MB body", "http://h/in", "\"" + std::string(50u << 20, 'a') + "\"", "application/json", "ok"},
      {"query of 100,000 pairs", "http://h/in?" + repeated("a=1&", 100000), "{}", "application/json", "ok"},
      {"header value with NUL bytes", "http://h/in", "{}", "application/json", std::string("a\0b\0", 4)},
      {"no content type", "http://h/in", "{}", "", "ok"},
      {"unreadable content type", "http://h/in", "{}", ";;==\"", "ok"},
  };
  // A fresh state for each case keeps the single expected hit tied to that case alone, rather than
  // adding up across the list.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoverageState state = state_of(kIntake);
    // "ok" has two characters and meets the header's minLength of 2, so only the NUL-byte case
    // sends a header value that differs from the others.
    test_support::HeaderList headers{{"X-Token", c.header_value}};
    // An empty content type sends no Content-Type request header at all, but the response below
    // still carries one with an empty value.
    if (!c.content_type.empty()) headers.emplace_back("Content-Type", c.content_type);
    // The same bytes come back as the response body, under the same media type.
    ResponseSpec response{200, c.body, {{"Content-Type", c.content_type}}};
    // For every broken input the test expects false from record_interaction and exactly one hit on
    // POST /in, so the operation is still counted even when its body or parameters cannot be read.
    EXPECT_FALSE(record_interaction(state, exchange(HttpMethod::Post, c.url, c.body, headers, response)));
    EXPECT_EQ(hits_of(state, "/in", HttpMethod::Post), 1u);
  }
}

}  // namespace
}  // namespace vo
