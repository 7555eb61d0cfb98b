// Display widths: wide and fullwidth characters, combining and zero-width marks, controls,
// bytes that are not UTF-8, and clusters that keep marks with their base.
#include "text/display_width.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vo {
namespace {

TEST(DisplayWidth, CountsColumnsAsATerminalDraws) {
  struct Case {
    const char* text;
    size_t width;
  };
  const Case cases[] = {
      {"", 0},
      {"/pets/{id}", 10},
      {"\xe6\x97\xa5\xe6\x9c\xac", 4},          // 日本: wide
      {"\xef\xbc\xa1", 2},                      // Ａ: fullwidth
      {"\xef\xbd\xb1", 1},                      // ｱ: halfwidth katakana
      {"\xed\x95\x9c", 2},                      // 한: a Hangul syllable
      {"\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab", 2},  // the same syllable as jamo: lead only
      {"e\xcc\x81", 1},                         // e + combining acute
      {"\xe2\x83\x9d", 0},                      // combining enclosing circle alone
      {"a\xe2\x80\x8b" "b", 2},                 // zero width space
      {"\xf0\x9f\x98\x80", 2},                  // emoji with wide presentation
      {"\xc3\xa9", 1},                          // é precomposed
      {"\x1b[31m", 4},                          // ESC draws nothing, "[31m" four columns
      {"\xc2\x9b", 0},                          // C1 control
      {"\xff" "a", 2},                          // a byte that is not UTF-8 counts one
  };
  for (const Case& c : cases) {
    EXPECT_EQ(display_width(c.text), c.width) << c.text;
  }
}

// Splits text into clusters and returns "bytes/width" per cluster.
std::vector<std::string> clusters(std::string_view text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t width = 0;
    const size_t len = next_cluster(text, pos, width);
    out.push_back(std::to_string(len) + "/" + std::to_string(width));
    pos += len;
  }
  return out;
}

TEST(DisplayWidth, ClustersKeepMarksWithTheirBase) {
  using V = std::vector<std::string>;
  EXPECT_EQ(clusters("ab"), (V{"1/1", "1/1"}));
  EXPECT_EQ(clusters("e\xcc\x81\xcc\xa3x"), (V{"5/1", "1/1"}));  // two marks on e
  EXPECT_EQ(clusters("\xe6\x97\xa5\xcc\x81"), (V{"5/2"}));
  // A mark with no base stands alone; a control never joins what is before it.
  EXPECT_EQ(clusters("\xcc\x81" "a"), (V{"2/0", "1/1"}));
  EXPECT_EQ(clusters("a\x1b"), (V{"1/1", "1/0"}));
  // A byte that is not UTF-8 is drawn as one character, and marks after it join it.
  EXPECT_EQ(clusters("a\xff\xcc\x81"), (V{"1/1", "3/1"}));
}

}  // namespace
}  // namespace vo
