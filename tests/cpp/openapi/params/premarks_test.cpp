// Pre-marks of parameter and body schemas, on their own entry maps.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "json/type_mask.h"
#include "openapi/parameter_premarks.h"
#include "support/type_letters.h"
#include "test_json.h"

namespace vo {
namespace {

using testing::J;

// Location -> (kind, satisfiability) of every entry, ordered for comparison.
std::map<std::string, std::pair<int, int>> dump(const KeywordEntryMap& entries) {
  std::map<std::string, std::pair<int, int>> out;
  for (const auto& item : entries) {
    out[std::string(item.location)] = {static_cast<int>(item.entry.kind), item.entry.satisfiability};
  }
  return out;
}

constexpr std::pair<int, int> kPositiveKeyword{0, 1};
constexpr std::pair<int, int> kPositiveSchema{3, 1};

JsonValue number_text(const char* text) {
  JsonNumber n;
  n.text = text;
  return JsonValue(std::move(n));
}

TEST(MarkPathMinLength, OnlyTheValueOne) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"type":"string","minLength":1})", true},
      {R"({"minLength":2})", false},
      {R"({"minLength":1.0})", false},
      {R"({"minLength":1e0})", false},
      {R"({"minLength":-1})", false},
      {R"({"minLength":"1"})", false},
      {R"({"minLength":0})", false},
      {R"({"$ref":5,"minLength":1})", true},  // a non-text "$ref" counts as absent
  };
  for (const auto& [schema, marked] : cases) {
    SCOPED_TRACE(schema);
    KeywordEntryMap entries;
    mark_path_min_length(J(schema), entries);
    if (marked) {
      EXPECT_EQ(dump(entries), (std::map<std::string, std::pair<int, int>>{{"/minLength", kPositiveKeyword}}));
    } else {
      EXPECT_TRUE(entries.empty());
    }
  }
  // Texts the JSON reader never makes but other readers may.
  for (const char* text : {"+1", "001", "+0001"}) {
    KeywordEntryMap entries;
    JsonValue schema = JsonValue::object();
    schema.set("minLength", number_text(text));
    mark_path_min_length(schema, entries);
    EXPECT_EQ(entries.size(), 1u) << text;
  }
  for (const char* text : {"+", "++1", "1 ", "18446744073709551617"}) {
    KeywordEntryMap entries;
    JsonValue schema = JsonValue::object();
    schema.set("minLength", number_text(text));
    mark_path_min_length(schema, entries);
    EXPECT_TRUE(entries.empty()) << text;
  }
}

TEST(MarkPathMinLength, FollowsLocalReferencesToTheirTargets) {
  KeywordEntryMap entries;
  mark_path_min_length(
      J(R"({"$ref":"#/definitions/Id","definitions":{"Id":{"$ref":"#/definitions/Raw"},
            "Raw":{"type":"string","minLength":1}}})"),
      entries);
  EXPECT_EQ(dump(entries), (std::map<std::string, std::pair<int, int>>{
                               {"/definitions/Raw/minLength", kPositiveKeyword}}));
  // Percent-escapes are decoded as the coverage map builder decodes them.
  KeywordEntryMap decoded;
  mark_path_min_length(J(R"({"$ref":"#/definitions/A%20B","definitions":{"A B":{"minLength":1}}})"),
                       decoded);
  EXPECT_EQ(dump(decoded), (std::map<std::string, std::pair<int, int>>{
                               {"/definitions/A B/minLength", kPositiveKeyword}}));
}

TEST(MarkPathMinLength, ChainsThatNeverEndMarkNothing) {
  const char* cases[] = {
      R"({"$ref":"#","minLength":1})",
      R"({"$ref":"#/definitions/A","definitions":{"A":{"$ref":"#/definitions/A","minLength":1}}})",
      R"({"$ref":"#/definitions/A","definitions":{"A":{"$ref":"#/definitions/B"},
          "B":{"$ref":"#/definitions/A","minLength":1}}})",
      R"({"$ref":"#/definitions/missing","minLength":1})",
      R"({"$ref":"#/definitions/E","definitions":{"E":{}}})",
  };
  for (const char* schema : cases) {
    SCOPED_TRACE(schema);
    KeywordEntryMap entries;
    mark_path_min_length(J(schema), entries);
    EXPECT_TRUE(entries.empty());
  }
  // A chain of distinct references longer than the limit ends unmarked too.
  JsonValue definitions = JsonValue::object();
  const unsigned links = kMaxRefChain + 5;
  for (unsigned i = 0; i < links; ++i) {
    JsonValue link = JsonValue::object();
    link.set("$ref", JsonValue("#/definitions/d" + std::to_string(i + 1)));
    definitions.set("d" + std::to_string(i), std::move(link));
  }
  definitions.set("d" + std::to_string(links), J(R"({"minLength":1})"));
  JsonValue schema = J(R"({"$ref":"#/definitions/d0"})");
  schema.set("definitions", std::move(definitions));
  KeywordEntryMap entries;
  mark_path_min_length(schema, entries);
  EXPECT_TRUE(entries.empty());
}

