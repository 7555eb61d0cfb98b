// The coverage map builder: entries, kinds and verdicts per keyword, references, drafts.
#include "jcover/builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers.h"

namespace vo {
namespace {

using testing::dump;
using testing::J;
using Lines = std::vector<std::string>;

// Walks the schema as its own whole document from the root location "", with a fresh set from
// new_address_set so that no definition counts as already visited. The draft, Draft 4 unless
// given, decides which keywords are walked.
KeywordEntryMap build(const JsonValue& schema, SchemaDraft draft = SchemaDraft::Draft4) {
  KeywordEntryMap entries;
  AddressSet visited = new_address_set();
  build_keyword_coverage_map(schema, schema, draft, visited, "", entries);
  return entries;
}

// dump writes each entry as "location kind verdict", in location order, with the root shown as
// "(root)" and an example entry's verdict as "-".
Lines build_dump(const char* text, SchemaDraft draft = SchemaDraft::Draft4) {
  return dump(build(J(text), draft));
}

// Rows name a draft only when the keywords under test need one other than Draft 4.
struct DumpCase {
  const char* schema;
  Lines expected;
  SchemaDraft draft = SchemaDraft::Draft4;
};

// Kinds in the rows: 3 on schemas, 0 on keywords, 2 on "example" and "default", and 1 on the
// elements of "type", "required" and "enum", the members and elements of "dependentRequired" and
// array values in "dependencies".
TEST(Builder, WholeMaps) {
  // A true or empty schema is Positive, false Negative, a non-schema Normal. A keyword whose value
  // has the wrong shape, as "enum": "x", still gets a Normal entry but no children. "not" or
  // "additionalProperties" over true or {} is one keyword entry, while any other subschema, even
  // {"description": "free"}, gets a schema entry of its own. "not" turns its subschema's verdict
  // around for the parent. Annotations, extensions, "contentSchema" and definition containers get
  // no entry unless a reference reaches into them.
  const DumpCase cases[] = {
      {"true", {"(root) 3 Positive"}},
      {"false", {"(root) 3 Negative"}},
      {"{}", {"(root) 3 Positive"}},
      {"3", {"(root) 3 Normal"}},
      {R"({"type": ["string", "null"]})",
       {"(root) 3 Normal", "/type 0 Normal", "/type/0 1 Positive", "/type/1 1 Positive"}},
      {R"({"required": ["a", "b"]})",
       {"(root) 3 Normal", "/required 0 Normal", "/required/0 1 Normal", "/required/1 1 Normal"}},
      {R"({"enum": [1, {"a": 2}]})",
       {"(root) 3 Normal", "/enum 0 Normal", "/enum/0 1 Positive", "/enum/1 1 Positive"}},
      {R"({"enum": "x", "type": 3, "required": {}})",
       {"(root) 3 Normal", "/enum 0 Normal", "/required 0 Normal", "/type 0 Normal"}},
      {R"({"not": {}})", {"(root) 3 Negative", "/not 0 Negative"}},
      {R"({"not": true})", {"(root) 3 Negative", "/not 0 Negative"}},
      {R"({"not": false})", {"(root) 3 Positive", "/not 3 Negative"}},
      {R"({"not": {"type": "string"}})", {"(root) 3 Normal", "/not 3 Normal", "/not/type 0 Normal"}},
      {R"({"not": {"description": "free"}})", {"(root) 3 Negative", "/not 3 Positive"}},
      {R"({"additionalProperties": true})", {"(root) 3 Positive", "/additionalProperties 0 Positive"}},
      {R"({"additionalProperties": {}})", {"(root) 3 Positive", "/additionalProperties 0 Positive"}},
      {R"({"additionalProperties": {"description": "free"}})",
       {"(root) 3 Positive", "/additionalProperties 3 Positive"}},
      {R"({"additionalProperties": false})", {"(root) 3 Normal", "/additionalProperties 0 Normal"}},
      {R"({"unevaluatedItems": {"type": "string"}})",
       {"(root) 3 Normal", "/unevaluatedItems 3 Normal", "/unevaluatedItems/type 0 Normal"},
       SchemaDraft::Draft2020_12},
      {R"({"allOf": [{"type": "string"}]})",
       {"(root) 3 Normal", "/allOf 0 Positive", "/allOf/0 3 Normal", "/allOf/0/type 0 Normal"}},
      {R"({"allOf": [{"type": "string"}, {"minLength": 2}]})",
       {"(root) 3 Normal", "/allOf 0 Normal", "/allOf/0 3 Normal", "/allOf/0/type 0 Normal",
        "/allOf/1 3 Normal", "/allOf/1/minLength 0 Normal"}},
      {R"({"allOf": []})", {"(root) 3 Positive", "/allOf 0 Positive"}},
      {R"({"oneOf": [{}]})", {"(root) 3 Positive", "/oneOf 0 Normal", "/oneOf/0 3 Positive"}},
      {R"({"anyOf": [{"type": "string"}, {}]})",
       {"(root) 3 Positive", "/anyOf 0 Positive", "/anyOf/0 3 Normal", "/anyOf/0/type 0 Normal",
        "/anyOf/1 3 Positive"}},
      {R"({"anyOf": {}})", {"(root) 3 Normal", "/anyOf 0 Normal"}},
      {R"({"dependentRequired": {"a": ["b"]}})",
       {"(root) 3 Normal", "/dependentRequired 0 Normal", "/dependentRequired/a 1 Normal",
        "/dependentRequired/a/0 1 Normal"},
       SchemaDraft::Draft2020_12},
      {R"({"dependencies": {"a": {"required": ["b"]}, "c~d": []}})",
       {"(root) 3 Normal", "/dependencies 0 Normal", "/dependencies/a 3 Normal",
        "/dependencies/a/required 0 Normal", "/dependencies/a/required/0 1 Normal",
        "/dependencies/c~0d 1 Normal"}},
      {R"({"dependentSchemas": {}})", {"(root) 3 Normal", "/dependentSchemas 0 Normal"}},
      {R"({"items": [{}, {}]})",
       {"(root) 3 Normal", "/items 0 Normal", "/items/0 3 Positive", "/items/1 3 Positive"}},
      {R"({"items": {}})", {"(root) 3 Positive", "/items 3 Positive"}},
      {R"({"prefixItems": [true], "items": false})",
       {"(root) 3 Normal", "/items 0 Normal", "/prefixItems 0 Normal", "/prefixItems/0 3 Positive"},
       SchemaDraft::Draft2020_12},
      {R"({"prefixItems": {}})", {"(root) 3 Normal", "/prefixItems 0 Normal"}},
      {R"({"properties": {"a/b": {"type": "string"}, "c": {}}})",
       {"(root) 3 Normal", "/properties 0 Normal", "/properties/a~1b 3 Normal",
        "/properties/a~1b/type 0 Normal", "/properties/c 3 Positive"}},
      {R"({"properties": {"a": {}, "b": true}, "patternProperties": {"^x": {"title": "t"}}})",
       {"(root) 3 Normal", "/patternProperties 0 Positive", "/patternProperties/^x 3 Positive",
        "/properties 0 Positive", "/properties/a 3 Positive", "/properties/b 3 Positive"}},
      {R"({"properties": []})", {"(root) 3 Normal", "/properties 0 Normal"}},
      {R"({"if": {"type": "string"}, "then": true, "else": {}, "contains": false,
           "propertyNames": {"maxLength": 3}})",
       {"(root) 3 Normal", "/contains 3 Negative", "/else 3 Positive", "/if 3 Normal",
        "/if/type 0 Normal", "/propertyNames 3 Normal", "/propertyNames/maxLength 0 Normal",
        "/then 3 Positive"},
       SchemaDraft::Draft2020_12},
      {R"({"title": "t", "x-foo": {"type": "string"}, "contentSchema": {"type": "string"},
           "definitions": {"a": {"type": "string"}}, "$defs": {"b": {}}, "$comment": "c"})",
       {"(root) 3 Normal"}},
      {R"({"example": {"a": 1}, "default": 3, "type": "integer"})",
       {"(root) 3 Normal", "/default 2 -", "/example 2 -", "/type 0 Normal"}},
      {R"({"const": 1, "maximum": 2, "minimum": 0, "maxLength": 3, "maxItems": 4,
           "maxProperties": 5, "multipleOf": 2})",
       {"(root) 3 Normal", "/const 0 Normal", "/maxItems 0 Normal", "/maxLength 0 Normal",
        "/maxProperties 0 Normal", "/maximum 0 Normal", "/minimum 0 Normal",
        "/multipleOf 0 Normal"}},
      // The content keywords hold for every value: one traced value covers them.
      {R"({"type": "string", "contentEncoding": "base64", "contentMediaType": "text/plain"})",
       {"(root) 3 Normal", "/contentEncoding 0 Positive", "/contentMediaType 0 Positive",
        "/type 0 Normal"}},
      {R"({"contentMediaType": 1, "contentEncoding": null})",
       {"(root) 3 Normal", "/contentEncoding 0 Positive", "/contentMediaType 0 Positive"}},
      {R"({"minContains": 1, "maxContains": 2, "$dynamicRef": "#meta", "$recursiveRef": "#"})",
       {"(root) 3 Normal", "/$dynamicRef 0 Normal", "/$recursiveRef 0 Normal",
        "/maxContains 0 Normal", "/minContains 0 Normal"},
       SchemaDraft::Draft2020_12},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_dump(c.schema, c.draft), c.expected) << c.schema;
  }
}

