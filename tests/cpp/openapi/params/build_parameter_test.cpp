// Parameter objects of both versions into records, and the member each failure names.
#include <gtest/gtest.h>

#include <string>

#include "openapi/parameters.h"
#include "test_json.h"

namespace vo {
namespace {

using testing::error_key;
using testing::J;

// Checks that build_parameter turns a raw parameter object into a typed Parameter record for
// Swagger 2.0 and OpenAPI 3.0/3.1, and that each failure reports the right ParseError alternative
// and member key. The fixture holds one root document with a Swagger definition and an OpenAPI
// component. build makes a fresh RefResolver over that root for the chosen version. must aborts
// when a build that should succeed fails. Failure tables of ErrorCase rows go through check, while
// the success tests inspect the record alternative, its hints and its compiled schema.
class BuildParameterTest : public ::testing::Test {
 protected:
  // Shared target of every $ref in these tests: "#/definitions/Item" serves the Swagger cases and
  // "#/components/schemas/Id" the OpenAPI ones, so refs to names such as Nope or x have nothing to
  // resolve to and fail hydration.
  JsonValue root = J(R"({"definitions":{"Item":{"type":"integer"}},
                         "components":{"schemas":{"Id":{"type":"string","minLength":1}}}})");

  // A new resolver is made per call, so no resolved state carries from one table row to the next;
  // the location it is given names no real file, and the tables expect refs into another document
  // (common.json, other.json) to end in a hydration error.
  Result<Parameter, ParseError> build(SpecVersion version, const char* parameter) {
    RefResolver resolver = new_ref_resolver(root, version, std::string_view("/nowhere/api.json"));
    return build_parameter(resolver, J(parameter));
  }
  // On failure it logs the variant index and key, then calls std::abort because it has no
  // Parameter to return; this ends the whole test binary, not only the current test.
  Parameter must(SpecVersion version, const char* parameter) {
    auto r = build(version, parameter);
    if (!r.ok()) {
      ADD_FAILURE() << parameter << " failed with variant " << r.error().index() << " key "
                    << error_key(r.error());
      std::abort();
    }
    // Moves the record out of the Result instead of copying it.
    return std::move(r).value();
  }
};

// One expected failure: the parameter JSON text, the index of the ParseError alternative, and the
// member key that error_key must report (empty for hydration failures).
struct ErrorCase {
  const char* parameter;
  size_t variant;
  const char* key;
  const char* value = nullptr;  // InvalidValue text
};

// Asserts failure first, so the later error() calls only ever run on a failed result.
void check(const Result<Parameter, ParseError>& r, const ErrorCase& c) {
  SCOPED_TRACE(c.parameter);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().index(), c.variant);
  EXPECT_EQ(error_key(r.error()), c.key);
  // Only rows that set value reach std::get<InvalidValue>, and every such row in these tables uses
  // kInvalid.
  if (c.value != nullptr) {
    EXPECT_EQ(std::get<InvalidValue>(r.error()).value, c.value);
  }
  // For WrongType errors, the expected type is boolean for explode and string for each other key
  // the tables use (name and in).
  if (auto* w = std::get_if<WrongType>(&r.error())) {
    EXPECT_EQ(w->expected, std::string_view(c.key) == "explode" ? kTypeBoolean : kTypeString);
  }
}

// Index values of ParseError alternatives compared against error().index(); if the order of those
// alternatives changes, these numbers must change with it.
constexpr size_t kMissing = 0, kWrongType = 1, kInvalid = 2, kHydration = 10;

// The name and in checks are shared by all three versions and come before any version-specific
// check: a non-object ([1] or a bare string) reports a missing name, and name is checked before
// in, so {"in":"query"} also reports name.
TEST_F(BuildParameterTest, CommonChecksInOrder) {
  const ErrorCase cases[] = {
      {R"([1])", kMissing, "name"},
      {R"("name")", kMissing, "name"},
      {R"({})", kMissing, "name"},
      {R"({"in":"query"})", kMissing, "name"},
      {R"({"name":5})", kWrongType, "name"},
      {R"({"name":"a"})", kMissing, "in"},
      {R"({"name":"a","in":["query"]})", kWrongType, "in"},
  };
  for (SpecVersion v : {SpecVersion::Swagger20, SpecVersion::OpenApi30, SpecVersion::OpenApi31}) {
    for (const ErrorCase& c : cases) check(build(v, c.parameter), c);
  }
}

