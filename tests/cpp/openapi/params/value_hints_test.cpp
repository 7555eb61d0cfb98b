// Type sets, digit expectations, field hints and plain-text media types.
#include <gtest/gtest.h>

#include "openapi/value_hints.h"
#include "test_json.h"

namespace vo {
namespace {

using testing::J;

// One row of the schema_type_set table: the schema text, the expected bit mask, and, for failures,
// the offending value as text.
struct TypeSetCase {
  const char* schema;
  int mask;                 // expected mask, or -1 for a failure
  const char* invalid = nullptr;  // InvalidValue text; nullptr with -1 means WrongType
};

// The rows show one bit per JSON type: null 0x01, boolean 0x02, integer 0x04, number 0x08, string
// 0x10, array 0x20 and object 0x40, so 0x7f means any type. "file" widens the set to any type and
// ends the scan of a list, which is why ["file",5] succeeds while [5,"file"] fails on the 5. Type
// names are case-sensitive, and a "type" that is neither a string nor a list is WrongType.
TEST(SchemaTypeSet, Table) {
  // anyOf and oneOf unite their branches and allOf intersects them. An empty anyOf or enum allows
  // nothing, and an empty allOf allows everything. "type" wins over anyOf, so string with anyOf
  // integer stays 0x10. enum and const map each value to its type, with 1 and 2.5 both counted as
  // number, so [1,2.5,"x",null] gives 0x19. Combinator or enum keys of the wrong JSON kind are
  // skipped, and "not" is ignored.
  const TypeSetCase cases[] = {
      {R"({"type":"integer"})", 0x04},
      {R"({"type":["integer","null"]})", 0x05},
      {R"({"type":"number"})", 0x08},
      {R"({"type":"file"})", 0x7f},
      {R"({"type":["string","file"]})", 0x7f},
      {R"({"type":["file",5]})", 0x7f},
      {R"({"type":[5,"file"]})", -1, "5"},
      {R"({"type":[{"a":1}]})", -1, R"({"a":1})"},
      {R"({"type":"String"})", -1, "String"},
      {R"({"type":"bool"})", -1, "bool"},
      {R"({"type":["string","bool"]})", -1, "bool"},
      {R"({"type":7})", -1, nullptr},
      {R"({"type":null})", -1, nullptr},
      {R"({"type":[]})", 0},
      {R"({"anyOf":[]})", 0},
      {R"({"allOf":[]})", 0x7f},
      {R"({"anyOf":[{"type":"string"},{"type":"integer"}]})", 0x14},
      {R"({"oneOf":[{"type":"boolean"},{"enum":[null]}]})", 0x03},
      {R"({"allOf":[{"type":["string","null"]},{"type":"string"}]})", 0x10},
      {R"({"type":"string","anyOf":[{"type":"integer"}]})", 0x10},
      {R"({"enum":[1,2.5,"x",null]})", 0x19},
      {R"({"enum":[]})", 0},
      {R"({"const":true})", 0x02},
      {R"({"const":[1]})", 0x20},
      {R"({})", 0x7f},
      {R"({"not":{}})", 0x7f},
      {R"(true)", 0x7f},
      {R"("string")", 0x7f},
      {R"({"anyOf":{"type":"string"}})", 0x7f},
      {R"({"allOf":{"type":"string"},"enum":["a"]})", 0x10},
      {R"({"enum":"a","const":{}})", 0x40},
      {R"({"anyOf":[{"type":"integer"},{"type":"nope"}]})", -1, "nope"},
      {R"({"allOf":[{"type":7}]})", -1, nullptr},
      // References are looked up inside the schema at hand.
      {R"({"$ref":"#/definitions/A","definitions":{"A":{"type":"object"}}})", 0x40},
      {R"({"$ref":"#/definitions/A"})", 0x7f},
      {R"({"$ref":"#/definitions/A","type":"string"})", 0x10},  // nothing found: read the rest
      {R"({"$ref":"#/definitions/A","definitions":{"A":{"$ref":"#/definitions/B"},"B":{"type":"string"}}})", 0x7f},
      {R"({"$ref":"#/definitions/A","definitions":{"A":{"$ref":"#/x","x":{"type":"null"}}}})", 0x01},
      {R"({"$ref":"other.json#/A","type":"boolean"})", 0x02},
      {R"({"$ref":5,"type":"boolean"})", 0x02},
      // "#" leads back to the schema itself: the walk ends and reads the other keys.
      {R"({"$ref":"#","type":"array"})", 0x20},
      {R"({"$ref":"#/definitions/A","definitions":{"A":{"$ref":"#"}}})", 0x7f},
  };
  // Each row runs under its own trace. An ASSERT inside the loop ends the whole test at the first
  // bad row.
  for (const TypeSetCase& c : cases) {
    SCOPED_TRACE(c.schema);
    // A "$ref" is looked up only inside the schema that holds it. A's "#/definitions/B" finds
    // nothing inside A, and A, having no other keys, means any type. A missing, external or
    // non-string reference falls back to the schema's other keys.
    auto result = schema_type_set(J(c.schema));
    if (c.mask >= 0) {
      ASSERT_TRUE(result.ok());
      EXPECT_EQ(*result, c.mask);
    } else if (c.invalid != nullptr) {
      ASSERT_FALSE(result.ok());
      auto* e = std::get_if<InvalidValue>(&result.error());
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->value, c.invalid);
      EXPECT_STREQ(e->key, "type");
    } else {
      ASSERT_FALSE(result.ok());
      auto* e = std::get_if<WrongType>(&result.error());
      ASSERT_NE(e, nullptr);
      EXPECT_STREQ(e->key, "type");
      EXPECT_EQ(e->expected, kTypeString);
    }
  }
}

// 2000 levels of anyOf wrap a string schema at the bottom. The result is any type, not string, so
// the walk stops at some depth and assumes any type instead of reaching the leaf.
TEST(SchemaTypeSet, DeepCombinatorNestingEndsAsAnyType) {
  // Built in memory: the readers would refuse this depth, the function must still end.
  JsonValue schema = J(R"({"type":"string"})");
  for (int i = 0; i < 2000; ++i) {
    JsonArray list;
    list.push_back(std::move(schema));
    schema = JsonValue::object();
    schema.set("anyOf", JsonValue(std::move(list)));
  }
  auto result = schema_type_set(schema);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, 0x7f);
}

// A pattern that is a string decides on its own. \d or a bare [0-9] class means digits, a class
// with other characters does not, and the pattern "abc" wins over a digit enum. Otherwise one enum
// string made of an optional sign and digits is enough, and numbers count too. An enum array, even
// an empty one, leaves const unread, and a string const does not count.
TEST(SchemaExpectsDigits, Table) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"pattern":"^\\d+$"})", true},
      {R"({"pattern":"[0-9]{3}"})", true},
      {R"({"pattern":"^[0-9a-f]+$"})", false},
      {R"({"pattern":"abc","enum":["123"]})", false},
      {R"({"pattern":5,"enum":["123"]})", true},
      {R"({"enum":["007","abc"]})", true},
      {R"({"enum":["+","-","1.5","1e3"," 1",""]})", false},
      {R"({"enum":[1.5]})", true},
      {R"({"enum":[], "const":1})", false},
      {R"({"enum":"1","const":1})", true},
      {R"({"const":1})", true},
      {R"({"const":"1"})", false},
      {R"({"enum":["-9223372036854775809"]})", false},
      {R"({"enum":["-9223372036854775808"]})", true},
      {R"({"enum":["18446744073709551615"]})", true},
      {R"({"enum":["+18446744073709551615"]})", true},
      {R"({"enum":["18446744073709551616"]})", false},
      {R"({"enum":["-0"]})", true},
      {R"({"enum":["000000000000000000000000000001"]})", true},
      {R"({"type":"integer"})", false},
      {R"(true)", false},
      {R"({"$ref":"#/definitions/Id","definitions":{"Id":{"pattern":"\\d"}}})", true},
  };
  // The range rows show the bounds: -9223372036854775808 and 18446744073709551615 (with or without
  // "+") pass, and one beyond either fails. Leading zeros are ignored, so thirty digits reading 1
  // pass.
  for (const auto& [schema, expected] : cases) {
    SCOPED_TRACE(schema);
    EXPECT_EQ(schema_expects_digits(J(schema)), expected);
  }
}

// Only properties whose type set can be read get an entry; "b", with the invalid type "bool", is
// left out without failing the whole build. The first flag follows schema_expects_digits. The
// second is explode, on by default with form style, and the last is the property's type mask.
TEST(BuildFieldHints, PropertiesWithReadableTypes) {
  FieldHints hints = build_field_hints(
      J(R"({"properties":{"a":{"type":"integer"},"b":{"type":"bool"},"c":{"pattern":"\\d"}}})"),
      nullptr);
  ASSERT_EQ(hints.size(), 2u);
  EXPECT_EQ(hints.at("a"), (ValueHints{false, true, QueryStyle::Form, 0x04}));
  EXPECT_EQ(hints.at("c"), (ValueHints{true, true, QueryStyle::Form, 0x7f}));
  EXPECT_EQ(hints.find("b"), hints.end());
}

// Each encoding row is applied to the same schema, and "z" always keeps its default hint.
// deepObject without explode gives explode off, pipeDelimited and form take an explicit explode,
// and matrix removes the property. A style or explode of the wrong JSON kind, a non-object entry,
// or an entry for another name leaves the defaults.
TEST(BuildFieldHints, EncodingStyleAndExplode) {
  JsonValue schema = J(R"({"properties":{"a":{"type":"array"},"z":{}}})");
  struct Case {
    const char* encoding;
    bool present;
    QueryStyle style;
    bool explode;
  };
  const Case cases[] = {
      {R"({"a":{"style":"deepObject"}})", true, QueryStyle::DeepObject, false},
      {R"({"a":{"style":"pipeDelimited","explode":true}})", true, QueryStyle::PipeDelimited, true},
      {R"({"a":{"style":"form","explode":false}})", true, QueryStyle::Form, false},
      {R"({"a":{"style":"matrix"}})", false, QueryStyle::Form, true},
      {R"({"a":{"style":3}})", true, QueryStyle::Form, true},
      {R"({"a":{"explode":"no"}})", true, QueryStyle::Form, true},
      {R"({"a":5})", true, QueryStyle::Form, true},
      {R"({"b":{"style":"deepObject"}})", true, QueryStyle::Form, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    JsonValue encoding = J(c.encoding);
    FieldHints hints = build_field_hints(schema, &encoding);
    EXPECT_EQ(hints.count("z"), 1u);
    auto it = hints.find(std::string_view("a"));
    ASSERT_EQ(it != hints.end(), c.present);
    if (!c.present) continue;
    EXPECT_EQ(it->second.style, c.style);
    EXPECT_EQ(it->second.explode, c.explode);
    // The mask stays the array bit whatever the encoding says.
    EXPECT_EQ(it->second.types, 0x20);
  }
}

// Property references resolve against the whole schema passed in, following chains such as alias
// to count (integer or null, 0x05). code's digit pattern sets the first flag while its type stays
// string.
TEST(BuildFieldHints, ReferencedPropertiesTakeTheirTargetsHints) {
  // Twilio's shape: every enum is a reference into the components the body schema holds.
  FieldHints hints = build_field_hints(
      J(R"({"properties":{)"
        R"("status":{"$ref":"#/components/schemas/status"},)"
        R"("chained":{"$ref":"#/components/schemas/alias"},)"
        R"("code":{"$ref":"#/components/schemas/code"},)"
        R"("lost":{"$ref":"#/components/schemas/missing"},)"
        R"("loop":{"$ref":"#/components/schemas/a"}},)"
        R"("components":{"schemas":{)"
        R"("status":{"type":"string","enum":["active","inactive"]},)"
        R"("alias":{"$ref":"#/components/schemas/count"},)"
        R"("count":{"type":["integer","null"]},)"
        R"("code":{"type":"string","pattern":"^[0-9]+$"},)"
        R"("a":{"$ref":"#/components/schemas/b"},"b":{"$ref":"#/components/schemas/a"}}}})"),
      nullptr);
  EXPECT_EQ(hints.at("status"), (ValueHints{false, true, QueryStyle::Form, 0x10}));
  EXPECT_EQ(hints.at("chained"), (ValueHints{false, true, QueryStyle::Form, 0x05}));
  EXPECT_EQ(hints.at("code"), (ValueHints{true, true, QueryStyle::Form, 0x10}));
  // A reference that leads nowhere, and a cycle, leave a schema of no known type.
  EXPECT_EQ(hints.at("lost").types, 0x7f);
  EXPECT_EQ(hints.at("loop").types, 0x7f);
}

// follow_refs_in walks "$ref" links through root until it reaches a schema without one.
TEST(FollowRefsIn, LooksTargetsUpInTheRoot) {
  const JsonValue root = J(R"({"p":{"$ref":"#/d/x"},"q":{"$ref":"#/d/y"},"r":{"$ref":"#"},)"
                           R"("s":{"$ref":"http://e/x"},"t":{"$ref":5},"u":{"$ref":"#/nowhere"},)"
                           R"("d":{"x":{"$ref":"#/d/y"},"y":{"type":"string"}}})");
  const JsonValue& y = *root.find("d")->find("y");
  EXPECT_EQ(&follow_refs_in(*root.find("p"), root), &y);  // through two steps
  EXPECT_EQ(&follow_refs_in(*root.find("q"), root), &y);
  // s is remote, t is not a string and u points nowhere, so each gives back its own schema by
  // address.
  for (const char* stays : {"s", "t", "u"}) {
    EXPECT_EQ(&follow_refs_in(*root.find(stays), root), root.find(stays)) << stays;
  }
  // "#" leads to the root itself, which holds no "$ref" of its own.
  EXPECT_EQ(&follow_refs_in(*root.find("r"), root), &root);
  // A schema without a reference is itself, and a non-object too.
  EXPECT_EQ(&follow_refs_in(y, root), &y);
  const JsonValue number = J("5");
  EXPECT_EQ(&follow_refs_in(number, root), &number);
}

// Hints come only from a "properties" object on the schema itself. A missing or array-valued
// "properties", or a non-object schema, gives an empty map.
TEST(BuildFieldHints, NoPropertiesNoHints) {
  EXPECT_TRUE(build_field_hints(J(R"({"type":"object"})"), nullptr).empty());
  EXPECT_TRUE(build_field_hints(J(R"({"properties":[1]})"), nullptr).empty());
  EXPECT_TRUE(build_field_hints(J(R"([1])"), nullptr).empty());
  // The schema's own reference is not followed.
  EXPECT_TRUE(build_field_hints(
                  J(R"({"$ref":"#/definitions/F","definitions":{"F":{"properties":{"a":{}}}}})"),
                  nullptr)
                  .empty());
}

// A plain text type needs the lowercase "text/" prefix. The xml, json and yaml subtypes and the
// +json, +xml and +yaml suffixes are excluded, and a bare "text" or another top-level type is not
// plain text.
TEST(IsPlainTextMediaType, Table) {
  const std::pair<const char*, bool> cases[] = {
      {"text/plain", true},          {"text/csv; charset=utf-8", true},
      {"text/", true},               {"text/xml; charset=utf-8", true},
      {"text/xml", false},           {"text/json", false},
      {"text/yaml", false},          {"text/vnd.foo+json", false},
      {"text/plain+xml", false},     {"text/x+yaml", false},
      {"Text/plain", false},         {"text", false},
      {"application/text", false},   {"", false},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(is_plain_text_media_type(text), expected);
  }
}

}  // namespace
}  // namespace vo
