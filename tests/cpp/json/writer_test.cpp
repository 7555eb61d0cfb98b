// The JSON writer: escaping, compact and pretty layout, shortest float texts.
#include "json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/reader.h"

namespace vo {
namespace {

TEST(JsonWriter, StringEscapes) {
  std::string out;
  // The explicit length 17 counts each byte of the literal, including the two bytes of the UTF-8
  // "é" at the end.
  write_json_string(out, std::string("q\" b\\ /\x08\x0C\n\r\t\x01\x1F\x7F\xC3\xA9", 17));
  EXPECT_EQ(out, "\"q\\\" b\\\\ /\\b\\f\\n\\r\\t\\u0001\\u001f\x7F\xC3\xA9\"");
  out.clear();
  write_json_string(out, std::string("\0", 1));
  EXPECT_EQ(out, "\"\\u0000\"");
}

TEST(JsonWriter, CompactAndPretty) {
  auto v = parse_json(R"({"b": [1, {"c": "x", "a": []}, {}], "a": null, "e": 1.50})");
  ASSERT_TRUE(v.ok());
  // Object keys come out sorted ("b","a","e" becomes "a","b","e"), and the number keeps its read
  // text "1.50" instead of being reformatted.
  EXPECT_EQ(write_json(*v), R"({"a":null,"b":[1,{"a":[],"c":"x"},{}],"e":1.50})");
  // Pretty layout indents two spaces per level and puts ": " after keys, while empty containers
  // stay on one line as "[]" and "{}".
  EXPECT_EQ(write_json(*v, true),
            "{\n"
            "  \"a\": null,\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {\n"
            "      \"a\": [],\n"
            "      \"c\": \"x\"\n"
            "    },\n"
            "    {}\n"
            "  ],\n"
            "  \"e\": 1.50\n"
            "}");
  EXPECT_EQ(write_json(JsonValue::array(), true), "[]");
  EXPECT_EQ(write_json(JsonValue("s"), true), "\"s\"");
  std::string appended = "x=";
  // This overload appends to the caller's string and leaves "x=" in front.
  write_json(appended, JsonValue(true));
  EXPECT_EQ(appended, "x=true");
}

TEST(JsonWriter, DeepValueDoesNotRecurse) {
  // Built by hand past any reader budget; the writer must still manage it.
  JsonValue v = JsonValue::array();
  for (int i = 0; i < 2000; ++i) {
    JsonArray a;
    a.push_back(std::move(v));
    v = JsonValue(std::move(a));
  }
  std::string text = write_json(v);
  // 2000 wraps around the starting empty array give 2001 levels, hence 2001 brackets on each side.
  EXPECT_EQ(text, std::string(2001, '[') + std::string(2001, ']'));
}

// Decimal form holds from 0.00001 up to 1e15, and whole values keep ".0"; beyond that range
// exponents appear. Signed adds "+" only to positive exponents.
TEST(ShortestFloatText, BothExponentStyles) {
  struct Case {
    double v;
    const char* with_sign;
    const char* without_sign;
  } cases[] = {
      {0.0, "0.0", "0.0"},
      {-0.0, "-0.0", "-0.0"},
      {1.0, "1.0", "1.0"},
      {100.0, "100.0", "100.0"},
      {12.5, "12.5", "12.5"},
      {0.1, "0.1", "0.1"},
      {-2.5, "-2.5", "-2.5"},
      {1.0 / 3 * 100, "33.33333333333333", "33.33333333333333"},
      {200.0 / 3, "66.66666666666667", "66.66666666666667"},
      {0.0001, "0.0001", "0.0001"},
      {0.00001, "0.00001", "0.00001"},
      {0.000001, "1e-6", "1e-6"},
      {1e-7, "1e-7", "1e-7"},
      {1e15, "1000000000000000.0", "1000000000000000.0"},
      {1e16, "1e+16", "1e16"},
      {1.5e16, "1.5e+16", "1.5e16"},
      {1.25e20, "1.25e+20", "1.25e20"},
      {5e-324, "5e-324", "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308", "1.7976931348623157e308"},
      {123456.789, "123456.789", "123456.789"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shortest_double_text(c.v, ExponentStyle::Signed), c.with_sign) << c.with_sign;
    EXPECT_EQ(shortest_double_text(c.v, ExponentStyle::Unsigned), c.without_sign) << c.with_sign;
    // Every text reads back as the same double.
    auto r = parse_json(shortest_double_text(c.v, ExponentStyle::Signed));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->as_number().real, c.v);
  }
  // NaN and infinity have no JSON number, so both styles give "null".
  EXPECT_EQ(shortest_double_text(std::nan(""), ExponentStyle::Unsigned), "null");
  EXPECT_EQ(shortest_double_text(INFINITY, ExponentStyle::Signed), "null");
}

TEST(ShortestFloatText, FromDoubleKeepsTheFloatForm) {
  EXPECT_EQ(JsonValue::from_double(1.0).as_number().text, "1.0");
  EXPECT_EQ(JsonValue::from_double(-0.0).as_number().text, "-0.0");
  // from_double keeps the Signed exponent form "1e+16".
  EXPECT_EQ(JsonValue::from_double(1e16).as_number().text, "1e+16");
  EXPECT_EQ(JsonValue::from_double(2.5).as_number().real, 2.5);
}

TEST(ShortestFloatText, SinglePrecision) {
  struct Case {
    float v;
    const char* text;
  } cases[] = {
      {12.5f, "12.5"},     {250.0f, "250.0"},      {0.1f, "0.1"},          {0.0f, "0.0"},
      {1e-6f, "0.000001"}, {1e-7f, "1e-7"},         {1e12f, "1000000000000.0"}, {1e13f, "1e13"},
      {3.4028235e38f, "3.4028235e38"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shortest_float_text(c.v, ExponentStyle::Unsigned), c.text) << c.text;
  }
  EXPECT_EQ(shortest_float_text(1e13f, ExponentStyle::Signed), "1e+13");
}

}  // namespace
}  // namespace vo
