// Valid-only propagation over hand-made entry maps.
#include "openapi/schema/valid_only.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vo {
namespace {

struct Mark {
  const char* location;
  KeywordKind kind;
  Satisfiability verdict;
};

KeywordEntryMap make(const std::vector<Mark>& marks) {
  KeywordEntryMap m;
  for (const Mark& k : marks) add_keyword_entry(m, k.location, k.kind, k.verdict);
  return m;
}

Satisfiability verdict(const KeywordEntryMap& m, std::string_view location) {
  return static_cast<Satisfiability>(m.find(location)->satisfiability);
}

constexpr auto K = KeywordKind::Keyword;
constexpr auto S = KeywordKind::Schema;
constexpr auto N = Satisfiability::Normal;
constexpr auto P = Satisfiability::Positive;

TEST(PropagateValidOnly, SchemaBecomesPositiveWhenEveryKeywordBelowIs) {
  KeywordEntryMap m = make({{"", S, N},
                            {"/properties", K, N},
                            {"/properties/a", S, N},
                            {"/properties/a/type", K, P},
                            {"/properties/a/format", K, P},
                            {"/properties/b", S, N},
                            {"/properties/b/type", K, P},
                            {"/properties/b/maxLength", K, N}});
  propagate_valid_only(m);
  EXPECT_EQ(verdict(m, "/properties/a"), P);
  EXPECT_EQ(verdict(m, "/properties/b"), N);
  EXPECT_EQ(verdict(m, "/properties"), N);
  EXPECT_EQ(verdict(m, ""), N);
}

TEST(PropagateValidOnly, RootOfPositivePreMarks) {
  KeywordEntryMap m = make({{"", S, N}, {"/type", K, P}, {"/minLength", K, P}});
  propagate_valid_only(m);
  EXPECT_EQ(verdict(m, ""), P);
}

TEST(PropagateValidOnly, KeywordTurnedPositiveCountsAboveSchemaOnlyThroughItsKeywords) {
  // /allOf/0 (schema) turns Positive but is no keyword; /allOf (keyword) turns Positive
  // through /allOf/0/type and then counts for the root.
  KeywordEntryMap m = make(
      {{"", S, N}, {"/allOf", K, N}, {"/allOf/0", S, N}, {"/allOf/0/type", K, P}});
  propagate_valid_only(m);
  EXPECT_EQ(verdict(m, "/allOf/0"), P);
  EXPECT_EQ(verdict(m, "/allOf"), P);
  EXPECT_EQ(verdict(m, ""), P);
}

TEST(PropagateValidOnly, OtherKindsNeitherHelpNorBlock) {
  KeywordEntryMap m = make({{"", S, N},
                            {"/enum", K, N},
                            {"/enum/0", KeywordKind::Value, N},
                            {"/example", KeywordKind::Example, N},
                            {"/x", S, N}});
  propagate_valid_only(m);
  EXPECT_EQ(verdict(m, "/enum"), N);  // nothing counts below it
  EXPECT_EQ(verdict(m, "/x"), N);
  EXPECT_EQ(verdict(m, ""), N);  // /enum is Normal
}

TEST(PropagateValidOnly, NegativeBlocksAndOnlyNormalEntriesChange) {
  KeywordEntryMap m = make({{"", S, N},
                            {"/not", K, Satisfiability::Negative},
                            {"/not/type", K, P},
                            {"/a", S, N},
                            {"/a/b", K, Satisfiability::Negative}});
  propagate_valid_only(m);
  EXPECT_EQ(verdict(m, "/not"), Satisfiability::Negative);
  EXPECT_EQ(verdict(m, "/a"), N);
  EXPECT_EQ(verdict(m, ""), N);
}

// Two holding branches fail a "oneOf", a holding subschema fails "not", and an empty array
// fails "contains": none of them holds because everything below it does. Their subschemas'
// own entries still do, and the schema above them does not.
TEST(PropagateValidOnly, KeywordsThatFailWhatHoldsBelowThemStay) {
  KeywordEntryMap one_of =
      make({{"", S, N}, {"/oneOf", K, N}, {"/oneOf/0", S, N}, {"/oneOf/0/type", K, P}});
  propagate_valid_only(one_of);
  EXPECT_EQ(verdict(one_of, "/oneOf/0"), P);
  EXPECT_EQ(verdict(one_of, "/oneOf"), N);
  EXPECT_EQ(verdict(one_of, ""), N);
  for (const char* keyword : {"/not", "/contains"}) {
    KeywordEntryMap m = make({{"", S, N}, {keyword, K, N}, {(std::string(keyword) + "/type").c_str(), K, P}});
    propagate_valid_only(m);
    EXPECT_EQ(verdict(m, keyword), N) << keyword;
    EXPECT_EQ(verdict(m, ""), N) << keyword;
  }
  // A property of such a name is a subschema like any other.
  KeywordEntryMap m = make({{"/properties/not", S, N}, {"/properties/not/type", K, P}});
  propagate_valid_only(m);
  EXPECT_EQ(verdict(m, "/properties/not"), P);
}

TEST(PropagateValidOnly, PrefixMustEndAtASegment) {
  // "/ab/type" is not below "/a".
  KeywordEntryMap m = make({{"/a", S, N}, {"/ab", S, N}, {"/ab/type", K, P}});
  propagate_valid_only(m);
  EXPECT_EQ(verdict(m, "/a"), N);
  EXPECT_EQ(verdict(m, "/ab"), P);
  KeywordEntryMap empty;
  propagate_valid_only(empty);
  EXPECT_TRUE(empty.empty());
}

}  // namespace
}  // namespace vo
