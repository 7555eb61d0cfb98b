// Body decoding: JSON bodies, the multipart boundary, and form bodies (urlencoded and
// multipart) into objects of coerced fields, bad bodies included.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/type_mask.h"
#include "json/writer.h"
#include "openapi/value_hints.h"
#include "recording/body_decoding.h"
#include "support/json_literal.h"
#include "text/media_type.h"

namespace vo {
namespace {

// Parses a JSON literal into a JsonValue, so expected objects can be written as text.
constexpr auto& json = test_support::json_literal;

// For example, nested_arrays(3) gives "[[[]]]": the value is `levels` deep and properly closed.
std::string nested_arrays(size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// Exactly one value, with only white space after it, is accepted; 127 nested arrays pass and 128
// fail, which puts the depth limit between the two.
TEST(ParseJsonBody, AcceptsOneValueWithinTheBudget) {
  struct Case {
    std::string body;
    bool ok;
  };
  const Case cases[] = {
      {"{\"a\":1}\r\n  \t", true},
      {"{\"a\":1}x", false},
      {"{\"a\":1} {}", false},
      {"", false},
      {"   ", false},
      {"{\"a\":", false},                 // truncated
      {"\"caf\xc3\"", false},             // invalid UTF-8 inside a string
      {"\xef\xbb\xbf{}", false},          // a byte-order mark is not white space
      {nested_arrays(127), true},
      {nested_arrays(128), false},
      {std::string(100000, '['), false},  // far too deep, and unclosed
      {"[1e400, -0, 0.10]", true},
  };
  // The body is cut to 40 characters in the message, because some cases run to 100,000 bytes.
  for (const Case& c : cases) {
    EXPECT_EQ(parse_json_body(c.body).ok(), c.ok) << c.body.substr(0, 40);
  }
  // The number is kept as "0.10" and not reduced to 0.1, so a check can still see the digits
  // exactly as they were sent.
  auto number = parse_json_body("0.10");
  ASSERT_TRUE(number.ok());
  EXPECT_EQ(number->as_number().text, "0.10");  // the exact decimal text is kept
}

// 50u << 20 is 52,428,800 bytes; the whole string has to come back at that length, not cut off.
TEST(ParseJsonBody, FiftyMegabyteBody) {
  std::string body = "\"";
  body.append(50u << 20, 'a');
  body += "\"";
  auto value = parse_json_body(body);
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value->as_string().size(), 50u << 20);
}

// The parameter name is matched without regard to case, a quoted value loses its quotes, the first
// of two boundaries is the one used, and nullopt means there is no boundary parameter at all.
TEST(MultipartBoundary, FirstBoundaryParameter) {
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {"multipart/form-data; Boundary=AbC", "AbC"},
      {"multipart/form-data; boundary=\"a b\"", "a b"},
      {"multipart/form-data; boundary=one; boundary=two", "one"},
      {"multipart/form-data; charset=utf-8", std::nullopt},
      {"multipart/form-data", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    auto media_type = parse_media_type(text);
    ASSERT_TRUE(media_type.ok()) << text;
    EXPECT_EQ(multipart_boundary(*media_type), expected) << text;
  }
}

// The second schema reaches its properties only through a root "$ref" into "definitions", so the
// cases that use it check that property lookup follows local references.
constexpr char kAgeSchema[] = R"({"properties": {"age": {"type": "integer"}}})";
constexpr char kRefSchema[] =
    R"({"$ref": "#/definitions/F", "definitions": {"F": {"properties": {)"
    R"("age": {"type": "integer"}, "ids": {"type": "array", "items": {"type": "integer"}}}}}})";

// Wraps hints for one field name, used to override whatever the schema would give that field.
FieldHints hints_of(std::string_view name, ValueHints hints) {
  FieldHints field_hints;
  field_hints.emplace(std::string(name), hints);
  return field_hints;
}

// The schema and the expected result are JSON text, parsed for each case; field_hints override the
// hints taken from the schema.
struct FormCase {
  const char* what;
  std::string body;
  const char* schema;
  FieldHints field_hints;
  const char* expected;
};

TEST(UrlencodedBodyToObject, FieldsCoercedByTheirHints) {
  // Both hints use form style: string_only admits only strings, and int_array_unexploded has the
  // second flag off and an array type, which the "explode off" case below depends on to split
  // "1,2".
  const ValueHints string_only{false, true, QueryStyle::Form, kTypeString};
  const ValueHints int_array_unexploded{false, false, QueryStyle::Form, kTypeArray};
  const FormCase cases[] = {
      // Unknown fields take the default hints: booleans read, digits stay text.
      {"empty pieces skipped, missing values empty", "a=1&&b=&c", "{}", {},
       R"({"a": true, "b": "", "c": ""})"},
      {"a later pair replaces an earlier one", "a=1&a=2", "{}", {}, R"({"a": "2"})"},
      {"keys sorted, the latest of each repeat kept", "b=x&a=x&c=x&a=y&b=y&a=z", "{}", {},
       R"({"a": "z", "b": "y", "c": "x"})"},
      {"keys and values decoded", "na%6De=x+y", "{}", {}, R"({"name": "x y"})"},
      {"a stray percent stays", "a=%ZZ", "{}", {}, R"({"a": "%ZZ"})"},
      {"undecodable bytes become U+FFFD", "a=%FF", "{}", {}, "{\"a\": \"\xef\xbf\xbd\"}"},
      {"property hints from the schema", "age=42", kAgeSchema, {}, R"({"age": 42})"},
      {"FieldHints win over the property schema", "age=42", kAgeSchema,
       hints_of("age", string_only), R"({"age": "42"})"},
      {"a field not in properties", "other=42", kAgeSchema, {}, R"({"other": "42"})"},
      {"properties through a local reference", "age=42&ids=1,2", kRefSchema, {},
       R"({"age": 42, "ids": ["1,2"]})"},
      {"FieldHints with explode off split the value", "ids=1,2", kRefSchema,
       hints_of("ids", int_array_unexploded), R"({"ids": [1, 2]})"},
      {"a malformed type gives the default hints", "age=42",
       R"({"properties": {"age": {"type": 5}}})", {}, R"({"age": "42"})"},
      {"empty body", "", kAgeSchema, {}, "{}"},
  };
  // The "ids=1,2" case shows the difference: without hints the array property gets one item,
  // "1,2", which is not an integer and so stays text; with the unexploded hints the value is split
  // into 1 and 2.
  for (const FormCase& c : cases) {
    EXPECT_EQ(urlencoded_body_to_object(c.body, json(c.schema), c.field_hints), json(c.expected))
        << c.what;
  }
}

// i % 50000 repeats each of 50,000 keys twice; since a later pair replaces an earlier one, the
// object ends with 50,000 members, not 100,000.
TEST(UrlencodedBodyToObject, HundredThousandPairs) {
  std::string body;
  for (int i = 0; i < 100000; ++i) body += "k" + std::to_string(i % 50000) + "=" + "v&";
  const JsonValue object = urlencoded_body_to_object(body, json("{}"), {});
  ASSERT_TRUE(object.is_object());
  EXPECT_EQ(object.size(), 50000u);
}

// The headers string ends with its own CRLF, so together with the added "\r\n" it leaves a blank
// line between headers and content; callers close the body with "--B--" and pass "B" as the
// boundary.
std::string part(std::string_view headers, std::string_view content) {
  return "--B\r\n" + std::string(headers) + "\r\n" + std::string(content) + "\r\n";
}

std::string named(std::string_view name) {
  return "Content-Disposition: form-data; name=\"" + std::string(name) + "\"\r\n";
}

TEST(MultipartBodyToObject, PartsBecomeMembers) {
  const FormCase cases[] = {
      {"a JSON part keeps its value",
       part(named("j") + "Content-Type: application/json\r\n", "{\"x\": 1}") + "--B--", "{}",
       {}, R"({"j": {"x": 1}})"},
      {"parameters of the part's type do not count",
       part(named("j") + "Content-Type: application/json; charset=utf-8\r\n", "[true]") +
           "--B--",
       "{}", {}, R"({"j": [true]})"},
      {"a JSON part that does not parse is text",
       part(named("age") + "Content-Type: application/json\r\n", "42x") + "--B--", kAgeSchema,
       {}, R"({"age": "42x"})"},
      // A file sent as JSON under a property that takes only text is that text.
      {"a JSON part under a binary string property is its text",
       part(named("file") + "Content-Type: application/json\r\n", "{\"a\": 1}") + "--B--",
       R"({"properties": {"file": {"type": "string", "format": "binary"}}})", {},
       R"({"file": "{\"a\": 1}"})"},
      {"so under a nullable string or a reference to a string",
       part(named("n") + "Content-Type: application/json\r\n", "[1]") +
           part(named("r") + "Content-Type: application/json\r\n", "2") + "--B--",
       R"({"properties": {"n": {"type": ["string", "null"]}, "r": {"$ref": "#/$defs/s"}},
           "$defs": {"s": {"type": "string"}}})",
       {}, R"({"n": "[1]", "r": "2"})"},
      {"a bracketed JSON part under string items is its text",
       part(named("image[]") + "Content-Type: application/json\r\n", "{}") + "--B--",
       R"({"properties": {"image": {"type": "array", "items": {"type": "string"}}}})", {},
       R"({"image": ["{}"]})"},
      {"a JSON part under a property admitting more than strings keeps its value",
       part(named("m") + "Content-Type: application/json\r\n", "{\"a\": 1}") + "--B--",
       R"({"properties": {"m": {"type": ["string", "object"]}}})", {}, R"({"m": {"a": 1}})"},
      {"a text part coerced by the property schema", part(named("age"), "42") + "--B--",
       kAgeSchema, {}, R"({"age": 42})"},
      {"a part without a name adds nothing",
       part("Content-Disposition: form-data\r\n", "1") + part(named("a"), "x") + "--B--", "{}",
       {}, R"({"a": "x"})"},
      {"a later part of a name replaces the earlier",
       part(named("a"), "x") + part(named("a"), "y") + "--B--", "{}", {}, R"({"a": "y"})"},
      {"a part without Content-Disposition ends the decoding",
       part(named("a"), "x") + part("Content-Type: text/plain\r\n", "1") +
           part(named("b"), "y") + "--B--",
       "{}", {}, R"({"a": "x"})"},
      {"a last part without a delimiter is lost", part(named("a"), "x") + part(named("b"), "y"),
       "{}", {}, R"({"a": "x"})"},
      {"invalid UTF-8 content becomes U+FFFD", part(named("a"), "\xc3(") + "--B--", "{}", {},
       "{\"a\": \"\xef\xbf\xbd(\"}"},
      // Bodies that decode to nothing.
      {"no delimiter anywhere", "Content-Disposition: form-data; name=a\r\n\r\n1", "{}", {},
       "{}"},
      {"parts without headers", "--B\r\n\r\nx\r\n--B\r\n\r\ny\r\n--B--", "{}", {}, "{}"},
      {"a NUL byte in a part header hides no later part",
       part("Content-Disposition: form-data; name=a; " + std::string(1, '\0') + "\r\n", "x") +
           part(named("b"), "y") + "--B--",
       "{}", {}, R"({"a": "x", "b": "y"})"},
      {"empty body", "", "{}", {}, "{}"},
  };
  // Every case uses the boundary "B", which matches the "--B" delimiters that part writes.
  for (const FormCase& c : cases) {
    EXPECT_EQ(multipart_body_to_object(c.body, "B", json(c.schema), c.field_hints),
              json(c.expected))
        << c.what;
  }
  // A boundary longer than the body finds no delimiter.
  EXPECT_EQ(multipart_body_to_object("--B", std::string(64, 'B'), json("{}"), {}), json("{}"));
}

