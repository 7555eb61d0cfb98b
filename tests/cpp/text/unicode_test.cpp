#include "text/unicode.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

TEST(CaseFold, FullFoldingOfNames) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"Content-Type", "content-type"},
      {"X-API-KEY_1", "x-api-key_1"},
      {"Stra\xC3\x9F" "e", "strasse"},               // ß folds to two letters
      {"\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"},   // ÉTÉ
      {"\xE1\xBA\x9E", "ss"},                        // capital sharp s
      {"\xCE\xA3\xCF\x82", "\xCF\x83\xCF\x83"},      // Σς: both fold to σ
      {"\xEF\xAC\x81", "fi"},                        // the fi ligature
      {"K", "k"},
      {"\xE2\x84\xAA", "k"},                         // Kelvin sign
      {"bad\xFF\xC3", "bad\xFF\xC3"},                // non-UTF-8 bytes pass unchanged
  };
  for (const Case& c : cases) EXPECT_EQ(case_fold(c.in), c.out) << c.in;
}

TEST(CaseFold, CodePointWithoutFoldingIsItself) {
  char32_t out[3];
  ASSERT_EQ(case_fold_code_point(U'\u4E2D', out), 1);
  EXPECT_EQ(out[0], U'\u4E2D');
  ASSERT_EQ(case_fold_code_point(U'\u0130', out), 2);  // İ: i and a combining dot
  EXPECT_EQ(out[0], U'i');
  EXPECT_EQ(out[1], U'\u0307');
}

TEST(WhiteSpace, PropertyAndTrimming) {
  for (char32_t cp : {U' ', U'\t', U'\n', U'\r', U'\v', U'\f', U'\u0085', U'\u00A0', U'\u1680',
                      U'\u2000', U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F',
                      U'\u3000'}) {
    EXPECT_TRUE(is_white_space(cp)) << static_cast<uint32_t>(cp);
  }
  for (char32_t cp : {U'a', U'\0', U'\u200B', U'\uFEFF', U'\u180E', U'\U0010FFFF'}) {
    EXPECT_FALSE(is_white_space(cp)) << static_cast<uint32_t>(cp);
  }
  EXPECT_EQ(trim_white_space(" \t\xC2\xA0" "a b\xE3\x80\x80\n"), "a b");
  EXPECT_EQ(trim_white_space("\xE2\x80\x83"), "");
  EXPECT_EQ(trim_white_space(""), "");
  EXPECT_EQ(trim_white_space("\xFF "), "\xFF");
  EXPECT_EQ(trim_white_space("x\xA0"), "x\xA0");  // a lone continuation byte is no space
}

}  // namespace
}  // namespace vo
