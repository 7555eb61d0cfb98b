// Response maps built against the load's shared definitions against maps built from each
// schema's hydrated copy (a load without cache): the same entries in the same order, on
// shared descriptions and on a document made for the cases that must keep the old way.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "json/reader.h"
#include "openapi/responses.h"
#include "openapi/schema/compile.h"
#include "openapi/schema/prepare.h"
#include "openapi/schema/shared_maps.h"
#include "support/data.h"
#include "support/json_literal.h"

namespace vo {
namespace {

constexpr auto& J = test_support::json_literal;

std::vector<std::string> in_order(const KeywordEntryMap& entries) {
  std::vector<std::string> out;
  for (const auto& item : entries) {
    out.push_back(std::string(item.location) + " " +
                  std::to_string(static_cast<int>(item.entry.kind)) + " " +
                  std::to_string(static_cast<int>(item.entry.satisfiability)));
  }
  return out;
}

// Every media-type schema under "paths", every definition as a reference and the extra
// roots, prepared as a response's JSON body with the load's cache and without; gives how
// many the shared definitions took.
size_t compare_responses(const JsonValue& doc, SchemaDraft draft, const std::string& name,
                         std::vector<JsonValue> roots = {}) {
  std::vector<const JsonValue*> stack{&doc};
  while (!stack.empty()) {
    const JsonValue* v = stack.back();
    stack.pop_back();
    if (!v->is_object()) continue;
    for (const auto& [key, member] : v->as_object()) {
      if (key == "schema" && v != &doc) roots.push_back(member);
      if (key != "components" && member.is_object()) stack.push_back(&member);
    }
  }
  if (const JsonValue* c = doc.find("components"); c != nullptr && c->find("schemas") != nullptr) {
    for (const auto& member : c->find("schemas")->as_object()) {
      JsonValue ref = JsonValue::object();
      ref.set("$ref", JsonValue("#/components/schemas/" + member.first));
      roots.push_back(std::move(ref));
    }
  }
  SharedSchemaMaps maps(doc, make_components_definitions(doc));
  SchemaCache cache(&doc);
  size_t taken = 0;
  for (const JsonValue& root : roots) {
    bool holds_ref = false;
    if (maps.takes(root, holds_ref)) ++taken;
    JsonValue response = JsonValue::object();
    JsonValue content = JsonValue::object();
    JsonValue holder = JsonValue::object();
    holder.set("schema", root);
    content.set("application/json", std::move(holder));
    response.set("content", std::move(content));
    std::vector<ContentEntry> alone = build_content_entries(response, doc, draft, nullptr);
    std::vector<ContentEntry> shared = build_content_entries(response, doc, draft, &cache);
    EXPECT_EQ(alone.size(), shared.size()) << name;
    if (alone.empty() || shared.empty()) continue;
    EXPECT_EQ(in_order(shared[0].schema.coverage_map.entries),
              in_order(alone[0].schema.coverage_map.entries))
        << name;
  }
  return taken;
}

TEST(SharedMaps, SameResponseMapsAsTheHydratedCopies) {
  for (const char* file : {"oas30-star-trek.json", "oas30-readme.yaml", "oas31-train-travel.json",
                           "oas30-uspto.yaml", "oas30-petstore-expanded.yaml"}) {
    SCOPED_TRACE(file);
    const JsonValue doc = test_support::read_document(test_support::shared_data("openapi") / file);
    const bool v31 = doc.find("openapi")->as_string().rfind("3.1", 0) == 0;
    const size_t taken =
        compare_responses(doc, v31 ? SchemaDraft::Draft2020_12 : SchemaDraft::Draft4, file);
    EXPECT_GT(taken, 0u);  // the comparison is not between two old-way maps
  }
}

// Definitions whose hydrated copies differ from the shared ones or whose root differs from
// the fragment (a partial copy, a reference beside the definitions, an annotation holding a
// reference), and cycles and targets met twice, which must replay alike.
const char* const kHardDocument = R"({"openapi": "3.0.3", "paths": {}, "components": {"schemas": {
  "A": {"type": "object", "readOnly": false, "xml": {"name": "a"},
        "properties": {"x": {"$ref": "#/components/schemas/A"}, "r": {"type": "string", "readOnly": true},
                       "w": {"type": "string", "writeOnly": true},
                       "b": {"$ref": "#/components/schemas/B"}}, "required": ["r", "w", "b"]},
  "B": {"anyOf": [{"$ref": "#/components/schemas/A"}, {"type": "string", "pattern": "^x"}]},
  "Mid": {"items": {"$ref": "#/components/schemas/A/properties/x"}},
  "Inner": {"properties": {"deep": {"$ref": "#/components/schemas/Outer"}}},
  "Outer": {"properties": {"in": {"$ref": "#/components/schemas/Inner/properties/deep"}}},
  "Beside": {"$ref": "#/paths"},
  "Free": {"allOf": [{"$ref": "#/components/schemas/Empty"}]},
  "Empty": {},
  "Names": {"additionalProperties": {"propertyNames": {"$ref": "#/components/schemas/Key"}}},
  "Key": {"type": "string", "minLength": 0}
}}})";

