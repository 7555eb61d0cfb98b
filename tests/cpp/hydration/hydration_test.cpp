// Local reference hydration: copies, pointer pieces, failures.
#include "hydration/hydration.h"

#include <gtest/gtest.h>

#include <string>

#include "json/writer.h"
#include "support/json_literal.h"

namespace vo {
namespace {

constexpr auto& J = test_support::json_literal;

// The hydrated fragment as compact JSON, or "error <kind> <reference>".
std::string hydrate(const char* fragment, const char* document) {
  auto r = hydrate_local_refs(J(fragment), J(document));
  if (!r.ok()) {
    return "error " + std::to_string(static_cast<int>(r.error().kind)) + " " + r.error().reference;
  }
  return write_json(r.value());
}

struct Case {
  const char* fragment;
  const char* document;
  const char* expected;
};

TEST(Hydration, Cases) {
  const char* doc = R"({"components": {"schemas": {
      "A": {"type": "object", "properties": {"b": {"$ref": "#/components/schemas/B"}}},
      "B": {"type": "string"},
      "Tree": {"type": "object", "properties": {"kids": {"type": "array", "items": {"$ref": "#/components/schemas/Tree"}}}},
      "a/b": {"minimum": 1}, "t~1": {"maximum": 2}, "F": false, "E": {}, "L": [1, {"x": 1}]}},
    "": {"title": "empty key"},
    "list": [{"a": 1}, {"b": 2}, {"c": 3}],
    "definitions": {"D": {"type": "integer"}}})";
  const Case cases[] = {
      {R"({"type": "string"})", doc, R"({"type":"string"})"},
      {R"({"$ref": 5, "items": {"$ref": ["#/x"]}})", doc, R"({"$ref":5,"items":{"$ref":["#/x"]}})"},
      {R"({"$ref": "#/components/schemas/A"})", doc,
       R"({"$ref":"#/components/schemas/A","components":{"schemas":{"A":{"properties":{"b":{"$ref":"#/components/schemas/B"}},"type":"object"},"B":{"type":"string"}}}})"},
      {R"({"$ref": "#/"})", doc, R"({"":{"title":"empty key"},"$ref":"#/"})"},
      {R"({"$ref": "#/components/schemas/a~1b"})", doc,
       R"({"$ref":"#/components/schemas/a~1b","components":{"schemas":{"a/b":{"minimum":1}}}})"},
      // "~0" then "1" is the two characters "~1", not a "/".
      {R"({"$ref": "#/components/schemas/t~01"})", doc,
       R"({"$ref":"#/components/schemas/t~01","components":{"schemas":{"t~1":{"maximum":2}}}})"},
      // "%2F" is decoded before the split, so it separates pieces.
      {R"({"$ref": "#/components%2Fschemas/B"})", doc,
       R"({"$ref":"#/components%2Fschemas/B","components":{"schemas":{"B":{"type":"string"}}}})"},
      {R"({"$ref": "#/list/0"})", doc, R"({"$ref":"#/list/0","list":[{"a":1}]})"},
      {R"({"$ref": "#/list/2"})", doc, R"({"$ref":"#/list/2","list":[{},{},{"c":3}]})"},
      // Empty, false and array targets leave the empty containers made on the way.
      {R"({"$ref": "#/components/schemas/F"})", doc,
       R"({"$ref":"#/components/schemas/F","components":{"schemas":{"F":{}}}})"},
      {R"({"$ref": "#/components/schemas/E"})", doc,
       R"({"$ref":"#/components/schemas/E","components":{"schemas":{"E":{}}}})"},
      {R"({"$ref": "#/components/schemas/L"})", doc,
       R"({"$ref":"#/components/schemas/L","components":{"schemas":{"L":[]}}})"},
      {R"({"$ref": "#/components/schemas/L/1"})", doc,
       R"({"$ref":"#/components/schemas/L/1","components":{"schemas":{"L":[{},{"x":1}]}}})"},
      // The fragment's own member of the same name is replaced, not merged.
      {R"({"definitions": {"Mine": {}}, "$ref": "#/definitions/D"})", doc,
       R"({"$ref":"#/definitions/D","definitions":{"D":{"type":"integer"}}})"},
      // A self-referencing definition is copied once and the walk ends.
      {R"({"$ref": "#/components/schemas/Tree"})", doc,
       R"({"$ref":"#/components/schemas/Tree","components":{"schemas":{"Tree":{"properties":{"kids":{"items":{"$ref":"#/components/schemas/Tree"},"type":"array"}},"type":"object"}}}})"},
      // Two texts for one pointer: both resolved, same result.
      {R"({"allOf": [{"$ref": "#/components/schemas/B"}, {"$ref": "#/components/schemas/%42"}]})", doc,
       R"({"allOf":[{"$ref":"#/components/schemas/B"},{"$ref":"#/components/schemas/%42"}],"components":{"schemas":{"B":{"type":"string"}}}})"},
      // References inside values count too.
      {R"({"example": {"$ref": "#/components/schemas/B"}})", doc,
       R"({"components":{"schemas":{"B":{"type":"string"}}},"example":{"$ref":"#/components/schemas/B"}})"},
      // Failures.
      {R"({"$ref": "#"})", doc, "error 2 #"},
      {R"({"$ref": "#A"})", doc, "error 2 #A"},
      {R"({"$ref": "other.json#/a"})", doc, "error 2 other.json#/a"},
      {R"({"$ref": "https://example.com/s#/a"})", doc, "error 2 https://example.com/s#/a"},
      {R"({"example": {"$ref": "x.json"}})", doc, "error 2 x.json"},
      {R"({"$ref": "#/components/schemas/Missing"})", doc, "error 1 #/components/schemas/Missing"},
      {R"({"$ref": "#/nothing"})", R"({"a": 1})", "error 1 #/nothing"},
      {R"({"$ref": "#/components/schemas/B/type/x"})", doc, "error 1 #/components/schemas/B/type/x"},
      {R"({"$ref": "#/list/01"})", doc, "error 1 #/list/01"},
      {R"({"$ref": "#/list/+1"})", doc, "error 1 #/list/+1"},
      {R"({"$ref": "#/list/-"})", doc, "error 1 #/list/-"},
      {R"({"$ref": "#/list/"})", doc, "error 1 #/list/"},
      {R"({"$ref": "#/list/3"})", doc, "error 1 #/list/3"},
      // A failure inside a copied definition fails the fragment.
      {R"({"$ref": "#/defs/Bad"})", R"({"defs": {"Bad": {"items": {"$ref": "#/defs/Gone"}}}})",
       "error 1 #/defs/Gone"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hydrate(c.fragment, c.document), c.expected) << c.fragment;
  }
}

TEST(Hydration, AllOfElementCopiedWithEmptyPredecessors) {
  const char* doc = R"({"defs": {"S": {"allOf": [{"a": 1}, {"b": 2}, {"c": 3}]}}})";
  EXPECT_EQ(hydrate(R"({"$ref": "#/defs/S/allOf/2"})", doc),
            R"({"$ref":"#/defs/S/allOf/2","defs":{"S":{"allOf":[{},{},{"c":3}]}}})");
}

// A reference to the definition holding it (or to one containing that) is not resolved
// again: the walk would otherwise copy a definition into itself.
TEST(Hydration, ReferenceToAnEnclosingDefinitionIsLeftAlone) {
  const char* doc = R"({"defs": {"Outer": {"properties": {
      "self": {"$ref": "#/defs/Outer"},
      "sibling": {"$ref": "#/defs/Outer", "items": {"$ref": "#/defs/Gone"}}}}}})";
  // The object beside the enclosing reference is not walked, so the missing target is not met.
  EXPECT_EQ(hydrate(R"({"$ref": "#/defs/Outer"})", doc),
            R"({"$ref":"#/defs/Outer","defs":{"Outer":{"properties":{"self":{"$ref":"#/defs/Outer"},"sibling":{"$ref":"#/defs/Outer","items":{"$ref":"#/defs/Gone"}}}}}})");
}

TEST(Hydration, InvalidUtf8AfterDecoding) {
  struct Utf8Case {
    const char* ref;
    size_t valid_up_to;
    std::optional<uint8_t> error_len;
  };
  const Utf8Case cases[] = {
      {"#/a%FF", 2, 1},
      {"#/a%C3", 2, std::nullopt},
      {"#/a%E2%82", 2, std::nullopt},
      {"#/a%E2%82b", 2, 2},
      {"#/%E0%80%80", 1, 1},      // overlong: the second byte is out of range
      {"#/%ED%A0%80", 1, 1},      // surrogate
      {"#/%F4%90%80%80", 1, 1},   // beyond U+10FFFF
      {"#/%F0%9F%98x", 1, 3},
      {"#/%C3%A9%80", 3, 1},
  };
  for (const auto& c : cases) {
    JsonValue fragment = JsonValue::object();
    fragment.set("$ref", JsonValue(c.ref));
    auto r = hydrate_local_refs(std::move(fragment), J("{}"));
    ASSERT_FALSE(r.ok()) << c.ref;
    EXPECT_EQ(r.error().kind, HydrationError::Kind::InvalidPointerUtf8) << c.ref;
    EXPECT_EQ(r.error().utf8, (Utf8DecodeError{c.valid_up_to, c.error_len})) << c.ref;
  }
}

// The first failure in walk order: members in descending key order, array elements from
// the last.
TEST(Hydration, FirstFailureInWalkOrder) {
  EXPECT_EQ(hydrate(R"({"a": {"$ref": "#/x"}, "b": {"$ref": "y.json"}})", "{}"), "error 2 y.json");
  EXPECT_EQ(hydrate(R"({"allOf": [{"$ref": "y.json"}, {"$ref": "#/x"}]})", "{}"), "error 1 #/x");
}

TEST(Hydration, NonObjectFragmentComesBackUnmerged) {
  EXPECT_EQ(hydrate(R"([{"$ref": "#/d"}])", R"({"d": {"type": "string"}})"), R"([{"$ref":"#/d"}])");
}

}  // namespace
}  // namespace vo