TEST(MarkContainerType, Table) {
  using Marks = std::map<std::string, std::pair<int, int>>;
  const std::pair<const char*, Marks> cases[] = {
      {R"({"type":"array","minItems":1,"items":{"type":"integer"}})",
       {{"/type", kPositiveKeyword}, {"/minItems", kPositiveKeyword}}},
      {R"({"type":["object","null"]})", {{"/type", kPositiveKeyword}}},
      {R"({"type":"object","minItems":1})", {{"/type", kPositiveKeyword}}},
      {R"({"type":["null","array"],"minItems":1})",
       {{"/type", kPositiveKeyword}, {"/minItems", kPositiveKeyword}}},
      {R"({"type":"array","minItems":2})", {{"/type", kPositiveKeyword}}},
      {R"({"type":"string","minItems":1})", {}},
      {R"({"type":["string"]})", {}},
      {R"({"type":5})", {}},
      {R"({"$ref":"#/definitions/A","definitions":{"A":{"type":"object"}}})", {}},
      {R"({})", {}},
      {R"([])", {}},
  };
  for (const auto& [schema, marks] : cases) {
    SCOPED_TRACE(schema);
    KeywordEntryMap entries;
    mark_container_type(J(schema), entries, 0, false);
    EXPECT_EQ(dump(entries), marks);
  }
}

// What arrives decides: a text left whole (an exploded cookie), an object split into an
// array (Swagger 2.0), or an empty matrix array can fail the marks.
TEST(MarkContainerType, ByWhatArrives) {
  using Marks = std::map<std::string, std::pair<int, int>>;
  const char* list = R"({"type":"array","minItems":1})";
  const char* object = R"({"type":["object","null"]})";
  const struct {
    const char* schema;
    JsonTypeMask arriving;
    bool may_be_empty;
    Marks marks;
  } cases[] = {
      {list, kTypeArray, false, {{"/type", kPositiveKeyword}, {"/minItems", kPositiveKeyword}}},
      {list, kTypeArray | kTypeString, false, {{"/minItems", kPositiveKeyword}}},
      {list, kTypeArray, true, {{"/type", kPositiveKeyword}}},
      {object, kTypeObject | kTypeNull, false, {{"/type", kPositiveKeyword}}},
      {object, kTypeObject | kTypeArray | kTypeNull, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schema);
    KeywordEntryMap entries;
    mark_container_type(J(c.schema), entries, c.arriving, c.may_be_empty);
    EXPECT_EQ(dump(entries), c.marks);
  }
}

TEST(IsTransportHeader, Names) {
  for (const char* name : {"host", "HOST", "Host", "Transfer-Encoding", "content-length",
                           "Content-Length"}) {
    EXPECT_TRUE(is_transport_header(name)) << name;
  }
  for (const char* name : {"Content-Type", "hosts", "host ", "", "content_length", "X-Host"}) {
    EXPECT_FALSE(is_transport_header(name)) << name;
  }
}

TEST(MarkFormBodyEntries, TopTypeAndStringTypedProperties) {
  KeywordEntryMap entries;
  mark_form_body_entries(
      J(R"({"type":"object","properties":{"age":{"type":"integer"},"name":{"type":"string"}}})"),
      entries);
  EXPECT_EQ(dump(entries), (std::map<std::string, std::pair<int, int>>{
                               {"/type", kPositiveKeyword},
                               {"/properties/name/type", kPositiveKeyword},
                               {"/properties/name", kPositiveSchema}}));
}

TEST(MarkFormBodyEntries, OnlyTheExactTextObject) {
  KeywordEntryMap entries;
  mark_form_body_entries(J(R"({"type":["object","null"],"properties":{"a":{"type":"boolean"}}})"),
                         entries);
  EXPECT_TRUE(entries.empty());
}

TEST(MarkFormBodyEntries, OneTopReferenceIsFollowed) {
  KeywordEntryMap entries;
  mark_form_body_entries(
      J(R"({"$ref":"#/definitions/Form","definitions":{"Form":{"type":"object",
            "properties":{"f":{"type":["string","null"]},"g":{"$ref":"#/definitions/G"}}},
            "G":{"type":"string"}}})"),
      entries);
  // Each property is string-typed at its own location; what that marks inside it is
  // mark_string_typed's business (the "$ref" of g is followed to G).
  EXPECT_EQ(dump(entries), (std::map<std::string, std::pair<int, int>>{
                               {"/definitions/Form/type", kPositiveKeyword},
                               {"/definitions/Form/properties/f", kPositiveSchema},
                               {"/definitions/Form/properties/f/type", kPositiveKeyword},
                               {"/definitions/Form/properties/g/$ref", kPositiveKeyword},
                               {"/definitions/G/type", kPositiveKeyword},
                               {"/definitions/G", kPositiveSchema}}));
}

