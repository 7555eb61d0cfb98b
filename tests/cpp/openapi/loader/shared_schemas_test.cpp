// Schemas prepared once per load and shared: equal schemas of one builder share the
// prepared schema and validator but each keeps its own counters; anything that changes
// the preparation keeps the schemas apart; a shared preparation equals a fresh one.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "json/writer.h"
#include "openapi/loader.h"
#include "openapi/schema/prepare.h"
#include "openapi/schema/tracing.h"
#include "support/json_literal.h"
#include "operation_lookup.h"

namespace vo {
namespace {

// Short name for the shared JSON literal helper, so documents can be written inline.
constexpr auto& doc = test_support::json_literal;

// Location, kind and verdict of every entry, in map order.
using Layout = std::vector<std::tuple<std::string, KeywordKind, uint8_t>>;

// Captures a coverage map's structure without its counters, so two schemas compare equal when
// entries, kinds and verdicts line up, even after counting.
Layout layout(const CompiledSchema& schema) {
  Layout out;
  for (const auto& item : schema.coverage_map.entries) {
    out.emplace_back(item.location, item.entry.kind, item.entry.satisfiability);
  }
  return out;
}

// True only when no entry has counted anything or recorded a covered time, and the map is neither
// fully covered nor hit. Any trace into the schema makes it false.
bool untouched(const CompiledSchema& schema) {
  for (const auto& item : schema.coverage_map.entries) {
    const KeywordEntry& e = item.entry;
    if (e.valid != 0 || e.invalid != 0 || e.skipped != 0 || e.covered_at != 0.0) return false;
  }
  return !schema.coverage_map.fully_covered && schema.coverage_map.hits == 0;
}

// Two paths whose default responses reference one Error schema, so a single definition serves two
// operations.
constexpr const char* kTwoOperations = R"({"openapi": "3.0.0",
  "components": {"schemas": {"Error": {"type": "object", "required": ["code"],
    "properties": {"code": {"type": "integer", "minimum": 100},
                   "message": {"type": "string"}}}}},
  "paths": {
    "/a": {"get": {"responses": {"default": {"description": "e", "content": {
      "application/json": {"schema": {"$ref": "#/components/schemas/Error"}}}}}}},
    "/b": {"get": {"responses": {"default": {"description": "e", "content": {
      "application/json": {"schema": {"$ref": "#/components/schemas/Error"}}}}}}}}})";

TEST(SharedSchemas, OperationsSharingOneResponseSchemaCountApart) {
  JsonValue root = doc(kTwoOperations);
  ApiSpec spec = build_api_spec(root, std::nullopt, std::nullopt);
  const Operation& a = op_of(spec, "/a", HttpMethod::Get);
  const Operation& b = op_of(spec, "/b", HttpMethod::Get);
  ASSERT_EQ(a.default_response.content.size(), 1u);
  ASSERT_EQ(b.default_response.content.size(), 1u);
  // const_cast because op_of hands back a const operation, while tracing below writes counters
  // into the schema.
  CompiledSchema& first = const_cast<CompiledSchema&>(a.default_response.content[0].schema);
  CompiledSchema& second = const_cast<CompiledSchema&>(b.default_response.content[0].schema);

  EXPECT_EQ(first.schema_json, second.schema_json);  // one prepared schema for both
  // The coverage maps are distinct objects, which is what keeps counters apart despite the shared
  // prepared JSON.
  EXPECT_NE(&first.coverage_map.entries, &second.coverage_map.entries);
  EXPECT_EQ(layout(first), layout(second));
  // More than five entries, so the layout equality above compares real content rather than two
  // empty maps.
  EXPECT_GT(first.coverage_map.entries.size(), 5u);
  EXPECT_TRUE(untouched(first));
  EXPECT_TRUE(untouched(second));

  // Code 404 meets the minimum of 100 and code 1 does not, which gives the single invalid count
  // checked below.
  ASSERT_FALSE(trace_instance(first, doc(R"({"code": 404, "message": "gone"})"), 5.0));
  ASSERT_FALSE(trace_instance(first, doc(R"({"code": 1})"), 6.0));
  EXPECT_FALSE(untouched(first));
  EXPECT_TRUE(untouched(second));  // nothing leaked into the other operation's response
  EXPECT_EQ(first.coverage_map.entries.find("/components/schemas/Error/properties/code/minimum")
                ->invalid,
            1u);

  // The second one counts the same values the same way, on its own index.
  ASSERT_FALSE(trace_instance(second, doc(R"({"code": 404, "message": "gone"})"), 5.0));
  ASSERT_FALSE(trace_instance(second, doc(R"({"code": 1})"), 6.0));
  ASSERT_EQ(first.coverage_map.entries.size(), second.coverage_map.entries.size());
  // Index-wise comparison relies on both maps holding entries in one order, which the layout
  // equality established.
  for (uint32_t i = 0; i < first.coverage_map.entries.size(); ++i) {
    const KeywordEntry& x = first.coverage_map.entries.entry_at(i);
    const KeywordEntry& y = second.coverage_map.entries.entry_at(i);
    EXPECT_EQ(std::tie(x.valid, x.invalid, x.skipped, x.covered_at),
              std::tie(y.valid, y.invalid, y.skipped, y.covered_at))
        << first.coverage_map.entries.location_at(i);
  }
  EXPECT_EQ(first.coverage_map.fully_covered, second.coverage_map.fully_covered);
}

