// JsonValue: number texts and values, object order, equality.
#include "json/value.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vo {
namespace {

// Parses one number text. On a refused text it records the failure and returns a default
// JsonValue.
JsonValue num(std::string_view text) {
  JsonValue v;
  EXPECT_TRUE(JsonValue::number_from_text(text, v)) << text;
  return v;
}

// is_integer_text holds only for text without a point or exponent. is_integral decides by value,
// so "10e-1" and "1e400" are integral. "-0" fits i64 but not u64.
TEST(JsonNumber, KeepsTextAndFitsWhereItCan) {
  struct Case {
    const char* text;
    bool fits_i64, fits_u64, integer_text, integral;
  } cases[] = {
      {"0", true, true, true, true},
      {"-0", true, false, true, true},
      {"1.0", false, false, false, true},
      {"10e-1", false, false, false, true},
      {"1.5", false, false, false, false},
      {"1e400", false, false, false, true},
      {"9223372036854775807", true, true, true, true},
      {"9223372036854775808", false, true, true, true},
      {"-9223372036854775808", true, false, true, true},
      {"18446744073709551616", false, false, true, true},
      {"1234567890123456789012345678901234567890", false, false, true, true},
  };
  for (const Case& c : cases) {
    JsonValue v = num(c.text);
    const JsonNumber& n = v.as_number();
    EXPECT_EQ(n.text, c.text);
    EXPECT_EQ(n.fits_i64, c.fits_i64) << c.text;
    EXPECT_EQ(n.fits_u64, c.fits_u64) << c.text;
    EXPECT_EQ(n.is_integer_text(), c.integer_text) << c.text;
    EXPECT_EQ(n.is_integral(), c.integral) << c.text;
  }
  EXPECT_EQ(num("-9223372036854775808").as_number().i64, INT64_MIN);
  EXPECT_TRUE(std::isinf(num("1e400").as_number().real));
  // -1e-400 underflows to zero but keeps its negative sign.
  EXPECT_EQ(num("-1e-400").as_number().real, 0.0);
  EXPECT_TRUE(std::signbit(num("-1e-400").as_number().real));
}

TEST(JsonNumber, RejectsWhatJsonDoesNotAllow) {
  // Besides the plain forms, a leading "+", a leading zero, a missing digit after the point or
  // exponent, hex, NaN and trailing whitespace are all refused.
  for (const char* bad : {"", "-", "01", "+1", "1.", ".5", "1e", "1e+", "0x10", "NaN", "1 "}) {
    JsonValue v;
    EXPECT_FALSE(JsonValue::number_from_text(bad, v)) << bad;
  }
}

// Comparison is by exact decimal value, not by double: 9007199254740993 and 9007199254740992 round
// to the same double but still order correctly. Each row is also checked with the operands
// swapped.
TEST(JsonNumber, ComparesByExactValue) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"1", "1.0", 0},
      {"-0", "0", 0},
      {"0.0e5", "-0", 0},
      {"100", "1e2", 0},
      {"0.1", "1e-1", 0},
      {"9007199254740993", "9007199254740992", 1},  // equal as doubles
      {"1234567890123456789012345678901234567890", "1234567890123456789012345678901234567891", -1},
      {"-2", "1", -1},
      {"-2", "-3", 1},
      {"1e400", "1e399", 1},
      {"-1e400", "1", -1},
  };
  for (const Case& c : cases) {
    JsonValue a = num(c.a), b = num(c.b);
    EXPECT_EQ(compare_numbers(a.as_number(), b.as_number()), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(compare_numbers(b.as_number(), a.as_number()), -c.expected) << c.b << " vs " << c.a;
  }
}

// Building from members sorts the keys and keeps the last duplicate, so "b" ends as 3. set
// replaces an existing key or inserts at the sorted place, so "ab" lands between "a" and "b".
// erase reports whether the key existed and can hand back the removed value.
TEST(JsonValue, ObjectKeepsKeysSortedAndLastDuplicateWins) {
  JsonObject members;
  members.emplace_back("b", JsonValue::from_int(1));
  members.emplace_back("a", JsonValue::from_int(2));
  members.emplace_back("b", JsonValue::from_int(3));
  JsonValue o(std::move(members));
  ASSERT_EQ(o.size(), 2u);
  EXPECT_EQ(o.as_object()[0].first, "a");
  EXPECT_EQ(o.find("b")->as_number().text, "3");

  o.set("ab", JsonValue("x"));
  o.set("a", JsonValue(true));
  EXPECT_EQ(o.as_object()[1].first, "ab");
  EXPECT_TRUE(o.find("a")->as_bool());

  JsonValue removed;
  EXPECT_TRUE(o.erase("ab", &removed));
  EXPECT_EQ(removed.as_string(), "x");
  EXPECT_FALSE(o.erase("ab"));
  EXPECT_EQ(o.find("zz"), nullptr);
}

// == compares numbers by value, so [1] equals [1.0], while identical also compares the number
// text. Values of different kinds are never equal, even true against 1 or "1" against 1.
TEST(JsonValue, EqualityIsMathematicalForNumbersButIdenticalIsNot) {
  JsonArray xs;
  xs.push_back(num("1"));
  JsonArray ys;
  ys.push_back(num("1.0"));
  JsonValue a(std::move(xs)), b(std::move(ys));
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(JsonValue::identical(a, b));
  EXPECT_FALSE(JsonValue(true) == JsonValue::from_int(1));
  EXPECT_FALSE(JsonValue("1") == num("1"));
}

// from_double writes the shortest text that reads back as the same double. NaN and infinities have
// no JSON number form and become null.
TEST(JsonValue, FromDoubleIsShortestAndNonFiniteIsNull) {
  EXPECT_EQ(JsonValue::from_double(0.1).as_number().text, "0.1");
  EXPECT_TRUE(JsonValue::from_double(std::nan("")).is_null());
  EXPECT_TRUE(JsonValue::from_double(INFINITY).is_null());
}

}  // namespace
}  // namespace vo
