// Status patterns and the content entries of a response.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "openapi/responses.h"
#include "support/json_literal.h"

namespace vo {
namespace {

constexpr auto& doc = test_support::json_literal;

// Specificity equals the number of positions holding a digit rather than X. So "200" gives 3,
// "20X" gives 2, "2XX" and "X0X" give 1 wherever the digit sits, and "XXX" gives 0.
TEST(StatusPattern, AcceptedKeys) {
  struct Case {
    const char* key;
    int specificity;
  } cases[] = {{"200", 3}, {"2XX", 1}, {"X0X", 1}, {"XXX", 0}, {"20X", 2}};
  for (const Case& c : cases) {
    auto p = parse_status_pattern(c.key);
    ASSERT_TRUE(p.ok()) << c.key;
    EXPECT_EQ(p->specificity(), c.specificity) << c.key;
  }
  // Each position records whether it is known and, if so, its digit. A leading X therefore reads
  // as unknown, while "04" keeps 0 and 4 in the second and third slots.
  auto p = parse_status_pattern("X04");
  ASSERT_TRUE(p.ok());
  EXPECT_FALSE(p->positions[0].known);
  EXPECT_EQ(p->positions[1].digit, 0);
  EXPECT_EQ(p->positions[2].digit, 4);
}

// Keys that are not three long fail on length before any character is looked at: "20", "2000", the
// empty key and the extension key. Among three-long keys, lowercase x, letters and signs are
// refused by name. The UTF-8 key is three bytes but two characters, and it passes the length
// check. So length counts bytes, and the error still carries the decoded code point listed beside
// it.
TEST(StatusPattern, RefusedKeys) {
  struct Case {
    const char* key;
    char32_t character;  // 0: a length error
  } cases[] = {{"20", 0},   {"2000", 0},  {"x-note", 0}, {"", 0},
               {"2xx", U'x'}, {"20a", U'a'}, {"+20", U'+'}, {"2\xC3\xA9", U'\u00E9'}};
  for (const Case& c : cases) {
    auto p = parse_status_pattern(c.key);
    ASSERT_FALSE(p.ok()) << c.key;
    if (c.character == 0) {
      EXPECT_TRUE(std::holds_alternative<StatusKeyLength>(p.error())) << c.key;
    } else {
      // ASSERT rather than EXPECT, because std::get on the wrong alternative would throw instead
      // of reporting a failure.
      ASSERT_TRUE(std::holds_alternative<StatusKeyChar>(p.error())) << c.key;
      EXPECT_EQ(std::get<StatusKeyChar>(p.error()).character, c.character) << c.key;
    }
  }
}

// Reduces entries to their essences in the order build_content_entries returned them. One vector
// equality then checks both membership and ordering.
std::vector<std::string> essences(const std::vector<ContentEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.media_type.essence);
  return out;
}

// A pattern is bodiless only when every status it can stand for is bodiless. Any 1xx pattern such
// as "10X" or "1X9" qualifies, and so do exact 204 and 304. "20X" fails because it also covers
// 200, "30X" because it covers 300, and "X04" because it covers 404.
TEST(StatusPattern, KeysWhoseResponsesCarryNoBody) {
  struct Case {
    const char* key;
    bool no_body;
  } cases[] = {{"1XX", true},  {"100", true},  {"101", true},  {"199", true},  {"10X", true},
               {"1X9", true},  {"204", true},  {"304", true},  {"200", false}, {"205", false},
               {"2XX", false}, {"20X", false}, {"30X", false}, {"X04", false}, {"XXX", false}};
  for (const Case& c : cases) {
    auto p = parse_status_pattern(c.key);
    ASSERT_TRUE(p.ok()) << c.key;
    EXPECT_EQ(status_pattern_carries_no_body(*p), c.no_body) << c.key;
  }
  // The numeric form holds for 100 through 199 and for 204 and 304. It fails for 0 and 99 below
  // that range, and for 205, which differs from 204.
  for (uint16_t status : {100, 103, 199, 204, 304}) EXPECT_TRUE(status_carries_no_body(status)) << status;
  for (uint16_t status : {0, 99, 200, 205, 300, 404}) EXPECT_FALSE(status_carries_no_body(status)) << status;
}

// An empty coverage map returns false, so a schema that produced no entries never passes as
// untraceable. Otherwise every entry must be Unsupported with the UntraceableMediaType reason
// stored in its satisfiability byte.
bool all_untraceable(const ContentEntry& entry) {
  const auto& map = entry.schema.coverage_map.entries;
  if (map.empty()) return false;
  for (const auto& item : map) {
    if (item.entry.kind != KeywordKind::Unsupported ||
        item.entry.satisfiability != static_cast<uint8_t>(UnsupportedReason::UntraceableMediaType)) {
      return false;
    }
  }
  return true;
}

TEST(ContentEntries, MostSpecificFirstThenKeyOrder) {
  JsonValue root = JsonValue::object();
  JsonValue response = doc(R"({"content": {
      "text/plain": {"schema": {"type": "string"}},
      "application/xml": {"schema": {"type": "object"}},
      "*/*": {"schema": {}},
      "application/json": {"schema": {"type": "object"}}}})");
  auto entries = build_content_entries(response, root, SchemaDraft::Draft4);
  EXPECT_EQ(essences(entries),
            (std::vector<std::string>{"application/json", "application/xml", "text/plain", "*/*"}));
  // Bodies of text/plain and */* are never traced: every location unsupported.
  for (size_t i : {2u, 3u}) EXPECT_TRUE(all_untraceable(entries[i])) << i;
  // The JSON entry, by contrast, is traced: none of its locations may be Unsupported.
  for (const auto& item : entries[0].schema.coverage_map.entries) {
    EXPECT_NE(item.entry.kind, KeywordKind::Unsupported) << item.location;
  }
}

