// compile_schema: the clean-up walks, the retries that take refused "pattern" members out
// and put them back, and the attempt limit.
#include "openapi/schema/compile.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>

#include "json/writer.h"
#include "support/json_literal.h"

namespace vo {
namespace {

// A reference to the shared literal parser, so each case below can be written as JSON text and
// parsed on the spot.
constexpr auto& json = test_support::json_literal;

// The expected texts in these tests list object keys in sorted order (for example "properties"
// before "type"), so a schema that comes back "unchanged" is compared with its keys in that order,
// not in the order they were written.
std::string text(const JsonValue& v) { return write_json(v); }

// Pairs the compile result with the attempt count that compile_schema writes through its
// out-parameter, so a test can check both.
struct Compiled {
  Result<CompileOutput, ParseError> result;
  // The number of failed attempts, not of all attempts: a schema that compiles at once reads 0,
  // and one that succeeds after seven removals reads 7.
  unsigned attempts;
};

// Starts the counter at 0 and passes its address. The schema goes by non-const reference because
// compile_schema cleans it and takes patterns out and puts them back, and the tests then inspect
// the text it leaves.
Compiled compile(JsonValue& schema, SchemaDraft draft) {
  unsigned attempts = 0;
  auto r = compile_schema(schema, draft, &attempts);
  return Compiled{std::move(r), attempts};
}

// Picks the CompileFailed alternative out of the error variant and returns the SchemaCompileError
// it holds. The caller must already have checked that the result is not ok; EXPECT_NE only records
// a mismatch and does not stop the test.
const SchemaCompileError& compile_error(const Compiled& c) {
  const auto* failed = std::get_if<CompileFailed>(&c.result.error());
  EXPECT_NE(failed, nullptr);
  return *failed->error;
}

// Each of the three trivial schemas, in both drafts, compiles on the first attempt, removes
// nothing and leaves its text as written.
TEST(CompileSchema, TrivialSchemasCompileAtOnce) {
  for (const char* s : {"true", "false", "{}"}) {
    for (SchemaDraft d : {SchemaDraft::Draft4, SchemaDraft::Draft2020_12}) {
      JsonValue schema = json(s);
      Compiled c = compile(schema, d);
      ASSERT_TRUE(c.result.ok()) << s;
      EXPECT_TRUE(c.result->removed_patterns.empty());
      EXPECT_EQ(c.attempts, 0u);
      EXPECT_EQ(text(schema), s);
    }
  }
}

// "(a" is an unbalanced group, so the first build fails on it. The pattern is taken out, the
// second attempt succeeds, and the member is recorded by JSON pointer and value, then written back
// into the schema.
TEST(CompileSchema, Draft4InvalidPatternIsRemovedAndPutBack) {
  JsonValue schema =
      json(R"({"type":"object","properties":{"code":{"type":"string","pattern":"(a"}}})");
  Compiled c = compile(schema, SchemaDraft::Draft4);
  ASSERT_TRUE(c.result.ok());
  // One failed attempt before the one that succeeded.
  EXPECT_EQ(c.attempts, 1u);
  ASSERT_EQ(c.result->removed_patterns.size(), 1u);
  EXPECT_EQ(c.result->removed_patterns[0].pattern_location, "/properties/code/pattern");
  EXPECT_EQ(text(c.result->removed_patterns[0].pattern_value), R"("(a")");
  // The pattern is back in place; only the key order differs from the input.
  EXPECT_EQ(text(schema),
            R"({"properties":{"code":{"pattern":"(a","type":"string"}},"type":"object"})");
  // The validator was built without the pattern.
  EXPECT_TRUE(c.result->validator.is_valid(json(R"({"code":"zzz"})")));
  // Only the pattern was dropped from the build, so "type" still rejects a number under "code".
  EXPECT_FALSE(c.result->validator.is_valid(json(R"({"code":5})")));
}

// Seven refused patterns at different depths, including one under "items". Each attempt removes
// one, so it takes seven failures before the build succeeds.
TEST(CompileSchema, SevenInvalidPatternsOneRemovalPerAttempt) {
  JsonValue schema = json(R"({"pattern":"(","properties":{
      "a":{"pattern":"["},"b":{"pattern":"*"},"c":{"pattern":"a{2,1}"},
      "d":{"pattern":"(?<"},"e":{"pattern":"\\"},"f":{"items":{"pattern":"+"}}}})");
  // The text is saved first so the test can check that all seven patterns are restored in the end.
  const std::string before = text(schema);
  Compiled c = compile(schema, SchemaDraft::Draft4);
  ASSERT_TRUE(c.result.ok());
  EXPECT_EQ(c.attempts, 7u);  // success at the eighth attempt
  ASSERT_EQ(c.result->removed_patterns.size(), 7u);
  // The locations are gathered into a set because the test does not fix the order in which the
  // removals happen.
  std::set<std::string> locations;
  for (const RemovedPattern& p : c.result->removed_patterns) locations.insert(p.pattern_location);
  EXPECT_EQ(locations, (std::set<std::string>{"/pattern", "/properties/a/pattern",
                                              "/properties/b/pattern", "/properties/c/pattern",
                                              "/properties/d/pattern", "/properties/e/pattern",
                                              "/properties/f/items/pattern"}));
  // Every removed pattern has been put back.
  EXPECT_EQ(text(schema), before);
}

// In Draft 4 a "pattern" whose value is no string is taken out and restored in the same way as a
// regex that fails to build.
TEST(CompileSchema, Draft4NumericPatternIsRemovedLikeABadRegex) {
  JsonValue schema = json(R"({"type":"string","pattern":12})");
  Compiled c = compile(schema, SchemaDraft::Draft4);
  ASSERT_TRUE(c.result.ok());
  ASSERT_EQ(c.result->removed_patterns.size(), 1u);
  EXPECT_EQ(c.result->removed_patterns[0].pattern_location, "/pattern");
  EXPECT_EQ(text(schema), R"({"pattern":12,"type":"string"})");
}

// Here the member named "pattern" is a property name with the value 5, not a regex keyword. It is
// still the one removed, at "/properties/pattern", which shows that removal goes by the failing
// location and not by the role of the member.
TEST(CompileSchema, PropertyNamedPatternFailingItsOwnCheckIsRemoved) {
  JsonValue schema = json(R"({"properties":{"pattern":5,"other":{}}})");
  Compiled c = compile(schema, SchemaDraft::Draft4);
  ASSERT_TRUE(c.result.ok());
  ASSERT_EQ(c.result->removed_patterns.size(), 1u);
  EXPECT_EQ(c.result->removed_patterns[0].pattern_location, "/properties/pattern");
  // Restored, with sorted keys.
  EXPECT_EQ(text(schema), R"({"properties":{"other":{},"pattern":5}})");
}

// None of these failures sits in a "pattern" member, so no removal can help. Each is retried until
// the count reaches five, and then the compile fails.
TEST(CompileSchema, UnremovableFailuresEndAfterFiveAttempts) {
  struct Case {
    const char* schema;
    SchemaDraft draft;
  };
  // The two "patternProperties" cases hold their bad regex in a key, not in a "pattern" member.
  // The "nullable" cases are refused by the keyword factory in any attempt.
  const Case cases[] = {
      // The 2020-12 meta-schema passes any string; the build refuses it.
      {R"({"type":"string","pattern":"(a"})", SchemaDraft::Draft2020_12},
      {R"({"patternProperties":{"(a":{}}})", SchemaDraft::Draft2020_12},
      {R"({"patternProperties":{"(a":{}}})", SchemaDraft::Draft4},
      {R"({"nullable":"false"})", SchemaDraft::Draft4},
      {R"({"nullable":0})", SchemaDraft::Draft4},
      {R"({"x-nullable":null})", SchemaDraft::Draft4},
  };
  // Each case is parsed afresh, so no earlier case can leave a change behind.
  for (const Case& k : cases) {
    JsonValue schema = json(k.schema);
    Compiled c = compile(schema, k.draft);
    ASSERT_FALSE(c.result.ok()) << k.schema;
    EXPECT_EQ(c.attempts, 5u) << k.schema;
    // In every case here the compile error carries an empty instance location.
    EXPECT_EQ(compile_error(c).instance_location, "") << k.schema;
    // A failed compile leaves these schemas as written, because nothing was removed from them.
    EXPECT_EQ(text(schema), text(json(k.schema)));
  }
}

// The factory's message and the JSON pointer of the refused keyword come through to the compile
// error unchanged.
TEST(CompileSchema, NullableThatIsNoBooleanCarriesTheMessage) {
  JsonValue schema = json(R"({"properties":{"id":{"nullable":"true"}}})");
  Compiled c = compile(schema, SchemaDraft::Draft4);
  ASSERT_FALSE(c.result.ok());
  EXPECT_EQ(compile_error(c).message, "`nullable` value should be boolean");
  EXPECT_EQ(compile_error(c).keyword_location, "/properties/id/nullable");
}

// Mixes one failure that cannot be removed with n removable ones, to show how removals push the
// attempt limit back.
TEST(CompileSchema, AttemptCounterCountsRemovals) {
  // An identifier that is no URI reference fails every attempt with an empty location.
  auto with_patterns = [](int n) {
    // The space makes the identifier invalid; each bad pattern then goes under its own property
    // p0, p1 and so on.
    std::string s = R"({"id":"http://exa mple.com","properties":{)";
    for (int i = 0; i < n; ++i) {
      // A comma goes before every entry except the first.
      if (i) s += ",";
      s += "\"p" + std::to_string(i) + R"(":{"pattern":"("})";
    }
    return s + "}}";
  };
  struct Case {
    int patterns;
    unsigned attempts;
  };
  // Two removals: the failure is retried at counts 3, 4 and gives up at 5. Four or more
  // removals: the first failure that removes nothing ends the compile.
  for (Case k : {Case{0, 5}, Case{2, 5}, Case{4, 5}, Case{5, 6}, Case{7, 8}}) {
    JsonValue schema = json(with_patterns(k.patterns));
    Compiled c = compile(schema, SchemaDraft::Draft4);
    ASSERT_FALSE(c.result.ok()) << k.patterns;
    EXPECT_EQ(c.attempts, k.attempts) << k.patterns;
    // Whatever the number of removals, the error that ends the compile is the identifier's.
    EXPECT_EQ(compile_error(c).kind, SchemaCompileErrorKind::BaseUri);
    // On failure the removed patterns stay out.
    EXPECT_EQ(text(schema).find("pattern"), std::string::npos) << text(schema);
  }
}

// Draft 4 names the identifier "id" and 2020-12 names it "$id". Both run to the limit of five
// attempts.
TEST(CompileSchema, RootIdentifierNotAUriFailsBothDrafts) {
  JsonValue d4 = json(R"({"id":"http://exa mple.com"})");
  JsonValue d2020 = json(R"({"$id":"http://exa mple.com"})");
  EXPECT_EQ(compile(d4, SchemaDraft::Draft4).attempts, 5u);
  EXPECT_EQ(compile(d2020, SchemaDraft::Draft2020_12).attempts, 5u);
}

// Unlike removed patterns, the clean-up is not undone. "xml" members leave at every level, and the
// read-only "id" leaves both "properties" and "required".
TEST(CompileSchema, CleanUpHappensBeforeCompiling) {
  JsonValue schema = json(R"({"xml":{"name":"r"},"properties":{
      "id":{"type":"integer","readOnly":true},"name":{"type":"string","xml":{"attribute":true}}},
      "required":["id","name"]})");
  Compiled c = compile(schema, SchemaDraft::Draft4);
  ASSERT_TRUE(c.result.ok());
  EXPECT_EQ(text(schema), R"({"properties":{"name":{"type":"string"}},"required":["name"]})");
  // "id" is no longer required, so an object without it passes.
  EXPECT_TRUE(c.result->validator.is_valid(json(R"({"name":"a"})")));
}

// A response schema is compiled with the read-only properties a response carries: they are
// checked and required, while a write-only one, which a response never sends, is no longer
// required but still checked when it comes.
TEST(CompileSchema, ResponseCleaningRequiresReadOnlyAndNotWriteOnly) {
  // One text feeds both compiles, so the two cleanings start from the same schema.
  const char* const schema_text = R"({"type":"object","required":["id","url","password"],
      "properties":{"id":{"type":"integer","readOnly":true},
                    "url":{"type":"string","format":"uri","readOnly":true},
                    "password":{"type":"string","minLength":8,"writeOnly":true}}})";
  JsonValue response = json(schema_text);
  // A null attempt counter is passed here, and the cleaning is chosen explicitly.
  auto compiled = compile_schema(response, SchemaDraft::Draft4, nullptr, SchemaCleaning::Response);
  ASSERT_TRUE(compiled.ok());
  const SchemaValidator& v = compiled->validator;
  EXPECT_TRUE(v.is_valid(json(R"({"id":1,"url":"https://example.com/u/1"})")));
  EXPECT_FALSE(v.is_valid(json(R"({"url":"https://example.com/u/1"})")));  // id required
  EXPECT_FALSE(v.is_valid(json(R"({"id":1,"url":""})")));                 // "" is no URI
  // The write-only "password" is no longer required but is still checked: "short" is under the
  // minimum length of 8.
  EXPECT_FALSE(v.is_valid(json(R"({"id":1,"url":"https://example.com/u/1","password":"short"})")));

  JsonValue request = json(schema_text);
  // Without a cleaning argument, the expected text below shows the request behaviour: both
  // read-only properties leave, and "password" stays required.
  auto plain = compile_schema(request, SchemaDraft::Draft4);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(text(request),
            R"({"properties":{"password":{"minLength":8,"type":"string","writeOnly":true}},)"
            R"("required":["password"],"type":"object"})");
  // "url" was removed from "properties", so an empty string under it is no longer checked.
  EXPECT_TRUE(plain->validator.is_valid(json(R"({"password":"long enough","url":""})")));
  // Fails because "password" is still required.
  EXPECT_FALSE(plain->validator.is_valid(json(R"({"id":1})")));

  // Draft 4 refuses an empty "required": a response whose only required names are
  // write-only compiles without one.
  JsonValue secret_only = json(R"({"type":"object","required":["password"],
      "properties":{"password":{"type":"string","writeOnly":true}}})");
  // Built by hand with 0 attempts because no counter was passed; only the result is inspected.
  Compiled c{compile_schema(secret_only, SchemaDraft::Draft4, nullptr, SchemaCleaning::Response), 0};
  ASSERT_TRUE(c.result.ok()) << text(secret_only);
  // After pruning, "required" is empty, and the response cleaning drops it instead of leaving it
  // empty.
  EXPECT_EQ(text(secret_only),
            R"({"properties":{"password":{"type":"string","writeOnly":true}},"type":"object"})");
}

// Each case: a schema, then what the request cleaning and the response cleaning make of it.
TEST(CleanForCompiling, EachCleaningKeepsWhatItsMessagesCarry) {
  struct Case {
    const char* in;
    const char* request;
    const char* response;
  };
  // In the last case, both "pw" entries leave the inner "required", which then goes. The outer
  // empty "required" named nothing flagged, so it stays; a response drops only a "required" that
  // its own pruning emptied.
  const Case cases[] = {
      // Read-only kept in a response with its required name; a write-only name leaves
      // "required" there while its property stays; a request prunes as before.
      {R"({"properties":{"id":{"type":"integer","readOnly":true},"name":{"type":"string"},)"
       R"("pw":{"type":"string","writeOnly":true}},"required":["id","name","pw"]})",
       R"({"properties":{"name":{"type":"string"},"pw":{"type":"string","writeOnly":true}},)"
       R"("required":["name","pw"]})",
       R"({"properties":{"id":{"readOnly":true,"type":"integer"},"name":{"type":"string"},)"
       R"("pw":{"type":"string","writeOnly":true}},"required":["id","name"]})"},
      // Only a boolean true on the member schema itself counts.
      {R"({"properties":{"pw":{"writeOnly":"true"},"a":{"allOf":[{"writeOnly":true}]},)"
       R"("b":{"$ref":"#/definitions/W"}},"required":["pw","a","b"],)"
       R"("definitions":{"W":{"writeOnly":true}}})",
       R"({"definitions":{"W":{"writeOnly":true}},"properties":{"a":{"allOf":[{"writeOnly":true}]},)"
       R"("b":{"$ref":"#/definitions/W"},"pw":{"writeOnly":"true"}},"required":["pw","a","b"]})",
       R"({"definitions":{"W":{"writeOnly":true}},"properties":{"a":{"allOf":[{"writeOnly":true}]},)"
       R"("b":{"$ref":"#/definitions/W"},"pw":{"writeOnly":"true"}},"required":["pw","a","b"]})"},
      // Nested objects at any depth.
      {R"({"items":{"properties":{"a":{"properties":{"r":{"readOnly":true},"w":{"writeOnly":true}},)"
       R"("required":["r","w"]}}}})",
       R"({"items":{"properties":{"a":{"properties":{"w":{"writeOnly":true}},"required":["w"]}}}})",
       R"({"items":{"properties":{"a":{"properties":{"r":{"readOnly":true},"w":{"writeOnly":true}},)"
       R"("required":["r"]}}}})"},
      // Definitions copied in under "components", with their "xml" members gone either way.
      {R"({"$ref":"#/components/schemas/U","components":{"schemas":{"U":{"xml":{"name":"u"},)"
       R"("properties":{"id":{"readOnly":true},"pw":{"writeOnly":true}},"required":["id","pw"]}}}})",
       R"({"$ref":"#/components/schemas/U","components":{"schemas":{"U":{)"
       R"("properties":{"pw":{"writeOnly":true}},"required":["pw"]}}}})",
       R"({"$ref":"#/components/schemas/U","components":{"schemas":{"U":{)"
       R"("properties":{"id":{"readOnly":true},"pw":{"writeOnly":true}},"required":["id"]}}}})"},
      // Every occurrence of a flagged name leaves; other elements keep their order; a
      // "required" that is no array stays.
      {R"({"properties":{"pw":{"writeOnly":true},"id":{"readOnly":true}},)"
       R"("required":["pw",1,"id","pw","z","id"]})",
       R"({"properties":{"pw":{"writeOnly":true}},"required":["pw",1,"pw","z"]})",
       R"({"properties":{"id":{"readOnly":true},"pw":{"writeOnly":true}},"required":[1,"id","z","id"]})"},
      {R"({"properties":{"pw":{"writeOnly":true}},"required":"pw"})",
       R"({"properties":{"pw":{"writeOnly":true}},"required":"pw"})",
       R"({"properties":{"pw":{"writeOnly":true}},"required":"pw"})"},
      // A property flagged both ways: out of a request, not required in a response, whose
      // "required" goes once empty (a request keeps its empty one, as it always did).
      {R"({"properties":{"x":{"readOnly":true,"writeOnly":true}},"required":["x"]})",
       R"({"properties":{},"required":[]})",
       R"({"properties":{"x":{"readOnly":true,"writeOnly":true}}})"},
      {R"({"properties":{"a":{"properties":{"pw":{"writeOnly":true}},"required":["pw","pw"]}},)"
       R"("required":[]})",
       R"({"properties":{"a":{"properties":{"pw":{"writeOnly":true}},"required":["pw","pw"]}},)"
       R"("required":[]})",
       R"({"properties":{"a":{"properties":{"pw":{"writeOnly":true}}}},"required":[]})"},
  };
  // Each case is parsed three times, so that every cleaning works on a fresh copy.
  for (const Case& k : cases) {
    JsonValue request = json(k.in);
    JsonValue response = json(k.in);
    clean_for_compiling(request, SchemaCleaning::Request);
    clean_for_compiling(response, SchemaCleaning::Response);
    EXPECT_EQ(text(request), text(json(k.request))) << k.in;
    EXPECT_EQ(text(response), text(json(k.response))) << k.in;
    JsonValue alone = json(k.in);
    // The response cleaning must equal these two steps in this order on the raw schema: first the
    // write-only pruning, then the "xml" stripping.
    prune_write_only_required(alone);
    strip_xml_keywords(alone);
    EXPECT_EQ(text(alone), text(response)) << k.in;
    // Where no property is flagged, one cleaning stands for the other.
    if (!cleanings_can_differ(json(k.in))) {
      EXPECT_EQ(text(request), text(response)) << k.in;
    }
  }
  // In case 1 the flags are a string "true", one inside "allOf", and one reached only through
  // "$ref", and none of these counts.
  EXPECT_FALSE(cleanings_can_differ(json(cases[1].in)));  // no flag counts there
  // In case 2 the flags sit two levels down, under "items" and then "properties".
  EXPECT_TRUE(cleanings_can_differ(json(cases[2].in)));   // flags deep in the tree count
  // A flag inside "example", which is no schema position, still counts, so this check searches the
  // whole tree.
  EXPECT_TRUE(cleanings_can_differ(json(R"({"example":{"properties":{"x":{"writeOnly":true}}}})")));
  // Only a boolean true counts; false and 0 leave the two cleanings alike.
  EXPECT_FALSE(cleanings_can_differ(json(R"({"properties":{"x":{"readOnly":false,"writeOnly":0}}})")));
}

// Each case pairs an input with the text expected after stripping, in sorted key order.
TEST(StripXmlKeywords, EntersSchemaPlacesOnly) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Stripping enters "properties", "items" (both object and array), "allOf", "anyOf",
  // "components/schemas", "definitions", "patternProperties", single subschemas and a top-level
  // array. It leaves an object-valued "oneOf", "$defs", "prefixItems" and "dependencies"
  // untouched. A property named "xml" survives; only the "xml" inside it goes.
  const Case cases[] = {
      {R"({"xml":1,"a":2})", R"({"a":2})"},
      {R"({"properties":{"xml":{"xml":1},"p":{"xml":1}}})", R"({"properties":{"p":{},"xml":{}}})"},
      {R"({"items":{"xml":1}})", R"({"items":{}})"},
      {R"({"items":[{"xml":1},{"xml":2}]})", R"({"items":[{},{}]})"},
      {R"({"allOf":[{"xml":1}],"anyOf":[{"xml":1}],"oneOf":{"xml":1}})",
       R"({"allOf":[{}],"anyOf":[{}],"oneOf":{"xml":1}})"},
      {R"({"components":{"schemas":{"A":{"xml":1}}}})", R"({"components":{"schemas":{"A":{}}}})"},
      {R"({"definitions":{"A":{"xml":1}},"patternProperties":{"x":{"xml":1}}})",
       R"({"definitions":{"A":{}},"patternProperties":{"x":{}}})"},
      {R"({"not":{"xml":1},"if":{"xml":1},"then":{"xml":1},"else":{"xml":1},"contains":{"xml":1},"additionalProperties":{"xml":1}})",
       R"({"additionalProperties":{},"contains":{},"else":{},"if":{},"not":{},"then":{}})"},
      {R"({"$defs":{"A":{"xml":1}},"prefixItems":[{"xml":1}],"dependencies":{"a":{"xml":1}}})",
       R"({"$defs":{"A":{"xml":1}},"dependencies":{"a":{"xml":1}},"prefixItems":[{"xml":1}]})"},
      {R"([{"xml":1},{"items":{"xml":2}}])", R"([{},{"items":{}}])"},
      {R"("xml")", R"("xml")"},
  };
  // Each case starts from a fresh parse, and the whole text is compared.
  for (const Case& k : cases) {
    JsonValue v = json(k.in);
    strip_xml_keywords(v);
    EXPECT_EQ(text(v), k.out) << k.in;
  }
}

TEST(PruneReadOnlyRequired, RemovesFlaggedPropertiesEverywhere) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Only a boolean true on the property's own schema counts. A non-array "required" is left alone
  // while the property still goes. Every copy of a removed name leaves "required", which may end
  // up empty. Unlike the "xml" stripping, the pruning also reaches objects inside "example".
  const Case cases[] = {
      {R"({"properties":{"id":{"type":"integer","readOnly":true},"name":{"type":"string"}},"required":["id","name"]})",
       R"({"properties":{"name":{"type":"string"}},"required":["name"]})"},
      {R"({"properties":{"id":{"readOnly":"true"}},"required":["id"]})",
       R"({"properties":{"id":{"readOnly":"true"}},"required":["id"]})"},
      {R"({"items":{"properties":{"a":{"properties":{"b":{"readOnly":true}},"required":["b"]}}}})",
       R"({"items":{"properties":{"a":{"properties":{},"required":[]}}}})"},
      {R"({"definitions":{"D":{"properties":{"x":{"readOnly":true}}}}})",
       R"({"definitions":{"D":{"properties":{}}}})"},
      {R"({"properties":{"id":{"readOnly":true}},"required":["id",1,"id","z"]})",
       R"({"properties":{},"required":[1,"z"]})"},
      {R"({"properties":{"id":{"readOnly":true}},"required":"id"})",
       R"({"properties":{},"required":"id"})"},
      {R"({"properties":{"id":{"allOf":[{"readOnly":true}]}},"required":["id"]})",
       R"({"properties":{"id":{"allOf":[{"readOnly":true}]}},"required":["id"]})"},
      {R"({"example":{"properties":{"a":{"readOnly":true}}}})",
       R"({"example":{"properties":{}}})"},
  };
  for (const Case& k : cases) {
    JsonValue v = json(k.in);
    prune_read_only_required(v);
    EXPECT_EQ(text(v), k.out) << k.in;
  }
}

// Both drafts get the same option set; only the draft field differs.
TEST(CompileOptions, AssertFormatsEverywhereAndIgnoreUnknownNames) {
  for (SchemaDraft d : {SchemaDraft::Draft4, SchemaDraft::Draft2020_12}) {
    CompileOptions o = make_compile_options(d);
    EXPECT_EQ(o.assert_format, std::optional<bool>(true));
    EXPECT_TRUE(o.ignore_unknown_formats);
    ASSERT_NE(o.unknown_format, nullptr);
    // The checker used for unknown names accepts even a default-constructed value, so such a name
    // never fails an instance.
    EXPECT_TRUE(o.unknown_format->check(JsonValue()));
    EXPECT_TRUE(o.type_excluded_keywords_hold);
    EXPECT_TRUE(o.lone_all_of_holds);
    EXPECT_TRUE(o.check_meta_schema);
    EXPECT_EQ(o.formats.size(), 20u);
    // Exactly six custom keywords are registered, and the loop below names each one.
    EXPECT_EQ(o.keywords.size(), 6u);
    for (const char* name : {"example", "default", "nullable", "x-nullable", "contentMediaType",
                             "contentEncoding"}) {
      EXPECT_EQ(o.keywords.count(name), 1u) << name;
    }
    // The regex program size limit is fixed to this exact value.
    EXPECT_EQ(o.regex_limits.program_size_limit, 134217728u);
  }
  // Each SchemaDraft maps to the JsonSchemaDraft of the same version.
  EXPECT_EQ(make_compile_options(SchemaDraft::Draft4).draft, JsonSchemaDraft::Draft4);
  EXPECT_EQ(make_compile_options(SchemaDraft::Draft2020_12).draft, JsonSchemaDraft::Draft2020_12);
}

}  // namespace
}  // namespace vo