// One referenced string schema S serves two headers, a query parameter, two request bodies and
// three response types. Each slot's own preparation decides the verdicts, so the same definition
// yields different maps.
TEST(SharedSchemas, WhatChangesThePreparationKeepsSchemasApart) {
  JsonValue root = doc(R"({"openapi": "3.0.0",
    "components": {"schemas": {"S": {"type": "string", "minLength": 2,
                                     "xml": {"name": "s"}}}},
    "paths": {"/a": {"post": {
      "parameters": [
        {"name": "Host", "in": "header", "schema": {"$ref": "#/components/schemas/S"}},
        {"name": "X-Other", "in": "header", "schema": {"$ref": "#/components/schemas/S"}},
        {"name": "q", "in": "query", "schema": {"$ref": "#/components/schemas/S"}}],
      "requestBody": {"content": {
        "text/plain": {"schema": {"$ref": "#/components/schemas/S"}},
        "application/json": {"schema": {"$ref": "#/components/schemas/S"}}}},
      "responses": {"200": {"description": "ok", "content": {
        "application/json": {"schema": {"$ref": "#/components/schemas/S"}},
        "application/xml": {"schema": {"$ref": "#/components/schemas/S"}},
        "image/png": {"schema": {"$ref": "#/components/schemas/S"}}}}}}}}})");
  ApiSpec spec = build_api_spec(root, std::nullopt, std::nullopt);
  const Operation& op = op_of(spec, "/a", HttpMethod::Post);
  // Finds a parameter by its identity text. Request body entries are found by media type, as the
  // calls below show. A miss records a failure and returns the first parameter so the test can go
  // on.
  auto param = [&](std::string_view identity) -> const CompiledSchema& {
    for (const Parameter& p : op.parameters) {
      if (parameter_identity_text(p) == identity) return parameter_schema(p);
    }
    ADD_FAILURE() << identity;
    return parameter_schema(op.parameters.front());
  };
  // Returns the satisfiability byte at a location, or 255 after flagging the miss when the
  // location is absent.
  auto verdict = [](const CompiledSchema& s, std::string_view location) {
    const KeywordEntry* e = s.coverage_map.entries.find(location);
    EXPECT_NE(e, nullptr) << location;
    return e == nullptr ? uint8_t(255) : e->satisfiability;
  };
  const auto normal = uint8_t(Satisfiability::Normal);
  const auto positive = uint8_t(Satisfiability::Positive);
  const std::string min_length = "/components/schemas/S/minLength";

  // A transport header is marked after the propagation; another header prepares like a
  // query parameter.
  EXPECT_EQ(verdict(param("Host"), min_length), positive);
  EXPECT_EQ(verdict(param("X-Other"), min_length), normal);
  EXPECT_EQ(layout(param("X-Other")), layout(param("q")));
  EXPECT_NE(layout(param("Host")), layout(param("q")));

  // Request bodies: plain text makes the string type hold always; JSON does not.
  EXPECT_EQ(verdict(param("text/plain"), "/components/schemas/S/type"), positive);
  EXPECT_EQ(verdict(param("application/json"), "/components/schemas/S/type"), normal);

  // Responses: the XML one alone has hints, the untraceable one only unsupported entries.
  ASSERT_EQ(op.responses.size(), 1u);
  const std::vector<ContentEntry>& content = op.responses[0].content;
  ASSERT_EQ(content.size(), 3u);
  // Entries are checked by essence, not position, so the loop does not depend on content ordering.
  for (const ContentEntry& entry : content) {
    const std::string& essence = entry.media_type.essence;
    const bool xml = essence == "application/xml";
    const bool png = essence == "image/png";
    EXPECT_EQ(entry.xml_hints.empty(), !xml) << essence;
    for (const auto& item : entry.schema.coverage_map.entries) {
      EXPECT_EQ(item.entry.kind == KeywordKind::Unsupported, png) << essence << item.location;
    }
  }
}

