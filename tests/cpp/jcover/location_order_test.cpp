// Deepest-first ordering of keyword locations.
#include "jcover/location_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vo {
namespace {

using Lines = std::vector<std::string>;

// The order puts more "/" bytes first, then more bytes in total; two keys of equal depth and equal
// byte length are equivalent, so the comparator returns false both ways and never compares the
// texts themselves.
TEST(LocationOrder, Comparison) {
  EXPECT_TRUE(deepest_first_order("/items/type", "/additionalProperties"));  // depth beats length
  EXPECT_FALSE(deepest_first_order("/additionalProperties", "/items/type"));
  // Both have one "/", so length decides: "/required" has 9 bytes and "/type" 5, and the longer
  // comes first.
  EXPECT_TRUE(deepest_first_order("/required", "/type"));
  EXPECT_FALSE(deepest_first_order("/type", "/type"));
  // Both are three deep and 26 bytes long, so neither precedes the other although the texts
  // differ.
  EXPECT_FALSE(deepest_first_order("/properties/name/maxLength", "/properties/name/minLength"));
  EXPECT_FALSE(deepest_first_order("/properties/name/minLength", "/properties/name/maxLength"));
  // Bytes, not characters: equal keys.
  EXPECT_FALSE(deepest_first_order("/properties/\xC3\xA9", "/properties/ab"));
  EXPECT_FALSE(deepest_first_order("/properties/ab", "/properties/\xC3\xA9"));
  // Every "/" counts, also empty segments and a trailing one.
  EXPECT_TRUE(deepest_first_order("/properties//type", "/properties/abcdefgh"));
  EXPECT_TRUE(deepest_first_order("/a/", "/abcdef"));
  // Neither has a "/", so the single byte of "a" puts it ahead of the empty root location.
  EXPECT_TRUE(deepest_first_order("a", ""));
  EXPECT_FALSE(deepest_first_order("", "a"));
}

TEST(LocationOrder, WorkedExample) {
  Lines list = {"/type",
                "",
                "/properties/id/type",
                "/properties/id",
                "/properties/tags/items/type",
                "/required",
                "/properties/id/minimum",
                "/properties/tags/items",
                "/properties/name/maxLength",
                "/properties/name/minLength",
                "/properties"};
  // The sort is stable: "/properties/id/minimum" and "/properties/tags/items" are both three deep
  // and 22 bytes long and keep their input order, as do the two 26-byte "name" keys, while the
  // empty root ends the list.
  sort_locations_deepest_first(list);
  EXPECT_EQ(list, (Lines{"/properties/tags/items/type", "/properties/name/maxLength",
                         "/properties/name/minLength", "/properties/id/minimum",
                         "/properties/tags/items", "/properties/id/type", "/properties/id",
                         "/properties", "/required", "/type", ""}));
}

TEST(LocationOrder, SmallLists) {
  Lines empty;
  sort_locations_deepest_first(empty);
  EXPECT_TRUE(empty.empty());
  Lines one = {"/x"};
  sort_locations_deepest_first(one);
  EXPECT_EQ(one, Lines{"/x"});
  Lines root_first = {"", "/a", "/a/b"};
  sort_locations_deepest_first(root_first);
  EXPECT_EQ(root_first, (Lines{"/a/b", "/a", ""}));
  // Equal depth and length keep the input order, so "minLength" stays ahead of "maxLength" and no
  // alphabetical tie-break applies.
  Lines equal = {"/properties/name/minLength", "/properties/name/maxLength"};
  sort_locations_deepest_first(equal);
  EXPECT_EQ(equal, (Lines{"/properties/name/minLength", "/properties/name/maxLength"}));
}

// 20 locations take the insertion path, 21 the general stable sort; the common locations
// come out in the same relative order.
TEST(LocationOrder, InsertionAndGeneralPathsAgree) {
  Lines twenty;
  for (int i = 0; i < 20; ++i) {
    std::string loc;
    // i % 4 copies of "/p" give depths 0 to 3.
    for (int d = 0; d < i % 4; ++d) loc += "/p";
    // Zero to two "x" bytes and a one-digit suffix vary the length within each depth, so many keys
    // tie on both depth and length and stability alone decides their order.
    loc += std::string(static_cast<size_t>(i % 3), 'x') + "#" + std::to_string(i % 2);
    // Indices 0, 5, 10 and 15 become "/k0" to "/k3", all one deep and three bytes long.
    if (i % 5 == 0) loc = "/k" + std::to_string(i / 5);
    twenty.push_back(loc);
  }
  Lines twenty_one = twenty;
  // Position 7 puts the extra key among the others rather than at either end.
  twenty_one.insert(twenty_one.begin() + 7, "/extra/y");
  sort_locations_deepest_first(twenty);
  sort_locations_deepest_first(twenty_one);
  Lines common;
  for (const auto& l : twenty_one) {
    if (l != "/extra/y") common.push_back(l);
  }
  // Dropping the extra key must leave exactly the 20-element result, so both paths break ties
  // alike.
  EXPECT_EQ(common, twenty);
  for (size_t i = 1; i < twenty.size(); ++i) {
    // No element may strictly precede the one before it; the offending location is printed on
    // failure.
    EXPECT_FALSE(deepest_first_order(twenty[i], twenty[i - 1])) << twenty[i];
  }
}

TEST(LocationOrder, PropagationOrderOfAMap) {
  KeywordEntryMap m;
  for (const char* loc : {"", "/type", "/properties/a/type", "/properties/a", "/properties"}) {
    // Every entry has the same kind and satisfiability, so only the shapes of the locations set
    // the order.
    add_keyword_entry(m, loc, KeywordKind::Keyword, Satisfiability::Normal);
  }
  EXPECT_EQ(valid_only_propagation_order(m),
            (Lines{"/properties/a/type", "/properties/a", "/properties", "/type", ""}));
}

}  // namespace
}  // namespace vo
