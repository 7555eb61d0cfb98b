// How a body of a media type is read, the readings a content key holds, and how keys rank.
#include <gtest/gtest.h>

#include "openapi/media_keys.h"

namespace vo {
namespace {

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
    // is_json_media_type takes type and subtype separately, so the parsed value is split first.
    auto [type, subtype] = media_type_parts(*mt);
    EXPECT_EQ(is_json_media_type(type, subtype), c.json) << c.text;
    EXPECT_EQ(is_traceable_media_type(*mt), c.traceable) << c.text;
    EXPECT_EQ(media_type_specificity(*mt), c.specificity) << c.text;
  }
}

TEST(MediaTypes, ReadingsAKeyHolds) {
  // Short aliases let the expected masks below read as unions of these flags.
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
    // Asserting the parse keeps a parse failure from passing as a kNotRead result.
    ASSERT_TRUE(body_type.ok()) << label;
    EXPECT_EQ(body_reading(*body_type), kNotRead) << label;
  }
}

}  // namespace
}  // namespace vo
