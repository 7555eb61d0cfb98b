/*
 * Tests the path-template parser and the matcher for segments that mix literal text with
 * parameters. parse_path_template splits a template at each '/' into Literal, Param or Mixed
 * segments; a Mixed segment holds a list of literal and parameter parts. match_mixed_segment
 * checks one request segment against those parts and appends name and value pairs. dump renders a
 * parsed template as compact text for comparison, match wraps parsing and matching for one piece,
 * and naive_match restates the matching rule recursively so that a randomized test can compare the
 * two.
 */
#include "openapi/path_template.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace vo {
namespace {

// Compact dump: L(text) P(name) M[L(x),P(y)] per segment, joined by " ".
std::string dump(const PathTemplate& t) {
  std::string out;
  for (const auto& s : t.segments) {
    if (!out.empty()) out += " ";
    switch (s.kind) {
      case PathSegmentKind::Literal: out += "L(" + s.text + ")"; break;
      case PathSegmentKind::Param: out += "P(" + s.text + ")"; break;
      // Mixed segments list their parts inside brackets, each part tagged L or P the same way.
      case PathSegmentKind::Mixed: {
        out += "M[";
        for (size_t i = 0; i < s.parts.size(); ++i) {
          if (i) out += ",";
          out += (s.parts[i].kind == PathPartKind::Literal ? "L(" : "P(") + s.parts[i].text + ")";
        }
        out += "]";
        break;
      }
    }
  }
  return out;
}

// Every '/' starts a new segment, so a leading slash gives an empty first literal, and a trailing
// or doubled slash gives an empty one. A '}' outside braces is literal text, and a parameter name
// runs to the first '}' and may contain '{'. A parameter directly after another is not kept, as
// "/{a}{b}" and "/x{a}{b}y" show. An unclosed '{' anywhere fails the whole template.
TEST(PathTemplate, ParsesPiecesIntoSegments) {
  struct Case {
    const char* text;
    const char* dump;
  };
  const Case cases[] = {
      {"", "L()"},
      {"/", "L() L()"},
      {"/pets/{petId}", "L() L(pets) P(petId)"},
      {"/pets/", "L() L(pets) L()"},
      {"a//b", "L(a) L() L(b)"},
      {"/a}b", "L() L(a}b)"},
      {"/{}", "L() P()"},
      {"/{a{b}", "L() P(a{b)"},
      {"/{a}{b}", "L() P(a)"},
      {"/{file}.json", "L() M[P(file),L(.json)]"},
      {"/v{major}.{minor}", "L() M[L(v),P(major),L(.),P(minor)]"},
      {"/x{a}{b}y", "L() M[L(x),P(a),L(y)]"},
      {"/{a}}x", "L() M[P(a),L(}x)]"},
  };
  for (const Case& c : cases) {
    auto t = parse_path_template(c.text);
    ASSERT_TRUE(t.has_value()) << c.text;
    EXPECT_EQ(dump(*t), c.dump) << c.text;
  }
  for (const char* bad : {"/{id", "/x{", "/{a}{b", "/ok/{id/more"}) {
    EXPECT_FALSE(parse_path_template(bad).has_value()) << bad;
  }
}

// Seeds the pair list with one entry so that the output shows only what the matcher appended, and
// so that a miss can be checked to leave the list untouched. Returns "-" for a miss, otherwise the
// name=value pairs joined by commas.
std::string match(const char* tpl_piece, std::string_view segment) {
  auto t = parse_path_template(tpl_piece);
  EXPECT_TRUE(t.has_value());
  const PathSegment& s = t->segments.back();
  EXPECT_EQ(s.kind, PathSegmentKind::Mixed) << tpl_piece;
  PathParamPairs pairs = {{"before", "x"}};
  if (!match_mixed_segment(s.parts, segment, &pairs)) {
    EXPECT_EQ(pairs.size(), 1u) << "a miss leaves the list as it was";
    return "-";
  }
  std::string out;
  for (size_t i = 1; i < pairs.size(); ++i) {
    if (i > 1) out += ",";
    out.append(pairs[i].first).append("=").append(pairs[i].second);
  }
  return out;
}

// Each parameter must take at least one character. Working left to right, each takes the shortest
// value that lets the rest match, so "a.b.c" splits as name=a and ext=b.c. The final literal must
// end the segment, which is why "a.jsonx" misses and "a.json.json" gives file=a.json.
TEST(PathTemplate, MixedSegmentsGiveEarlierParametersTheShortestValues) {
  struct Case {
    const char* tpl;
    const char* segment;
    const char* result;  // "-" for no match
  };
  const Case cases[] = {
      {"{name}.{ext}", "a.b.c", "name=a,ext=b.c"},
      {"{a}-x", "1-x-x", "a=1-x"},
      {"{a}-{b}", "x-y-z", "a=x,b=y-z"},
      {"{file}.json", "", "-"},
      {"{file}.json", ".json", "-"},
      {"{file}.json", "a.json.json", "file=a.json"},
      {"{file}.json", "a.jsonx", "-"},
      {"v{major}.{minor}", "v1.2", "major=1,minor=2"},
      {"v{major}.{minor}", "v1.", "-"},
      {"v{major}.{minor}", "x1.2", "-"},
      {"x{a}{b}y", "x12y", "a=12"},
      {"{a}aa", "aaa", "a=a"},             // overlapping occurrences count
      {"{a}aa", "aa", "-"},
      {"\xC3\xA9{a}", "\xC3\xA9\xC3\xA9", "a=\xC3\xA9"},
      {"{a}\xC3\xA9", "\xC3\xA9\xC3\xA9", "a=\xC3\xA9"},  // a takes a whole character
      {"{a}.{b}.{c}", "1.2.3.4", "a=1,b=2,c=3.4"},
  };
  for (const Case& c : cases) {
    std::string piece = std::string("/") + c.tpl;
    EXPECT_EQ(match(piece.c_str(), c.segment), c.result) << c.tpl << " on " << c.segment;
  }
}

// Two parameter parts in a row never match. A null pair list is accepted when only the yes-or-no
// answer is needed.
TEST(PathTemplate, ParametersFollowingEachOtherNeverMatch) {
  const PathPart parts[] = {{PathPartKind::Param, "a"}, {PathPartKind::Param, "b"}};
  EXPECT_FALSE(match_mixed_segment(parts, "xy", nullptr));
}

TEST(PathTemplate, ManyParametersOnALongSegmentFinishQuickly) {
  // "{p0}x{p1}x...x{p39}y" against "xxx...x" (no y): naive backtracking would try an
  // astronomic number of splits; remembered failures keep it polynomial.
  std::string tpl = "/";
  for (int i = 0; i < 40; ++i) tpl += "{p" + std::to_string(i) + "}" + (i < 39 ? "x" : "y");
  auto t = parse_path_template(tpl);
  ASSERT_TRUE(t.has_value());
  std::string segment(400, 'x');
  EXPECT_FALSE(match_mixed_segment(t->segments.back().parts, segment, nullptr));
  segment += "ay";
  PathParamPairs pairs;
  ASSERT_TRUE(match_mixed_segment(t->segments.back().parts, segment, &pairs));
  ASSERT_EQ(pairs.size(), 40u);
  EXPECT_EQ(pairs[0].second, "x");
  // Each of p0 to p38 takes one "x" and is followed by its literal "x", using 78 characters. p39
  // takes the remaining 322 x's and the "a", written here as 321 x's plus "xa".
  EXPECT_EQ(pairs[39].second, std::string(400 - 2 * 39 - 1, 'x') + "xa");
}

// The matching steps written plainly, recursion and all, for the comparison below.
bool naive_match(std::span<const PathPart> parts, std::string_view text, PathParamPairs& pairs) {
  if (parts.empty()) return text.empty();
  const PathPart& part = parts[0];
  if (part.kind == PathPartKind::Literal) {
    if (!text.starts_with(part.text)) return false;
    return naive_match(parts.subspan(1), text.substr(part.text.size()), pairs);
  }
  // A final parameter takes the whole rest of the text, which must be non-empty.
  if (parts.size() == 1) {
    if (text.empty()) return false;
    pairs.emplace_back(part.text, text);
    return true;
  }
  // As in match_mixed_segment, a parameter followed by another parameter never matches.
  if (parts[1].kind == PathPartKind::Param) return false;
  const std::string& lit = parts[1].text;
  // Searching from position 1 keeps the parameter's value non-empty. Stepping one past each hit
  // also tries overlapping occurrences, earliest first, which gives earlier parameters the
  // shortest values.
  for (size_t at = text.find(lit, 1); at != std::string_view::npos; at = text.find(lit, at + 1)) {
    size_t before = pairs.size();
    pairs.emplace_back(part.text, text.substr(0, at));
    if (naive_match(parts.subspan(2), text.substr(at + lit.size()), pairs)) return true;
    // A failed split drops the pairs it added before the next occurrence is tried.
    pairs.resize(before);
  }
  return false;
}

// The fixed seed makes the 20000 trials repeatable. Each trial builds two to five alternating
// parts from a small literal set and a text of up to eight characters from a, b and '-', then
// requires the same answer and the same pairs from both matchers.
TEST(PathTemplate, MixedMatcherAgreesWithThePlainSteps) {
  std::mt19937 rng(7);
  const char* literals[] = {"a", "b", "ab", "-", "aa"};
  for (int trial = 0; trial < 20000; ++trial) {
    std::vector<PathPart> parts;
    bool param = rng() % 2;
    size_t n = 2 + rng() % 4;
    for (size_t i = 0; i < n; ++i, param = !param) {
      if (param) parts.push_back({PathPartKind::Param, "p" + std::to_string(i)});
      else parts.push_back({PathPartKind::Literal, literals[rng() % 5]});
    }
    std::string text;
    for (size_t len = rng() % 9; len > 0; --len) text.push_back("ab-"[rng() % 3]);
    PathParamPairs expected, got;
    bool want = naive_match(parts, text, expected);
    ASSERT_EQ(match_mixed_segment(parts, text, &got), want) << text;
    // got starts empty and a miss must leave it so; clearing expected makes the comparison hold on
    // a miss too.
    if (!want) expected.clear();
    EXPECT_EQ(got, expected) << text;
  }
}

}  // namespace
}  // namespace vo
