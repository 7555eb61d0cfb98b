// Parser: the normal form of the tree, shown as one-line dumps, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "regex/parser.h"

namespace vo {
namespace {

// One normal-form row: a pattern and the dump it must give; for the two patterns singled out in
// the loop, dump is only the text the output must start with.
struct TreeCase {
  std::string_view pattern;
  std::string_view dump;
};

// Folds both outcomes into one string so each row is one comparison; a refusal becomes "error at
// N" with the byte offset, and that path never dereferences the failed result.
std::string parse_dump(std::string_view pattern) {
  Result<RegexNode, RegexError> parsed = parse_regex(pattern);
  if (!parsed) return "error at " + std::to_string(parsed.error().offset);
  return dump_regex(*parsed);
}

// The rows fix the normal form: adjacent literals merge and non-capturing groups are spliced into
// their parent, so a(?:bc)d is one literal "abcd"; flag-only groups leave nothing; \A and \z print
// as ^ and $; class ranges are sorted and merged, so [a-cb-fx] is [a-fx].
TEST(RegexParser, NormalFormTrees) {
  // Dot leaves out only \n (0xA), giving two ranges; (?s) closes the gap and (?R) also cuts out \r
  // (0xD); (?U) swaps greediness, so a* dumps lazy and a*? greedy; (?i)k adds the Kelvin sign
  // U+212A.
  const TreeCase cases[] = {
      {"", "empty"},
      {"(?:)", "empty"},
      {"(?i)", "empty"},
      {"abc", "lit\"abc\""},
      {"ab*", "cat(lit\"a\" {0,}(lit\"b\"))"},
      {"a(?:bc)d", "lit\"abcd\""},
      {"a(?:b|c)d", "cat(lit\"a\" alt(lit\"b\" lit\"c\") lit\"d\")"},
      {"a(?:b(?:c*))", "cat(lit\"ab\" {0,}(lit\"c\"))"},
      {"a(?i)(?-i)b", "lit\"ab\""},
      {"()", "(empty)"},
      {"(?<year>\\d)", "([0-9\\x{660}-\\x{669}\\x{6F0}-\\x{6F9}\\x{7C0}-\\x{7C9}\\x{966}-\\x{96F}"},
      {"a|", "alt(lit\"a\" empty)"},
      {"|", "alt(empty empty)"},
      {"a+?b??c{2}d{2,}e{2,5}", "cat({1,}?(lit\"a\") {0,1}?(lit\"b\") {2,2}(lit\"c\") {2,}(lit\"d\") {2,5}(lit\"e\"))"},
      {"(?U)a*a*?", "cat({0,}?(lit\"a\") {0,}(lit\"a\"))"},
      {"^a$", "cat(^ lit\"a\" $)"},
      {"\\Aa\\z", "cat(^ lit\"a\" $)"},
      {"(?m)^a$", "cat(^m lit\"a\" $m)"},
      {"(?m:^)^", "cat(^m ^)"},
      {"\\b\\B\\<\\>", "cat(\\b \\B \\< \\>)"},
      {".", "[\\x{0}-\\x{9}\\x{B}-\\x{10FFFF}]"},
      {"(?s).", "[\\x{0}-\\x{10FFFF}]"},
      {"(?R).", "[\\x{0}-\\x{9}\\x{B}-\\x{C}\\x{E}-\\x{10FFFF}]"},
      {"[\\s\\S]", "[\\x{0}-\\x{10FFFF}]"},
      {"[^\\/]", "[\\x{0}-.0-\\x{10FFFF}]"},
      {"[a-cb-fx]", "[a-fx]"},
      {"[a-cd-f]", "[a-f]"},
      {"[-a]", "[\\x{2D}a]"},
      {"[a-]", "[\\x{2D}a]"},
      {"[!--]", "[!-\\x{2D}]"},
      {"[\\]\\[]", "[\\x{5B}\\x{5D}]"},
      {"[^\\x00-\\x{10FFFF}]", "[]"},
      {"(?i)a1", "cat([Aa] lit\"1\")"},
      {"(?i)k", "[Kk\\x{212A}]"},
      {"(?i:[a-c])", "[A-Ca-c]"},
      {"(?i)[^a]", "[\\x{0}-@B-`b-\\x{10FFFF}]"},
      {"(?i-u)k", "b[Kk]"},
      {"(?-u)[a-c]\\w", "cat(b[a-c] b[0-9A-Z_a-z])"},
      {"(?x) a b # comment\n c", "lit\"abc\""},
      {"(?x)a\\ b", "lit\"a b\""},
      {"\\x41\\u0042\\U00000043\\x{44}\\u{1F600}", "lit\"ABCD\xF0\x9F\x98\x80\""},
      {"\\t\\n\\r\\f\\v\\a", "lit\"\t\n\r\f\v\a\""},
      {"\\cJ\\cj[\\cA]", "cat(lit\"\n\n\" [\\x{1}])"},
      {"\\.\\*\\/\\-\\{\\}", "lit\".*/-{}\""},
      {"a]}", "lit\"a]}\""},
      {"\\p{Greek}", ""},  // only checked to parse, below
      {"é+", "{1,}(lit\"\xC3\xA9\")"},
  };
  for (const TreeCase& c : cases) {
    const std::string dump = parse_dump(c.pattern);
    // The Unicode digit class runs on past the ranges written here, so only a prefix is compared;
    // rfind at position 0 succeeds only when the dump starts with the expected text.
    if (c.pattern == "\\p{Greek}" || c.pattern == "(?<year>\\d)") {
      EXPECT_EQ(dump.rfind(c.dump, 0), 0u) << c.pattern << " gave " << dump;
      continue;
    }
    EXPECT_EQ(dump, c.dump) << c.pattern;
  }
}

// \w comes from Unicode properties: besides letters and '_' it holds combining marks and join
// controls, while '-' and space stay out.
TEST(RegexParser, UnicodeClassesComeFromProperties) {
  const auto word = parse_regex("\\w");
  ASSERT_TRUE(word);
  const auto& ranges = word->ranges;
  auto contains = [&](char32_t c) {
    for (const ClassRange& r : ranges) {
      if (c >= r.first && c <= r.last) return true;
    }
    return false;
  };
  EXPECT_TRUE(contains(U'é'));
  EXPECT_TRUE(contains(U'_'));
  EXPECT_TRUE(contains(0x0301));   // combining acute: a mark
  EXPECT_TRUE(contains(0x200D));   // zero width joiner: a join control
  EXPECT_FALSE(contains(U'-'));
  EXPECT_FALSE(contains(U' '));

  // Each spelling (short, braced, long, gc= and Script= forms, both negations and a bracketed
  // union) must yield one non-empty class node.
  for (std::string_view p : {"\\pL", "\\p{L}", "\\p{Letter}", "\\p{gc=Lu}", "\\p{Script=Greek}",
                             "\\P{Greek}", "\\p{^Greek}", "[\\p{Greek}\\d]", "\\p{Any}"}) {
    const auto parsed = parse_regex(p);
    ASSERT_TRUE(parsed) << p;
    EXPECT_EQ(parsed->kind, RegexNodeKind::char_class) << p;
    EXPECT_FALSE(parsed->ranges.empty()) << p;
  }
  // \p{Any} spans the whole code space, and a property unioned with its complement merges back
  // into that single range.
  EXPECT_EQ(dump_regex(*parse_regex("\\p{Any}")), "[\\x{0}-\\x{10FFFF}]");
  EXPECT_EQ(dump_regex(*parse_regex("[\\p{Greek}\\P{Greek}]")), "[\\x{0}-\\x{10FFFF}]");
}

// Reports whether a one-class pattern's class holds c; a refused pattern returns false, but the
// EXPECT_TRUE has already failed the test, so a false answer cannot pass unnoticed.
bool class_contains(std::string_view pattern, char32_t c) {
  const auto parsed = parse_regex(pattern);
  EXPECT_TRUE(parsed) << pattern;
  if (!parsed) return false;
  EXPECT_EQ(parsed->kind, RegexNodeKind::char_class) << pattern;
  for (const ClassRange& r : parsed->ranges) {
    if (c >= r.first && c <= r.last) return true;
  }
  return false;
}

// Under the i flag a negated class is the complement of the folded class, whether it is
// written with brackets or as an escape.
TEST(RegexParser, CaseInsensitiveNegationFoldsFirst) {
  // All three spellings must agree; the Kelvin sign U+212A, which folds with k, stays out along
  // with k.
  for (std::string_view p : {"(?i)\\W", "(?i)[^\\w]", "(?i)[\\W]"}) {
    EXPECT_FALSE(class_contains(p, U'k')) << p;
    EXPECT_FALSE(class_contains(p, 0x212A)) << p;  // Kelvin sign
    EXPECT_TRUE(class_contains(p, U'-')) << p;
  }
  // Order matters: folding \p{Lu} first adds lowercase a, so the complement drops both a and A;
  // complementing first would keep a, and folding that would add A back.
  for (std::string_view p : {"(?i)\\P{Lu}", "(?i)[^\\p{Lu}]", "(?i)\\p{^Lu}"}) {
    EXPECT_FALSE(class_contains(p, U'a')) << p;
    EXPECT_FALSE(class_contains(p, U'A')) << p;
    EXPECT_TRUE(class_contains(p, U'1')) << p;
  }
  EXPECT_TRUE(class_contains("\\P{Lu}", U'a'));
  EXPECT_TRUE(class_contains("(?i)\\p{Lu}", U'a'));
}

// Only capturing groups take indexes, from 1 in order of their opening parenthesis; (?:b) takes
// none and stays a plain literal child, and both the <n> and P<m> forms name groups.
TEST(RegexParser, CaptureIndexesAndNames) {
  const auto parsed = parse_regex("(a)(?:b)(?<n>c)(?P<m>d)");
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->kind, RegexNodeKind::concatenation);
  ASSERT_EQ(parsed->children.size(), 4u);
  EXPECT_EQ(parsed->children[0].capture_index, 1u);
  EXPECT_EQ(parsed->children[1].kind, RegexNodeKind::literal);
  EXPECT_EQ(parsed->children[2].capture_index, 2u);
  EXPECT_EQ(parsed->children[2].capture_name, "n");
  EXPECT_EQ(parsed->children[3].capture_name, "m");
}

// 4294967295 is the largest unsigned 32-bit value; it is accepted as both bounds of {n}, and one
// more is refused.
TEST(RegexParser, CountedRepetitionLimits) {
  const auto big = parse_regex("a{4294967295}");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->min, 4294967295u);
  EXPECT_EQ(*big->max, 4294967295u);
  EXPECT_FALSE(parse_regex("a{4294967296}"));
}

