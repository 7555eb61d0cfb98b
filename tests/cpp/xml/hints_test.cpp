// XML hints collected from schemas.
#include "xml/hints.h"

#include "test_util.h"

namespace vo {
namespace {

TEST(XmlHints, TypesAndXmlObjectPerProperty) {
  XmlHints h = build_xml_hints(json(R"({
    "type": "object",
    "xml": {"name": "Pet", "wrapped": "yes", "prefix": 3},
    "properties": {
      "id": {"type": "integer", "xml": {"attribute": true, "name": ""}},
      "tag": {"type": ["integer", "null", 7]},
      "odd": {"type": "Integer"},
      "flag": {"type": "file", "xml": {"attribute": "true"}},
      "note": {"description": "nothing to say"},
      "list": {"type": "array", "items": {"type": "string", "xml": {"name": "item"}}}
    }
  })"));
  ASSERT_TRUE(h.contains(""));
  EXPECT_EQ(h[""].name, "Pet");
  // The "wrapped" value here is the string "yes", not a boolean, so the hint keeps false instead
  // of converting it. Likewise the numeric "prefix" leaves the optional empty.
  EXPECT_FALSE(h[""].wrapped);
  EXPECT_FALSE(h[""].prefix.has_value());
  // The types field is a bit mask, with one bit for each JSON type name the schema lists.
  EXPECT_EQ(h[""].types, kTypeObject);
  EXPECT_EQ(h["id"].types, kTypeInteger);
  EXPECT_TRUE(h["id"].attribute);
  EXPECT_EQ(h["id"].name, "");  // an empty string is a name
  // In a type array, each known name sets its bit, and the number 7 adds nothing. The whole entry
  // is still kept.
  EXPECT_EQ(h["tag"].types, kTypeInteger | kTypeNull);
  // Type names match case-sensitively. A property with no recognised type and no usable xml flag
  // gets no entry at all, not an entry whose fields are all zero.
  EXPECT_FALSE(h.contains("odd"));
  EXPECT_FALSE(h.contains("flag"));  // unknown type, non-boolean flag: an empty hint
  EXPECT_FALSE(h.contains("note"));
  // Array items are hinted under the array's path plus "/[]", and keep their own xml name.
  EXPECT_EQ(h["list/[]"].name, "item");
  // An element named like the unwrapped items is one of them.
  ASSERT_TRUE(h.contains("item"));
  // The entry found by the item's element name carries no types of its own. It only points back to
  // the array path through item_of.
  EXPECT_EQ(h["item"].item_of, "list");
  EXPECT_EQ(h["item"].types, 0);
}

TEST(XmlHints, ReferencesAreFollowedPerPathAndCyclesCut) {
  XmlHints h = build_xml_hints(json(R"({
    "properties": {
      "a": {"$ref": "#/definitions/Node", "xml": {"name": "ignored"}},
      "b": {"$ref": "#/definitions/Node"},
      "c": {"$ref": "http://elsewhere/x", "type": "string"},
      "d": {"$ref": "#/definitions/Missing", "type": "string"},
      "e": {"$ref": "", "type": "string"}
    },
    "definitions": {
      "Node": {"type": "object", "xml": {"name": "node"},
               "properties": {"next": {"$ref": "#/definitions/Node"}}}
    }
  })"));
  // A local "#/definitions/..." pointer is resolved, and the target's xml name is used. The "xml"
  // object beside "$ref" is not.
  EXPECT_EQ(h["a"].name, "node");
  EXPECT_EQ(h["b"].name, "node");
  EXPECT_FALSE(h.contains("a/next"));  // the same reference on the chain is cut
  // A reference that is external, names a missing definition, or is empty makes the builder skip
  // the node. Its sibling "type" is not kept as a fallback.
  EXPECT_FALSE(h.contains("c"));
  EXPECT_FALSE(h.contains("d"));
  EXPECT_FALSE(h.contains("e"));
}

TEST(XmlHints, CombinatorsSupplyTypesOnlyWhenTheNodeHasNone) {
  XmlHints h = build_xml_hints(json(R"({
    "properties": {
      "own": {"type": "object", "allOf": [{"type": "string"}, {"type": "integer"}]},
      "union": {"allOf": [{"type": "string"}, {"type": "integer"}]},
      "later": {"allOf": [{"description": "x"}], "anyOf": [{"type": "boolean"}]},
      "named": {"xml": {"name": "N"}, "oneOf": [{"type": "number", "xml": {"name": "E"}}]}
    }
  })"));
  // A node's own "type" wins, so the allOf branches add nothing here.
  EXPECT_EQ(h["own"].types, kTypeObject);
  // With no own type, the bits of every allOf branch are OR-ed together.
  EXPECT_EQ(h["union"].types, kTypeString | kTypeInteger);
  // An allOf that yields no types falls through to anyOf, which supplies boolean.
  EXPECT_EQ(h["later"].types, kTypeBoolean);
  EXPECT_EQ(h["named"].types, kTypeNumber);
  EXPECT_EQ(h["named"].name, "N");
  // The branch's xml name is stored on the branch path "named/oneOf/0", while the node keeps its
  // own name "N".
  EXPECT_EQ(h["named/oneOf/0"].name, "E");
}

TEST(XmlHints, ALatticeOfReferencesEndsQuickly) {
  // Each level refers to the next one twice: 2^40 paths if nothing bounded the walk.
  std::string defs;
  for (int i = 0; i < 40; ++i) {
    std::string next = "#/definitions/D" + std::to_string(i + 1);
    defs += "\"D" + std::to_string(i) + "\": {\"type\": \"object\", \"properties\": {\"l\": {\"$ref\": \"" +
            next + "\"}, \"r\": {\"$ref\": \"" + next + "\"}}},";
  }
  // D40 ends the chain as a plain string, so the last pair of references resolves to a leaf.
  defs += "\"D40\": {\"type\": \"string\"}";
  XmlHints h = build_xml_hints(json("{\"$ref\": \"#/definitions/D0\", \"definitions\": {" + defs + "}}"));
  // The test only finishes quickly if each definition is expanded a bounded number of times. The
  // assertions check that the root and the first level still get their object types.
  EXPECT_EQ(h[""].types, kTypeObject);
  EXPECT_EQ(h["l"].types, kTypeObject);
}

// Every hint map hashes with a seed of its own, whether built or copied for another owner.
TEST(XmlHints, EachMapDrawsItsOwnSeed) {
  const JsonValue schema = json(R"({"properties": {"a": {"type": "integer"},
                                                   "b": {"xml": {"attribute": true}}}})");
  XmlHints first = build_xml_hints(schema);
  XmlHints second = build_xml_hints(schema);
  XmlHints copy = copy_xml_hints(first);
  // Two builds from one schema, and a copy and its source, must differ in seed. The loop then
  // shows that the differing seeds leave every lookup unchanged.
  EXPECT_NE(first.hash_function().seed, second.hash_function().seed);
  EXPECT_NE(copy.hash_function().seed, first.hash_function().seed);
  for (const XmlHints* h : {&second, &copy}) {
    ASSERT_EQ(h->size(), 2u);
    EXPECT_EQ(h->at("a").types, kTypeInteger);
    EXPECT_TRUE(h->at("b").attribute);
  }
}

}  // namespace
}  // namespace vo