// Stripe's urlencoded metadata: "metadata[order_id]=6735" sends an object into both
// branches, so neither the list nor the string branch can be sure to hold; the definition
// that this property shares with a text-only one stays unmarked for both.
TEST(MarkFormBodyEntries, PropertiesThatMayHoldAnObject) {
  KeywordEntryMap entries;
  mark_form_body_entries(
      J(R"({"type":"object","properties":{
            "description":{"$ref":"#/definitions/Text"},
            "expand":{"type":"array","items":{"type":"string"}},
            "metadata":{"anyOf":[{"type":"object","additionalProperties":{"type":"string"}},
                                 {"$ref":"#/definitions/Text"}]}},
            "definitions":{"Text":{"type":"string"}}})"),
      entries);
  EXPECT_EQ(dump(entries), (std::map<std::string, std::pair<int, int>>{
                               {"/type", kPositiveKeyword},
                               {"/properties/expand/items", kPositiveSchema},
                               {"/properties/expand/items/type", kPositiveKeyword}}));
}

// In a multipart body a part sent as JSON brings any value of a kind its property admits:
// an integer where the schema expects digits in its text, which no text reading then makes.
// Strings alone stay text, so a file's binary string keeps its marks.
TEST(MarkFormBodyEntries, MultipartJsonPartsBringWhatThePropertyAdmits) {
  const JsonValue schema = J(R"({"type":"object","properties":{
      "file":{"type":"string","format":"binary"},
      "code":{"pattern":"^\\d+$","anyOf":[{"type":"string"},{"type":"integer"}]},
      "tags":{"type":"array","items":{"type":"string"}}}})");
  KeywordEntryMap urlencoded;
  mark_form_body_entries(schema, urlencoded);
  EXPECT_TRUE(urlencoded.contains("/properties/code/anyOf/0/type"));
  KeywordEntryMap multipart;
  mark_form_body_entries(schema, multipart, true);
  EXPECT_FALSE(multipart.contains("/properties/code/anyOf/0/type"));
  for (const char* kept : {"/type", "/properties/file/type", "/properties/tags/items/type"}) {
    EXPECT_TRUE(multipart.contains(kept)) << kept;
  }
}

// OpenAI's transcription "include": array items that are a reference to a string enum get
// the marks the same items written inline get, at the target's own location, in both
// encodings; and so do those of an array property that is a reference itself.
TEST(MarkFormBodyEntries, ArrayItemsThroughAReferenceAsInline) {
  using Marks = std::map<std::string, std::pair<int, int>>;
  const struct {
    const char* property;
    Marks marks;
  } cases[] = {
      {R"({"type": "array", "items": {"type": "string", "enum": ["logprobs"]}})",
       {{"/properties/include/items/type", kPositiveKeyword}}},
      {R"({"type": "array", "items": {"$ref": "#/components/schemas/Include"}})",
       {{"/components/schemas/Include/type", kPositiveKeyword}}},
      {R"({"$ref": "#/components/schemas/Includes"})",
       {{"/components/schemas/Include/type", kPositiveKeyword}}},
  };
  for (const auto& c : cases) {
    const JsonValue schema = J(std::string(R"({"type": "object", "properties": {"include": )") +
                               c.property + R"(}, "components": {"schemas": {
        "Include": {"type": "string", "enum": ["logprobs"]},
        "Includes": {"type": "array", "items": {"$ref": "#/components/schemas/Include"}}}}})");
    Marks expected = c.marks;
    expected.emplace("/type", kPositiveKeyword);
    for (bool json_parts : {false, true}) {
      KeywordEntryMap entries;
      mark_form_body_entries(schema, entries, json_parts);
      EXPECT_EQ(dump(entries), expected) << c.property << (json_parts ? ", multipart" : "");
    }
  }
}