// Array properties, directly, through a reference and beside a string; an untyped one.
constexpr char kArraySchema[] =
    R"({"properties": {"tags": {"type": "array", "items": {"type": "integer"}},)"
    R"( "files": {"type": "array", "items": {"type": "string", "format": "binary"}},)"
    R"( "ids": {"$ref": "#/definitions/Ids"}, "one": {"type": "integer"},)"
    R"( "flags": {"type": ["string", "array"], "items": {"type": "boolean"}}, "any": {}},)"
    R"( "definitions": {"Ids": {"type": "array", "items": {"type": "integer"}}}})";

TEST(FormBodyToObject, RepeatedFieldsFillArrayProperties) {
  // The second flag is off here as in the urlencoded test, so each "tags" value is split at commas
  // and only the last repeat survives.
  const ValueHints unexploded_array{false, false, QueryStyle::Form, kTypeArray};
  const std::string json_part = "Content-Type: application/json\r\n";
  struct Case {
    const char* what;
    bool multipart;
    std::string body;
    FieldHints field_hints;
    const char* expected;
  };
  const Case cases[] = {
      {"each value an item, coerced by the items", false, "tags=1&tags=2", {},
       R"({"tags": [1, 2]})"},
      {"a single value is a one-item array", false, "tags=x", {}, R"({"tags": ["x"]})"},
      {"items in body order between other fields", false, "tags=3&one=1&tags=4&one=2", {},
       R"({"one": 2, "tags": [3, 4]})"},
      {"an array property reached through a reference", false, "ids=5&ids=6", {},
       R"({"ids": [5, 6]})"},
      {"a property admitting string or array takes one value as it is", false, "flags=",
       {}, R"({"flags": ""})"},
      {"and several as the array", false, "flags=true&flags=false", {},
       R"({"flags": [true, false]})"},
      {"an untyped property keeps the last value", false, "any=a&any=b", {}, R"({"any": "b"})"},
      {"an unexploded array keeps its last value, split", false, "tags=1,2&tags=3,4",
       hints_of("tags", unexploded_array), R"({"tags": [3, 4]})"},
      {"two file parts", true, part(named("files"), "a") + part(named("files"), "b") + "--B--",
       {}, R"({"files": ["a", "b"]})"},
      {"JSON parts are items as parsed", true,
       part(named("tags") + json_part, "7") + part(named("tags"), "8") + "--B--", {},
       R"({"tags": [7, 8]})"},
      {"a lone JSON part holding an array is the whole array", true,
       part(named("tags") + json_part, "[1, 2]") + "--B--", {}, R"({"tags": [1, 2]})"},
  };
  // The same schema and expectations apply to both encodings, so repeated urlencoded pairs and
  // repeated multipart parts fill array properties by one rule.
  for (const Case& c : cases) {
    const JsonValue object =
        c.multipart ? multipart_body_to_object(c.body, "B", json(kArraySchema), c.field_hints)
                    : urlencoded_body_to_object(c.body, json(kArraySchema), c.field_hints);
    // Both values are compared as the text write_json gives for them, so a failure shows the two
    // objects as JSON.
    EXPECT_EQ(write_json(object), write_json(json(c.expected))) << c.what;
  }
}