// One definition read by a request body and by a response: the request loses the read-only
// properties, the response keeps them and drops only the write-only name from "required".
// Both go through the load's shared definitions, whose cleanings must not mix.
TEST(SharedSchemas, ARequestAndAResponseOfOneDefinitionAreCleanedApart) {
  // Both OpenAPI versions must give identical cleaning results.
  for (const char* version : {"3.0.3", "3.1.0"}) {
    SCOPED_TRACE(version);
    JsonValue root = doc(R"({"openapi": ")" + std::string(version) + R"(",
      "components": {"schemas": {"User": {"type": "object",
        "required": ["id", "url", "name", "password"],
        "properties": {"id": {"type": "integer", "readOnly": true},
                       "url": {"type": "string", "format": "uri", "readOnly": true},
                       "name": {"type": "string"},
                       "password": {"type": "string", "writeOnly": true}}}}},
      "paths": {"/users": {"post": {
        "requestBody": {"content": {"application/json": {
          "schema": {"$ref": "#/components/schemas/User"}}}},
        "responses": {"201": {"description": "made", "content": {"application/json": {
          "schema": {"$ref": "#/components/schemas/User"}}}}}}}}})");
    ApiSpec spec = build_api_spec(root, std::nullopt, std::nullopt);
    const Operation& op = op_of(spec, "/users", HttpMethod::Post);
    ASSERT_EQ(op.parameters.size(), 1u);
    ASSERT_EQ(op.responses.size(), 1u);
    ASSERT_EQ(op.responses[0].content.size(), 1u);
    // The request body is the operation's only parameter here, so its schema is read through
    // parameter_schema.
    CompiledSchema& request = const_cast<CompiledSchema&>(parameter_schema(op.parameters[0]));
    CompiledSchema& response = const_cast<CompiledSchema&>(op.responses[0].content[0].schema);
    // Mapped against the shared definitions: neither prepared value was needed yet.
    EXPECT_FALSE(request.schema_json.is_made());
    EXPECT_FALSE(response.schema_json.is_made());
    // The two still differ, since request and response cleaning give different prepared values.
    EXPECT_NE(request.schema_json, response.schema_json);

    const std::string user = "/components/schemas/User";
    // Read-only id and url are pruned from the request, so it has no entries at their locations,
    // while the response keeps them.
    for (const char* location : {"/properties/id/type", "/properties/url/format"}) {
      EXPECT_EQ(request.coverage_map.entries.find(user + location), nullptr) << location;
      EXPECT_NE(response.coverage_map.entries.find(user + location), nullptr) << location;
    }
    // Write-only password stays as a property in both; only its name in the response's required
    // list goes.
    for (const CompiledSchema* s : {&request, &response}) {
      EXPECT_NE(s->coverage_map.entries.find(user + "/properties/password/type"), nullptr);
    }
    // Object keys in the expected text appear alphabetically while arrays keep source order. The
    // request's required list keeps only name and password.
    EXPECT_EQ(write_json(*request.schema_json->find("components")->find("schemas")->find("User")),
              R"({"properties":{"name":{"type":"string"},)"
              R"("password":{"type":"string","writeOnly":true}},)"
              R"("required":["name","password"],"type":"object"})");
    EXPECT_EQ(write_json(*response.schema_json->find("components")->find("schemas")->find("User")),
              R"({"properties":{"id":{"readOnly":true,"type":"integer"},"name":{"type":"string"},)"
              R"("password":{"type":"string","writeOnly":true},)"
              R"("url":{"format":"uri","readOnly":true,"type":"string"}},)"
              R"("required":["id","url","name"],"type":"object"})");

    // A response without the password meets "required"; its empty URL fails "format".
    ASSERT_FALSE(trace_instance(response, doc(R"({"id": 1, "url": "", "name": "a"})"), 1.0));
    const KeywordEntry* format = response.coverage_map.entries.find(user + "/properties/url/format");
    const KeywordEntry* required = response.coverage_map.entries.find(user + "/required");
    ASSERT_NE(format, nullptr);
    ASSERT_NE(required, nullptr);
    EXPECT_EQ(format->valid, 0u);
    EXPECT_EQ(format->invalid, 1u);
    // required counts valid although password is absent, which holds only because the response
    // dropped it from the list.
    EXPECT_EQ(required->valid, 1u);
    EXPECT_EQ(required->invalid, 0u);
    // A request without the read-only ones meets "required" too.
    ASSERT_FALSE(trace_instance(request, doc(R"({"name": "a", "password": "p"})"), 1.0));
    EXPECT_EQ(request.coverage_map.entries.find(user + "/required")->valid, 1u);
  }
}