TEST(SharedMaps, HardCasesKeepTheirMaps) {
  JsonValue doc = J(kHardDocument);
  const char* const fragments[] = {
      R"({"type": "string", "format": "binary", "x-see": {"$ref": "#/components/schemas/B"}})",
      R"({"type": "string", "format": "binary"})",
      R"({"not": {}, "x-see": {"$ref": "#/components/schemas/Free"}})",
      R"({"$ref": "#/components/schemas/A/properties/x"})",
      R"({"items": {"$ref": "#/components/schemas/Inner/properties/deep"}})",
      R"({"oneOf": [{"$ref": "#/components/schemas/B"}, {"$ref": "#/components/schemas/A"}]})",
      R"({"properties": {"n": {"$ref": "#/components/schemas/Names"}, "k": {"$ref": "#/components/schemas/Key"}}})",
  };
  JsonValue& schemas = *doc.find("components")->find("schemas");
  std::vector<JsonValue> roots;
  for (size_t i = 0; i < std::size(fragments); ++i) {
    schemas.set("F" + std::to_string(i), J(fragments[i]));  // also met through a reference
    roots.push_back(J(fragments[i]));
  }
  EXPECT_GT(compare_responses(doc, SchemaDraft::Draft4, "hard cases", roots), 6u);

  struct Case {
    const char* fragment;
    bool taken;
    bool holds_ref;
  };
  const Case cases[] = {
      {R"({"type": "string"})", true, false},
      {R"({"$ref": "#/components/schemas/A"})", true, true},
      {R"({"x-see": {"$ref": "#/components/schemas/%42"}})", true, true},
      {R"({"$ref": "#/components/schemas/Mid"})", false, true},           // reaches a partial copy
      {R"({"$ref": "#/components/schemas/A/properties/b"})", false, true},
      {R"({"$ref": "#/components/schemas/Beside"})", false, true},
      {R"({"$ref": "#/components/schemas/Missing"})", false, true},
      {R"({"$ref": "#/components/schemas/A%2Fproperties"})", false, true},
      {R"({"items": [{"$ref": "#/definitions/A"}]})", false, true},
  };
  SharedSchemaMaps maps(doc, make_components_definitions(doc));
  for (const Case& c : cases) {
    bool holds_ref = !c.holds_ref;
    EXPECT_EQ(maps.takes(J(c.fragment), holds_ref), c.taken) << c.fragment;
    EXPECT_EQ(holds_ref, c.holds_ref) << c.fragment;
  }
  // Cleaning a hydrated copy reads "schemas" as a schema: a definition named "properties"
  // makes it depend on which definitions were copied.
  schemas.set("properties", J(R"({"type": "object"})"));
  SharedSchemaMaps odd(doc, make_components_definitions(doc));
  bool holds_ref = false;
  EXPECT_FALSE(odd.takes(J(R"({"type": "string"})"), holds_ref));
  EXPECT_EQ(compare_responses(doc, SchemaDraft::Draft4, "definition named properties", roots), 0u);
}

}  // namespace
}  // namespace vo