// A form schema in Stripe's manner, reached through a "$ref", with an OpenAI-like "$ref"
// property, a property whose own name holds brackets, and deepObject encodings.
constexpr char kBracketSchema[] = R"({"$ref": "#/definitions/Form", "definitions": {
  "Form": {"type": "object", "additionalProperties": false, "properties": {
    "email": {"type": "string"},
    "metadata": {"anyOf": [{"type": "object", "additionalProperties": {"type": "string"}},
                           {"type": "string", "enum": [""]}]},
    "expand": {"type": "array", "items": {"type": "string"}},
    "items": {"type": "array", "items": {"type": "object", "properties": {
      "price": {"type": "string"}, "quantity": {"type": "integer"}}}},
    "file_link_data": {"type": "object", "properties": {"create": {"type": "boolean"}}},
    "expires_after": {"$ref": "#/definitions/Expiry"},
    "odd[x]": {"type": "string"}}},
  "Expiry": {"type": "object", "properties": {"seconds": {"type": "integer"}}}}})";

TEST(FormBodyToObject, BracketedNamesArePartsOfTheirProperty) {
  // Object-or-string deepObject hints, set below only on the bare name "metadata", matching its
  // anyOf of an object and an empty string.
  const ValueHints deep{false, true, QueryStyle::DeepObject, kTypeObject | kTypeString};
  struct Case {
    const char* what;
    bool multipart;
    std::string body;
    const char* expected;
  };
  const std::string json_part = "Content-Type: application/json\r\n";
  const Case cases[] = {
      {"Stripe's customer", false,
       "email=a%40b.c&metadata%5Border_id%5D=6735&expand[]=default_source",
       R"({"email": "a@b.c", "metadata": {"order_id": "6735"}, "expand": ["default_source"]})"},
      {"the empty-string alternative, sent bare", false, "metadata=", R"({"metadata": ""})"},
      {"numbered elements in their order", false, "expand[1]=b&expand[0]=a",
       R"({"expand": ["a", "b"]})"},
      {"an array of objects", false,
       "items[0][price]=p&items[0][quantity]=2&items[1][price]=q",
       R"({"items": [{"price": "p", "quantity": 2}, {"price": "q"}]})"},
      {"a wrong nested value stays as sent", false, "items[0][quantity]=abc",
       R"({"items": [{"quantity": "abc"}]})"},
      {"bracketed names win over the bare name", false, "metadata=&metadata[k]=v",
       R"({"metadata": {"k": "v"}})"},
      {"the last of a repeated leaf", false, "metadata[k]=a&metadata[k]=b",
       R"({"metadata": {"k": "b"}})"},
      {"a property reached through a reference", false, "expires_after[seconds]=3600",
       R"({"expires_after": {"seconds": 3600}})"},
      {"a name that is a property itself stays as written", false, "odd[x]=5",
       R"({"odd[x]": "5"})"},
      {"a base that names no property stays as written", false, "other[x]=5&email[=1",
       R"({"email[": true, "other[x]": "5"})"},
      {"a multipart text part", true,
       part(named("file_link_data[create]"), "true") + part(named("email"), "e") + "--B--",
       R"({"email": "e", "file_link_data": {"create": true}})"},
      {"a multipart JSON part keeps a value its schema admits", true,
       part(named("expires_after[seconds]") + json_part, "7") + "--B--",
       R"({"expires_after": {"seconds": 7}})"},
      {"and is its text where the schema has no place for it", true,
       part(named("expires_after[seconds]") + json_part, "\"7\"") + "--B--",
       R"({"expires_after": {"seconds": "\"7\""}})"},
      {"repeated multipart parts append", true,
       part(named("expand[]"), "a") + part(named("expand[]"), "b") + "--B--",
       R"({"expand": ["a", "b"]})"},
  };
  // The schema is parsed once and shared by every case; its properties are reached only through
  // the root reference.
  const JsonValue schema = json(kBracketSchema);
  for (const Case& c : cases) {
    // The encodings' deepObject hints concern the bare names only.
    const FieldHints field_hints = hints_of("metadata", deep);
    const JsonValue object = c.multipart
                                 ? multipart_body_to_object(c.body, "B", schema, field_hints)
                                 : urlencoded_body_to_object(c.body, schema, field_hints);
    EXPECT_EQ(write_json(object), write_json(json(c.expected))) << c.what;
  }
}

