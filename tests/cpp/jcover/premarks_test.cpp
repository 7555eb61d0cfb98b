// Valid-only pre-marks: binary strings, string-typed locations, field values, property names.
#include "jcover/premarks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "helpers.h"
#include "support/type_letters.h"

namespace vo {
namespace {

using testing::dump;
using testing::J;
using Lines = std::vector<std::string>;

// is_binary_string_schema holds only for a "type" that is the text "string" (a one-element list
// does not count) with "format": "binary" and beside them annotations such as "description",
// "title" or a true "x-nullable"; a true "nullable", a length bound, a "$ref", another format, a
// missing "type", {} and true all give false.
TEST(PreMarks, BinaryStringSchema) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"type": "string", "format": "binary", "description": "d"})", true},
      {R"({"type": "string", "format": "binary", "x-nullable": true, "title": "t"})", true},
      {R"({"type": "string", "format": "binary", "nullable": true})", false},
      {R"({"type": "string", "format": "binary", "minLength": 1})", false},
      {R"({"type": "string", "format": "binary", "$ref": "#/a"})", false},
      {R"({"type": ["string"], "format": "binary"})", false},
      {R"({"type": "string", "format": "byte"})", false},
      {R"({"format": "binary"})", false},
      {"{}", false},
      {"true", false},
  };
  for (const auto& [text, expected] : cases) {
    // The schema text is printed with each failing case.
    EXPECT_EQ(is_binary_string_schema(J(text)), expected) << text;
  }
}

// On a match every mark is Positive: kind 3 at the root and kind 0 at "/format" and "/type"; on a
// miss the call returns false and writes nothing.
TEST(PreMarks, MarkBinaryString) {
  KeywordEntryMap m;
  EXPECT_TRUE(mark_binary_string(J(R"({"type": "string", "format": "binary"})"), m));
  EXPECT_EQ(dump(m), (Lines{"(root) 3 Positive", "/format 0 Positive", "/type 0 Positive"}));
  KeywordEntryMap untouched;
  EXPECT_FALSE(mark_binary_string(J(R"({"type": "string"})"), untouched));
  EXPECT_TRUE(untouched.empty());
}

// Parses the text and passes it both as the schema and as the root that references resolve
// against; location prefixes every mark, and the empty default is the root.
Lines string_marks(const char* text, const char* location = "") {
  JsonValue s = J(text);
  KeywordEntryMap m;
  mark_string_typed(s, s, m, location);
  return dump(m);
}

