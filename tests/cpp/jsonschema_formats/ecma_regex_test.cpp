// EcmaRegex: the ECMA-262 to PCRE2 translation, the patterns it refuses, what the translated
// patterns match, and the search limits.
#include "jsonschema/formats/ecma_regex.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vo {
namespace {

// The exact PCRE2 text for the constructs whose meaning differs between the dialects.
TEST(EcmaRegexTranslation, Table) {
  const std::string space =
      "\\u{9}-\\u{D}\\u{20}\\u{A0}\\u{1680}\\u{2000}-\\u{200A}\\u{2028}-\\u{2029}\\u{202F}"
      "\\u{205F}\\u{3000}\\u{FEFF}";
  const std::string not_space =
      "\\u{0}-\\u{8}\\u{E}-\\u{1F}\\u{21}-\\u{9F}\\u{A1}-\\u{167F}\\u{1681}-\\u{1FFF}"
      "\\u{200B}-\\u{2027}\\u{202A}-\\u{202E}\\u{2030}-\\u{205E}\\u{2060}-\\u{2FFF}"
      "\\u{3001}-\\u{FEFE}\\u{FF00}-\\u{10FFFF}";
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"^abc$", "^abc$"},
      {"\\d", "[\\u{30}-\\u{39}]"},
      {"\\D", "[\\u{0}-\\u{2F}\\u{3A}-\\u{10FFFF}]"},
      {"\\w", "[\\u{30}-\\u{39}\\u{41}-\\u{5A}\\u{5F}\\u{61}-\\u{7A}]"},
      {"\\W", "[\\u{0}-\\u{2F}\\u{3A}-\\u{40}\\u{5B}-\\u{5E}\\u{60}\\u{7B}-\\u{10FFFF}]"},
      {"\\s", "[" + space + "]"},
      {"\\S", "[" + not_space + "]"},
      {"[^\\S]", "[^" + not_space + "]"},
      {"[a\\d]", "[a\\u{30}-\\u{39}]"},
      {".", "[^\\u{A}\\u{D}\\u{2028}\\u{2029}]"},
      {"\\cA\\cz", "\\u{1}\\u{1A}"},
      {"\\t\\n\\v\\f\\r\\0", "\\u{9}\\u{A}\\u{B}\\u{C}\\u{D}\\u{0}"},
      {"\\x41\\u00e9\\u{1F600}", "A\xC3\xA9\xF0\x9F\x98\x80"},
      {"\\uD83D\\uDE00", "\xF0\x9F\x98\x80"},  // a surrogate pair is one code point
      {"\\uD83D", "(?!)"},                      // a lone surrogate never matches UTF-8 text
      {"[]", "(?!)"},
      {"[^]", "[\\u{0}-\\u{10FFFF}]"},
      {"[\\b]", "[\\u{8}]"},
      {"[[:alpha:]]", "[\\u{5B}\\u{3A}alpha\\u{3A}]\\u{5D}"},  // no POSIX classes in ECMA-262
      {"[\\w-.]", "[\\u{30}-\\u{39}\\u{41}-\\u{5A}\\u{5F}\\u{61}-\\u{7A}\\u{2D}\\u{2E}]"},
      {"[a-z]", "[a-z]"},
      {"\\p{Letter}\\P{Lu}", "\\p{L}\\P{Lu}"},
      {"\\p{digit}\\p{gc=Decimal_Number}", "\\p{Nd}\\p{Nd}"},
      {"\\p{Script=Greek}\\p{scx=Grek}", "\\p{sc:Greek}\\p{scx:Grek}"},
      {"\\p{Assigned}", "\\P{Cn}"},
      // References are wrapped so that a quantifier repeats them as ECMA-262 does (PCRE2
      // fails "\\g{1}+" outright while group 1 is unset).
      {"(a)\\1", "(a)(?:\\g{1})"},
      {"\\1(a)", "(?:\\g{1})(a)"},  // forward references are allowed
      {"(?<year>x)\\k<year>", "(?<n0>x)(?:\\k<n0>)"},
      {"(?:a)(?=b)(?!c)(?<=d)(?<!e)", "(?:a)(?=b)(?!c)(?<=d)(?<!e)"},
      {"a{2}b{2,}c{2,3}?", "a{2}b{2,}c{2,3}?"},
      {"a{,2}", "a\\u{7B}\\u{2C}2\\u{7D}"},  // not a quantifier: literal text
      {"x{", "x\\u{7B}"},
      {"]}", "\\u{5D}\\u{7D}"},
      {"\\/\\-\\.", "\\u{2F}\\u{2D}\\u{2E}"},
  };
  for (const auto& [ecma, pcre2] : rows) {
    auto t = translate_ecma_pattern(ecma);
    ASSERT_TRUE(t.ok()) << ecma << ": " << t.error();
    EXPECT_EQ(*t, pcre2) << ecma;
    EXPECT_TRUE(EcmaRegex::compile(ecma).ok()) << ecma;
    EXPECT_TRUE(is_ecma_regex(ecma)) << ecma;
  }
}

