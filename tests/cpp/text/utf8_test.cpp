#include "text/utf8.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

TEST(Utf8, ChecksAndReportsWhereItStops) {
  struct Case {
    std::string bytes;
    bool valid;
    size_t valid_up_to;
    std::optional<uint8_t> error_len;
  };
  const Case cases[] = {
      {"", true, 0, std::nullopt},
      {"ascii \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true, 0, std::nullopt},
      {"ab\xFF", false, 2, 1},
      {"a\xC0\x80", false, 1, 1},               // overlong lead byte
      {"a\xE0\x80\x80", false, 1, 1},           // overlong three-byte form
      {"a\xED\xA0\x80", false, 1, 1},           // surrogate
      {"a\xF4\x90\x80\x80", false, 1, 1},       // above U+10FFFF
      {"a\xE2\x82", false, 1, std::nullopt},    // text ends inside the sequence
      {"a\xE2\x82x", false, 1, 2},              // maximal subpart of two bytes
      {"a\xF0\x9F\x98", false, 1, std::nullopt},
      // Long ASCII runs are passed in blocks: a fault at or near a block's edge, and one
      // after a multi-byte sequence that breaks the alignment of the blocks.
      {std::string(16, 'a') + "\xFF", false, 16, 1},
      {std::string(31, 'a') + "\xFF" "b", false, 31, 1},
      {std::string(40, 'a') + "\xC3\xA9" + std::string(37, 'b') + "\xE2\x82", false, 79,
       std::nullopt},
      {std::string(33, 'a') + "\xC3\xA9" + std::string(20, 'b'), true, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    auto err = check_utf8(c.bytes);
    EXPECT_EQ(!err.has_value(), c.valid) << c.bytes;
    if (err) {
      EXPECT_EQ(err->valid_up_to, c.valid_up_to) << c.bytes;
      EXPECT_EQ(err->error_len, c.error_len) << c.bytes;
    }
  }
}

TEST(Utf8, LossyDecodingReplacesEachMaximalSubpartOnce) {
  const std::string r = "\xEF\xBF\xBD";
  EXPECT_EQ(utf8_lossy("plain \xC3\xA9"), "plain \xC3\xA9");
  EXPECT_EQ(utf8_lossy("\xFF"), r);
  EXPECT_EQ(utf8_lossy("a\xE2\x82x"), "a" + r + "x");       // one U+FFFD for two bytes
  EXPECT_EQ(utf8_lossy("\xC0\x80"), r + r);                 // two bytes, two replacements
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), r + r + r);         // a surrogate: three
  EXPECT_EQ(utf8_lossy("x\xF0\x9F\x98"), "x" + r);          // truncated at the end
}

TEST(Utf8, NextCodePointMarksInvalidBytes) {
  std::string s = "\xC3\xA9\xFF";
  size_t pos = 0;
  EXPECT_EQ(next_code_point(s, pos), U'\u00E9');
  EXPECT_EQ(pos, 2u);
  EXPECT_EQ(next_code_point(s, pos), kInvalidUtf8Byte | 0xFF);
  EXPECT_EQ(pos, 3u);
  std::string out;
  append_utf8(U'\U0001F600', out);
  EXPECT_EQ(out, "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace vo
