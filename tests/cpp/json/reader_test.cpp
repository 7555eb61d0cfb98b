// The JSON reader: what it accepts, what it keeps, and how it refuses.
#include "json/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "json/writer.h"

namespace vo {
namespace {

// Records a failure with the error text but still returns a null JsonValue, so the calling test
// can go on.
JsonValue parse_ok(std::string_view text, size_t depth = kDefaultJsonDepth) {
  auto r = parse_json(text, depth);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().text());
  return r.ok() ? std::move(r).value() : JsonValue();
}

// Returns a default-constructed error when the text is unexpectedly accepted, so callers can keep
// reading its fields.
JsonParseError parse_err(std::string_view text, size_t depth = kDefaultJsonDepth) {
  auto r = parse_json(text, depth);
  EXPECT_FALSE(r.ok()) << text;
  return r.ok() ? JsonParseError{} : r.error();
}

TEST(JsonReader, ReadsValuesAndWritesThemBackCompact) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"null", "null"},
      {" \t\r\n true \n", "true"},
      {"false", "false"},
      {"\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"", "\"a\\\"b\\\\c/d\\b\\f\\n\\r\\t\""},
      {"\"\\u00e9\\u20AC\\ud83d\\ude00\"", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"\"\\u0000\"", "\"\\u0000\""},
      {"[1, [2, [3]], {}, []]", "[1,[2,[3]],{},[]]"},
      {"{\"b\": 1, \"a\": {\"d\": [], \"c\": null}}", "{\"a\":{\"c\":null,\"d\":[]},\"b\":1}"},
      {"{\"a\": 1, \"b\": 2, \"a\": 3}", "{\"a\":3,\"b\":2}"},
      {"[1.0, -0, 1e400, 1E-2, 0.10, 12345678901234567890123456789012345678901]",
       "[1.0,-0,1e400,1E-2,0.10,12345678901234567890123456789012345678901]"},
  };
  for (const Case& c : cases) EXPECT_EQ(write_json(parse_ok(c.in)), c.out) << c.in;
}

TEST(JsonReader, FillsNumberValues) {
  // -2^63 fits i64 but not u64, and 2^64-1 fits only u64. 2^64 fits neither and keeps only the
  // double. 1e400 and -1e400 become infinities, 1e-400 becomes zero, and -0 fits i64 as 0.
  JsonValue v = parse_ok("[-9223372036854775808, 18446744073709551615, 1e400, -1e400, 1e-400, "
                         "0.1, 18446744073709551616, -0]");
  const JsonArray& a = v.as_array();
  EXPECT_TRUE(a[0].as_number().fits_i64);
  EXPECT_EQ(a[0].as_number().i64, INT64_MIN);
  EXPECT_FALSE(a[0].as_number().fits_u64);
  EXPECT_TRUE(a[1].as_number().fits_u64);
  EXPECT_FALSE(a[1].as_number().fits_i64);
  EXPECT_EQ(a[1].as_number().u64, UINT64_MAX);
  EXPECT_TRUE(std::isinf(a[2].as_number().real) && a[2].as_number().real > 0);
  EXPECT_TRUE(std::isinf(a[3].as_number().real) && a[3].as_number().real < 0);
  EXPECT_EQ(a[4].as_number().real, 0.0);
  EXPECT_EQ(a[5].as_number().real, 0.1);
  EXPECT_FALSE(a[6].as_number().fits_u64);
  EXPECT_EQ(a[6].as_number().real, 18446744073709551616.0);
  EXPECT_TRUE(a[7].as_number().fits_i64);
  EXPECT_EQ(a[7].as_number().i64, 0);
  // The reader fills the fields exactly as number_from_text does.
  for (const JsonValue& x : a) {
    JsonValue y;
    ASSERT_TRUE(JsonValue::number_from_text(x.as_number().text, y));
    const JsonNumber& p = x.as_number();
    const JsonNumber& q = y.as_number();
    EXPECT_EQ(p.fits_i64, q.fits_i64) << p.text;
    EXPECT_EQ(p.fits_u64, q.fits_u64) << p.text;
    if (p.fits_i64) {
      EXPECT_EQ(p.i64, q.i64) << p.text;
    }
    if (p.fits_u64) {
      EXPECT_EQ(p.u64, q.u64) << p.text;
    }
    EXPECT_EQ(std::signbit(p.real), std::signbit(q.real)) << p.text;
    EXPECT_EQ(p.real, q.real) << p.text;
  }
}