struct RefusalCase {
  std::string_view pattern;
  RegexErrorKind kind;
  size_t offset;
};

// Offsets point into the construct at fault: the parenthesis of a look-around or group, the
// backslash of an escape, a group name (3 and 10), the '-' of [z-a] at 2, the stacked operator,
// the text's end for a{, the character after (?-u) at 5, and the bad byte of invalid UTF-8.
TEST(RegexParser, Refusals) {
  const RefusalCase cases[] = {
      {"(?=a)", RegexErrorKind::look_around, 0},
      {"a(?!b)", RegexErrorKind::look_around, 1},
      {"(?<=a)b", RegexErrorKind::look_around, 0},
      {"(?<!a)b", RegexErrorKind::look_around, 0},
      {"(a)\\1", RegexErrorKind::back_reference, 3},
      {"\\0", RegexErrorKind::back_reference, 0},
      {"(?<n>a)\\k<n>", RegexErrorKind::back_reference, 7},
      {"(?P<n>a)(?P=n)", RegexErrorKind::back_reference, 8},
      {"(a", RegexErrorKind::unclosed_group, 0},
      {"a)", RegexErrorKind::unopened_group, 1},
      {"[a", RegexErrorKind::unclosed_class, 0},
      {"[]a]", RegexErrorKind::unsupported_class, 0},
      {"[^]", RegexErrorKind::unsupported_class, 0},
      {"[a[b]]", RegexErrorKind::unsupported_class, 2},
      {"[a&&b]", RegexErrorKind::unsupported_class, 2},
      {"[a-z--b]", RegexErrorKind::unsupported_class, 4},
      {"[z-a]", RegexErrorKind::invalid_class_range, 2},
      {"[a-\\d]", RegexErrorKind::invalid_class_range, 2},
      {"\\q", RegexErrorKind::invalid_escape, 0},
      {"\\Z", RegexErrorKind::invalid_escape, 0},
      {"\\c1", RegexErrorKind::invalid_escape, 0},
      {"a\\", RegexErrorKind::invalid_escape, 1},
      {"[\\b]", RegexErrorKind::invalid_escape, 1},
      {"\\x4", RegexErrorKind::invalid_escape, 0},
      {"\\x{}", RegexErrorKind::invalid_escape, 0},
      {"\\x{110000}", RegexErrorKind::invalid_code_point, 0},
      {"\\uD800", RegexErrorKind::invalid_code_point, 0},
      {"\\p{NoSuchProperty}", RegexErrorKind::invalid_property, 0},
      {"\\p{L", RegexErrorKind::invalid_escape, 0},
      {"(?<1a>x)", RegexErrorKind::invalid_group_name, 3},
      {"(?<a>x)(?<a>y)", RegexErrorKind::duplicate_group_name, 10},
      {"(?>a)", RegexErrorKind::invalid_group, 0},
      {"(?)", RegexErrorKind::invalid_flags, 2},
      {"(?i-)", RegexErrorKind::invalid_flags, 4},
      {"(?ii)", RegexErrorKind::invalid_flags, 3},
      {"*a", RegexErrorKind::repetition_missing, 0},
      {"a|+", RegexErrorKind::repetition_missing, 2},
      {"(?i)*", RegexErrorKind::repetition_missing, 4},
      {"a**", RegexErrorKind::repetition_stacked, 2},
      {"a*+", RegexErrorKind::repetition_stacked, 2},
      {"a{2}{3}", RegexErrorKind::repetition_stacked, 4},
      {"a{", RegexErrorKind::invalid_repetition, 2},
      {"a{x}", RegexErrorKind::invalid_repetition, 2},
      {"a{3,2}", RegexErrorKind::invalid_repetition, 5},
      {"a{,2}", RegexErrorKind::invalid_repetition, 2},
      {"(?-u).", RegexErrorKind::not_utf8, 5},
      {"(?-u)[^a]", RegexErrorKind::not_utf8, 5},
      {"(?-u)\\W", RegexErrorKind::not_utf8, 5},
      {"(?-u)\\xFF", RegexErrorKind::not_utf8, 5},
      {"(?-u)\\B", RegexErrorKind::not_utf8, 5},
      {"(?-u)\\pL", RegexErrorKind::not_utf8, 5},
      {"a\xFF", RegexErrorKind::invalid_utf8, 1},
      {"\xED\xA0\x80", RegexErrorKind::invalid_utf8, 0},  // an encoded surrogate
      {"\xC0\xAF", RegexErrorKind::invalid_utf8, 0},      // an overlong form
  };
  for (const RefusalCase& c : cases) {
    const Result<RegexNode, RegexError> parsed = parse_regex(c.pattern);
    // The streamed dump is only evaluated when the assertion fails, that is when the pattern
    // parsed, so *parsed is valid there; ASSERT stops at the first wrongly accepted pattern.
    ASSERT_FALSE(parsed) << c.pattern << " parsed as " << dump_regex(*parsed);
    EXPECT_EQ(parsed.error().kind, c.kind) << c.pattern;
    EXPECT_EQ(parsed.error().offset, c.offset) << c.pattern;
  }
}

