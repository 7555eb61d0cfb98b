// Request bodies and response content through the whole load: which media-type keys get the
// form pre-marks, string-typed property names, bodies referenced from another file, and
// patterns the validator refuses.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "jcover/coverage_map.h"
#include "openapi/loader.h"
#include "openapi/operations.h"
#include "openapi/parameters.h"
#include "openapi/responses.h"
#include "support/files.h"
#include "support/json_literal.h"

namespace vo {
namespace {

using test_support::TempDir;

constexpr auto& doc = test_support::json_literal;

ApiSpec load(std::string_view text, std::optional<std::string_view> location = std::nullopt) {
  return build_api_spec(doc(text), std::nullopt, location);
}

const Operation* op_of(const ApiSpec& spec, std::string_view path, HttpMethod method) {
  auto index = find_path_index(spec.paths, path);
  return index ? find_operation(spec.paths.entries[*index].item, method) : nullptr;
}

// The body parameter of the media type, as written in "content".
const CompiledSchema* body_schema(const Operation* op, std::string_view media_type) {
  if (op == nullptr) return nullptr;
  for (const Parameter& p : op->parameters) {
    if (parameter_location(p) == ParameterLocation::Body &&
        parameter_identity_text(p) == media_type) {
      return &parameter_schema(p);
    }
  }
  return nullptr;
}

// The content entry of the first documented response with the essence.
const CompiledSchema* response_schema(const Operation* op, std::string_view essence) {
  if (op == nullptr || op->responses.empty()) return nullptr;
  for (const ContentEntry& c : op->responses[0].content) {
    if (c.media_type.essence == essence) return &c.schema;
  }
  return nullptr;
}

// "Positive", "Normal", "Negative", "unsupported:<reason>", "example" or "absent".
std::string verdict(const CompiledSchema* schema, std::string_view location) {
  if (schema == nullptr) return "no schema";
  const KeywordEntry* e = schema->coverage_map.entries.find(location);
  if (e == nullptr) return "absent";
  if (e->kind == KeywordKind::Unsupported) {
    return std::string("unsupported:") + unsupported_reason_text(e->satisfiability);
  }
  if (e->kind == KeywordKind::Example) return "example";
  return satisfiability_text(e->satisfiability);
}

// The form pre-marks belong to the exact urlencoded key and to keys beginning "multipart/",
// both compared byte for byte; the same schema under any other key keeps ordinary verdicts.
// All keys share one schema text, so this also shows that the load's schema cache keeps
// the classes apart.
TEST(RequestBodyClasses, FormPreMarksFollowTheExactKey) {
  const char* schema = R"({"type": "object", "properties": {
      "s": {"type": "string"}, "n": {"type": ["integer", "string"]}, "i": {"type": "integer"}}})";
  struct Case {
    const char* key;
    bool form;
  };
  const Case cases[] = {
      {"application/x-www-form-urlencoded", true},
      {"multipart/form-data", true},
      {"multipart/mixed", true},
      {"application/x-www-form-urlencoded; charset=utf-8", false},
      {"Application/x-www-form-urlencoded", false},
      {"Multipart/form-data", false},
      {"application/json", false},
  };
  std::string content;
  for (const Case& c : cases) {
    content += std::string(content.empty() ? "" : ",") + "\"" + c.key + "\": {\"schema\": " +
               schema + "}";
  }
  ApiSpec spec = load(R"({"openapi": "3.0.3", "paths": {"/f": {"post": {"requestBody":
      {"content": {)" + content + "}}}}}}");
  const Operation* op = op_of(spec, "/f", HttpMethod::Post);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const CompiledSchema* body = body_schema(op, c.key);
    ASSERT_NE(body, nullptr);
    const std::string marked = c.form ? "Positive" : "Normal";
    EXPECT_EQ(verdict(body, "/type"), marked);
    EXPECT_EQ(verdict(body, "/properties/s/type"), marked);
    EXPECT_EQ(verdict(body, "/properties/n/type"), marked);
    // A property whose type admits no string is left as it is: the field still fails it.
    EXPECT_EQ(verdict(body, "/properties/i/type"), "Normal");
  }
}