// Columns count bytes from 1 and point at the offending byte. At end of input they point one past
// the last byte: "[1, 2" has 5 bytes, so column 6. A byte-order mark is refused as an unexpected
// first byte.
TEST(JsonReader, MessagesCarryLineAndColumn) {
  struct Case {
    const char* in;
    const char* message;
    size_t line, column;
  } cases[] = {
      {"", "unexpected end of input, expected a value", 1, 1},
      {"{\"a\": 1,\n  \"b\" 2}", "unexpected '2', expected ':'", 2, 7},
      {"[1, 2", "unexpected end of input, expected ',' or ']'", 1, 6},
      {"[1]\n x", "unexpected 'x', expected end of input after the value", 2, 2},
      {"{\"a\":1,}", "unexpected '}', expected a string key", 1, 8},
      {"[01]", "invalid number: leading zero", 1, 3},
      {"[1.]", "invalid number: expected a digit after the point", 1, 4},
      {"\"ab\\x\"", "invalid escape in string", 1, 4},
      {"\"\\ud800\"", "unpaired surrogate in \\u escape", 1, 2},
      {"\"a\tb\"", "control character in string", 1, 3},
      {"\"a\xC3(\"", "invalid UTF-8 in string", 1, 3},
      {"\"abc", "unexpected end of input inside a string", 1, 5},
      {"tru", "unexpected 't', expected a value", 1, 1},
      {"\xEF\xBB\xBF{}", "unexpected byte 0xef, expected a value", 1, 1},
  };
  for (const Case& c : cases) {
    JsonParseError e = parse_err(c.in);
    EXPECT_EQ(e.message, c.message) << c.in;
    EXPECT_EQ(e.line, c.line) << c.in;
    EXPECT_EQ(e.column, c.column) << c.in;
  }
  EXPECT_EQ(parse_err("[1,\n]").text(), "unexpected ']', expected a value at line 2 column 1");
}

// The budget counts open arrays and objects: 128 nested arrays pass, and the 129th "[" at column
// 129 is refused. {"a":{"b":[1]}} needs 3 levels, and a budget of 0 allows only a scalar.
TEST(JsonReader, NestingBudget) {
  auto nested = [](size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  parse_ok(nested(128));
  JsonParseError e = parse_err(nested(129));
  EXPECT_EQ(e.message, "nesting deeper than 128 levels");
  EXPECT_EQ(e.column, 129u);
  parse_ok("{\"a\":{\"b\":[1]}}", 3);
  parse_err("{\"a\":{\"b\":[1]}}", 2);
  parse_ok("1", 0);
  parse_err("[]", 0);
}

// Hostile text: each case ends in an error value, never a crash or a hang.
TEST(JsonReader, BadInputGivesErrorValues) {
  // 100000 unclosed brackets must be stopped by the nesting budget rather than by running out of
  // stack.
  std::string deep_arrays(100000, '[');
  std::string deep_objects;
  for (int i = 0; i < 100000; ++i) deep_objects += "{\"a\":";
  std::string huge_exponent = "1e" + std::string(100000, '9');
  // The length is given explicitly so that the NUL byte stays inside the string instead of ending
  // it.
  std::string with_nul("{\"a\":\0}", 7);
  std::string nul_in_string("\"a\0b\"", 5);
  const std::string cases[] = {
      deep_arrays, deep_objects,         "{\"a\": [1, 2, {\"b\": tr", "\"\xFF\"",
      "\"\xC0\xAF\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"", with_nul,
      nul_in_string, std::string(1, '\0'), "[1] [2]", "-", "{\"a\"",
  };
  for (const std::string& text : cases) {
    auto r = parse_json(text);
    ASSERT_FALSE(r.ok()) << text.substr(0, 40);
    EXPECT_FALSE(r.error().message.empty());
    EXPECT_GE(r.error().line, 1u);
  }
  // Every truncation of a document is refused with a position inside the text.
  const std::string doc = R"({"a": [1, -2.5e3, "x\u00e9\n", {"b": null}], "c": true, "d": "Ã©"})";
  ASSERT_TRUE(parse_json(doc).ok());
  // Every proper prefix, the empty one included, is refused, and the reported column is never more
  // than one past the end of that prefix.
  for (size_t n = 0; n < doc.size(); ++n) {
    auto t = parse_json(std::string_view(doc).substr(0, n));
    ASSERT_FALSE(t.ok()) << n;
    EXPECT_LE(t.error().column, n + 1) << n;
  }
  // Huge numbers are still numbers: their text is kept, their double saturates.
  auto r = parse_json(huge_exponent);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->as_number().text, huge_exponent);
  EXPECT_TRUE(std::isinf(r->as_number().real));
  std::string long_int(100000, '7');
  auto big = parse_json(long_int);
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(big->as_number().text, long_int);
  EXPECT_FALSE(big->as_number().fits_u64);
}

}  // namespace
}  // namespace vo
