// The exact decimal view of number texts, and the exponent cap that every reader of it
// shares (ordering, equality, "multipleOf" and hashing agree up to the cap).
#include "json/decimal.h"

#include <gtest/gtest.h>

#include <string>

#include "json/value.h"

namespace vo {
namespace {

TEST(Decimal, Decomposes) {
  static_assert(kDecimalExponentCap == 1125899906842624);
  struct Case {
    const char* text;
    bool negative;
    const char* digits;
    int64_t exponent;
  } cases[] = {
      {"0", false, "", 0},
      {"-0.000e7", false, "", 0},  // zero is never negative
      {"0.0120", false, "12", -3},
      {"+1.5e2", false, "15", 1},
      {"-1200", true, "12", 2},
      {"100.00100", false, "100001", -3},
      // At the cap: exact just below and at it, saturated beyond.
      {"1e1125899906842623", false, "1", 1125899906842623},
      {"1e1125899906842624", false, "1", kDecimalExponentCap},
      {"1e1125899906842625", false, "1", 1125899906842625},
      {"1e112589990684262499", false, "1", kDecimalExponentCap},
      {"1.5e-1125899906842624", false, "15", -kDecimalExponentCap - 1},
      {"1e99999999999999999999999999", false, "1", 9999999999999999},
  };
  for (const Case& c : cases) {
    Decimal d = decompose_decimal(c.text);
    EXPECT_EQ(d.negative, c.negative) << c.text;
    EXPECT_EQ(d.digits, c.digits) << c.text;
    EXPECT_EQ(d.exponent, c.exponent) << c.text;
  }
}

TEST(Decimal, OrderingIsExactUpToTheCap) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"1e1125899906842624", "10e1125899906842623", 0},
      {"1e1125899906842623", "1e1125899906842624", -1},
      {"1e1125899906842625", "1e1125899906842624", 1},
      {"-1e1125899906842624", "-0.1e1125899906842625", 0},
      {"1e-1125899906842624", "1e-1125899906842623", -1},
  };
  for (const Case& c : cases) {
    JsonValue a, b;
    ASSERT_TRUE(JsonValue::number_from_text(c.a, a) && JsonValue::number_from_text(c.b, b));
    EXPECT_EQ(compare_numbers(a.as_number(), b.as_number()), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(compare_numbers(b.as_number(), a.as_number()), -c.expected) << c.b << " vs " << c.a;
  }
}

}  // namespace
}  // namespace vo