// Under a form key, a schema given as one "$ref" gets its marks at the target's own place.
TEST(RequestBodyClasses, FormPreMarksFollowOneTopLevelReference) {
  ApiSpec spec = load(R"({"openapi": "3.0.3",
      "components": {"schemas": {"Form": {"type": "object", "properties": {"s": {"type": "string"}}}}},
      "paths": {"/f": {"post": {"requestBody": {"content": {
        "application/x-www-form-urlencoded": {"schema": {"$ref": "#/components/schemas/Form"}}}}}}}})");
  const CompiledSchema* body =
      body_schema(op_of(spec, "/f", HttpMethod::Post), "application/x-www-form-urlencoded");
  EXPECT_EQ(verdict(body, "/components/schemas/Form/type"), "Positive");
  EXPECT_EQ(verdict(body, "/components/schemas/Form/properties/s/type"), "Positive");
}

// Property names always arrive as strings: every "propertyNames" subschema has its string
// "type" valid-only, in request bodies of every class and in response content alike, while
// the same "type" elsewhere keeps its ordinary verdict.
TEST(PropertyNames, StringTypedInBodiesAndResponses) {
  const char* schema = R"({"type": "object",
      "propertyNames": {"type": "string", "maxLength": 3},
      "properties": {"inner": {"type": "object", "propertyNames": {"type": ["string", "null"]}},
                     "plain": {"type": "string"}}})";
  std::string content;
  for (const char* key : {"application/json", "application/x-www-form-urlencoded",
                          "multipart/form-data", "application/xml"}) {
    content += std::string(content.empty() ? "" : ",") + "\"" + key + "\": {\"schema\": " +
               schema + "}";
  }
  ApiSpec spec = load(R"({"openapi": "3.1.0", "paths": {"/p": {"put": {
      "requestBody": {"content": {)" + content + R"(}},
      "responses": {"200": {"description": "", "content": {)" + content + "}}}}}}}");
  const Operation* op = op_of(spec, "/p", HttpMethod::Put);
  std::vector<std::pair<std::string, const CompiledSchema*>> schemas = {
      {"body application/json", body_schema(op, "application/json")},
      {"body urlencoded", body_schema(op, "application/x-www-form-urlencoded")},
      {"body multipart", body_schema(op, "multipart/form-data")},
      {"body application/xml", body_schema(op, "application/xml")},
      {"response application/json", response_schema(op, "application/json")},
      {"response application/xml", response_schema(op, "application/xml")},
  };
  for (const auto& [what, compiled] : schemas) {
    SCOPED_TRACE(what);
    ASSERT_NE(compiled, nullptr);
    EXPECT_EQ(verdict(compiled, "/propertyNames/type"), "Positive");
    EXPECT_EQ(verdict(compiled, "/propertyNames/maxLength"), "Normal");
    EXPECT_EQ(verdict(compiled, "/properties/inner/propertyNames/type"), "Positive");
  }
  // Outside "propertyNames" a string type is only valid-only where fields arrive as text.
  EXPECT_EQ(verdict(schemas[0].second, "/properties/plain/type"), "Normal");
  EXPECT_EQ(verdict(schemas[4].second, "/properties/plain/type"), "Normal");
  EXPECT_EQ(verdict(schemas[1].second, "/properties/plain/type"), "Positive");
}


