/*
 * These tests cover HeaderMap, a header store whose names match under full Unicode case folding.
 * Inserting an existing name replaces the value, returns the old value, and keeps the first
 * spelling of the name. get_header returns a pointer to the value, or nullptr when the name is
 * absent. The checks run on a small map and on a 200-entry map built with a constructor argument,
 * so both storage paths must find every name.
 */
#include "http/header_map.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

TEST(HeaderMap, FirstNameKeptLastValueWins) {
  HeaderMap h;
  // A new name yields an empty optional. A repeat in any case yields the value it replaced.
  EXPECT_FALSE(h.insert("Content-Type", "a").has_value());
  auto old = h.insert("content-type", "b");
  ASSERT_TRUE(old.has_value());
  EXPECT_EQ(*old, "a");
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h.begin()->name, "Content-Type");
  const std::string* v = get_header(h, "CONTENT-TYPE");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(*v, "b");
}

// Folding is more than ASCII lowering. "ß" matches "ss", and both "Σ" and final "ς" fold to "σ". A
// mere prefix such as "x-stra" does not match.
TEST(HeaderMap, NamesCompareUnderFullCaseFolding) {
  HeaderMap h;
  h.insert("X-Stra\xC3\x9F" "e", "1");   // X-Straße
  h.insert("\xCE\xA3-Name", "2");         // Σ-Name
  EXPECT_EQ(*get_header(h, "x-strasse"), "1");
  EXPECT_EQ(*get_header(h, "X-STRASSE"), "1");
  EXPECT_EQ(*get_header(h, "\xCF\x82-name"), "2");  // final sigma folds to σ as well
  EXPECT_EQ(get_header(h, "x-stra"), nullptr);
  // "x-strasse" folds to the same key as the stored "X-Straße", so it replaces that value and the
  // size stays at 2.
  h.insert("x-strasse", "3");
  EXPECT_EQ(h.size(), 2u);
  EXPECT_EQ(*get_header(h, "X-Stra\xC3\x9F" "e"), "3");
}

TEST(HeaderMap, EmptyMapAndMissingNames) {
  HeaderMap h;
  EXPECT_EQ(get_header(h, "anything"), nullptr);
  h.insert("a", "");
  EXPECT_EQ(*get_header(h, "A"), "");
  EXPECT_EQ(get_header(h, "b"), nullptr);
}

TEST(HeaderMap, ManyHeadersStayFindable) {
  // Beyond a handful of entries the map switches to its index; every name must survive.
  HeaderMap h(4);
  for (int i = 0; i < 200; ++i) h.insert("X-Header-" + std::to_string(i), std::to_string(i));
  // The 100 even-numbered names come back in different case. Each replaces a value, so the size
  // stays at 200.
  for (int i = 0; i < 200; i += 2) h.insert("x-HEADER-" + std::to_string(i), "again");
  ASSERT_EQ(h.size(), 200u);
  for (int i = 0; i < 200; ++i) {
    const std::string* v = get_header(h, "x-header-" + std::to_string(i));
    ASSERT_NE(v, nullptr) << i;
    EXPECT_EQ(*v, i % 2 == 0 ? "again" : std::to_string(i));
  }
  EXPECT_EQ(get_header(h, "x-header-200"), nullptr);
  size_t count = 0;
  // rfind with position 0 is a prefix test. All 200 names still start with the original spelling.
  for (const auto& e : h) count += e.name.rfind("X-Header-", 0) == 0;
  EXPECT_EQ(count, 200u);  // every stored name is the first-inserted spelling
}

}  // namespace
}  // namespace vo