TEST(MarkFormBodyEntries, ReferenceEdgeCases) {
  // A target that is not an object ends the step; a pointer finding nothing keeps the
  // schema itself with the prefix.
  KeywordEntryMap scalar;
  mark_form_body_entries(J(R"({"$ref":"#/x","x":5,"type":"object"})"), scalar);
  EXPECT_TRUE(scalar.empty());
  KeywordEntryMap missing;
  mark_form_body_entries(J(R"({"$ref":"#/nowhere","type":"object"})"), missing);
  EXPECT_EQ(dump(missing),
            (std::map<std::string, std::pair<int, int>>{{"/nowhere/type", kPositiveKeyword}}));
  // Property names go into the location as written.
  KeywordEntryMap raw;
  mark_form_body_entries(J(R"({"properties":{"a/b":{"type":"string"}}})"), raw);
  EXPECT_TRUE(raw.contains("/properties/a/b/type"));
}

using namespace type_letters;

// What coercion can make of a text, by the hints it reads at the position and at the items
// of each level.
TEST(CoercedKinds, Table) {
  const struct {
    const char* schema;
    ArrivingKinds kinds;
  } cases[] = {
      {R"({"type": "string"})", {kS, 0, 0, 0}},
      {R"({"type": ["string", "integer"]})", {kS | kI, 0, 0, 0}},
      // A string that expects digits keeps them a string.
      {R"({"type": ["string", "integer"], "pattern": "^\\d+$"})", {kS, 0, 0, 0}},
      // "1.5" and "NaN" (null) besides integral values.
      {R"({"type": "number"})", {kS | kI | kN | kZ, 0, 0, 0}},
      {R"({"type": ["boolean", "null"]})", {kS | kB | kZ, 0, 0, 0}},
      {R"({"anyOf": [{"type": "boolean"}, {"type": "string", "enum": ["one_off"]}]})",
       {kS | kB, 0, 0, 0}},
      {R"({"enum": [1, 2]})", {kS | kI | kN | kZ, 0, 0, 0}},
      // Read anywhere, an object-admitting text may stay whole or split into an array.
      {R"({"type": "object"})", {kS | kA | kO, kAny, kAny, kAny}},
      {"{}", {kAny, kAny, kAny, kAny}},
      {R"({"type": "array", "items": {"type": "string"}})", {kS | kA, kS, 0, 0}},
      {R"({"type": "array", "items": {"$ref": "#/definitions/E"},
           "definitions": {"E": {"type": "string", "enum": ["a"]}}})",
       {kS | kA, kS, 0, 0}},
      {R"({"type": "array", "items": {"type": "array", "items": {"type": "boolean"}}})",
       {kS | kA, kS | kA, kS | kB, 0}},
      // Stripe's emptyable list: the array alternative's items, inline or through a
      // reference, which every reader follows through the root.
      {R"({"anyOf": [{"type": "array", "items": {"type": "integer"}},
                     {"type": "string", "enum": [""]}]})",
       {kS | kA, kS | kI, 0, 0}},
      {R"({"anyOf": [{"type": "array", "items": {"$ref": "#/definitions/I"}},
                     {"type": "string", "enum": [""]}], "definitions": {"I": {"type": "integer"}}})",
       {kS | kA, kS | kI, 0, 0}},
      // Without "items", or behind a reference the readers do not all follow, the elements
      // are read under the empty schema.
      {R"({"type": "array"})", {kS | kA, kAny, kAny, kAny}},
      {R"({"$ref": "#/definitions/L", "definitions": {"L": {"type": "array",
           "items": {"type": "string"}}}})",
       {kS | kA, kAny, kAny, kAny}},
  };
  for (const auto& c : cases) {
    const JsonValue s = J(c.schema);
    EXPECT_EQ(coerced_kinds(s, s), c.kinds) << c.schema;
  }
  // How the parameter's style builds containers.
  const JsonValue object = J(R"({"type": ["object", "null"]})");
  EXPECT_EQ(coerced_kinds(object, object, {WholeText::Never, false, false})[0], kO | kZ);
  EXPECT_EQ(coerced_kinds(object, object, {WholeText::Never, true, false})[0], kO | kA | kZ);
  EXPECT_EQ(coerced_kinds(object, object, {WholeText::Always, false, false})[0], kO | kS | kZ);
  EXPECT_EQ(coerced_kinds(object, object, {WholeText::WithoutArrays, false, false})[0], kO | kS | kZ);
  EXPECT_EQ(coerced_kinds(object, object, {WholeText::WithScalars, false, false})[0], kO | kS | kZ);
  const JsonValue list = J(R"({"type": "array", "items": {"type": "integer"}})");
  EXPECT_EQ(coerced_kinds(list, list, {WholeText::Never, false, false}), (ArrivingKinds{kA, kS | kI, 0, 0}));
  EXPECT_EQ(coerced_kinds(list, list, {WholeText::WithoutArrays, false, false})[0], kA);
  EXPECT_EQ(coerced_kinds(list, list, {WholeText::WithScalars, false, false})[0], kA);
}