// Constructs ECMA-262 refuses (most of which PCRE2 would accept with another meaning).
TEST(EcmaRegexTranslation, Refused) {
  const char* rows[] = {
      "\\a", "\\Z", "\\z", "\\A", "\\e", "\\h", "\\K", "\\Q", "\\G", "\\R", "\\X",  // no such escapes
      "(?P<n>x)", "(?P=n)", "(?#comment)", "(?i)abc", "(?i:abc)", "(?>a)", "(?|a)",   // groups
      "(*UTF)a", "(*ACCEPT)", "(?R)", "(?1)",                                         // verbs, recursion
      "a*+", "a++", "a?+", "a**", "a{2}{3}", "a{2}*", "*a", "+", "?", "a|*", "{2}",   // quantifiers
      "^*", "$+", "\\b*", "(?<=a)*",                                                  // assertions
      "\\1", "(a)\\2", "\\k<x>", "(?<a>x)\\k<b>", "(?<a>x)(?<a>y)", "(?<1a>x)",        // references
      "\\c", "\\c1", "\\x4", "\\xZZ", "\\u12", "\\u{110000}", "\\u{}", "\\01",          // escapes
      "[z-a]", "[\\B]", "[\\1]", "[\\k]", "[\\a]",                                      // classes
      "(", ")", "(a))", "[a", "\\", "a{2,1}", "a{70000}",                              // structure
      "\\p{Nonsense}", "\\p{L", "\\pL", "\\p{gc=}",                                     // properties
      "\xFF", "a\xC3",                                                                  // not UTF-8
  };
  for (const char* p : rows) {
    EXPECT_FALSE(EcmaRegex::compile(p).ok()) << p;
    EXPECT_FALSE(is_ecma_regex(p)) << p;
  }
  // The error names the problem.
  auto r = EcmaRegex::compile("(abc");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("parenthesis"), std::string::npos) << r.error();
}

// What translated patterns match, on the points where the dialects disagree.
TEST(EcmaRegexSearch, Semantics) {
  struct Row {
    const char* pattern;
    const char* subject;
    bool matches;
  };
  const Row rows[] = {
      {"^abc$", "abc", true},
      {"^abc$", "abc\n", false},         // $ is the end of the text only
      {"abc", "xxabcxx", true},          // not anchored
      {"^\\s$", "\xC2\xA0", true},       // NBSP
      {"^\\s$", "\xEF\xBB\xBF", true},   // ZWNBSP
      {"^\\s$", "\xE2\x80\xA8", true},   // LS
      {"^\\s$", "\x01", false},
      {"^\\S$", "\xE3\x80\x80", false},  // ideographic space
      {"^[\\S]$", "x", true},
      {"^[^\\s]$", "\xC2\xA0", false},
      {"^\\d$", "\xDF\x80", false},      // NKO digit zero
      {"^\\D$", "\xDF\x80", true},
      {"^\\w$", "\xC3\xA9", false},      // e acute
      {"^\\W$", "\xC3\xA9", true},
      {"\\bfoo\\b", "\xC3\xA9" "foo" "\xC3\xA9", true},  // é is not a word character
      {"^.$", "\n", false},
      {"^.$", "\r", false},
      {"^.$", "\xE2\x80\xA9", false},    // PS
      {"^.$", "\xC2\x85", true},         // NEL is no ECMA-262 line terminator
      {"^.$", "\xF0\x9F\x98\x80", true}, // one code point, four bytes
      {"^[^]$", "\n", true},
      {"[]", "anything", false},
      {"^\\cJ$", "\n", true},
      {"^[\\b]$", "\b", true},
      {"^\\u{1F600}$", "\xF0\x9F\x98\x80", true},
      {"^\\uD83D\\uDE00$", "\xF0\x9F\x98\x80", true},
      {"^\\1(a)$", "a", true},           // a reference to an unset group matches empty
      {"^(a)\\1$", "aa", true},
      {"^(?:(a)|b\\1+)$", "b", true},    // a repeated unset reference still matches empty
      {"^(?:(a)|b\\1{2})$", "b", true},
      {"^(?<x>a)\\k<x>$", "aa", true},
      {"(?<=a)b", "ab", true},
      {"(?<!a)b", "ab", false},
      {"^\\p{Lu}+$", "\xC3\x89" "COLE", true},
      {"^\\P{Assigned}$", "\xCD\xB8", true},  // U+0378 is unassigned
      {"^[\\w-.]+$", "a-b.c", true},
      {"^a{,2}$", "a{,2}", true},
      {"^\\$\\^\\/$", "$^/", true},
      {"", "", true},
  };
  for (const auto& row : rows) {
    auto r = EcmaRegex::compile(row.pattern);
    ASSERT_TRUE(r.ok()) << row.pattern << ": " << r.error();
    EXPECT_EQ(r->search(row.subject), row.matches) << row.pattern << " on " << row.subject;
  }
}