// A "type" that admits strings, even in a list with non-text entries, gets kind 0; its schema gets
// kind 3 only when no other key can turn a string away, so "minLength" blocks it while "title" or
// "x-" keys do not. "anyOf" and "oneOf" get kind 0 when one branch admits every string, and a
// typed branch of that sort gets kind 3; a branch with no "type", like {} or true, counts but gets
// no mark. An "allOf" branch is marked, the "allOf" itself is not.
TEST(PreMarks, StringTyped) {
  const std::pair<const char*, Lines> cases[] = {
      {R"({"type": "string", "minLength": 1})", {"/type 0 Positive"}},
      {R"({"type": ["string", "null"], "title": "t", "x-a": 1})", {"(root) 3 Positive", "/type 0 Positive"}},
      {R"({"type": ["null", 3, "string"]})", {"(root) 3 Positive", "/type 0 Positive"}},
      {R"({"type": "integer"})", {}},
      {"{}", {}},
      {"true", {}},
      // "abcd" fails both lists: the string branch turns it away.
      {R"({"anyOf": [{"type": "integer"}, {"type": "string", "maxLength": 3}]})",
       {"/anyOf/1/type 0 Positive"}},
      {R"({"oneOf": [{"type": "integer"}, {"type": "string", "maxLength": 3}], "description": "d"})",
       {"/oneOf/1/type 0 Positive"}},
      {R"({"anyOf": [{"type": "integer"}, {"type": "string"}]})",
       {"(root) 3 Positive", "/anyOf 0 Positive", "/anyOf/1 3 Positive", "/anyOf/1/type 0 Positive"}},
      {R"({"oneOf": [{"type": "integer"}, {"type": "string", "title": "t"}], "description": "d"})",
       {"(root) 3 Positive", "/oneOf 0 Positive", "/oneOf/1 3 Positive", "/oneOf/1/type 0 Positive"}},
      {R"({"anyOf": [{"type": "string"}], "oneOf": [{"type": "string"}]})",
       {"/anyOf 0 Positive", "/anyOf/0 3 Positive", "/anyOf/0/type 0 Positive", "/oneOf 0 Positive",
        "/oneOf/0 3 Positive", "/oneOf/0/type 0 Positive"}},
      {R"({"anyOf": [{"minLength": 1}]})", {}},
      {R"({"anyOf": [{"description": "only"}]})", {"(root) 3 Positive", "/anyOf 0 Positive"}},
      {R"({"anyOf": [{}]})", {"(root) 3 Positive", "/anyOf 0 Positive"}},
      {R"({"anyOf": [true]})", {"(root) 3 Positive", "/anyOf 0 Positive"}},
      {R"({"anyOf": [false, {"type": "number"}]})", {}},
      {R"({"anyOf": []})", {}},
      {R"({"allOf": [{"type": "string"}, {"minLength": 2}]})",
       {"/allOf/0 3 Positive", "/allOf/0/type 0 Positive"}},
      {R"({"$ref": "#/definitions/S", "type": "integer", "definitions": {"S": {"type": "string"}}})",
       {"/$ref 0 Positive", "/definitions/S 3 Positive", "/definitions/S/type 0 Positive"}},
      {R"({"$ref": "#/definitions/S%20T", "definitions": {"S T": {"type": "string"}}})",
       {"/$ref 0 Positive", "/definitions/S T 3 Positive", "/definitions/S T/type 0 Positive"}},
      {R"({"$ref": "#/definitions/S", "definitions": {"S": {"type": "string", "maxLength": 2}}})",
       {"/definitions/S/type 0 Positive"}},
      {R"({"$ref": "#/nowhere", "type": "string"})", {}},
      // A "$ref" that is no text is no reference: the other keys are looked at.
      {R"({"$ref": 3, "type": "string"})", {"/type 0 Positive"}},
      // The back reference finds no kind-3 mark at the definition and gets no entry.
      {R"({"$ref": "#/definitions/L", "definitions": {"L": {"items": {
           "anyOf": [{"type": "string"}, {"$ref": "#/definitions/L"}]}}}})",
       {"/definitions/L/items 3 Positive", "/definitions/L/items/anyOf 0 Positive",
        "/definitions/L/items/anyOf/0 3 Positive", "/definitions/L/items/anyOf/0/type 0 Positive"}},
  };
  // In the reference cases a resolved "$ref" gets kind 0 when its target gets kind 3, and sibling
  // keys then get nothing, so "type": "integer" is ignored; "%20" in the pointer is decoded,
  // giving marks under "/definitions/S T"; a reference that resolves nowhere ends the walk,
  // leaving even a sibling "type": "string" unmarked.
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(string_marks(text), expected) << text;
  }
  // The location argument prefixes every mark, here "/x", and the walk enters "items".
  EXPECT_EQ(string_marks(R"({"items": {"type": "string"}})", "/x"),
            (Lines{"/x/items 3 Positive", "/x/items/type 0 Positive"}));
}

// A branch lets every string through only when nothing in it but its "type" (and what never
// turns a string away) speaks about strings.
TEST(PreMarks, BranchAdmittingEveryString) {
  // "format": "password" and a true "nullable" keep a branch open to every string; "date-time", a
  // non-text "format", "enum", "const", "pattern" and "minLength" close it.
  const std::pair<const char*, bool> branches[] = {
      {R"({"type": "string"})", true},
      {R"({"type": ["integer", "string"], "description": "d", "x-a": 1})", true},
      {R"({"type": "string", "format": "password"})", true},
      {R"({"type": "string", "nullable": true})", true},
      {R"({"type": "string", "enum": [""]})", false},
      {R"({"type": "string", "const": "a"})", false},
      {R"({"type": "string", "pattern": "^a"})", false},
      {R"({"type": "string", "minLength": 1})", false},
      {R"({"type": "string", "format": "date-time"})", false},
      {R"({"type": "string", "format": 3})", false},
      {R"({"enum": ["a"]})", false},
  };
  for (const auto& [branch, admits] : branches) {
    // The "integer" branch turns every string away, so whether "/anyOf" is marked depends on the
    // tested branch alone.
    const std::string text = std::string(R"({"anyOf": [{"type": "integer"}, )") + branch + "]}";
    const Lines marks = string_marks(text.c_str());
    // Only the "/anyOf" entry is checked; the marks inside the branch are not compared.
    const bool marked = std::find(marks.begin(), marks.end(), "/anyOf 0 Positive") != marks.end();
    EXPECT_EQ(marked, admits) << branch;
  }
}

