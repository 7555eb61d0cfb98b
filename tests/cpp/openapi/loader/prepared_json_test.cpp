// Prepared schemas made when first read: a load keeps the recipe, not the hydrated value,
// the value made later equals the one an eager preparation gives, and it outlives the
// caller's document (copied by the loader) or shares it (the caller's own).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <variant>

#include "jcover/prepared_json.h"
#include "json/writer.h"
#include "openapi/loader.h"
#include "openapi/schema/tracing.h"
#include "support/json_literal.h"
#include "operation_lookup.h"

namespace vo {
namespace {

constexpr auto& doc = test_support::json_literal;

TEST(PreparedJson, MadeOnceWhenReadAndLentWithoutBeingKept) {
  auto runs = std::make_shared<int>(0);
  PreparedJson deferred = PreparedJson::deferred([runs] {
    ++*runs;
    return doc(R"({"type":"string"})");
  });
  const PreparedJson copy = deferred;
  EXPECT_FALSE(copy.is_made());
  EXPECT_EQ(write_json(*deferred.lend()), R"({"type":"string"})");
  EXPECT_FALSE(copy.is_made());  // a lent value is the reader's alone
  EXPECT_EQ(*runs, 1);
  EXPECT_EQ(copy->find("type")->as_string(), "string");
  EXPECT_EQ(&*deferred, &*copy);  // made once for every copy
  EXPECT_TRUE(deferred.is_made());
  EXPECT_EQ(deferred.lend().get(), &*deferred);  // once made, lent as it is kept
  EXPECT_EQ(*runs, 2);
  EXPECT_EQ(copy, deferred);
  EXPECT_NE(copy, PreparedJson(doc(R"({"type":"string"})")));  // the same object, not text
}

// The response holds a pattern the validator refuses and reaches an "xml" member, a
// read-only property and a required write-only one through a definition that itself
// references another: each is as the eager preparation of a response cleaned it (the
// read-only property kept, the write-only name out of "required") or put it back.
constexpr const char* kDescription = R"({"openapi": "3.0.0",
  "components": {"schemas": {
    "Item": {"type": "object", "xml": {"name": "item"}, "required": ["id", "tag", "pw"],
      "properties": {"id": {"type": "integer", "readOnly": true},
                     "pw": {"type": "string", "writeOnly": true},
                     "tag": {"$ref": "#/components/schemas/Tag"}}},
    "Tag": {"type": "string", "enum": ["a", "b"]}}},
  "paths": {
    "/a": {"get": {"responses": {"200": {"description": "i", "content": {
      "application/json": {"schema": {"type": "object", "properties": {
        "code": {"type": "string", "pattern": "([a-z]"},
        "item": {"$ref": "#/components/schemas/Item"}}}}}}}},
      "post": {"requestBody": {"content": {"application/x-www-form-urlencoded": {"schema": {
        "type": "object", "properties": {"n": {"type": "integer"},
          "secret": {"type": "string", "readOnly": true},
          "item": {"$ref": "#/components/schemas/Item"}}}}}},
        "responses": {"204": {"description": "none"}}},
      "put": {"requestBody": {"content": {"application/json": {"schema": {
        "type": "object", "properties": {"n": {"type": "integer"},
          "secret": {"type": "string", "readOnly": true},
          "item": {"$ref": "#/components/schemas/Item"}}}}}},
        "responses": {"204": {"description": "none"}}}},
    "/b": {"get": {"responses": {"200": {"description": "i", "content": {
      "application/json": {"schema": {"type": "object", "properties": {
        "code": {"type": "string", "pattern": "([a-z]"},
        "item": {"$ref": "#/components/schemas/Item"}}}}}}}}}}})";

constexpr const char* kPrepared =
    R"({"components":{"schemas":{)"
    R"("Item":{"properties":{"id":{"readOnly":true,"type":"integer"},)"
    R"("pw":{"type":"string","writeOnly":true},"tag":{"$ref":"#/components/schemas/Tag"}},)"
    R"("required":["id","tag"],)"
    R"("type":"object"},"Tag":{"enum":["a","b"],"type":"string"}}},)"
    R"("properties":{"code":{"pattern":"([a-z]","type":"string"},)"
    R"("item":{"$ref":"#/components/schemas/Item"}},"type":"object"})";

// A caller that keeps no document after the load, and one that shares it: the loader
// keeps a copy for the first, the caller's own for the second.
ApiSpec load(bool shared) {
  if (shared) {
    auto root = std::make_shared<const JsonValue>(doc(kDescription));
    std::weak_ptr<const JsonValue> watch = root;
    ApiSpec spec = build_api_spec(std::move(root), std::nullopt, std::nullopt);
    EXPECT_FALSE(watch.expired());
    return spec;
  }
  std::optional<JsonValue> root(doc(kDescription));
  ApiSpec spec = build_api_spec(*root, std::nullopt, std::nullopt);
  root.reset();
  return spec;
}

class PreparedJsonLoad : public testing::TestWithParam<bool> {};

TEST_P(PreparedJsonLoad, KeepsTheRecipeAndTheValueOutlivesTheCaller) {
  ApiSpec spec = load(GetParam());
  const Operation& a = op_of(spec, "/a", HttpMethod::Get);
  const Operation& b = op_of(spec, "/b", HttpMethod::Get);
  ASSERT_EQ(a.responses.size(), 1u);
  ASSERT_EQ(b.responses.size(), 1u);
  CompiledSchema& first = const_cast<CompiledSchema&>(a.responses[0].content[0].schema);
  const CompiledSchema& second = b.responses[0].content[0].schema;
  ASSERT_EQ(first.schema_json, second.schema_json);
  EXPECT_FALSE(first.schema_json.is_made());

  // Field hints are read from the prepared value (without the read-only property), whether
  // the load hydrated the body (a form: the value in hand, not kept) or not (JSON).
  for (HttpMethod method : {HttpMethod::Post, HttpMethod::Put}) {
    const Operation& op = op_of(spec, "/a", method);
    ASSERT_EQ(op.parameters.size(), 1u);
    const auto& body = std::get<BodyParameterV3>(std::get<ParameterV3>(op.parameters[0]));
    if (method == HttpMethod::Post) {
      EXPECT_FALSE(body.schema.schema_json.is_made());
    }
    EXPECT_EQ(body.field_hints.size(), 2u) << body.media_type;
    EXPECT_EQ(body.field_hints.count("secret"), 0u) << body.media_type;
  }

  EXPECT_EQ(write_json(*first.schema_json.lend()), kPrepared);
  EXPECT_FALSE(second.schema_json.is_made());

  // A trace reads it: made then, and kept for the other operation sharing it.
  ASSERT_FALSE(trace_instance(first, doc(R"({"code": "x", "item": {"tag": "c"}})"), 1.0));
  EXPECT_TRUE(second.schema_json.is_made());
  EXPECT_EQ(write_json(*second.schema_json), kPrepared);
  const KeywordEntry* tag = first.coverage_map.entries.find("/components/schemas/Tag/enum");
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->invalid, 1u);
}

INSTANTIATE_TEST_SUITE_P(CopiedOrShared, PreparedJsonLoad, testing::Bool());

}  // namespace
}  // namespace vo