TEST(EcmaRegexSearch, KeepsTheOriginalPatternAndAnEmptyRegexMatchesNothing) {
  auto r = EcmaRegex::compile("\\d+");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->pattern(), "\\d+");
  EcmaRegex empty;
  EXPECT_EQ(empty.pattern(), "");
  EXPECT_FALSE(empty.search(""));
}

TEST(EcmaRegexSearch, InvalidUtf8SubjectIsNoMatch) {
  auto r = EcmaRegex::compile("a");
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->search("a\xFF"));
}

// Catastrophic backtracking ends at the match limit, and the search answers no match.
TEST(EcmaRegexLimits, PathologicalPatternEndsAsNoMatch) {
  for (const char* p : {"^(a+)+$", "^(a|a)*$", "^(\\w+\\s?)*$"}) {
    auto r = EcmaRegex::compile(p);
    ASSERT_TRUE(r.ok()) << p;
    std::string subject(5000, 'a');
    EXPECT_TRUE(r->search(subject)) << p;
    subject += '!';
    EXPECT_FALSE(r->search(subject)) << p;
  }
}

// A match that needs more work than the limit allows counts as no match, even where the
// text does match: the first alternative backtracks through 2^12 ways of splitting the a's
// before the second one matches. With the default limits the same search succeeds.
TEST(EcmaRegexLimits, HittingTheMatchLimitIsNoMatch) {
  const std::string subject = std::string(12, 'a') + "y";
  const char* pattern = "^(?:(a+)+x|a+y)$";
  RegexLimits tight;
  tight.match_limit = 100;
  tight.match_limit_per_byte = 0;
  auto strict = EcmaRegex::compile(pattern, tight);
  auto normal = EcmaRegex::compile(pattern);
  ASSERT_TRUE(strict.ok() && normal.ok());
  EXPECT_FALSE(strict->search(subject));
  EXPECT_TRUE(normal->search(subject));
  // Told apart from an answer where the caller asks.
  EXPECT_EQ(strict->search_within_limits(subject), std::nullopt);
  EXPECT_EQ(normal->search_within_limits(subject), true);
  EXPECT_EQ(normal->search_within_limits("aab"), false);
}

// An empty last alternative matches everywhere, but the alternatives before it are tried
// first: when one of them backtracks past the match limit, the search ends with no answer.
TEST(EcmaRegexLimits, AnEmptyAlternativeAfterACatastrophicOneIsNotReached) {
  auto r = EcmaRegex::compile("(|([^)])*)*I|");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->search_within_limits("abcdefghij"), true);
  EXPECT_EQ(r->search_within_limits("abcdefghijklmnopqrstuvwxyz0123"), std::nullopt);
  EXPECT_FALSE(r->search("abcdefghijklmnopqrstuvwxyz0123"));
}