TEST(MultipartBodyToObject, FiftyMegabytePart) {
  // One part carrying 50 MB of content must come back whole as a string member of that exact size.
  std::string body = part(named("big"), std::string(50u << 20, 'z')) + "--B--";
  const JsonValue object = multipart_body_to_object(body, "B", json("{}"), {});
  const JsonValue* big = object.find("big");
  ASSERT_NE(big, nullptr);
  ASSERT_TRUE(big->is_string());
  EXPECT_EQ(big->as_string().size(), 50u << 20);
}

// Twilio's shape: a string enum, a string property and array items that are references
// into the components the body schema holds, and one integer reached through two.
constexpr char kReferencedPropertiesSchema[] =
    R"({"properties": {"EmergencyStatus": {"$ref": "#/components/schemas/emergency_status"},)"
    R"( "FriendlyName": {"$ref": "#/components/schemas/name"},)"
    R"( "Events": {"type": "array", "items": {"$ref": "#/components/schemas/event"}},)"
    R"( "Timeout": {"$ref": "#/components/schemas/timeout"}},)"
    R"( "components": {"schemas": {)"
    R"( "emergency_status": {"type": "string", "enum": ["active", "inactive", "on", "1"]},)"
    R"( "name": {"type": "string"},)"
    R"( "event": {"type": "string", "enum": ["initiated", "1", "true"]},)"
    R"( "timeout": {"$ref": "#/components/schemas/seconds"},)"
    R"( "seconds": {"type": "integer"}}}})";