// expected holds the kind as a number and the verdict text, exactly as entry_text builds them.
struct VerdictCase {
  const char* schema;
  const char* location;
  const char* expected;  // "kind verdict"
};

// Gives "absent" when the map has no entry at the location, so a row could also check that none
// was made.
std::string entry_text(const KeywordEntryMap& m, const char* location) {
  const KeywordEntry* e = m.find(location);
  if (e == nullptr) return "absent";
  return std::to_string(static_cast<int>(e->kind)) + " " + satisfiability_text(e->satisfiability);
}

// A bound is Positive only when no value can fail it. For "minLength", "minItems" and
// "minProperties" that takes the integer literal 0: 0.0, -0 and 0e0 stay Normal. For
// "exclusiveMinimum" and "uniqueItems" it takes false. A "format" is Positive when no check judges
// its name, matched case by case, so "Date" counts as unknown, or when the "type" beside it admits
// no value of the kind the format judges. A pattern that matches everything is Positive, "a^"
// Negative, and others Normal.
TEST(Builder, KeywordVerdicts) {
  // A keyword for one kind of value is Positive beside a "type" of names that admits none of that
  // kind. "integer" admits numbers, and a true "nullable" admits the string keywords. An unknown
  // name or a non-string element in "type" leaves the keyword Normal. A "type" list is Positive
  // when it holds all seven names, with any other elements ignored, or six names without "null"
  // beside a true "nullable" or "x-nullable". A "$ref" takes its target's verdict, through chains,
  // while a definition referring to itself stays Normal.
  const VerdictCase cases[] = {
      {R"({"minLength": 0})", "/minLength", "0 Positive"},
      {R"({"minItems": 0})", "/minItems", "0 Positive"},
      {R"({"minProperties": 0})", "/minProperties", "0 Positive"},
      {R"({"minLength": 0.0})", "/minLength", "0 Normal"},
      {R"({"minLength": -0})", "/minLength", "0 Normal"},
      {R"({"minLength": 0e0})", "/minLength", "0 Normal"},
      {R"({"minLength": 1})", "/minLength", "0 Normal"},
      {R"({"minLength": "0"})", "/minLength", "0 Normal"},
      {R"({"exclusiveMinimum": false})", "/exclusiveMinimum", "0 Positive"},
      {R"({"exclusiveMinimum": true})", "/exclusiveMinimum", "0 Normal"},
      {R"({"exclusiveMaximum": 3})", "/exclusiveMaximum", "0 Normal"},
      {R"({"uniqueItems": false})", "/uniqueItems", "0 Positive"},
      {R"({"uniqueItems": true})", "/uniqueItems", "0 Normal"},
      {R"({"format": "binary"})", "/format", "0 Positive"},
      {R"({"format": "byte"})", "/format", "0 Positive"},
      {R"({"format": "date"})", "/format", "0 Normal"},
      {R"({"format": 1})", "/format", "0 Normal"},
      // Only a name that some check judges can fail.
      {R"({"format": "password"})", "/format", "0 Positive"},
      {R"({"format": "unix-time", "type": "integer"})", "/format", "0 Positive"},
      {R"({"format": "phone-number"})", "/format", "0 Positive"},
      {R"({"format": "Date"})", "/format", "0 Positive"},
      {R"({"format": "float"})", "/format", "0 Normal"},
      {R"({"format": "time"})", "/format", "0 Normal"},
      {R"({"format": "idn-email"})", "/format", "0 Normal"},
      {R"({"format": "int32"})", "/format", "0 Normal"},
      {R"({"format": "uuid4"})", "/format", "0 Normal"},
      {R"({"format": "email"})", "/format", "0 Normal"},
      {R"({"format": {"a": 1}})", "/format", "0 Normal"},
      // A format beside a "type" that admits no value of the kind it judges.
      {R"({"format": "int32", "type": "string"})", "/format", "0 Positive"},
      {R"({"format": "date-time", "type": "integer"})", "/format", "0 Positive"},
      {R"({"format": "int32", "type": "integer"})", "/format", "0 Normal"},
      {R"({"format": "double", "type": ["string", "number"]})", "/format", "0 Normal"},
      {R"({"format": "uuid", "type": "string"})", "/format", "0 Normal"},
      // A keyword for a kind of value that the "type" beside it admits none of.
      {R"({"type": "string", "uniqueItems": true})", "/uniqueItems", "0 Positive"},
      {R"({"type": "integer", "uniqueItems": true})", "/uniqueItems", "0 Positive"},
      {R"({"type": "boolean", "maxItems": 2})", "/maxItems", "0 Positive"},
      {R"({"type": "string", "minItems": 1})", "/minItems", "0 Positive"},
      {R"({"type": "integer", "minLength": 1})", "/minLength", "0 Positive"},
      {R"({"type": "integer", "maxLength": 9})", "/maxLength", "0 Positive"},
      {R"({"type": "integer", "pattern": "a^"})", "/pattern", "0 Positive"},
      {R"({"type": "string", "minimum": 1})", "/minimum", "0 Positive"},
      {R"({"type": "string", "exclusiveMaximum": true})", "/exclusiveMaximum", "0 Positive"},
      {R"({"type": "string", "multipleOf": 3})", "/multipleOf", "0 Positive"},
      {R"({"type": "array", "required": ["a"]})", "/required", "0 Positive"},
      {R"({"type": "array", "required": ["a"]})", "/required/0", "1 Normal"},
      {R"({"type": "array", "properties": {"a": {"type": "string"}}})", "/properties", "0 Positive"},
      {R"({"type": "array", "properties": {"a": {"type": "string"}}})", "/properties/a/type",
       "0 Normal"},
      {R"({"type": "array", "additionalProperties": false})", "/additionalProperties",
       "0 Positive"},
      {R"({"type": "array", "maxProperties": 2})", "/maxProperties", "0 Positive"},
      {R"({"type": "string", "items": [{}]})", "/items", "0 Positive"},
      {R"({"type": "string", "items": false})", "/items", "0 Positive"},
      {R"({"type": "string", "items": {"type": "string"}})", "/items", "3 Normal"},
      {R"({"type": "object", "dependencies": {"a": ["b"]}})", "/dependencies", "0 Normal"},
      {R"({"type": "string", "dependencies": {"a": ["b"]}})", "/dependencies", "0 Positive"},
      {R"({"type": ["null", "boolean"], "minProperties": 1})", "/minProperties", "0 Positive"},
      // "integer" admits numbers to the numeric keywords; a type list admits each kind.
      {R"({"type": "integer", "minimum": 1})", "/minimum", "0 Normal"},
      {R"({"type": ["string", "number"], "maximum": 1})", "/maximum", "0 Normal"},
      {R"({"type": ["string", "null"], "uniqueItems": true})", "/uniqueItems", "0 Positive"},
      {R"({"type": ["string", "array"], "uniqueItems": true})", "/uniqueItems", "0 Normal"},
      // A true "nullable" lets the text "null" reach the string keywords.
      {R"({"type": "integer", "nullable": true, "maxLength": 3})", "/maxLength", "0 Normal"},
      {R"({"type": "integer", "x-nullable": true, "minItems": 3})", "/minItems", "0 Positive"},
      {R"({"type": "integer", "nullable": false, "maxLength": 3})", "/maxLength", "0 Positive"},
      // No "type" of type names, or the keyword in another schema object: unchanged.
      {R"({"uniqueItems": true})", "/uniqueItems", "0 Normal"},
      {R"({"type": "file", "uniqueItems": true})", "/uniqueItems", "0 Normal"},
      {R"({"type": ["string", 1], "uniqueItems": true})", "/uniqueItems", "0 Normal"},
      {R"({"type": "string", "allOf": [{"minItems": 1}, {}]})", "/allOf/0/minItems", "0 Normal"},
      {R"({"type": "string", "enum": ["a"], "format": "date"})", "/enum", "0 Normal"},
      {R"({"nullable": true})", "/nullable", "0 Positive"},
      {R"({"nullable": false})", "/nullable", "0 Normal"},
      {R"({"x-nullable": true})", "/x-nullable", "0 Positive"},
      {R"({"x-nullable": "yes"})", "/x-nullable", "0 Normal"},
      {R"({"pattern": ".*"})", "/pattern", "0 Positive"},
      {R"({"pattern": ""})", "/pattern", "0 Positive"},
      {R"({"pattern": "a^"})", "/pattern", "0 Negative"},
      {R"({"pattern": "^$"})", "/pattern", "0 Normal"},
      {R"({"pattern": "(?<=a)b"})", "/pattern", "0 Normal"},
      {R"({"pattern": 5})", "/pattern", "0 Normal"},
      {R"({"type": ["null", "boolean", "integer", "number", "string", "array", "object"]})", "/type",
       "0 Positive"},
      {R"({"type": ["null", "boolean", "number", "string", "array", "object"]})", "/type", "0 Normal"},
      {R"({"type": ["null", "boolean", "integer", "number", "string", "array", "object", 1, "x"]})",
       "/type", "0 Positive"},
      {R"({"type": "string"})", "/type", "0 Normal"},
      // A true "nullable" beside the list adds null to the types it lets through.
      {R"({"type": ["boolean", "integer", "number", "string", "array", "object"], "nullable": true})",
       "/type", "0 Positive"},
      {R"({"type": ["boolean", "integer", "number", "string", "array", "object"], "x-nullable": true})",
       "/type", "0 Positive"},
      {R"({"type": ["boolean", "integer", "number", "string", "array", "object"], "nullable": false})",
       "/type", "0 Normal"},
      {R"({"type": ["boolean", "integer", "number", "string", "array", "object"], "nullable": "true"})",
       "/type", "0 Normal"},
      {R"({"type": ["boolean", "number", "string", "array", "object"], "nullable": true})", "/type",
       "0 Normal"},
      {R"({"type": "string", "nullable": true})", "/type", "0 Normal"},
      {R"({"$ref": 5})", "/$ref", "0 Normal"},
      {R"({"$ref": "#/definitions/a", "definitions": {"a": {}}})", "/$ref", "0 Positive"},
      {R"({"$ref": "#/definitions/a", "definitions": {"a": false}})", "/$ref", "0 Negative"},
      {R"({"$ref": "#/definitions/a", "definitions": {"a": false}})", "/definitions/a", "3 Negative"},
      {R"({"$ref": "#/definitions/a", "definitions": {"a": {"$ref": "#/definitions/b"}, "b": true}})",
       "/$ref", "0 Positive"},
      {R"({"$ref": "#/definitions/a", "definitions": {"a": {"minimum": 1}}})", "/$ref", "0 Normal"},
      // A reference to itself is a cycle for the analysis.
      {R"({"definitions": {"a": {"$ref": "#/definitions/a"}}, "$ref": "#/definitions/a"})",
       "/definitions/a/$ref", "0 Normal"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(entry_text(build(J(c.schema)), c.location), c.expected) << c.schema << " at " << c.location;
  }
}

// false in place of a keyword that applies a schema to the members or elements the others
// leave is the keyword itself, which an instance holds or fails (one extra member fails
// it): a counted entry of its own, where the draft evaluates the keyword. Anywhere else a
// false stays a subschema that accepts nothing.
TEST(Builder, FalseInPlaceOfAKeywordForTheRest) {
  constexpr auto kD4 = SchemaDraft::Draft4;
  constexpr auto kD2020 = SchemaDraft::Draft2020_12;
  // Each row pairs a schema with the draft it is read under, since the draft decides whether a
  // false keyword is evaluated at all.
  const struct {
    const char* schema;
    SchemaDraft draft;
    const char* location;
    const char* expected;
  } cases[] = {
      {R"({"additionalProperties": false})", kD4, "/additionalProperties", "0 Normal"},
      {R"({"properties": {"a": {}}, "additionalProperties": false})", kD2020,
       "/additionalProperties", "0 Normal"},
      {R"({"items": [{}], "additionalItems": false})", kD4, "/additionalItems", "0 Normal"},
      {R"({"prefixItems": [{}], "items": false})", kD2020, "/items", "0 Normal"},
      {R"({"items": false})", kD2020, "/items", "0 Normal"},
      {R"({"unevaluatedProperties": false})", kD2020, "/unevaluatedProperties", "0 Normal"},
      {R"({"prefixItems": [{}], "unevaluatedItems": false})", kD2020, "/unevaluatedItems",
       "0 Normal"},
      // Nested, and inside a referenced definition.
      {R"({"items": {"additionalProperties": false}})", kD4, "/items/additionalProperties",
       "0 Normal"},
      {R"({"$ref": "#/definitions/P", "definitions": {"P": {"additionalProperties": false}}})",
       kD4, "/definitions/P/additionalProperties", "0 Normal"},
      // Where the draft does not evaluate the keyword, nothing can count it.
      {R"({"items": {}, "additionalItems": false})", kD4, "/additionalItems", "3 Negative"},
      {R"({"additionalItems": false})", kD4, "/additionalItems", "3 Negative"},
      {R"({"prefixItems": [{}], "additionalItems": false})", kD2020, "/additionalItems",
       "3 Negative"},
      {R"({"unevaluatedProperties": false})", kD4, "/unevaluatedProperties", "3 Negative"},
      {R"({"items": [{}], "unevaluatedItems": false})", kD4, "/unevaluatedItems", "3 Negative"},
      // Not false itself: the rows as before.
      {R"({"additionalProperties": true})", kD4, "/additionalProperties", "0 Positive"},
      {R"({"unevaluatedItems": {}})", kD2020, "/unevaluatedItems", "0 Positive"},
      {R"({"additionalProperties": {"not": {}}})", kD4, "/additionalProperties", "3 Negative"},
      {R"({"items": {"type": "string"}})", kD4, "/items", "3 Normal"},
      // A false anywhere else is a subschema.
      {R"({"properties": {"a": false}})", kD2020, "/properties/a", "3 Negative"},
      {R"({"patternProperties": {"^x": false}})", kD2020, "/patternProperties/^x", "3 Negative"},
      {R"({"items": [false]})", kD4, "/items/0", "3 Negative"},
      {R"({"prefixItems": [false]})", kD2020, "/prefixItems/0", "3 Negative"},
      {R"({"contains": false})", kD2020, "/contains", "3 Negative"},
      {R"({"propertyNames": false})", kD2020, "/propertyNames", "3 Negative"},
      {R"({"not": false})", kD2020, "/not", "3 Negative"},
      {R"({"anyOf": [false]})", kD2020, "/anyOf/0", "3 Negative"},
      {R"({"dependentSchemas": {"a": false}})", kD2020, "/dependentSchemas/a", "3 Negative"},
      {R"({"additionalProperties": {"$ref": "#/definitions/F"}, "definitions": {"F": false}})",
       kD4, "/definitions/F", "3 Negative"},
  };
  for (const auto& c : cases) {
    // A false that the draft evaluates is a keyword entry, 0 Normal, as for keywords some instance
    // fails. A false the draft ignores, or a false standing as a subschema, is a Negative schema
    // entry.
    const KeywordEntryMap m = build(J(c.schema), c.draft);
    EXPECT_EQ(entry_text(m, c.location), c.expected) << c.schema;
  }
}

TEST(Builder, ReferencedDefinitionsStandUnderTheirOwnPointer) {
  // Both properties reference Pet, yet its entries appear once, under "/definitions/Pet" and not
  // under either property. Each property keeps only its own "$ref" keyword entry, and "Unused",
  // never referenced, gets none.
  EXPECT_EQ(build_dump(R"({
      "properties": {"pet": {"$ref": "#/definitions/Pet"}, "other": {"$ref": "#/definitions/Pet"}},
      "definitions": {
        "Pet": {"type": "object", "properties": {"name": {"type": "string"}}},
        "Unused": {"type": "string"}}})"),
            (Lines{"(root) 3 Normal", "/definitions/Pet 3 Normal",
                   "/definitions/Pet/properties 0 Normal", "/definitions/Pet/properties/name 3 Normal",
                   "/definitions/Pet/properties/name/type 0 Normal", "/definitions/Pet/type 0 Normal",
                   "/properties 0 Normal", "/properties/other 3 Normal",
                   "/properties/other/$ref 0 Normal", "/properties/pet 3 Normal",
                   "/properties/pet/$ref 0 Normal"}));
}

// The definition refers to itself through "next", so without the visited set the walk would enter
// it again and again.
TEST(Builder, SelfReferencingDefinitionIsWalkedOnce) {
  JsonValue s = J(R"({"$ref": "#/definitions/Node", "definitions": {"Node": {
      "type": "object", "properties": {"next": {"$ref": "#/definitions/Node"}}}}})");
  KeywordEntryMap m;
  AddressSet visited;
  build_keyword_coverage_map(s, s, SchemaDraft::Draft4, visited, "", m);
  // One address is recorded, for the single definition that both references reach.
  EXPECT_EQ(visited.size(), 1u);
  EXPECT_EQ(dump(m), (Lines{"(root) 3 Normal", "/$ref 0 Normal", "/definitions/Node 3 Normal",
                            "/definitions/Node/properties 0 Normal",
                            "/definitions/Node/properties/next 3 Normal",
                            "/definitions/Node/properties/next/$ref 0 Normal",
                            "/definitions/Node/type 0 Normal"}));
}

TEST(Builder, SiblingsOfReferenceByDraft) {
  const char* text = R"({"$ref": "#/definitions/A", "type": "object", "definitions": {"A": {}}})";
  // Under Draft 4 and Draft 7 the "type" beside "$ref" gets no entry, so keywords beside a
  // reference are not walked. Draft 2020-12 walks them too.
  EXPECT_EQ(build_dump(text, SchemaDraft::Draft4),
            (Lines{"(root) 3 Normal", "/$ref 0 Positive", "/definitions/A 3 Positive"}));
  EXPECT_EQ(build_dump(text, SchemaDraft::Draft7),
            (Lines{"(root) 3 Normal", "/$ref 0 Positive", "/definitions/A 3 Positive"}));
  EXPECT_EQ(build_dump(text, SchemaDraft::Draft2020_12),
            (Lines{"(root) 3 Normal", "/$ref 0 Positive", "/definitions/A 3 Positive",
                   "/type 0 Normal"}));
}

TEST(Builder, ReferenceTextsAreDecodedIntoLocations) {
  // The percent escape is decoded, so the definition's entries sit under "/definitions/a b" with a
  // plain space.
  EXPECT_EQ(build_dump(R"({"$ref": "#/definitions/a%20b", "definitions": {"a b": {"type": "string"}}})"),
            (Lines{"(root) 3 Normal", "/$ref 0 Normal", "/definitions/a b 3 Normal",
                   "/definitions/a b/type 0 Normal"}));
  // A text starting with two '#' still resolves here, and the location keeps the pointer escape
  // "a~1b" for the key "a/b".
  EXPECT_EQ(build_dump(R"({"$ref": "##/definitions/a~1b", "definitions": {"a/b": {}}})"),
            (Lines{"(root) 3 Normal", "/$ref 0 Positive", "/definitions/a~1b 3 Positive"}));
  // "#" is the root itself, already walked at "".
  EXPECT_EQ(build_dump(R"({"items": {"$ref": "#"}})"),
            (Lines{"(root) 3 Normal", "/items 3 Normal", "/items/$ref 0 Normal"}));
}

TEST(Builder, UnresolvableReferenceIsNotFollowed) {
  for (const char* text : {R"({"$ref": "#/nowhere", "type": "string"})",
                           R"({"$ref": "other.json#/a", "type": "string"})",
                           R"({"$ref": "#/a%FFb", "type": "string"})"}) {
    // A missing target, a reference into another document and one whose escape decodes to invalid
    // UTF-8 all leave "$ref" Normal and add nothing for a target, while the sibling "type" is
    // still walked under Draft 2020-12.
    EXPECT_EQ(build_dump(text, SchemaDraft::Draft2020_12),
              (Lines{"(root) 3 Normal", "/$ref 0 Normal", "/type 0 Normal"}))
        << text;
  }
}

// When a location is reached both through a reference and directly, the route met first in
// the walk makes the entry.
TEST(Builder, FirstRouteWinsAtCoincidingLocations) {
  // Keys are walked in order, so the "$ref" in "a" reaches "/properties/b/not" first and makes a
  // Positive schema entry; walking "b" directly afterwards does not replace it.
  EXPECT_EQ(entry_text(build(J(R"({"properties": {"a": {"$ref": "#/properties/b/not"},
                                                    "b": {"not": {}}}})"),
                             SchemaDraft::Draft2020_12),
                       "/properties/b/not"),
            "3 Positive");
  // Here "a" holds the "not" itself, so the keyword entry, 0 Negative, is made first and the later
  // reference leaves it alone.
  EXPECT_EQ(entry_text(build(J(R"({"properties": {"a": {"not": {}},
                                                    "b": {"$ref": "#/properties/a/not"}}})"),
                             SchemaDraft::Draft2020_12),
                       "/properties/a/not"),
            "0 Negative");
}

// Entries in the map before the build are kept: the root and "/type" stay Positive where the build
// alone marks them Normal, and only "/minLength" is added.
TEST(Builder, PreMarksSurvive) {
  JsonValue s = J(R"({"type": "string", "minLength": 1})");
  KeywordEntryMap m;
  (void)set_keyword_entry(m, "/type", make_keyword_entry(KeywordKind::Keyword, Satisfiability::Positive));
  (void)set_keyword_entry(m, "", make_keyword_entry(KeywordKind::Schema, Satisfiability::Positive));
  AddressSet visited;
  build_keyword_coverage_map(s, s, SchemaDraft::Draft4, visited, "", m);
  EXPECT_EQ(dump(m), (Lines{"(root) 3 Positive", "/minLength 0 Normal", "/type 0 Positive"}));
}

// The walk starts at a definition. Its location prefixes every entry, the reference still resolves
// against the whole document, and the root and "/definitions" get no entries.
TEST(Builder, StartsAtTheGivenLocation) {
  JsonValue root = J(R"({"definitions": {"s": {"items": {"$ref": "#/definitions/t"}}, "t": {}}})");
  KeywordEntryMap m;
  AddressSet visited;
  // The definition exists, so pointer_get finds it and the dereference has a value.
  build_keyword_coverage_map(root, *pointer_get(root, "/definitions/s"), SchemaDraft::Draft4, visited,
                             "/definitions/s", m);
  EXPECT_EQ(dump(m), (Lines{"/definitions/s 3 Normal", "/definitions/s/items 3 Normal",
                            "/definitions/s/items/$ref 0 Positive", "/definitions/t 3 Positive"}));
}

// A long chain of definitions, each reaching the next through a reference, and deep nesting:
// the walk keeps its own stack, so neither reaches the call stack's limit.
TEST(Builder, LongReferenceChain) {
  // d0 to d19999 each point through "items" at the next definition, and d20000 is a plain string
  // schema at the end.
  constexpr int kChain = 20000;
  JsonObject members;
  for (int i = 0; i < kChain; ++i) {
    JsonValue d = J(R"({"type": "array", "items": {}})");
    // The literal has "items", so find returns that object and the reference is added inside it.
    d.find("items")->set("$ref", JsonValue("#/definitions/d" + std::to_string(i + 1)));
    members.emplace_back("d" + std::to_string(i), std::move(d));
  }
  members.emplace_back("d" + std::to_string(kChain), J(R"({"type": "string"})"));
  JsonValue defs(std::move(members));
  JsonValue s = JsonValue::object();
  s.set("$ref", JsonValue("#/definitions/d0"));
  s.set("definitions", std::move(defs));
  KeywordEntryMap m = build(s);
  // Per chained definition: itself, "type", "items", "items/$ref"; then the last one and
  // the root with its "$ref".
  EXPECT_EQ(m.size(), static_cast<size_t>(kChain) * 4 + 2 + 2);
  // The last chained definition's reference is still recorded, so the walk reached the end of the
  // chain.
  EXPECT_NE(m.find("/definitions/d19999/items/$ref"), nullptr);
}

// Each "$ref" verdict follows references through "items" down the rest of the chain; asked
// afresh per reference that would be quadratic in the chain's length, while the build shares
// one solve. The verdicts stay exact: everything up the chain accepts everything exactly when
// the last definition does.
TEST(Builder, VerdictsAlongAReferenceChainAreSharedInOneBuild) {
  constexpr int kChain = 20000;
  // One run ends the chain with a schema that accepts everything and one with a schema that bounds
  // numbers.
  for (const char* last : {"{}", R"({"minimum": 1})"}) {
    JsonObject members;
    for (int i = 0; i < kChain; ++i) {
      JsonValue d = J(R"({"items": {}})");
      d.find("items")->set("$ref", JsonValue("#/definitions/d" + std::to_string(i + 1)));
      members.emplace_back("d" + std::to_string(i), std::move(d));
    }
    members.emplace_back("d" + std::to_string(kChain), J(last));
    JsonValue s = JsonValue::object();
    s.set("$ref", JsonValue("#/definitions/d0"));
    s.set("definitions", JsonValue(std::move(members)));
    KeywordEntryMap m = build(s);
    // With {} at the end every verdict up the chain is Positive; with "minimum": 1 each is Normal.
    const std::string expected = std::string("0 ") + (std::string(last) == "{}" ? "Positive" : "Normal");
    EXPECT_EQ(entry_text(m, "/$ref"), expected) << last;
    // A reference midway along the chain carries the same verdict as the root's.
    EXPECT_EQ(entry_text(m, "/definitions/d12345/items/$ref"), expected) << last;
  }
}

TEST(Builder, DeepNesting) {

  // 1000 "not" keywords are nested around a string schema. Each wraps a non-empty schema and so
  // gets a schema entry: 1000 of them, plus the root and the innermost "type", make 1002.
  JsonValue deep = J(R"({"type": "string"})");
  for (int i = 0; i < 1000; ++i) {
    JsonValue outer = JsonValue::object();
    outer.set("not", std::move(deep));
    deep = std::move(outer);
  }
  KeywordEntryMap d = build(deep);
  EXPECT_EQ(d.size(), 1002u);
  // Releasing a value nested this deep is the value's own business; unwind it by hand so
  // the test does not depend on it.
  while (deep.is_object() && deep.find("not") != nullptr) {
    JsonValue inner;
    deep.erase("not", &inner);
    deep = std::move(inner);
  }
}

}  // namespace
}  // namespace vo
