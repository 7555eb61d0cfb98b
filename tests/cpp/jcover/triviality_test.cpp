// Accepts-everything / accepts-nothing tests, with and without following references.
#include "jcover/triviality.h"

#include <gtest/gtest.h>

#include <string>

#include "helpers.h"
#include "json/pointer.h"
#include "json/reader.h"

namespace vo {
namespace {

using testing::J;

// One row of the plain table: a schema text and the answers expected from accepts_everything and
// accepts_nothing. Both flags false means neither claim is proven. No row expects both to be true.
struct PlainCase {
  const char* schema;
  bool everything;
  bool nothing;
};

// The unresolved functions never follow "$ref", so a lone reference answers false to both
// questions. The table also pins down several rules. Seven single-type "anyOf" branches cover
// everything only when "integer" is among them. One branch holding all seven names in an array
// does not count. A "type" whose list holds a non-string entry yields no type set. An empty "type"
// list admits nothing. "x-nullable": false alone is ignorable, but "nullable": false restricts.
TEST(Triviality, PlainAnswers) {
  // How the enum/const rows are decided: a member counts only if it fits the sibling "type". For
  // example, 2.0 fits "integer" but 1.5 does not, so {"enum": [1.5], "type": "integer"} accepts
  // nothing. A "nullable" inside "allOf" does not lend null to the outer "type": the const-null
  // row with an "allOf" still accepts nothing.
  const PlainCase cases[] = {
      {"true", true, false},
      {"false", false, true},
      {"{}", true, false},
      {"null", false, false},
      {"3", false, false},
      {"\"s\"", false, false},
      {"[]", false, false},
      {R"({"description": 1, "$comment": "c", "x-a": {"type": "string"}})", true, false},
      {R"({"x-": 1})", true, false},
      {R"({"not": false})", true, false},
      {R"({"not": false, "title": "t"})", true, false},
      {R"({"not": false, "type": "string"})", false, false},
      {R"({"not": {}})", false, true},
      {R"({"not": true, "description": "d"})", false, true},
      // The "not" step is final even when "enum" alone would prove nothing is accepted.
      {R"({"not": {}, "type": "string"})", false, false},
      {R"({"not": {}, "enum": []})", false, false},
      {R"({"anyOf": [true, {"type": "string"}]})", true, false},
      {R"({"anyOf": [{"type": "null"}, {"type": "boolean"}, {"type": "integer"},
                     {"type": "number"}, {"type": "string"}, {"type": "array"},
                     {"type": "object", "description": "d"}]})", true, false},
      {R"({"anyOf": [{"type": "null"}, {"type": "boolean"}, {"type": "number"},
                     {"type": "string"}, {"type": "array"}, {"type": "object"}]})", false, false},
      {R"({"anyOf": [{"type": "null"}, {"type": "boolean"}, {"type": "integer"},
                     {"type": "number"}, {"type": "string", "minLength": 1}, {"type": "array"},
                     {"type": "object"}]})", false, false},
      {R"({"anyOf": [{"type": ["null", "boolean", "integer", "number", "string", "array", "object"]}]})",
       false, false},
      {R"({"allOf": []})", true, false},
      {R"({"allOf": [{}, true]})", true, false},
      {R"({"allOf": [{}, {"type": "string"}]})", false, false},
      {R"({"oneOf": [{}, false]})", true, false},
      {R"({"oneOf": [{}]})", true, false},
      {R"({"oneOf": [{}, {}]})", false, false},
      {R"({"oneOf": [{}, {"type": "string"}]})", false, false},
      {R"({"oneOf": []})", false, false},
      {R"({"nullable": true})", true, false},
      {R"({"nullable": true, "description": "d"})", true, false},
      {R"({"nullable": false})", false, false},
      {R"({"nullable": true, "type": "string"})", false, false},
      {R"({"x-nullable": false})", true, false},
      {R"({"x-nullable": true, "nullable": false})", false, false},
      {R"({"items": {}})", true, false},
      {R"({"additionalProperties": true})", true, false},
      {R"({"properties": {}})", true, false},
      {R"({"additionalProperties": false})", false, false},
      {R"({"items": [{}]})", false, false},
      {R"({"properties": {"a": {}}})", false, false},
      {R"({"$ref": "#/definitions/a"})", false, false},
      {R"({"enum": []})", false, true},
      {R"({"enum": [1, "a"], "type": "boolean"})", false, true},
      {R"({"enum": [2], "type": "number"})", false, false},
      {R"({"enum": [2], "type": "integer"})", false, false},
      {R"({"enum": [2.0], "type": "integer"})", false, false},
      {R"({"enum": [1.5], "type": "integer"})", false, true},
      {R"({"enum": ["a"], "type": []})", false, true},
      {R"({"enum": ["a"], "type": ["integer", 1]})", false, false},
      {R"({"const": "a", "type": "integer"})", false, true},
      {R"({"const": null, "type": ["string", "null"]})", false, false},
      {R"({"const": 1})", false, false},
      // An unknown type name yields no type set: "enum" passes on to "const", which is false.
      {R"({"enum": ["a"], "const": "a", "type": "text"})", false, false},
      {R"({"enum": ["a"], "const": "a", "type": "integer"})", false, true},
      // A true "nullable" or "x-nullable" lets the "type" beside it admit null as well.
      {R"({"enum": [null], "type": "string", "nullable": true})", false, false},
      {R"({"enum": [null], "type": "string", "x-nullable": true})", false, false},
      {R"({"enum": [null], "type": "string", "nullable": false})", false, true},
      {R"({"const": null, "type": ["integer"], "nullable": true})", false, false},
      {R"({"const": "null", "type": "integer", "nullable": true})", false, false},
      {R"({"enum": ["null", "NULL"], "type": "integer", "x-nullable": true})", false, false},
      {R"({"enum": ["NULL"], "type": "integer", "x-nullable": true})", false, true},
      {R"({"const": "null", "type": "integer"})", false, true},
      {R"({"const": null, "type": "integer", "allOf": [{"nullable": true}]})", false, true},
      {R"({"anyOf": [{"type": "boolean", "x-nullable": true}, {"type": "integer"},
                     {"type": "number"}, {"type": "string"}, {"type": "array"},
                     {"type": "object"}]})", true, false},
      {R"({"anyOf": [{"type": "boolean", "x-nullable": false}, {"type": "integer"},
                     {"type": "number"}, {"type": "string"}, {"type": "array"},
                     {"type": "object"}]})", false, false},
  };
  // Each row is checked against both functions independently, so a row can fail on one answer
  // while passing the other.
  for (const auto& c : cases) {
    JsonValue s = J(c.schema);
    // The schema text is streamed on failure so the failing row can be found among the many
    // similar ones.
    EXPECT_EQ(accepts_everything(s), c.everything) << c.schema;
    EXPECT_EQ(accepts_nothing(s), c.nothing) << c.schema;
  }
}