// Content no response can carry is built as a key no reader takes: every row untraceable,
// a binary string's and a range's included.
TEST(ContentEntries, ContentNeverCarriedTracesNothing) {
  JsonValue root = JsonValue::object();
  JsonValue response = doc(R"({"content": {
      "application/json": {"schema": {"type": "object", "required": ["id"]}},
      "application/xml": {"schema": {"type": "object"}},
      "*/*": {"schema": {"type": "string", "minLength": 1}},
      "application/octet-stream": {"schema": {"type": "string", "format": "binary"}}}})");
  // Both media range modes are run, so the never-carried result must hold however range keys are
  // treated. In each mode the carried build is the baseline, and its first entry,
  // application/json, is traced normally.
  for (MediaRangeKeys ranges : {MediaRangeKeys::Exact, MediaRangeKeys::Holding}) {
    auto carried = build_content_entries(response, root, SchemaDraft::Draft4, nullptr, nullptr, ranges);
    ASSERT_EQ(carried.size(), 4u);
    EXPECT_FALSE(all_untraceable(carried[0])) << carried[0].media_type.essence;
    auto never = build_content_entries(response, root, SchemaDraft::Draft4, nullptr, nullptr, ranges,
                                       ResponseBodies::NeverCarried);
    // Matching the carried build's essences shows that NeverCarried drops or reorders nothing:
    // each entry stays, only emptied of tracing, binary flag and hints.
    ASSERT_EQ(essences(never), essences(carried));
    for (const ContentEntry& entry : never) {
      EXPECT_TRUE(all_untraceable(entry)) << entry.media_type.essence;
      EXPECT_FALSE(entry.binary_string_body) << entry.media_type.essence;
      EXPECT_TRUE(entry.xml_hints.empty()) << entry.media_type.essence;
    }
  }
}

TEST(ContentEntries, SkippedMediaTypes) {
  JsonValue root = JsonValue::object();
  JsonValue response = doc(R"({
      "schema": {"type": "string"},
      "content": {
        "Application/JSON": {"schema": {"type": "string"}},
        "application/json; charset=utf-8": {"schema": {"type": "string"}},
        "json": {"schema": {}},
        "text/xml": {},
        "application/xml": 5,
        "application/x-broken": {"schema": {"$ref": "#/nowhere"}},
        "application/yaml": {"schema": {"type": 12}},
        "text/csv": {"schema": true}}})");
  auto entries = build_content_entries(response, root, SchemaDraft::Draft4);
  // Application/JSON comes first byte-wise and keeps its entry, the charset variant
  // duplicates it; "json" is no media type; text/xml and application/xml declare no schema;
  // the broken reference cannot be hydrated and "type": 12 does not compile.
  EXPECT_EQ(essences(entries), (std::vector<std::string>{"application/json", "text/csv"}));

  // Only "content" gives entries, not a "schema" beside it.
  EXPECT_TRUE(build_content_entries(doc(R"({"schema": {}})"), root, SchemaDraft::Draft4).empty());
  // A content value that is an array, or a response that is not an object at all, yields no
  // entries rather than an error.
  EXPECT_TRUE(build_content_entries(doc(R"({"content": []})"), root, SchemaDraft::Draft4).empty());
  EXPECT_TRUE(build_content_entries(doc("5"), root, SchemaDraft::Draft4).empty());
}

// The $ref resolves against the root passed in, not against the response. The coverage map keys
// entries by their location inside that root, so the referenced type appears under the components
// path.
TEST(ContentEntries, LocalReferencesHydrateFromTheRoot) {
  JsonValue root = doc(R"({"components": {"schemas": {"Pet": {"type": "object"}}}})");
  JsonValue response =
      doc(R"({"content": {"application/json": {"schema": {"$ref": "#/components/schemas/Pet"}}}})");
  auto entries = build_content_entries(response, root, SchemaDraft::Draft2020_12);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].schema.coverage_map.entries.find("/components/schemas/Pet/type"), nullptr);
}

// Expected order is specificity descending: 3 for "200" and "404", 2 for "20X", 1 for "2XX" and
// "4XX", 0 for "XXX". Ties keep input order, which is why "200" stays ahead of "404" and "2XX"
// ahead of "4XX". The description holds the key so the order can be read back.
TEST(ResponseOrder, InsertionSortKeepsEqualKeysInOrder) {
  std::vector<ResponseEntry> entries;
  for (const char* key : {"200", "20X", "2XX", "404", "4XX", "XXX"}) {
    ResponseEntry e;
    e.description = key;
    // Every key here is one AcceptedKeys shows to parse, so the result is dereferenced directly.
    e.status = *parse_status_pattern(key);
    entries.push_back(std::move(e));
  }
  sort_response_entries(entries);
  std::vector<std::string> order;
  for (const auto& e : entries) order.push_back(e.description);
  EXPECT_EQ(order, (std::vector<std::string>{"200", "404", "20X", "2XX", "4XX", "XXX"}));
}

}  // namespace
}  // namespace vo