// Each property's type lives behind a "$ref", and "Timeout" goes through two references before it
// reaches an integer, so the coercion has to follow the whole chain.
TEST(FormBodyToObject, ReferencedPropertiesCoercedAsTheirTargets) {
  const JsonValue schema = json(kReferencedPropertiesSchema);
  // Hints as the body builder stores them, and none at all (a body schema that is itself a
  // reference gets none): both read the targets.
  const FieldHints built = build_field_hints(schema, nullptr);
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> fields;
    const char* expected;
  };
  const Case cases[] = {
      {"a string enum keeps words a boolean would take", {{"EmergencyStatus", "on"}},
       R"({"EmergencyStatus": "on"})"},
      {"and digits", {{"EmergencyStatus", "1"}}, R"({"EmergencyStatus": "1"})"},
      {"a string property keeps true, null and digits",
       {{"FriendlyName", "true"}, {"Timeout", "30"}, {"Events", "1"}},
       R"({"Events": ["1"], "FriendlyName": "true", "Timeout": 30})"},
      {"null stays a string", {{"FriendlyName", "null"}}, R"({"FriendlyName": "null"})"},
      {"repeated items follow their reference",
       {{"Events", "initiated"}, {"Events", "true"}, {"Events", "1"}},
       R"({"Events": ["initiated", "true", "1"]})"},
  };
  // The same fields are sent once as an urlencoded body and once as multipart parts, and both have
  // to decode to the same object.
  for (const Case& c : cases) {
    std::string urlencoded;
    std::string multipart;
    for (const auto& [name, value] : c.fields) {
      urlencoded += std::string(urlencoded.empty() ? "" : "&") + name + "=" + value;
      multipart += part(named(name), value);
    }
    multipart += "--B--";
    // Each case runs twice, with the built hints and with an empty set, so coercion cannot rely on
    // either source alone.
    for (const FieldHints* hints : {&built, static_cast<const FieldHints*>(nullptr)}) {
      const FieldHints none;
      const FieldHints& field_hints = hints != nullptr ? *hints : none;
      SCOPED_TRACE(std::string(c.what) + (hints != nullptr ? ", built hints" : ", no hints"));
      EXPECT_EQ(write_json(urlencoded_body_to_object(urlencoded, schema, field_hints)),
                write_json(json(c.expected)));
      EXPECT_EQ(write_json(multipart_body_to_object(multipart, "B", schema, field_hints)),
                write_json(json(c.expected)));
    }
  }
  // An encoding that does not explode the array: its one value is split, and the pieces are
  // read at the items' target in the body schema too, so "true" and "1" stay strings.
  const JsonValue unexploded = json(R"({"Events": {"explode": false}})");
  // With explode false, the single value is split at commas and each piece is read as the items'
  // string enum, giving three strings, not true and 1.
  EXPECT_EQ(write_json(urlencoded_body_to_object("Events=initiated,true,1", schema,
                                                 build_field_hints(schema, &unexploded))),
            R"({"Events":["initiated","true","1"]})");
  // A body schema that is a reference: its properties' references resolve in it all the same.
  const JsonValue referenced = json(
      R"({"$ref": "#/components/schemas/Body", "components": {"schemas": {)"
      R"("Body": {"properties": {"S": {"$ref": "#/components/schemas/status"}}},)"
      R"("status": {"type": "string", "enum": ["on", "off"]}}}})");
  // The properties sit behind the body's own "$ref", and "S" then points again into the same
  // document; "on" stays a string because its target is a string enum.
  EXPECT_EQ(write_json(urlencoded_body_to_object("S=on", referenced,
                                                 build_field_hints(referenced, nullptr))),
            R"({"S":"on"})");
}

}  // namespace
}  // namespace vo