// In OpenAPI 3.x, in is case-sensitive and rejects body and formData, and schema is required even
// when content is present. The style must suit the location, so form on a path is refused. explode
// must be a JSON boolean. Hydration failures carry an empty key. A bad style is reported ahead of
// a wrong-typed explode, so style is checked before explode.
TEST_F(BuildParameterTest, OpenApiFailures) {
  const ErrorCase cases[] = {
      {R"({"name":"a","in":"Query","schema":{}})", kInvalid, "in", "Query"},
      {R"({"name":"a","in":"body","schema":{}})", kInvalid, "in", "body"},
      {R"({"name":"a","in":"formData","schema":{}})", kInvalid, "in", "formData"},
      {R"({"name":"a","in":"","schema":{}})", kInvalid, "in", ""},
      {R"({"name":"a","in":"query"})", kMissing, "schema"},
      {R"({"name":"a","in":"query","content":{"application/json":{"schema":{}}}})", kMissing,
       "schema"},
      {R"({"name":"a","in":"query","schema":{"$ref":"#/components/schemas/Nope"}})", kHydration, ""},
      {R"({"name":"a","in":"query","schema":{"$ref":"common.json#/Id"}})", kHydration, ""},
      {R"({"name":"a","in":"path","schema":{},"style":"form"})", kInvalid, "style", "form"},
      {R"({"name":"a","in":"query","schema":{},"style":"bad","explode":"yes"})", kInvalid, "style",
       "bad"},
      {R"({"name":"a","in":"query","schema":{},"explode":"true"})", kWrongType, "explode"},
      {R"({"name":"a","in":"cookie","schema":{},"explode":1})", kWrongType, "explode"},
      // Hydration comes before the style is read.
      {R"({"name":"a","in":"path","schema":{"$ref":"#/x"},"style":"form"})", kHydration, ""},
  };
  // Only the 3.0 dialect runs this table.
  for (const ErrorCase& c : cases) check(build(SpecVersion::OpenApi30, c.parameter), c);
}

// When explode is not given, it is true for the form style (the query and cookie default) and
// false for other styles; an explicit explode wins over the default.
TEST_F(BuildParameterTest, OpenApiExplodeDefaults) {
  struct Case {
    const char* parameter;
    bool explode;
  };
  const Case cases[] = {
      {R"({"name":"a","in":"query","schema":{}})", true},
      {R"({"name":"a","in":"query","schema":{},"style":"form"})", true},
      {R"({"name":"a","in":"query","schema":{},"style":"deepObject"})", false},
      {R"({"name":"a","in":"query","schema":{},"style":"spaceDelimited"})", false},
      {R"({"name":"a","in":"query","schema":{},"style":"pipeDelimited","explode":true})", true},
      {R"({"name":"a","in":"cookie","schema":{}})", true},
      {R"({"name":"a","in":"header","schema":{}})", false},
      {R"({"name":"a","in":"header","schema":{},"style":"matrix"})", false},
      {R"({"name":"a","in":"path","schema":{}})", false},
      {R"({"name":"a","in":"path","schema":{},"explode":true,"style":"matrix"})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter);
    Parameter p = must(SpecVersion::OpenApi30, c.parameter);
    std::visit(
        [&](const auto& record) {
          // The requires-expression compiles the comparison only for record types that have an
          // explode member; any other alternative fails the case instead of failing to compile.
          if constexpr (requires { record.explode; }) {
            EXPECT_EQ(record.explode, c.explode);
          } else {
            ADD_FAILURE() << "no explode in this record";
          }
        },
        std::get<ParameterV3>(p));
    // The hints report explode true and the Form style for every row, whatever the record holds,
    // so the record's own fields must be read for the real style and explode.
    EXPECT_EQ(parameter_hints(p)->explode, true);
    EXPECT_EQ(parameter_hints(p)->style, QueryStyle::Form);
  }
  // The chosen style is kept on the record in the location's own enum: QueryStyle for query,
  // PathStyle for path.
  Parameter deep = must(SpecVersion::OpenApi30,
                        R"({"name":"a","in":"query","schema":{},"style":"deepObject"})");
  EXPECT_EQ(std::get<QueryParameterV3>(std::get<ParameterV3>(deep)).style, QueryStyle::DeepObject);
  Parameter matrix = must(SpecVersion::OpenApi30,
                          R"({"name":"a","in":"path","schema":{},"style":"matrix"})");
  EXPECT_EQ(std::get<PathParameterV3>(std::get<ParameterV3>(matrix)).style, PathStyle::Matrix);
}

// A hydrated schema keeps its $ref and carries a copy of the referenced component under the same
// components/schemas path, so the compiled schema stands alone; the path parameter's minLength 1
// is pre-marked Positive at that copied location.
TEST_F(BuildParameterTest, OpenApiSchemaIsHydratedAndCompiledForTheVersion) {
  Parameter p = must(SpecVersion::OpenApi30,
                     R"({"name":"id","in":"path","schema":{"$ref":"#/components/schemas/Id"}})");
  EXPECT_EQ(*parameter_schema(p).schema_json,
            J(R"({"$ref":"#/components/schemas/Id","components":{"schemas":{"Id":
                 {"type":"string","minLength":1}}}})"));
  EXPECT_EQ(parameter_schema(p).coverage_map.entries.find("/components/schemas/Id/minLength")
                ->satisfiability,
            static_cast<uint8_t>(Satisfiability::Positive));

  // prefixItems is not enforced under 3.0, so ["x"] passes; under 3.1 it is enforced and "x" fails
  // the integer item.
  const char* tuple =
      R"({"name":"t","in":"query","schema":{"type":"array","prefixItems":[{"type":"integer"}]}})";
  EXPECT_TRUE(parameter_schema(must(SpecVersion::OpenApi30, tuple)).validator.is_valid(J(R"(["x"])")));
  EXPECT_FALSE(parameter_schema(must(SpecVersion::OpenApi31, tuple)).validator.is_valid(J(R"(["x"])")));
}

// When a schema is present, required, description, deprecated, example and even a non-object
// content are ignored: the schema, the hints and the number of coverage entries all match the
// plain parameter.
TEST_F(BuildParameterTest, OpenApiIgnoresOtherKeys) {
  Parameter plain = must(SpecVersion::OpenApi30, R"({"name":"a","in":"query","schema":{"type":"integer"}})");
  Parameter noisy = must(SpecVersion::OpenApi30,
                         R"({"name":"a","in":"query","schema":{"type":"integer"},"required":true,
                             "description":"x","deprecated":true,"example":1,"content":5})");
  EXPECT_EQ(*parameter_schema(plain).schema_json, *parameter_schema(noisy).schema_json);
  EXPECT_EQ(*parameter_hints(plain), *parameter_hints(noisy));
  EXPECT_EQ(parameter_schema(plain).coverage_map.entries.size(),
            parameter_schema(noisy).coverage_map.entries.size());
}

// In Swagger 2.0, cookie is not a valid in, and in and collectionFormat values are case-sensitive.
// multi is refused for path and header. body needs a schema. items refs are hydrated for non-body
// parameters too, and a failed ref is reported ahead of an invalid collectionFormat such as "x".
TEST_F(BuildParameterTest, SwaggerFailures) {
  const ErrorCase cases[] = {
      {R"({"name":"a","in":"cookie","type":"string"})", kInvalid, "in", "cookie"},
      {R"({"name":"a","in":"Path"})", kInvalid, "in", "Path"},
      {R"({"name":"a","in":"path","collectionFormat":"multi"})", kInvalid, "collectionFormat",
       "multi"},
      {R"({"name":"a","in":"header","collectionFormat":"multi"})", kInvalid, "collectionFormat",
       "multi"},
      {R"({"name":"a","in":"query","collectionFormat":"CSV"})", kInvalid, "collectionFormat", "CSV"},
      {R"({"name":"a","in":"body"})", kMissing, "schema"},
      {R"({"name":"a","in":"body","schema":{"$ref":"#/definitions/Nope"}})", kHydration, ""},
      {R"({"name":"a","in":"query","items":{"$ref":"#/definitions/Nope"},"collectionFormat":"x"})",
       kHydration, ""},
      {R"({"name":"a","in":"formData","items":{"$ref":"other.json#/x"}})", kHydration, ""},
      {R"({"name":"a","in":"formData","collectionFormat":"bad"})", kInvalid, "collectionFormat",
       "bad"},
  };
  for (const ErrorCase& c : cases) check(build(SpecVersion::Swagger20, c.parameter), c);
}

// multi is accepted for query and formData, and pipes for header; each record stores the parsed
// CollectionFormat.
TEST_F(BuildParameterTest, SwaggerCollectionFormats) {
  Parameter query = must(SpecVersion::Swagger20, R"({"name":"a","in":"query","collectionFormat":"multi"})");
  EXPECT_EQ(std::get<QueryParameterV2>(std::get<ParameterV2>(query)).collection_format,
            CollectionFormat::Multi);
  Parameter form = must(SpecVersion::Swagger20, R"({"name":"a","in":"formData","collectionFormat":"multi"})");
  EXPECT_EQ(std::get<FormDataParameterV2>(std::get<ParameterV2>(form)).collection_format,
            CollectionFormat::Multi);
  Parameter header = must(SpecVersion::Swagger20, R"({"name":"a","in":"header","collectionFormat":"pipes"})");
  EXPECT_EQ(std::get<HeaderParameterV2>(std::get<ParameterV2>(header)).collection_format,
            CollectionFormat::Pipes);
}

// Non-body Swagger schemas are assembled from the parameter's own keys: with none present, the
// schema is {} and the types mask is 0x7f.
TEST_F(BuildParameterTest, SwaggerSchemasFromTheParameterKeys) {
  Parameter bare = must(SpecVersion::Swagger20, R"({"name":"a","in":"query"})");
  EXPECT_EQ(*parameter_schema(bare).schema_json, J("{}"));
  EXPECT_EQ(parameter_hints(bare)->types, 0x7f);

  Parameter full = must(SpecVersion::Swagger20,
                        R"({"name":"a","in":"query","type":"array","items":{"$ref":"#/definitions/Item"},
                            "minItems":1,"x-nullable":true,"required":true,"description":"d",
                            "default":[1],"x-other":1})");
  // Schema keys (type, items, minItems, x-nullable) are kept. name, in, required, description,
  // default and x-other are dropped. The referenced definition is copied under definitions.
  EXPECT_EQ(*parameter_schema(full).schema_json,
            J(R"({"type":"array","items":{"$ref":"#/definitions/Item"},"minItems":1,
                 "x-nullable":true,"definitions":{"Item":{"type":"integer"}}})"));

  Parameter file = must(SpecVersion::Swagger20,
                        R"({"name":"f","in":"formData","type":"file","required":true})");
  // A file field keeps just its type, with required dropped, and gets the same 0x7f types mask as
  // the bare parameter.
  EXPECT_EQ(*parameter_schema(file).schema_json, J(R"({"type":"file"})"));
  EXPECT_EQ(parameter_hints(file)->types, 0x7f);

  Parameter field = must(SpecVersion::Swagger20,
                         R"({"name":"f","in":"formData","type":"array","items":{"type":"string"},
                             "collectionFormat":"pipes"})");
  // For formData, collectionFormat is kept inside the schema as well.
  EXPECT_EQ(*parameter_schema(field).schema_json,
            J(R"({"type":"array","items":{"type":"string"},"collectionFormat":"pipes"})"));
}

// A body record takes its media type from resolver.body_media_type, while form_media_type decides
// the pre-marks; with the urlencoded form, the object root's /type is Positive and each property
// gets field hints.
TEST_F(BuildParameterTest, SwaggerBodyReadsTheResolversMediaTypes) {
  // No document location is given here; nothing in this schema needs a ref to resolve.
  RefResolver resolver = new_ref_resolver(root, SpecVersion::Swagger20, std::nullopt);
  resolver.body_media_type = "application/xml";
  resolver.form_media_type = "application/x-www-form-urlencoded";
  auto r = build_parameter(
      resolver, J(R"({"name":"b","in":"body","schema":{"type":"object","properties":{"n":{"type":"string"}}}})"));
  ASSERT_TRUE(r.ok());
  const auto& record = std::get<BodyParameterV2>(std::get<ParameterV2>(*r));
  EXPECT_EQ(record.name, "b");
  EXPECT_EQ(record.media_type, "application/xml");
  // The form class decides the pre-marks.
  EXPECT_EQ(record.schema.coverage_map.entries.find("/type")->satisfiability,
            static_cast<uint8_t>(Satisfiability::Positive));
  EXPECT_EQ(record.field_hints.at("n").types, kTypeString);
}

// parameter_schema_v2 copies only the keys named in the given table and does not check their
// values, so type 7, enum "x" and pattern null pass through while name and in are dropped.
TEST(ParameterSchemaV2, CopiesTheTableKeysAsTheyAre) {
  JsonValue root = J(R"({"definitions":{"A":{}}})");
  auto schema = parameter_schema_v2(J(R"({"name":"n","type":7,"enum":"x","pattern":null,"in":"q"})"),
                                    kGeneralSchemaKeys, root);
  ASSERT_TRUE(schema.ok());
  EXPECT_EQ(*schema, J(R"({"type":7,"enum":"x","pattern":null})"));
  auto form = parameter_schema_v2(J(R"({"type":"file","collectionFormat":"csv"})"),
                                  kFormDataSchemaKeys, root);
  // With the formData table, a type of file is left out and collectionFormat is kept.
  EXPECT_EQ(*form, J(R"({"collectionFormat":"csv"})"));
  auto failed = parameter_schema_v2(J(R"({"items":{"$ref":"#/definitions/B"}})"), kGeneralSchemaKeys, root);
  ASSERT_FALSE(failed.ok());
  // A ref to an absent definition fails with UnresolvableReference instead of yielding a partial
  // schema.
  EXPECT_EQ(failed.error().kind, HydrationError::Kind::UnresolvableReference);
}

}  // namespace
}  // namespace vo