// The translation may be far longer than the pattern; its size is bounded.
TEST(EcmaRegexLimits, ProgramSizeLimit) {
  RegexLimits small;
  small.program_size_limit = 100;
  EXPECT_TRUE(EcmaRegex::compile("^[a-z]+$", small).ok());
  EXPECT_FALSE(EcmaRegex::compile("\\S", small).ok());
  EXPECT_FALSE(EcmaRegex::compile("[\\S\\S]", small).ok());
  EXPECT_TRUE(EcmaRegex::compile("\\S").ok());
}

// Values of several megabytes match in full under the default limits when the pattern does
// not backtrack catastrophically, whatever backtracking state the engine keeps per byte.
TEST(EcmaRegexLimits, MegabyteSubjectsMatch) {
  constexpr size_t kSize = 4 * 1024 * 1024 + 17;
  std::string ab, letters, words;
  for (size_t i = 0; i < kSize; ++i) ab += (i % 3 ? 'a' : 'b');
  for (size_t i = 0; i < kSize; ++i) letters += static_cast<char>('a' + i % 26);
  while (words.size() < kSize) words += "lorem ipsum dolor sit amet ";
  words.pop_back();
  const std::string half(kSize / 2, 'x');
  struct Row {
    const char* pattern;
    std::string subject;
    bool matches;
  };
  const Row rows[] = {
      {"^(a|b)*$", ab, true},
      {"^(a|b)*$", ab + "c", false},
      {"^[a-z]+$", letters, true},
      {"^[a-z]+$", letters + "0", false},
      {"^(\\w+\\s?)*$", words, true},
      {"^(\\w+)-\\1$", half + "-" + half, true},
      {"^(\\w+)-\\1$", half + "-" + half + "y", false},
      {"^(?:(\\w)\\1?)+$", letters, true},
  };
  for (const Row& row : rows) {
    auto r = EcmaRegex::compile(row.pattern);
    ASSERT_TRUE(r.ok()) << row.pattern;
    EXPECT_EQ(r->search(row.subject), row.matches) << row.pattern << " on " << row.subject.size();
  }
}

// Catastrophic backtracking on a long subject still ends (as no match), and the thread can
// search again afterwards.
TEST(EcmaRegexLimits, CatastrophicPatternOnALongSubjectEnds) {
  auto r = EcmaRegex::compile("^(a+)+$");
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->search(std::string(1024 * 1024, 'a') + "b"));
  EXPECT_TRUE(r->search(std::string(1024 * 1024, 'a')));
}

// Each bound grows with the subject and saturates instead of wrapping around.
TEST(EcmaRegexLimits, BoundsScaleWithTheSubject) {
  const RegexLimits d;
  struct Row {
    size_t length;
    SearchLimits expected;
  };
  const Row rows[] = {
      {0, {10'000'000, 10'000, 20 * 1024, 4 * 1024 * 1024}},
      {1000, {10'016'000, 14'000, 20 * 1024 + 312, 4 * 1024 * 1024}},
      {4u << 20, {10'000'000 + (64u << 20), 10'000 + (16u << 20), 20 * 1024 + 1280 * 1024,
                  256u << 20}},
      {size_t{1} << 40, {UINT32_MAX, UINT32_MAX, UINT32_MAX, size_t{1} << 30}},
  };
  for (const Row& row : rows) {
    SearchLimits got = search_limits(d, row.length);
    EXPECT_EQ(got.match_limit, row.expected.match_limit) << row.length;
    EXPECT_EQ(got.depth_limit, row.expected.depth_limit) << row.length;
    EXPECT_EQ(got.heap_limit_kib, row.expected.heap_limit_kib) << row.length;
    EXPECT_EQ(got.jit_stack, row.expected.jit_stack) << row.length;
  }
}

// One compiled regex searched from several threads at once (each thread has its own
// scratch match data and JIT stack).
TEST(EcmaRegexSearch, SharedAcrossThreads) {
  auto r = EcmaRegex::compile("^[a-z]+\\d{3}$");
  ASSERT_TRUE(r.ok());
  const EcmaRegex& re = *r;
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&re, &wrong, t] {
      for (int i = 0; i < 2000; ++i) {
        if (!re.search("abc123") || re.search("abc12")) ++wrong[static_cast<size_t>(t)];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int w : wrong) EXPECT_EQ(w, 0);
}

}  // namespace
}  // namespace vo
