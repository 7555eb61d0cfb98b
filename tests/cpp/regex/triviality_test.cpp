// Pattern triviality: every string matches, or none does. Each row gives both answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "regex/triviality.h"

namespace vo {
namespace {

struct Case {
  std::string_view pattern;
  bool everything;
  bool never;
};

TEST(PatternTriviality, Table) {
  const Case cases[] = {
      // The nine fixed texts.
      {".*", true, false},
      {"[^\\/]*", true, false},
      {"^[\\w\\W]*$", true, false},
      {"^[\\W\\w]*$", true, false},
      {"^[\\s\\S]*$", true, false},
      {"^[\\S\\s]*$", true, false},
      {"^[\\d\\D]*$", true, false},
      {"^[\\D\\d]*$", true, false},
      {"^[\\w\\W\\s\\S]*$", true, false},
      // Whatever can match the empty text matches inside every string.
      {"", true, false},
      {"a*", true, false},
      {"(?:)", true, false},
      {"()", true, false},
      {"^", true, false},
      {"$", true, false},
      // Every assertion counts as able to match the empty text, so assertions alone count as
      // matching everything, even where they cannot hold in some strings ("\b" in " ").
      {"\\b", true, false},
      {"$^", true, false},
      {"a|", true, false},
      {"(?:a^)*", true, false},
      {"a?^", true, false},
      {"a{0}^", true, false},
      {"(?m)^[\\s\\S]*$", true, false},  // line anchors are not text anchors
      // Anchored at both ends: the middle must take every text whole.
      {"^.*$", false, false},  // "." excludes "\n"
      {"(?s)^.*$", true, false},
      {"^(?s:.)*$", true, false},
      {"^((?s).*)$", true, false},
      {"^(.*)$", false, false},
      {"\\A[\\s\\S]*\\z", true, false},
      {"^[\\s\\S]*?$", true, false},
      {"^[\\s\\S]+$", false, false},  // the empty string fails
      {"^(?:[\\s\\S]|)+$", true, false},
      {"^[\\s\\S]{0,5}$", false, false},
      {"^[\\s\\S]{0,}$", true, false},
      {"^(?:[a-m]|[^a-m])*$", true, false},
      {"^(?:\\w|\\W)*$", true, false},
      {"^(?:\\p{L}|\\P{L})*$", true, false},
      {"^(?:a?[\\s\\S])*$", true, false},
      {"^(?:ab|[^a])*$", false, false},
      {"^(?:[\\s\\S]{2,})*$", false, false},
      {"^(?:[\\s\\S]{1,3})*$", true, false},
      {"^(?:[\\s\\S]{0})*$", false, false},
      {"^(?:a|[\\s\\S]*)$", true, false},
      {"^[\\s\\S]*[\\s\\S]*$", true, false},
      {"^\\b[\\s\\S]*$", false, false},
      {"^(?-u:[\\x00-\\x7F])*$", false, false},
      {"^[^\\s\\S]*$", false, false},
      {"^$", false, false},
      // One anchor at one end only, or nothing optional.
      {"^abc", false, false},
      {"abc$", false, false},
      {"^.*", false, false},
      {"abc", false, false},
      {"a$", false, false},
      // Anchors that cannot hold.
      {"a^", false, true},
      {"$a", false, true},
      {"x+^", false, true},
      {"x{2}^", false, true},
      {"(?:a^)+", false, true},
      {"(a)^", false, true},
      {"(?:a|b)^", false, true},
      {"a$b", false, true},
      {"^a^", false, true},
      {"\\Aa\\Ab", false, true},
      {"a^|b$c", false, true},
      {"(a^)", false, true},
      {"c(?:a^)", false, true},  // the group's sequence is spliced in, so "^" is a direct child
      // Not recognised as never matching.
      {"(?m)a^", false, false},
      {"a(^)", false, false},
      {"a^|b$", false, false},
      {"[^\\s\\S]", false, false},
      // Refused patterns: both answers false.
      {"(?=a)", false, false},
      {"(?!a).*", false, false},
      {"(?<=a)b", false, false},
      {"(?<!a)b", false, false},
      {"(a)\\1", false, false},
      {"(a", false, false},
      {"a)", false, false},
      {"\\q", false, false},
      {"(?=a)a^", false, false},
      {"[]", false, false},
      {"a**", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pattern_matches_everything(c.pattern), c.everything) << c.pattern;
    EXPECT_EQ(pattern_never_matches(c.pattern), c.never) << c.pattern;
  }
}

// Patterns built to make a naive walk quadratic or exponential: wide concatenations (the
// "every other child" rules) and deeply nested repetitions. Checked for their answers; the
// walks are linear, so they finish at once.
TEST(PatternTriviality, WideAndDeepTrees) {
  std::string wide;
  for (int i = 0; i < 10000; ++i) wide += "a?";
  EXPECT_TRUE(pattern_matches_everything(wide));
  EXPECT_FALSE(pattern_never_matches(wide + "^"));
  EXPECT_TRUE(pattern_never_matches(wide + "b^"));
  EXPECT_TRUE(pattern_never_matches("$b" + wide));

  std::string middle = "^(?:";
  for (int i = 0; i < 10000; ++i) middle += "a?";
  middle += "[\\s\\S])*$";
  EXPECT_TRUE(pattern_matches_everything(middle));

  // Thousands of one-character branches that only together with the last class cover every
  // character; leaving one out must show.
  auto branches = [](unsigned skip) {
    std::string p = "^(?:";
    char escape[16];
    for (unsigned c = 0; c < 0x1800; ++c) {
      std::snprintf(escape, sizeof escape, "\\x{%X}|", c);
      if (c != skip) p += escape;
    }
    return p + "[^\\x{0}-\\x{17FF}])*$";
  };
  EXPECT_TRUE(pattern_matches_everything(branches(100000)));
  EXPECT_FALSE(pattern_matches_everything(branches(0x1234)));

  std::string deep;
  for (int i = 0; i < 249; ++i) deep += "(?:";  // the class inside is the 250th level
  deep += "[\\s\\S]|";
  for (int i = 0; i < 249; ++i) deep += ")*";
  EXPECT_TRUE(pattern_matches_everything("^" + deep + "$"));

  std::string deep_never;
  for (int i = 0; i < 250; ++i) deep_never += "(";
  deep_never += "a^";
  for (int i = 0; i < 250; ++i) deep_never += ")+";
  EXPECT_TRUE(pattern_never_matches(deep_never));

  std::string too_deep(100000, '(');
  EXPECT_FALSE(pattern_matches_everything(too_deep));
  EXPECT_FALSE(pattern_never_matches(too_deep));
}

}  // namespace
}  // namespace vo