// Like string_marks, but runs mark_field_value with the kinds that may arrive at the root.
Lines field_marks(const char* text, const ArrivingKinds& arriving) {
  JsonValue s = J(text);
  KeywordEntryMap m;
  mark_field_value(s, s, m, "", arriving);
  return dump(m);
}

using namespace type_letters;

// Puts the kinds arriving at this level in the first slot and those arriving as array elements in
// the second; the last two slots stay zero.
ArrivingKinds arriving(JsonTypeMask here, JsonTypeMask elements = 0) {
  return ArrivingKinds{here, elements, 0, 0};
}

// A "type" or list is marked only when every kind that may arrive passes it; the items get
// the kinds of the next level.
TEST(PreMarks, FieldValues) {
  // Stripe's off_session: the form field "true" arrives as a boolean.
  const char* off_session = R"({"anyOf": [{"type": "boolean"},
                                          {"type": "string", "enum": ["one_off", "recurring"]}]})";
  const char* either = R"({"anyOf": [{"type": "boolean"}, {"type": "string"}]})";
  const char* strings_twice = R"({"oneOf": [{"type": "string"}, {"type": "string", "maxLength": 3}]})";
  const char* numbers = R"({"oneOf": [{"type": "integer"}, {"type": "number"}, {"type": "string"}]})";
  const char* array = R"({"type": "array", "items": {"type": "string"}})";
  // Each case gives a schema, the kinds that may arrive and every mark expected. When some
  // arriving kind can pass two "oneOf" branches or none of the "anyOf" branches, the applicator
  // gets no mark; when each kind passes exactly one branch, the applicator is marked but the
  // branches, each failing some kind, are not. In the array cases the root and its "type" stay
  // unmarked, and "items" with its "type" are marked only while every element kind passes
  // "string".
  const struct {
    const char* schema;
    ArrivingKinds kinds;
    Lines marks;
  } cases[] = {
      {R"({"type": "string"})", kTextOnly, {"(root) 3 Positive", "/type 0 Positive"}},
      {R"({"type": "string"})", arriving(kS | kB), {}},
      {R"({"type": ["string", "boolean"]})", arriving(kS | kB), {"(root) 3 Positive", "/type 0 Positive"}},
      // "NaN" read as a number is null; "1.5" fails "integer".
      {R"({"type": ["string", "number"]})", arriving(kS | kI | kN | kZ), {}},
      {R"({"type": ["string", "number", "null"]})", arriving(kS | kI | kN | kZ),
       {"(root) 3 Positive", "/type 0 Positive"}},
      {R"({"type": ["string", "integer"]})", arriving(kS | kI | kN), {}},
      {R"({"type": ["string", "integer"]})", arriving(kS | kI), {"(root) 3 Positive", "/type 0 Positive"}},
      {off_session, kTextOnly, {"/anyOf/1/type 0 Positive"}},
      {off_session, arriving(kS | kB), {}},
      {either, arriving(kS | kB), {"(root) 3 Positive", "/anyOf 0 Positive"}},
      {either, arriving(kS | kB | kO), {}},
      // "ab" passes both branches, so "oneOf" fails it.
      {strings_twice, kTextOnly,
       {"/oneOf/0 3 Positive", "/oneOf/0/type 0 Positive", "/oneOf/1/type 0 Positive"}},
      {R"({"oneOf": [{"type": "string"}, {"type": "boolean"}]})", arriving(kS | kB),
       {"(root) 3 Positive", "/oneOf 0 Positive"}},
      {numbers, arriving(kS | kI), {}},
      {numbers, kTextOnly, {"(root) 3 Positive", "/oneOf 0 Positive", "/oneOf/2 3 Positive",
                            "/oneOf/2/type 0 Positive"}},
      // The text "null" fails a false "nullable", and "x-nullable" is checked the same way.
      {R"({"anyOf": [{"type": "integer"}, {"type": "string", "nullable": false}]})", kTextOnly,
       {"/anyOf/1/type 0 Positive"}},
      {R"({"type": "string", "x-nullable": false})", kTextOnly, {"/type 0 Positive"}},
      {array, arriving(kS | kA, kS), {"/items 3 Positive", "/items/type 0 Positive"}},
      {array, arriving(kS | kA, kS | kB), {}},
      // The same value flows through "allOf" and references.
      {R"({"anyOf": [{"type": "object"}, {"allOf": [{"type": "string"}]}]})", arriving(kS | kO), {}},
      {R"({"$ref": "#/definitions/S", "definitions": {"S": {"type": "string"}}})", arriving(kS | kB), {}},
      {R"({"$ref": "#/definitions/S", "definitions": {"S": {"type": "string"}}})", kTextOnly,
       {"/$ref 0 Positive", "/definitions/S 3 Positive", "/definitions/S/type 0 Positive"}},
  };
  for (const auto& c : cases) {
    // kinds[0], the mask for the level itself, is printed as a number with each failing case.
    EXPECT_EQ(field_marks(c.schema, c.kinds), c.marks) << c.schema << " " << int(c.kinds[0]);
  }
}

