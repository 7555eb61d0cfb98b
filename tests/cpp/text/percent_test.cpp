/*
 * Tests three decoders. The byte decoder keeps "+" and malformed escapes as written. The UTF-8
 * decoder reports where invalid bytes start. The form decoder turns "+" into a space and replaces
 * invalid UTF-8 with U+FFFD.
 */
#include "text/percent.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

TEST(PercentDecode, BytesKeepPlusAndMalformedEscapes) {
  EXPECT_EQ(percent_decode_bytes("a%20b+c"), "a b+c");
  EXPECT_EQ(percent_decode_bytes("%7e%7E%2"), "~~%2");
  EXPECT_EQ(percent_decode_bytes("%zz%%41"), "%zz%A");
  EXPECT_EQ(percent_decode_bytes("%FF"), "\xFF");
  EXPECT_EQ(percent_decode_bytes("%"), "%");
}

TEST(PercentDecode, PathFlavourReportsInvalidUtf8) {
  auto ok = percent_decode_utf8("caf%C3%A9+x");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, "caf\xC3\xA9+x");
  auto bad = percent_decode_utf8("ab%FFc");
  ASSERT_FALSE(bad.ok());
  // The offset counts decoded bytes: "ab%FFc" decodes "ab", then 0xFF fails, giving 2. A sequence
  // cut off at the end has no error length.
  EXPECT_EQ(bad.error().valid_up_to, 2u);
  EXPECT_EQ(bad.error().error_len, std::optional<uint8_t>(1));
  auto cut = percent_decode_utf8("x%E2%82");
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().error_len, std::nullopt);
}

TEST(PercentDecode, FormFlavour) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"a+b", "a b"},
      {"c%20d%2", "c d%2"},
      {"%2B", "+"},              // a decoded "+" is not a space
      {"%FF", "\xEF\xBF\xBD"},
      {"x%E2%82y", "x\xEF\xBF\xBDy"},
      {"", ""},
      // Runs between escapes, also escapes and '+' back to back and at either end.
      {"+%41+abc%2def+%", " A abc-ef %"},
      {"%41%42+%43plain text%", "AB Cplain text%"},
  };
  for (const Case& c : cases) EXPECT_EQ(form_urlencoded_decode(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vo