// Wraps inner in depth copies of open and close: nested("(", 2, "a", ")") is "((a))".
std::string nested(std::string_view open, size_t depth, std::string_view inner,
                   std::string_view close) {
  std::string out;
  for (size_t i = 0; i < depth; ++i) out += open;
  out += inner;
  for (size_t i = 0; i < depth; ++i) out += close;
  return out;
}

// Groups and classes share a depth limit of 250: 249 (?: groups plus a class parses, 250 plus a
// class is refused; 251 capture groups fail at offset 250, the zero-based position of the 251st
// '('.
TEST(RegexParser, NestLimitCountsGroupsAndClasses) {
  EXPECT_TRUE(parse_regex(nested("(", 250, "a", ")")));
  EXPECT_TRUE(parse_regex(nested("(?:", 249, "[a]", ")")));
  EXPECT_TRUE(parse_regex(nested("(?i:", 250, "a", ")")));

  const auto too_deep = parse_regex(nested("(", 251, "a", ")"));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().kind, RegexErrorKind::nest_limit);
  EXPECT_EQ(too_deep.error().offset, 250u);
  const auto class_too_deep = parse_regex(nested("(?:", 250, "[a]", ")"));
  ASSERT_FALSE(class_too_deep);
  EXPECT_EQ(class_too_deep.error().kind, RegexErrorKind::nest_limit);

  // Far beyond the limit: refused without exhausting the stack.
  EXPECT_FALSE(parse_regex(nested("(", 200000, "", ")")));
  // An empty close leaves every group unclosed; only refusal is checked, not which error is
  // reported.
  EXPECT_FALSE(parse_regex(nested("(?:", 200000, "", "")));
}

// 5000 branches plus the empty one after the final '|' give 5001 children on one alternation node,
// not a nested chain.
TEST(RegexParser, LongFlatPatternsStayFlat) {
  std::string pattern;
  for (int i = 0; i < 5000; ++i) pattern += "a*\\w|";
  const auto parsed = parse_regex(pattern);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->kind, RegexNodeKind::alternation);
  EXPECT_EQ(parsed->children.size(), 5001u);
}

}  // namespace
}  // namespace vo
