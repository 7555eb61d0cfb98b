// Maps built from walks kept per set of shared definitions against maps built by walking
// each root with the definitions copied into it: the same entries in the same order, for
// several roots in turn through one set of kept walks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers.h"
#include "jcover/builder.h"
#include "jcover/premarks.h"

namespace vo {
namespace {

using testing::J;
using Lines = std::vector<std::string>;

// "location kind satisfiability" per entry, in the map's order.
Lines in_order(const KeywordEntryMap& entries) {
  Lines out;
  for (const auto& item : entries) {
    out.push_back(std::string(item.location) + " " +
                  std::to_string(static_cast<int>(item.entry.kind)) + " " +
                  std::to_string(static_cast<int>(item.entry.satisfiability)));
  }
  return out;
}

// The root as hydration leaves it: the fragment with the definitions under "components".
JsonValue with_definitions(const JsonValue& fragment, const JsonValue& definitions) {
  JsonValue root = fragment;
  root.set("components", *definitions.find("components"));
  return root;
}

// The fragment walked against the definitions: hydration's "components" member is there,
// its content is not.
JsonValue walked(const JsonValue& fragment) {
  JsonValue root = fragment;
  root.set("components", JsonValue::object());
  return root;
}

// Definitions with the hard cases: a cycle through two definitions, a self reference, a
// reference into the middle of a definition, targets that accept everything or nothing
// only through references, and "propertyNames" reached only through references.
const char* const kDefinitions = R"({"components": {"schemas": {
  "Node": {"type": "object", "properties": {"next": {"$ref": "#/components/schemas/Node"},
           "other": {"$ref": "#/components/schemas/Ping"}}},
  "Ping": {"anyOf": [{"$ref": "#/components/schemas/Pong"}, {"type": "string"}]},
  "Pong": {"allOf": [{"$ref": "#/components/schemas/Ping"}], "required": ["a"]},
  "Free": {"description": "anything", "allOf": [{"$ref": "#/components/schemas/Free2"}]},
  "Free2": {"$ref": "#/components/schemas/Empty"},
  "Empty": {},
  "Never": {"not": {"$ref": "#/components/schemas/Free"}},
  "Shell": {"properties": {"inner": {"type": "integer", "enum": [1, 2]},
            "names": {"propertyNames": {"$ref": "#/components/schemas/Key"}}}},
  "Key": {"anyOf": [{"type": "string", "pattern": "^a"}, {"$ref": "#/components/schemas/Key"}]},
  "Named": {"additionalProperties": {"$ref": "#/components/schemas/Shell"}},
  "Opt": {"oneOf": [{"$ref": "#/components/schemas/Never"}, true]},
  "Closed": {"properties": {"a": {}}, "additionalProperties": false, "items": [{}],
             "additionalItems": false, "unevaluatedProperties": false}
}}})";

TEST(SharedWalks, SameEntriesInOrderAsTheHydratedWalk) {
  const JsonValue definitions = J(kDefinitions);
  const char* const roots[] = {
      R"({"$ref": "#/components/schemas/Node"})",
      // The same target reached twice, and a target a previous root already walked.
      R"({"properties": {"a": {"$ref": "#/components/schemas/Ping"},
                         "b": {"$ref": "#/components/schemas/Ping"},
                         "c": {"$ref": "#/components/schemas/Node"}}})",
      R"({"allOf": [{"$ref": "#/components/schemas/Free"}, {"$ref": "#/components/schemas/Never"}]})",
      R"({"anyOf": [{"$ref": "#/components/schemas/Free"}], "items": {"$ref": "#/components/schemas/Opt"}})",
      // Into the middle of a definition: walked under that pointer, not the definition's.
      R"({"items": {"$ref": "#/components/schemas/Shell/properties/inner"},
          "additionalProperties": {"$ref": "#/components/schemas/Shell"}})",
      R"({"$ref": "#/components/schemas/Named", "type": "object"})",
      // Percent escapes: another text for a node, and one that resolves nowhere.
      R"({"oneOf": [{"$ref": "#/components/schemas/%4Eode"}, {"$ref": "#/components/schemas/Nope"}]})",
      R"({"not": {"$ref": "#/components/schemas/Empty"}, "x-note": {"$ref": "#/components/schemas/Free"}})",
      // false in place of keywords, which of them count depending on the draft.
      R"({"additionalProperties": {"$ref": "#/components/schemas/Closed"}, "prefixItems": [{}],
          "items": false})",
  };
  for (SchemaDraft draft : {SchemaDraft::Draft4, SchemaDraft::Draft2020_12}) {
    SharedDefinitionWalks walks(std::make_shared<const JsonValue>(definitions), draft);
    for (int pass = 0; pass < 2; ++pass) {  // the second pass reads walks kept by the first
      for (const char* text : roots) {
        SCOPED_TRACE(text);
        const JsonValue fragment = J(text);
        const JsonValue hydrated = with_definitions(fragment, definitions);
        KeywordEntryMap expected;
        AddressSet visited = new_address_set();
        build_keyword_coverage_map(hydrated, hydrated, draft, visited, "", expected);
        KeywordEntryMap shared;
        build_keyword_coverage_map_shared(walks, walked(fragment), shared);
        EXPECT_EQ(in_order(shared), in_order(expected));
      }
    }
    EXPECT_GT(walks.kept_walks(), 8u);
  }
}

TEST(SharedWalks, PropertyNamesMarksAsOnTheHydratedRoot) {
  const JsonValue definitions = J(kDefinitions);
  PropertyNamesReach reach(definitions);
  const char* const roots[] = {
      R"({"$ref": "#/components/schemas/Named"})",           // two references deep
      R"({"items": {"$ref": "#/components/schemas/Node"}})",  // none reachable
      R"({"properties": {"p": {"propertyNames": {"type": ["string", "null"]}}}})",
      R"({"anyOf": [{"$ref": "#/components/schemas/Ping"}, {"$ref": "#/components/schemas/Shell"}]})",
      R"({"$ref": "#/components/schemas/Shell/properties/names"})",
      R"({"$ref": "#/components/schemas/Ping"})",
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (const char* text : roots) {
      SCOPED_TRACE(text);
      const JsonValue fragment = J(text);
      const JsonValue hydrated = with_definitions(fragment, definitions);
      KeywordEntryMap expected;
      mark_property_names(hydrated, expected);
      KeywordEntryMap shared;
      mark_property_names(walked(fragment), reach, shared);
      EXPECT_EQ(in_order(shared), in_order(expected));
    }
  }
  // The fixture does reach some: the comparison above is not between two empty maps.
  KeywordEntryMap marks;
  mark_property_names(J(roots[0]), reach, marks);
  EXPECT_GT(marks.size(), 0u);
}

}  // namespace
}  // namespace vo