// A reference target sits at one location for every position: when any position sends a
// value that can fail it, it stays unmarked for the positions before it as well, also when
// that value reaches it as an element.
TEST(PreMarks, FieldValuesShareReferenceTargets) {
  // S is reached by "a" with text only and by "b", whose kinds may fail S through the "anyOf"; U
  // is reached by "e" and as the elements of "d", whose element kinds may fail it. Only T, used by
  // "c" alone, keeps its marks, and the "$ref" of "c" is marked because its target is.
  JsonValue s = J(R"({"properties": {
      "a": {"$ref": "#/definitions/S"},
      "b": {"anyOf": [{"type": "object"}, {"$ref": "#/definitions/S"}]},
      "c": {"$ref": "#/definitions/T"},
      "d": {"type": "array", "items": {"$ref": "#/definitions/U"}},
      "e": {"$ref": "#/definitions/U"}},
    "definitions": {"S": {"type": "string"}, "T": {"type": "string"}, "U": {"type": "string"}}})");
  // The positions hold pointers that find returns into s, so s must outlive them.
  const JsonValue& props = *s.find("properties");
  const FieldValuePosition positions[] = {
      {props.find("a"), "/properties/a", kTextOnly},
      {props.find("b"), "/properties/b", arriving(kS | kO)},
      {props.find("c"), "/properties/c", kTextOnly},
      {props.find("d"), "/properties/d", arriving(kS | kA, kS | kI)},
      {props.find("e"), "/properties/e", kTextOnly}};
  KeywordEntryMap m;
  // All positions go through one call, so each target's marks reflect every position that reaches
  // it, whatever their order in the array.
  mark_field_values(s, positions, m);
  EXPECT_EQ(dump(m), (Lines{"/definitions/T 3 Positive", "/definitions/T/type 0 Positive",
                            "/properties/c/$ref 0 Positive"}));
}

// A second reference to a target already walked in the same call reads the marks the first
// walk left.
TEST(PreMarks, StringTypedSharesTheWalkedSet) {
  JsonValue s = J(R"({"allOf": [{"$ref": "#/definitions/S"}, {"$ref": "#/definitions/S"}],
                      "definitions": {"S": {"type": "string"}}})");
  KeywordEntryMap m;
  // The caller owns the walked set; afterwards it holds one address, for S, although two
  // references reached it, and the second "$ref" is marked from the result of the first walk.
  AddressSet walked;
  mark_string_typed(s, s, m, "", walked);
  EXPECT_EQ(walked.size(), 1u);
  // Neither "allOf" branch nor the root gets kind 3; only each "$ref" and the definition are
  // marked.
  EXPECT_EQ(dump(m), (Lines{"/allOf/0/$ref 0 Positive", "/allOf/1/$ref 0 Positive",
                            "/definitions/S 3 Positive", "/definitions/S/type 0 Positive"}));
}

