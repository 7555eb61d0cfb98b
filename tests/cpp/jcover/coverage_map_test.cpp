// The entry map, its operations, the covered rule and address sets.
#include "jcover/coverage_map.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "helpers.h"

namespace vo {
namespace {

// Each text lookup turns a stored small code into its name and answers nullptr one past the last
// known code, so a caller printing these texts has to check for null first. The enum values are
// pinned as numbers: Unsupported is kind 4, and kNoKeywordEntry is 255.
TEST(CoverageMap, CodeTexts) {
  EXPECT_STREQ(satisfiability_text(0), "Normal");
  EXPECT_STREQ(satisfiability_text(1), "Positive");
  EXPECT_STREQ(satisfiability_text(2), "Negative");
  EXPECT_EQ(satisfiability_text(3), nullptr);
  EXPECT_STREQ(unsupported_reason_text(0), "invalid_pattern");
  EXPECT_STREQ(unsupported_reason_text(1), "untraceable_media_type");
  EXPECT_EQ(unsupported_reason_text(2), nullptr);
  EXPECT_EQ(static_cast<int>(KeywordKind::Unsupported), 4);
  EXPECT_EQ(static_cast<int>(kNoKeywordEntry), 255);
}

// Adding a location that is already present changes nothing. The second call's kind and verdict
// are dropped, and the counter written in between (valid = 7) survives, so a later add cannot
// reset counts.
TEST(CoverageMap, FirstEntryWinsOnAdd) {
  KeywordEntryMap m;
  add_keyword_entry(m, "/type", KeywordKind::Keyword, Satisfiability::Positive);
  m.find("/type")->valid = 7;
  add_keyword_entry(m, "/type", KeywordKind::Schema, Satisfiability::Negative);
  ASSERT_EQ(m.size(), 1u);
  const KeywordEntry* e = m.find("/type");
  EXPECT_EQ(e->kind, KeywordKind::Keyword);
  EXPECT_EQ(e->satisfiability, 1);
  EXPECT_EQ(e->valid, 7u);
}

// set_keyword_entry answers an empty optional when the location was new, and otherwise the whole
// old entry. The given entry replaces the old one outright, counters included, so valid drops from
// 3 to 0 while invalid takes the given 2.
TEST(CoverageMap, SetReplacesAndReturnsTheOldEntry) {
  KeywordEntryMap m;
  EXPECT_FALSE(set_keyword_entry(m, "/a", make_keyword_entry(KeywordKind::Schema, Satisfiability::Normal)));
  EXPECT_EQ(m.size(), 1u);
  m.find("/a")->valid = 3;
  KeywordEntry given = make_keyword_entry(KeywordKind::Keyword, Satisfiability::Positive);
  given.invalid = 2;
  auto old = set_keyword_entry(m, "/a", given);
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(old->valid, 3u);
  EXPECT_EQ(old->kind, KeywordKind::Schema);
  EXPECT_EQ(m.size(), 1u);
  EXPECT_EQ(m.find("/a")->invalid, 2u);
  EXPECT_EQ(m.find("/a")->valid, 0u);
  EXPECT_EQ(m.find("/a")->kind, KeywordKind::Keyword);
}

// Indexes must not shift while 5000 inserts make the table grow, so the root added first keeps its
// index. reserve_keyword_entry on a present location returns that same index with inserted false
// instead of making a second slot.
TEST(CoverageMap, IndexesStayStableWhileTheTableGrows) {
  KeywordEntryMap m;
  add_keyword_entry(m, "", KeywordKind::Schema, Satisfiability::Normal);
  const uint32_t root = m.index_of("");
  for (int i = 0; i < 5000; ++i) {
    add_keyword_entry(m, "/properties/p" + std::to_string(i), KeywordKind::Schema, Satisfiability::Normal);
  }
  EXPECT_EQ(m.size(), 5001u);
  EXPECT_EQ(m.index_of(""), root);
  EXPECT_EQ(m.location_at(root), "");
  const uint32_t i4321 = m.index_of("/properties/p4321");
  ASSERT_NE(i4321, KeywordEntryMap::npos);
  EXPECT_EQ(m.location_at(i4321), "/properties/p4321");
  EXPECT_EQ(m.index_of("/properties/p5000"), KeywordEntryMap::npos);
  auto [again, inserted] = reserve_keyword_entry(m, "/properties/p4321");
  EXPECT_EQ(again, i4321);
  EXPECT_FALSE(inserted);
}

// Room made up front, given back by settling, and copied when a shared layout is changed:
// every location stays where its index says, in the original and in the copy.
TEST(CoverageMap, LocationsSurviveReservingShrinkingAndCopying) {
  // The root, escaped segments and a trailing slash sit beside 3000 ordinary locations. The i % 97
  // makes many of them share a prefix, and the loops below expect index i to hold the i-th
  // location added.
  std::vector<std::string> locations{"", "/~1", "/a~0b/~1/"};
  for (int i = 0; i < 3000; ++i) {
    locations.push_back("/components/schemas/S" + std::to_string(i % 97) + "/properties/p" +
                        std::to_string(i));
  }
  KeywordEntryMap built;
  built.reserve_capacity(100, 10);  // smaller than what follows: growing must still work
  for (const std::string& l : locations) {
    add_keyword_entry(built, std::string_view(l), KeywordKind::Keyword, Satisfiability::Positive);
  }
  built.reserve_capacity(5000, 200000);  // after inserting: nothing moves
  built.settle();
  // The copy starts over the settled layout of built. Adding a new location must give the copy a
  // layout of its own, so built still answers every old location by index and by name, as the loop
  // checks on both maps.
  KeywordEntryMap copy(built.layout());
  add_keyword_entry(copy, "/added", KeywordKind::Schema, Satisfiability::Normal);
  ASSERT_NE(copy.layout(), built.layout());
  for (const KeywordEntryMap* m : {&built, &copy}) {
    for (uint32_t i = 0; i < locations.size(); ++i) {
      ASSERT_EQ(m->location_at(i), locations[i]);
      ASSERT_EQ(m->index_of(locations[i]), i);
      ASSERT_EQ(m->find(locations[i])->satisfiability, 1);
    }
  }
  EXPECT_EQ(built.index_of("/added"), KeywordEntryMap::npos);
  // The added location takes the next index after the 3003 shared ones, while built never learns
  // of it.
  EXPECT_EQ(copy.index_of("/added"), locations.size());
  EXPECT_EQ(copy.location_at(static_cast<uint32_t>(locations.size())), "/added");
}

// keyword_entry_locations yields one string per entry, with no duplicates. drop_keyword_entries
// empties the map so fully that a dropped location can be added again as new.
TEST(CoverageMap, LocationsAreOnePerEntry) {
  KeywordEntryMap m;
  EXPECT_TRUE(keyword_entry_locations(m).empty());
  for (const char* loc : {"", "/type", "/enum/0", "/enum/1", "/properties/a~1b"}) {
    add_keyword_entry(m, loc, KeywordKind::Keyword, Satisfiability::Normal);
  }
  auto locs = keyword_entry_locations(m);
  EXPECT_EQ(locs.size(), 5u);
  EXPECT_EQ(std::set<std::string>(locs.begin(), locs.end()).size(), 5u);
  drop_keyword_entries(m);
  EXPECT_EQ(m.size(), 0u);
  EXPECT_EQ(m.find("/type"), nullptr);
  add_keyword_entry(m, "/type", KeywordKind::Keyword, Satisfiability::Normal);
  EXPECT_EQ(m.size(), 1u);
}

// Maps over one layout: reading makes nothing, a write counts into that map alone, and a
// change to the locations or verdicts of one map gives it a layout of its own.
TEST(CoverageMap, MapsShareTheLayoutAndKeepTheirOwnCounters) {
  KeywordEntryMap built;
  add_keyword_entry(built, "", KeywordKind::Schema, Satisfiability::Normal);
  add_keyword_entry(built, "/type", KeywordKind::Keyword, Satisfiability::Normal);
  built.settle();
  KeywordEntryMap a(built.layout());
  KeywordEntryMap b(built.layout());
  EXPECT_EQ(a.seed(), built.seed());

  // Reads through a const reference, by find or by iteration, must not mark the map as counted.
  // The non-const find below counts as a write as soon as valid is set, and only for a.
  const KeywordEntryMap& read = a;
  EXPECT_EQ(read.find("/type")->valid, 0u);
  EXPECT_EQ(read.find("/type")->kind, KeywordKind::Keyword);
  for (const auto& item : read) EXPECT_EQ(item.entry.valid + item.entry.invalid, 0u);
  EXPECT_FALSE(a.is_counted());

  a.find("/type")->valid = 2;
  EXPECT_TRUE(a.is_counted());
  EXPECT_EQ(std::as_const(b).find("/type")->valid, 0u);
  EXPECT_FALSE(b.is_counted());

  // A present location keeps the layout shared; a new one or a new verdict copies it.
  add_keyword_entry(b, "/type", KeywordKind::Schema, Satisfiability::Negative);
  // An add on a present location keeps the shared layout even though its kind and verdict differ,
  // because add never replaces. After the set and the new location, b has its own layout and 3
  // entries, while a keeps verdict 0, its own count of 2, and 2 entries.
  EXPECT_EQ(b.layout(), built.layout());
  set_keyword_entry(b, "/type", make_keyword_entry(KeywordKind::Keyword, Satisfiability::Positive));
  add_keyword_entry(b, "/minimum", KeywordKind::Keyword, Satisfiability::Normal);
  EXPECT_NE(b.layout(), built.layout());
  EXPECT_EQ(b.size(), 3u);
  EXPECT_EQ(a.size(), 2u);
  EXPECT_EQ(std::as_const(a).find("/type")->satisfiability, 0);
  EXPECT_EQ(std::as_const(a).find("/type")->valid, 2u);
  EXPECT_EQ(std::as_const(b).find("/type")->satisfiability, 1);
  EXPECT_EQ(b.location_at(2), "/minimum");
  EXPECT_EQ(b.index_of("/minimum"), 2u);
}

// Settling gives up own entries that hold nothing but kinds and verdicts, which stay.
TEST(CoverageMap, SettleKeepsVerdictsAndCounts) {
  // Changing only the verdict through entry_at still leaves the map uncounted after settle, and
  // the verdict is kept. A nonzero skipped counter makes the map counted, and settling keeps that
  // counter too.
  KeywordEntryMap m;
  add_keyword_entry(m, "/a", KeywordKind::Keyword, Satisfiability::Normal);
  m.entry_at(0).satisfiability = static_cast<uint8_t>(Satisfiability::Positive);
  m.settle();
  EXPECT_FALSE(m.is_counted());
  EXPECT_EQ(std::as_const(m).entry_at(0).satisfiability, 1);
  m.entry_at(0).skipped = 1;
  m.settle();
  EXPECT_TRUE(m.is_counted());
  EXPECT_EQ(std::as_const(m).entry_at(0).skipped, 1u);
}

// One row of the covered rule: the kind, the raw verdict code, the two counters, and what
// is_entry_covered must answer.
struct CoveredCase {
  KeywordKind kind;
  uint8_t satisfiability;
  uint64_t valid, invalid;
  bool covered;
};

// The blocks of 64 entries marked as written, as scans of the counters see them.
std::vector<std::pair<uint32_t, uint32_t>> written_blocks(const KeywordEntryMap& map) {
  // The callback receives half-open ranges [first, end), one for each marked block.
  std::vector<std::pair<uint32_t, uint32_t>> blocks;
  map.for_each_written_block([&](uint32_t first, uint32_t end) { blocks.emplace_back(first, end); });
  return blocks;
}

// Blocks are 64 entries wide, and the last one is cut at the map size. Writes at 130, 5 and 199
// mark the blocks 0..64, 128..192 and 192..200, which come back in ascending order, not in the
// order written. set_entry counts as a write as well.
TEST(CoverageMap, WritersMarkTheirBlocks) {
  KeywordEntryMap map;
  for (int i = 0; i < 200; ++i) add_keyword_entry(map, "/k" + std::to_string(i), KeywordKind::Keyword, Satisfiability::Normal);
  EXPECT_TRUE(written_blocks(map).empty());
  map.entry_at(130).valid = 1;                          // the last block holds 192..199
  map.find("/k5")->invalid = 1;
  KeywordEntry counted = make_keyword_entry(KeywordKind::Keyword, Satisfiability::Normal);
  counted.skipped = 2;
  map.set_entry(199, counted);
  using Blocks = std::vector<std::pair<uint32_t, uint32_t>>;
  EXPECT_EQ(written_blocks(map), (Blocks{{0, 64}, {128, 192}, {192, 200}}));

  // A location added once the map counts gets room in the marks; copies keep them.
  for (int i = 200; i < 300; ++i) add_keyword_entry(map, "/k" + std::to_string(i), KeywordKind::Keyword, Satisfiability::Normal);
  map.entry_at(299).valid = 1;
  // After the map grows to 300 entries, the block that ended at 200 reaches 256, and the write at
  // 299 marks 256..300. The copy carries these marks, while clear removes them from the original.
  KeywordEntryMap copy = map;
  EXPECT_EQ(written_blocks(copy), (Blocks{{0, 64}, {128, 192}, {192, 256}, {256, 300}}));
  map.clear();
  EXPECT_TRUE(written_blocks(map).empty());
}

TEST(CoverageMap, CoveredRule) {
  // By verdict, Normal needs both a valid and an invalid count, Positive a valid one, and Negative
  // an invalid one. For example, Keyword with verdict 1, 0 valid and 5 invalid is not covered.
  // Example at Normal with only valid counts is not covered, and Unsupported is not covered even
  // at 9 and 9.
  const CoveredCase cases[] = {
      {KeywordKind::Keyword, 0, 1, 0, false}, {KeywordKind::Keyword, 0, 1, 1, true},
      {KeywordKind::Keyword, 1, 1, 0, true},  {KeywordKind::Keyword, 1, 0, 5, false},
      {KeywordKind::Keyword, 2, 0, 1, true},  {KeywordKind::Keyword, 2, 1, 0, false},
      {KeywordKind::Value, 1, 1, 0, true},    {KeywordKind::Schema, 0, 2, 2, true},
      {KeywordKind::Example, 0, 5, 0, false}, {KeywordKind::Example, 1, 5, 1, true},
      {KeywordKind::Unsupported, 0, 9, 9, false},
  };
  for (const auto& c : cases) {
    KeywordEntry e;
    e.kind = c.kind;
    e.satisfiability = c.satisfiability;
    e.valid = c.valid;
    e.invalid = c.invalid;
    // The streamed kind, verdict and counters name the row that failed.
    EXPECT_EQ(is_entry_covered(e), c.covered)
        << int(c.kind) << " " << int(c.satisfiability) << " " << c.valid << " " << c.invalid;
  }
}

TEST(CoverageMap, NewMapIsEmpty) {
  SchemaCoverageMap map;
  EXPECT_EQ(map.hits, 0u);
  EXPECT_EQ(map.fully_covered_at, 0.0);
  EXPECT_FALSE(map.fully_covered);
  EXPECT_TRUE(map.entries.empty());
}

// Address sets key on where a value lives, not on what it holds. Insert answers true only when
// that same value was already present, so a and b, whose contents are equal, become two members.
TEST(AddressSet, IdentityNotContent) {
  JsonValue doc = testing::J(R"({"a": {"type": "string"}, "b": {"type": "string"}})");
  AddressSet set = new_address_set();
  EXPECT_FALSE(address_set_insert(set, *doc.find("a")));
  EXPECT_TRUE(address_set_insert(set, *doc.find("a")));
  EXPECT_FALSE(address_set_insert(set, *doc.find("b")));  // equal content, other place
  EXPECT_EQ(set.size(), 2u);
  address_set_remove(set, *doc.find("a"));
  address_set_remove(set, *doc.find("a"));  // absent: no change
  EXPECT_FALSE(set.contains(*doc.find("a")));
  EXPECT_TRUE(set.contains(*doc.find("b")));
}

// The ~ is escaped to ~0 before / becomes ~1, so "~1" turns into "~01" and cannot be read back as
// a slash. An empty base gives a pointer of one segment.
TEST(CoverageMap, JoinPointerEscapes) {
  EXPECT_EQ(join_pointer("/properties", "a/b~c"), "/properties/a~1b~0c");
  EXPECT_EQ(join_pointer("", "~1"), "/~01");
}

}  // namespace
}  // namespace vo