// Matching is exact and case-sensitive. Any name starting with "x-" counts, even "x-" with nothing
// after it. "X-a", a bare "x" and "Title" do not. "x-nullable" is listed although the plain table
// shows it widening a sibling "type" to null, while "nullable" is not listed.
TEST(Triviality, AnnotationKeywords) {
  for (const char* k : {"x-", "x-foo", "$id", "title", "$defs", "example", "default", "$schema",
                        "$anchor", "$comment", "examples", "readOnly", "writeOnly", "deprecated",
                        "description", "definitions", "$vocabulary", "x-nullable"}) {
    EXPECT_TRUE(is_annotation_keyword(k)) << k;
  }
  // The empty name is not an annotation either, so a member with an empty key restricts.
  for (const char* k : {"x", "nullable", "X-a", "id", "Title", "type", "$ref", ""}) {
    EXPECT_FALSE(is_annotation_keyword(k)) << k;
  }
}

// restricts_nothing judges one member by its keyword and value. "not" is free only with false, and
// an empty "patternProperties" or "unevaluatedItems" is free. An empty "type" list restricts,
// since it admits no type.
TEST(Triviality, MemberTests) {
  EXPECT_TRUE(restricts_nothing("not", J("false")));
  EXPECT_FALSE(restricts_nothing("not", J("{}")));
  EXPECT_TRUE(restricts_nothing("unevaluatedItems", J("{}")));
  EXPECT_TRUE(restricts_nothing("patternProperties", J("{}")));
  EXPECT_FALSE(restricts_nothing("patternProperties", J(R"({"a": {}})")));
  EXPECT_FALSE(restricts_nothing("type", J("[]")));

  // Shared root for the resolved checks: "#/d" leads through a second reference "#/e" to {}, so a
  // two-hop chain ends in a schema that restricts nothing.
  JsonValue root = J(R"({"d": {"$ref": "#/e"}, "e": {}})");
  // An empty chain means no node is being followed yet, so no reference can close a cycle on the
  // first step.
  AddressSet empty;
  // In the array form of "items" every element must restrict nothing once references are followed.
  // The second element resolves via d to e.
  EXPECT_TRUE(restricts_nothing_resolved("items", J(R"([{}, {"$ref": "#/d"}])"), root, empty));
  EXPECT_TRUE(restricts_nothing_resolved("items", J("[]"), root, empty));
  // A number is no schema form for "items", so it counts as a restriction.
  EXPECT_FALSE(restricts_nothing_resolved("items", J("3"), root, empty));
  EXPECT_TRUE(restricts_nothing_resolved("properties", J(R"({"a": {"$ref": "#/e"}})"), root, empty));
  // "properties" must be an object; an array value answers false rather than being skipped.
  EXPECT_FALSE(restricts_nothing_resolved("properties", J("[]"), root, empty));
  EXPECT_TRUE(restricts_nothing_resolved("not", J("false"), root, empty));

  // The named member's own value is never examined, which is why the restricting {"type": "x"}
  // inside "anyOf" does not matter when "anyOf" is the one set aside.
  JsonValue s = J(R"({"anyOf": [{"type": "x"}], "title": "t", "items": {}})");
  EXPECT_TRUE(only_ignorable_members_besides(s, "anyOf"));
  // Setting "items" aside leaves "anyOf", which is not ignorable, so the answer is false.
  EXPECT_FALSE(only_ignorable_members_besides(s, "items"));
  // With no members at all there is nothing left to check, so any name passes, even one that is
  // absent.
  EXPECT_TRUE(only_ignorable_members_besides(J("{}"), "x"));
  // The unresolved variant counts the "$ref" inside "items" as a restriction. The resolved variant
  // follows it to {} and passes. The odd "anyOf": 1 is never looked at because it is the excluded
  // member.
  JsonValue r = J(R"({"anyOf": 1, "items": {"$ref": "#/e"}})");
  EXPECT_FALSE(only_ignorable_members_besides(r, "anyOf"));
  EXPECT_TRUE(only_ignorable_members_besides_resolved(r, "anyOf", root, empty));

  // An empty branch list covers no type, so it cannot prove that everything is accepted.
  EXPECT_FALSE(any_of_covers_all_types(JsonArray{}));
}

// The resolved variant inside one document: the schema under test is looked up in it.
struct ResolvedCase {
  // Whole document text; references in it resolve against this document.
  const char* document;
  // JSON Pointer to the schema under test; "" means the document root.
  const char* schema_pointer;
  // Expected answer of accepts_everything_resolved.
  bool expected;
};

// Unlike the plain table, "items": [{}] and "properties": {"a": {}} pass here. A "$ref" passes
// only when its target is free and every sibling is ignorable: "title" beside it is fine, "type"
// is not. Percent escapes in the fragment are decoded before look-up; one that matches no key
// answers false. External documents and non-string references answer false. In the two root rows,
// "definitions" is an annotation keyword, while the unknown member "d" restricts.
TEST(Triviality, ResolvedAnswers) {
  // In the last cycle rows, u's property p points back to s while s is on the chain, so that
  // branch is false and "allOf" fails. The anyOf cycle via t stays harmless because its {} branch
  // decides.
  const ResolvedCase cases[] = {
      {R"({"s": {"items": [{}]}})", "/s", true},
      {R"({"s": {"properties": {"a": {}}}})", "/s", true},
      {R"({"s": {"$ref": "#/d/a"}, "d": {"a": {}}})", "/s", true},
      {R"({"s": {"$ref": "#/d/a"}, "d": {"a": {"type": "string"}}})", "/s", false},
      {R"({"s": {"$ref": "#/d/a", "title": "t"}, "d": {"a": true}})", "/s", true},
      {R"({"s": {"$ref": "##/d/a"}, "d": {"a": {}}})", "/s", true},
      {R"({"s": {"$ref": "#/d/%61"}, "d": {"a": {}}})", "/s", true},
      {R"({"s": {"$ref": "#/d/%FF"}, "d": {"a": {}}})", "/s", false},
      {R"({"s": {"$ref": "#/d/missing"}, "d": {"a": {}}})", "/s", false},
      {R"({"s": {"$ref": "other.json#/d/a"}, "d": {"a": {}}})", "/s", false},
      {R"({"s": {"$ref": "#/d/a", "type": "object"}, "d": {"a": {}}})", "/s", false},
      {R"({"s": {"$ref": 5}})", "/s", false},
      // "#" alone is the root, which here restricts nothing but the reference itself.
      {R"({"s": {"items": {"$ref": "#"}}})", "/s", false},
      {R"({"items": {"$ref": "#/definitions/d"}, "definitions": {"d": {}}})", "", true},
      {R"({"items": {"$ref": "#/d"}, "d": {}})", "", false},
      // Cycles answer false where they close.
      {R"({"s": {"$ref": "#/s"}})", "/s", false},
      {R"({"s": {"$ref": "#/t"}, "t": {"$ref": "#/s"}})", "/s", false},
      {R"({"s": {"items": {"$ref": "#/s"}}})", "/s", false},
      // A cycle that does not decide the answer.
      {R"({"s": {"anyOf": [{"$ref": "#/s"}, true]}})", "/s", true},
      {R"({"s": {"allOf": [{"$ref": "#/t"}]}, "t": {"anyOf": [{"$ref": "#/s"}, {}]}})", "/s", true},
      {R"({"s": {"allOf": [{"$ref": "#/t"}, {"$ref": "#/u"}]}, "t": {"anyOf": [{"$ref": "#/s"}, {}]},
           "u": {"properties": {"p": {"$ref": "#/s"}}}})", "/s", false},
      {R"({"s": {"oneOf": [{"$ref": "#/t"}, false]}, "t": {"items": {}}})", "/s", true},
  };
  for (const auto& c : cases) {
    JsonValue doc = J(c.document);
    // pointer_get returns nullptr for a pointer that finds nothing; the assert stops the case
    // instead of dereferencing it.
    const JsonValue* s = pointer_get(doc, c.schema_pointer);
    ASSERT_NE(s, nullptr) << c.document;
    // A fresh, empty chain per case, so no address from an earlier row can fake a cycle.
    AddressSet set;
    EXPECT_EQ(accepts_everything_resolved(*s, doc, set), c.expected) << c.document;
    // The set is empty again afterwards: each address added while following a route is removed on
    // the way back, so the chain only ever holds the current route.
    EXPECT_EQ(set.size(), 0u);
  }
}

// The builder's form: the target is already on the chain, so a reference back to it is a
// cycle even on the first return.
TEST(Triviality, ResolvedWithTargetOnTheChain) {
  // Branch b leads straight back to a. Since a is inserted before the call, that branch closes a
  // cycle at once and answers false. The other branch only accepts strings, so "anyOf" cannot
  // accept everything.
  JsonValue doc = J(R"({"a": {"anyOf": [{"$ref": "#/b"}, {"type": "string"}]},
                        "b": {"$ref": "#/a"}, "c": {"$ref": "#/c2"}, "c2": {}})");
  const JsonValue& a = *doc.find("a");
  AddressSet chain;
  chain.insert(a);
  EXPECT_FALSE(accepts_everything_resolved(a, doc, chain));
  // The caller's own entry stays in place and nothing extra is left behind.
  EXPECT_EQ(chain.size(), 1u);

  // Following the reference twice over the same node: the second time closes the cycle.
  const JsonValue& c = *doc.find("c");
  AddressSet c_chain;
  c_chain.insert(c);
  // With only c on the chain, c2 is reached once and is {}, so the answer is true.
  EXPECT_TRUE(accepts_everything_resolved(c, doc, c_chain));
  AddressSet blocked;
  blocked.insert(*doc.find("c2"));
  // Here c2 is on the chain before the call, so reaching it counts as a cycle and the same schema
  // answers false.
  EXPECT_FALSE(accepts_everything_resolved(c, doc, blocked));
}

// A naive walk that follows every reference on every route needs 2^n steps on this lattice
// of definitions (and on a fully connected cluster it needs n! steps); the answers must come
// at once and stay exact.
TEST(Triviality, DiamondLatticeAndDenseCycles) {
  // Each level i holds a_i and b_i, both "allOf" of references to a_{i+1} and b_{i+1}. From a0
  // there are 2^60 distinct routes to level 60.
  constexpr int kLevels = 60;
  JsonValue defs = JsonValue::object();
  for (int i = 0; i < kLevels; ++i) {
    std::string next_a = "#/definitions/a" + std::to_string(i + 1);
    std::string next_b = "#/definitions/b" + std::to_string(i + 1);
    std::string text = R"({"allOf": [{"$ref": ")" + next_a + R"("}, {"$ref": ")" + next_b + R"("}]})";
    defs.set("a" + std::to_string(i), J(text));
    defs.set("b" + std::to_string(i), J(text));
  }
  // Both bottom leaves restrict nothing: one is empty and the other carries only an annotation.
  defs.set("a" + std::to_string(kLevels), J("{}"));
  defs.set("b" + std::to_string(kLevels), J(R"({"description": "free"})"));
  JsonValue doc = JsonValue::object();
  doc.set("definitions", std::move(defs));
  // One set is reused for every call below, which only works because each call leaves it empty.
  AddressSet set;
  const JsonValue& top = *pointer_get(doc, "/definitions/a0");
  // Every level is an "allOf" of two free references, so the top accepts everything.
  EXPECT_TRUE(accepts_everything_resolved(top, doc, set));
  // One restricting leaf makes every level restricting.
  doc.find("definitions")->set("b" + std::to_string(kLevels), J(R"({"type": "string"})"));
  // The edited document must give false, so no answer computed for the first call may carry over
  // into this one.
  EXPECT_FALSE(accepts_everything_resolved(*pointer_get(doc, "/definitions/a0"), doc, set));

  // Twelve definitions that each may be any of the others: every route ends in a cycle.
  constexpr int kCluster = 12;
  JsonValue cluster = JsonValue::object();
  for (int i = 0; i < kCluster; ++i) {
    std::string text = R"({"anyOf": [)";
    for (int j = 0; j < kCluster; ++j) {
      if (j > 0) text += ",";
      text += R"({"$ref": "#/c)" + std::to_string(j) + R"("})";
    }
    text += "]}";
    cluster.set("c" + std::to_string(i), J(text));
  }
  // "cluster" is itself the document here, so "#/c0" resolves against it.
  EXPECT_FALSE(accepts_everything_resolved(*cluster.find("c0"), cluster, set));
  // Replacing c11 with true gives c0 a branch, c0 to c11, that accepts everything, so the "anyOf"
  // succeeds despite all the cycles around it.
  cluster.set("c" + std::to_string(kCluster - 1), J("true"));
  EXPECT_TRUE(accepts_everything_resolved(*cluster.find("c0"), cluster, set));
}

// Nested "anyOf" branches are asked twice per level (once as branches, once by the type
// coverage test); the memo keeps that linear.
TEST(Triviality, DeepAnyOfNestingStaysLinear) {
  // Each wrap adds an "anyOf" with one branch that requires a string and nests the previous text
  // under "items". The innermost text also requires a string.
  std::string text = R"({"type": "string"})";
  for (int i = 0; i < 100; ++i) {
    text = R"({"anyOf": [{"type": "string", "items": )" + text + R"(}]})";
  }
  // Each wrap adds three nesting levels (object, array, branch object), so 100 wraps reach about
  // 301. That is over the reader's default of 128, hence the explicit limit of 1000.
  auto parsed = parse_json(text, 1000);
  ASSERT_TRUE(parsed.ok());
  const JsonValue& s = parsed.value();
  // Every level requires a string, so not everything is accepted. Strings exist, so something is
  // accepted, and both answers are false.
  EXPECT_FALSE(accepts_everything(s));
  EXPECT_FALSE(accepts_nothing(s));
}

TEST(Triviality, DepthBeyondTheLimitIsConservative) {
  JsonValue s = J("{}");
  // 400 wrappings of "items" around {}. Each level restricts nothing, so only the depth limit can
  // make the answer false.
  for (int i = 0; i < 400; ++i) {
    JsonValue outer = JsonValue::object();
    outer.set("items", std::move(s));
    s = std::move(outer);
  }
  // The exact answer would be true, but past the limit the function falls back to false.
  EXPECT_FALSE(accepts_everything(s));
  // The inner part, asked on its own, is within the limit and answered exactly.
  const JsonValue* inner = &s;
  // Stepping 300 levels down leaves 100 wrappings, which is within the limit.
  for (int i = 0; i < 300; ++i) inner = inner->find("items");
  EXPECT_TRUE(accepts_everything(*inner));
}

// json_type_bits maps a type name to one bit: "null" to the lowest and "object" to 64. Unknown or
// wrongly cased names map to 0, which is how "type": "text" in the plain table yields no type set.
TEST(Triviality, TypeNamesAndIntegers) {
  EXPECT_EQ(json_type_bits("null"), 1);
  EXPECT_EQ(json_type_bits("object"), 64);
  EXPECT_EQ(json_type_bits("Object"), 0);
  EXPECT_EQ(json_type_bits("int"), 0);
  // number_is_integer decides by value, not by text: 1.0 and 1e2 are integers, 1.5 is not, and -0
  // counts as the integer zero.
  JsonValue n = J("[1, 1.0, 1e2, 1.5, -0]");
  EXPECT_TRUE(number_is_integer(n.as_array()[0].as_number()));
  EXPECT_TRUE(number_is_integer(n.as_array()[1].as_number()));
  EXPECT_TRUE(number_is_integer(n.as_array()[2].as_number()));
  EXPECT_FALSE(number_is_integer(n.as_array()[3].as_number()));
  EXPECT_TRUE(number_is_integer(n.as_array()[4].as_number()));
}

}  // namespace
}  // namespace vo