// A request body taken from another file keeps its schema's "#/" references pointing into
// the root description: they are hydrated from there, never from the file the body came
// from. A media type whose reference only that file could satisfy is left out alone.
TEST(RequestBodyReferences, SchemasOfABodyFromAnotherFileHydrateFromTheRoot) {
  TempDir dir;
  dir.write("bodies.json", R"({
      "Pet": {"content": {
        "application/json": {"schema": {"$ref": "#/components/schemas/Pet"}},
        "application/xml": {"schema": {"$ref": "#/only-in-this-file"}}}},
      "only-in-this-file": {"type": "string"},
      "components": {"schemas": {"Pet": {"type": "object",
                                         "properties": {"fromFile": {"type": "string"}}}}}})");
  const char* description = R"({"openapi": "3.0.3",
      "components": {"schemas": {"Pet": {"type": "object", "required": ["fromRoot"],
                                         "properties": {"fromRoot": {"type": "integer"}}}}},
      "paths": {"/pets": {"post": {"requestBody": {"$ref": "bodies.json#/Pet"}}}}})";
  ApiSpec spec = load(description, dir.write("api.json", description));
  const Operation* op = op_of(spec, "/pets", HttpMethod::Post);
  ASSERT_NE(op, nullptr);
  ASSERT_EQ(op->parameters.size(), 1u);
  const CompiledSchema* body = body_schema(op, "application/json");
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(verdict(body, "/components/schemas/Pet/properties/fromRoot/type"), "Normal");
  EXPECT_EQ(verdict(body, "/components/schemas/Pet/properties/fromFile/type"), "absent");
  EXPECT_TRUE(body->validator.is_valid(doc(R"({"fromRoot": 1})")));
  EXPECT_FALSE(body->validator.is_valid(doc(R"({"fromRoot": "x"})")));
  EXPECT_FALSE(body->validator.is_valid(doc(R"({"fromFile": "x"})")));
}

// A "pattern" the validator refuses is taken out for compiling: the media type stays, with
// the pattern's location unsupported as "invalid_pattern", in bodies and responses, also
// when the load's cache serves the second use of the same schema. A response media type
// that is never traced has every location, the pattern's too, "untraceable_media_type".
TEST(InvalidPatterns, BecomeUnsupportedEntriesInBodiesAndResponses) {
  const char* schema = R"({"type": "object", "properties": {"code": {"type": "string",
      "pattern": "(x", "maxLength": 4}}})";
  const std::string content = std::string(R"("application/json": {"schema": )") + schema +
                              R"(}, "application/x-www-form-urlencoded": {"schema": )" + schema +
                              "}";
  const std::string operation = R"({"requestBody": {"content": {)" + content +
                                R"(}}, "responses": {"200": {"description": "", "content": {)" +
                                content + R"(, "text/plain": {"schema": )" + schema + "}}}}}";
  ApiSpec spec = load(R"({"openapi": "3.0.3", "paths": {"/a": {"post": )" + operation +
                      R"(}, "/b": {"post": )" + operation + "}}}");
  for (const char* path : {"/a", "/b"}) {
    const Operation* op = op_of(spec, path, HttpMethod::Post);
    struct Place {
      const char* what;
      const CompiledSchema* schema;
      const char* pattern_verdict;
      const char* max_length_verdict;
    };
    const Place places[] = {
        {"body json", body_schema(op, "application/json"), "unsupported:invalid_pattern",
         "Normal"},
        {"body urlencoded", body_schema(op, "application/x-www-form-urlencoded"),
         "unsupported:invalid_pattern", "Normal"},
        {"response json", response_schema(op, "application/json"),
         "unsupported:invalid_pattern", "Normal"},
        {"response text", response_schema(op, "text/plain"),
         "unsupported:untraceable_media_type", "unsupported:untraceable_media_type"},
    };
    for (const Place& p : places) {
      SCOPED_TRACE(std::string(path) + " " + p.what);
      ASSERT_NE(p.schema, nullptr);
      EXPECT_EQ(verdict(p.schema, "/properties/code/pattern"), p.pattern_verdict);
      EXPECT_EQ(verdict(p.schema, "/properties/code/maxLength"), p.max_length_verdict);
      // The prepared schema holds the pattern again; the validator checks without it.
      const JsonValue* kept = p.schema->schema_json->find("properties");
      ASSERT_NE(kept, nullptr);
      EXPECT_NE(kept->find("code")->find("pattern"), nullptr);
      EXPECT_TRUE(p.schema->validator.is_valid(doc(R"({"code": "abc"})")));
      EXPECT_FALSE(p.schema->validator.is_valid(doc(R"({"code": "abcdef"})")));
    }
  }
}

}  // namespace
}  // namespace vo