// Every entry with its counters, the prepared schema's text and the hints' paths.
std::string snapshot(const PreparedSchema& p) {
  // Starts from the prepared schema's JSON text, so two snapshots match only when the prepared
  // schemas write out the same.
  std::string out = write_json(*p.compiled.schema_json);
  for (const auto& item : p.compiled.coverage_map.entries) {
    const KeywordEntry& e = item.entry;
    // Counters are joined without separators, so the text serves for equality between snapshots,
    // not for reading values.
    out += "\n" + std::string(item.location) + " " + std::to_string(int(e.kind)) + " " +
           std::to_string(int(e.satisfiability)) + " " + std::to_string(e.valid) +
           std::to_string(e.invalid) + std::to_string(e.skipped);
  }
  std::vector<std::string> hints;
  for (const auto& [path, hint] : p.xml_hints) hints.push_back(path);
  // Hint paths are sorted so the snapshot does not depend on the hint container's iteration order.
  std::sort(hints.begin(), hints.end());
  for (const std::string& path : hints) out += "\nxml " + path;
  return out;
}

TEST(SharedSchemas, ASharedPreparationEqualsAFreshOne) {
  JsonValue root = doc(R"({"components": {"schemas": {
    "P": {"type": "object", "xml": {"name": "p"}, "properties": {
      "tags": {"type": "array", "items": {"enum": ["a", "b"]}}}}}}})");
  // The unclosed group is refused by the validator: an unsupported entry.
  JsonValue fragment = doc(R"({"allOf": [{"$ref": "#/components/schemas/P"}],
                               "properties": {"id": {"type": "string", "pattern": "([a-z]"}}})");
  // Options shared by every preparation here: hydrate against root, collect XML hints, and run a
  // premark callback that sets P's type entry to a Positive keyword.
  SchemaPreparation how;
  how.hydrate_against = &root;
  how.xml_hints = true;
  how.premarks = [](const JsonValue&, KeywordEntryMap& entries) {
    (void)set_keyword_entry(entries, "/components/schemas/P/type",
                            make_keyword_entry(KeywordKind::Keyword, Satisfiability::Positive));
    return true;
  };
  // Prepared before any cache is set, this result is the reference that cached results are
  // measured against.
  auto fresh = prepare_schema(fragment, SchemaDraft::Draft4, how);
  ASSERT_TRUE(fresh.ok());

  // Once cache and identity are set on the options, later preparations go through this cache bound
  // to the same root.
  SchemaCache cache(&root);
  how.cache = &cache;
  how.cache_identity = "test";
  auto made = prepare_schema(fragment, SchemaDraft::Draft4, how);
  ASSERT_TRUE(made.ok());
  // Counting into the first must not reach the kept copy the second one starts from.
  ASSERT_FALSE(trace_instance(made->compiled, doc(R"({"id": "x", "tags": ["a"]})"), 1.0));
  // The cache returns the same prepared JSON with fresh counters. So the shared snapshot equals
  // the fresh one, while made, already traced, differs.
  auto shared = prepare_schema(fragment, SchemaDraft::Draft4, how);
  ASSERT_TRUE(shared.ok());
  EXPECT_EQ(shared->compiled.schema_json, made->compiled.schema_json);
  EXPECT_EQ(snapshot(*shared), snapshot(*fresh));
  EXPECT_NE(snapshot(*made), snapshot(*fresh));
  // The refused pattern keeps its Unsupported entry, and the XML hints survive, in the cached
  // result.
  const KeywordEntry* refused = shared->compiled.coverage_map.entries.find("/properties/id/pattern");
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->kind, KeywordKind::Unsupported);
  EXPECT_FALSE(shared->xml_hints.empty());

  // Another draft is another key; so is hydrating against another document, which is
  // never cached.
  JsonValue plain = doc(R"({"$ref": "#/components/schemas/P"})");
  // Only the draft differs between the first two calls, and their prepared JSON differs. Repeating
  // Draft4 returns the value already cached for it.
  auto draft4 = prepare_schema(plain, SchemaDraft::Draft4, how);
  auto draft2020 = prepare_schema(plain, SchemaDraft::Draft2020_12, how);
  auto draft4_again = prepare_schema(plain, SchemaDraft::Draft4, how);
  ASSERT_TRUE(draft4.ok() && draft2020.ok() && draft4_again.ok());
  EXPECT_NE(draft2020->compiled.schema_json, draft4->compiled.schema_json);
  EXPECT_EQ(draft4_again->compiled.schema_json, draft4->compiled.schema_json);
  // So is the other cleaning: the same text for a response keeps what a request prunes.
  JsonValue owned = doc(R"({"properties": {"id": {"type": "string", "readOnly": true},
                                           "name": {"type": "string"}},
                            "required": ["id", "name"]})");
  auto for_request = prepare_schema(owned, SchemaDraft::Draft4, how);
  // Cleaning is set to Response only for the middle two calls and restored to Request afterwards,
  // so the later preparations in this test clean for requests.
  how.cleaning = SchemaCleaning::Response;
  auto for_response = prepare_schema(owned, SchemaDraft::Draft4, how);
  auto for_response_again = prepare_schema(owned, SchemaDraft::Draft4, how);
  how.cleaning = SchemaCleaning::Request;
  ASSERT_TRUE(for_request.ok() && for_response.ok() && for_response_again.ok());
  EXPECT_NE(for_response->compiled.schema_json, for_request->compiled.schema_json);
  EXPECT_EQ(for_response_again->compiled.schema_json, for_response->compiled.schema_json);
  // The request cleaning drops the read-only id from the properties and from required. The
  // response cleaning keeps both.
  EXPECT_EQ(write_json(*for_request->compiled.schema_json),
            R"({"properties":{"name":{"type":"string"}},"required":["name"]})");
  EXPECT_EQ(write_json(*for_response->compiled.schema_json),
            R"({"properties":{"id":{"readOnly":true,"type":"string"},"name":{"type":"string"}},)"
            R"("required":["id","name"]})");
  // A copy with equal content but another address: its prepared JSON is separate from the cached
  // one, yet its snapshot still equals the fresh preparation.
  JsonValue other_root = root;
  how.hydrate_against = &other_root;
  auto elsewhere = prepare_schema(fragment, SchemaDraft::Draft4, how);
  ASSERT_TRUE(elsewhere.ok());
  EXPECT_NE(elsewhere->compiled.schema_json, made->compiled.schema_json);
  EXPECT_EQ(snapshot(*elsewhere), snapshot(*fresh));

  // A failure is kept too, and given again.
  how.hydrate_against = &root;
  JsonValue broken = doc(R"({"$ref": "#/components/schemas/Missing"})");
  auto failed = prepare_schema(broken, SchemaDraft::Draft4, how);
  auto failed_again = prepare_schema(broken, SchemaDraft::Draft4, how);
  ASSERT_FALSE(failed.ok());
  ASSERT_FALSE(failed_again.ok());
  // Both calls fail with the same error alternative, and it is HydrationFailed for the missing
  // schema.
  EXPECT_EQ(failed.error().index(), failed_again.error().index());
  EXPECT_TRUE(std::holds_alternative<HydrationFailed>(failed_again.error()));
}

}  // namespace
}  // namespace vo
