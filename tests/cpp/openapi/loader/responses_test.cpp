// Status patterns, media-type classes and the content entries of a response.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "openapi/responses.h"
#include "support/json_literal.h"

namespace vo {
namespace {

constexpr auto& doc = test_support::json_literal;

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
  auto p = parse_status_pattern("X04");
  ASSERT_TRUE(p.ok());
  EXPECT_FALSE(p->positions[0].known);
  EXPECT_EQ(p->positions[1].digit, 0);
  EXPECT_EQ(p->positions[2].digit, 4);
}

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
      ASSERT_TRUE(std::holds_alternative<StatusKeyChar>(p.error())) << c.key;
      EXPECT_EQ(std::get<StatusKeyChar>(p.error()).character, c.character) << c.key;
    }
  }
}

TEST(MediaTypes, JsonTraceableAndSpecificity) {
  struct Case {
    const char* text;
    bool json;
    bool traceable;
    int specificity;
  } cases[] = {
      {"application/json", true, true, 2},
      {"application/problem+json", true, true, 2},
      {"application/vnd.api+json", true, true, 2},
      {"application/json-patch+json", true, true, 2},
      {"text/json", true, true, 2},
      {"application/jwt", true, true, 2},
      {"application/jose+jwe", true, true, 2},
      {"text/x-json", false, false, 2},
      {"application/x-yaml", false, false, 2},
      {"application/json5", false, false, 2},
      {"application/soap+xml", false, false, 2},
      {"application/xml", false, true, 2},
      {"text/xml", false, true, 2},
      // A suffix range holds fewer types than its type's range and ranks above it.
      {"application/*+json", true, true, 2},
      {"application/*", false, false, 1},
      {"*/*+json", false, false, 1},
      {"*/*", false, false, 0},
  };
  for (const Case& c : cases) {
    auto mt = parse_media_type(c.text);
    ASSERT_TRUE(mt.ok()) << c.text;
    auto [type, subtype] = media_type_parts(*mt);
    EXPECT_EQ(is_json_media_type(type, subtype), c.json) << c.text;
    EXPECT_EQ(is_traceable_media_type(*mt), c.traceable) << c.text;
    EXPECT_EQ(media_type_specificity(*mt), c.specificity) << c.text;
  }
}

TEST(MediaTypes, ReadingsAKeyHolds) {
  constexpr BodyReadings kJson = kReadJson, kXml = kReadXml, kForm = kReadUrlencoded,
                         kMultipart = kReadMultipart, kText = kReadText, kUnread = kNotRead;
  struct Case {
    const char* key;
    BodyReadings readings;
  } cases[] = {
      {"application/json", kJson},
      {"text/xml; charset=utf-8", kXml},
      // Only application/xml and text/xml are converted; other XML and YAML stay unread.
      {"application/atom+xml", kUnread},
      {"application/problem+xml", kUnread},
      {"image/svg+xml", kUnread},
      {"application/yaml", kUnread},
      {"application/x-yaml", kUnread},
      {"text/yaml", kUnread},
      {"application/vnd.k8s.apply-patch+yaml", kUnread},
      {"image/png", kText},
      {"application/octet-stream", kText},
      {"text/plain", kText},
      {"multipart/mixed", kMultipart},
      {"*/*", kJson | kXml | kForm | kMultipart | kText | kUnread},
      {"application/*", kJson | kXml | kForm | kText | kUnread},
      {"text/*", kJson | kXml | kText | kUnread},
      {"application/*+json", kJson},
      {"text/*+json", kText},
      {"application/*+xml", kUnread},
      {"*/*+yaml", kMultipart | kUnread},
      {"multipart/*", kMultipart},
      {"image/*", kText | kUnread},
      {"*/json", kJson | kMultipart | kText},
      {"*/x-www-form-urlencoded", kForm | kMultipart | kText},
      {"*/*+json", kJson | kMultipart | kText},
  };
  for (const Case& c : cases) {
    auto key = parse_media_type(c.key);
    ASSERT_TRUE(key.ok()) << c.key;
    EXPECT_EQ(held_body_readings(*key), c.readings) << c.key;
    EXPECT_EQ(traced_body_readings(*key), c.readings & ~kUnread) << c.key;
  }
  // A body labelled with a range names no type to read it by.
  for (const char* label : {"*/*", "application/*", "text/*"}) {
    auto body_type = parse_media_type(label);
    ASSERT_TRUE(body_type.ok()) << label;
    EXPECT_EQ(body_reading(*body_type), kNotRead) << label;
  }
}

std::vector<std::string> essences(const std::vector<ContentEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.media_type.essence);
  return out;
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
  for (size_t i : {2u, 3u}) {
    const auto& map = entries[i].schema.coverage_map.entries;
    ASSERT_FALSE(map.empty());
    for (const auto& item : map) {
      EXPECT_EQ(item.entry.kind, KeywordKind::Unsupported) << item.location;
      EXPECT_EQ(item.entry.satisfiability, static_cast<uint8_t>(UnsupportedReason::UntraceableMediaType));
    }
  }
  for (const auto& item : entries[0].schema.coverage_map.entries) {
    EXPECT_NE(item.entry.kind, KeywordKind::Unsupported) << item.location;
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
  EXPECT_TRUE(build_content_entries(doc(R"({"content": []})"), root, SchemaDraft::Draft4).empty());
  EXPECT_TRUE(build_content_entries(doc("5"), root, SchemaDraft::Draft4).empty());
}

TEST(ContentEntries, LocalReferencesHydrateFromTheRoot) {
  JsonValue root = doc(R"({"components": {"schemas": {"Pet": {"type": "object"}}}})");
  JsonValue response =
      doc(R"({"content": {"application/json": {"schema": {"$ref": "#/components/schemas/Pet"}}}})");
  auto entries = build_content_entries(response, root, SchemaDraft::Draft2020_12);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_NE(entries[0].schema.coverage_map.entries.find("/components/schemas/Pet/type"), nullptr);
}

TEST(ResponseOrder, InsertionSortKeepsEqualKeysInOrder) {
  std::vector<ResponseEntry> entries;
  for (const char* key : {"200", "20X", "2XX", "404", "4XX", "XXX"}) {
    ResponseEntry e;
    e.description = key;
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