// Runs mark_property_names on a schema that serves as its own reference root.
Lines property_name_marks(const char* text) {
  JsonValue s = J(text);
  KeywordEntryMap m;
  mark_property_names(s, m);
  return dump(m);
}

// Every "propertyNames" subschema reached is marked like a string-typed schema, and "a/b" appears
// as "a~1b" in the location. The walk enters "properties", "patternProperties",
// "additionalProperties", "items", "oneOf", "allOf" and resolved references, but not "not" or
// "dependentSchemas"; a definition reached by two references yields one set of marks. An
// unresolvable root "$ref" ends the walk, so its sibling "propertyNames" stays unmarked.
TEST(PreMarks, PropertyNames) {
  const std::pair<const char*, Lines> cases[] = {
      {R"({"propertyNames": {"type": "string"}})",
       {"/propertyNames 3 Positive", "/propertyNames/type 0 Positive"}},
      {R"({"properties": {"a/b": {"propertyNames": {"type": "string", "maxLength": 3}}}})",
       {"/properties/a~1b/propertyNames/type 0 Positive"}},
      {R"({"properties": {"p": {"$ref": "#/definitions/D"}, "q": {"$ref": "#/definitions/D"}},
           "definitions": {"D": {"propertyNames": {"type": "string"}}}})",
       {"/definitions/D/propertyNames 3 Positive", "/definitions/D/propertyNames/type 0 Positive"}},
      {R"({"not": {"propertyNames": {"type": "string"}},
           "dependentSchemas": {"a": {"propertyNames": {"type": "string"}}}})",
       {}},
      {R"({"patternProperties": {"^a": {"propertyNames": {"type": "string"}}},
           "additionalProperties": {"propertyNames": {"type": "string"}},
           "items": {"propertyNames": {"type": "string"}},
           "oneOf": [{"propertyNames": {"type": "string"}}],
           "allOf": [{"propertyNames": {"type": "string"}}]})",
       {"/additionalProperties/propertyNames 3 Positive",
        "/additionalProperties/propertyNames/type 0 Positive", "/allOf/0/propertyNames 3 Positive",
        "/allOf/0/propertyNames/type 0 Positive", "/items/propertyNames 3 Positive",
        "/items/propertyNames/type 0 Positive", "/oneOf/0/propertyNames 3 Positive",
        "/oneOf/0/propertyNames/type 0 Positive", "/patternProperties/^a/propertyNames 3 Positive",
        "/patternProperties/^a/propertyNames/type 0 Positive"}},
      // The walk does not descend into "propertyNames" itself.
      {R"({"propertyNames": {"properties": {"x": {"propertyNames": {"type": "string"}}}}})", {}},
      // Reference cycles end.
      {R"({"$ref": "#/definitions/T", "definitions": {"T": {
           "properties": {"child": {"$ref": "#/definitions/T"}},
           "propertyNames": {"$ref": "#/definitions/N"}},
           "N": {"type": "string"}}})",
       {"/definitions/N 3 Positive", "/definitions/N/type 0 Positive",
        "/definitions/T/propertyNames/$ref 0 Positive"}},
      {R"({"$ref": "#/missing", "propertyNames": {"type": "string"}})", {}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(property_name_marks(text), expected) << text;
  }
}

// Pre-marks come before the builder, which keeps them (see the builder's own test); here the
// marks replace whatever was at the location.
TEST(PreMarks, MarksReplaceEarlierEntries) {
  JsonValue s = J(R"({"type": "string"})");
  KeywordEntryMap m;
  (void)set_keyword_entry(m, "/type", make_keyword_entry(KeywordKind::Value, Satisfiability::Negative));
  mark_string_typed(s, s, m, "");
  // The earlier Negative entry at "/type" is gone, replaced by the pre-mark.
  EXPECT_EQ(dump(m), (Lines{"(root) 3 Positive", "/type 0 Positive"}));
}

}  // namespace
}  // namespace vo