// Parameter and field values with the kinds coercion makes of them: text-only marks stay
// where nothing else can arrive.
TEST(CoercedKinds, FieldValueMarks) {
  // Stripe's metadata: a bracketed name sends an object, which fails the string branch.
  const char* metadata = R"({"anyOf": [{"type": "object", "additionalProperties": {"type": "string"}},
                                       {"type": "string", "enum": [""]}]})";
  const char* listed = R"({"oneOf": [{"type": "string"}, {"type": "array", "items": {"type": "string"}}]})";
  using Marks = std::map<std::string, std::pair<int, int>>;
  const std::pair<const char*, Marks> cases[] = {
      {R"({"type": "string"})", {{"", kPositiveSchema}, {"/type", kPositiveKeyword}}},
      {R"({"type": "array", "items": {"type": "string"}})",
       {{"/items", kPositiveSchema}, {"/items/type", kPositiveKeyword}}},
      {metadata, {}},
      {R"({"anyOf": [{"type": "object"}, {"type": "string"}]})", {}},
      {R"({"type": ["string", "object"]})", {}},
      // Stripe's off_session and trial_end: "true" is a boolean, digits an integer.
      {R"({"anyOf": [{"type": "boolean"}, {"type": "string", "enum": ["one_off", "recurring"]}]})", {}},
      {R"({"anyOf": [{"type": "string", "enum": ["now"]}, {"type": "integer"}]})", {}},
      {R"({"type": ["string", "null"]})", {{"", kPositiveSchema}, {"/type", kPositiveKeyword}}},
      {R"({"type": ["string", "number"]})", {}},
      // The items are a position of their own, the branches are not.
      {listed, {{"/oneOf/1/items", kPositiveSchema}, {"/oneOf/1/items/type", kPositiveKeyword}}},
      {R"({"type": "array", "items": {"anyOf": [{"type": "object"}, {"type": "string"}]}})", {}},
      // An array read without its items' hints may hold booleans ("1") and null.
      {R"({"$ref": "#/definitions/L", "definitions": {"L": {"type": "array",
           "items": {"type": "string"}}}})",
       {}},
      // A "type" that admits nothing else decides, whatever the branches say.
      {R"({"type": "string", "anyOf": [{"type": "object"}, {"type": "string"}]})",
       {{"/anyOf", kPositiveKeyword}, {"/anyOf/1", kPositiveSchema},
        {"/anyOf/1/type", kPositiveKeyword}, {"/type", kPositiveKeyword}}},
      {R"({"allOf": [{"type": "string"}, {"maxLength": 3}]})",
       {{"/allOf/0", kPositiveSchema}, {"/allOf/0/type", kPositiveKeyword}}},
      // Coercion reads the referenced branch as admitting every type: "true" is a boolean.
      {R"({"anyOf": [{"type": "integer"}, {"$ref": "#/definitions/S"}],
           "definitions": {"S": {"type": "string"}}})",
       {}},
  };
  for (const auto& [text, expected] : cases) {
    const JsonValue s = J(text);
    KeywordEntryMap entries;
    mark_field_value(s, s, entries, "", coerced_kinds(s, s));
    EXPECT_EQ(dump(entries), expected) << text;
  }
}

TEST(FormClassOf, Table) {
  EXPECT_EQ(form_class_of(std::nullopt), FormClass::Other);
  EXPECT_EQ(form_class_of("application/x-www-form-urlencoded"), FormClass::Urlencoded);
  EXPECT_EQ(form_class_of("application/x-www-form-urlencoded; charset=utf-8"), FormClass::Other);
  EXPECT_EQ(form_class_of("multipart/form-data"), FormClass::Multipart);
  EXPECT_EQ(form_class_of("multipart/"), FormClass::Multipart);
  EXPECT_EQ(form_class_of("Multipart/form-data"), FormClass::Other);
  EXPECT_EQ(form_class_of("text/plain"), FormClass::PlainText);
  EXPECT_EQ(form_class_of("text/xml"), FormClass::Other);
  EXPECT_EQ(form_class_of("application/json"), FormClass::Other);
}

}  // namespace
}  // namespace vo
