// The parameter builders: compiled schema, pre-marked coverage map, valid-only propagation,
// unsupported patterns and value hints.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "openapi/parameters.h"
#include "test_json.h"

namespace vo {
namespace {

using testing::J;

// Exercises the per-location parameter builders directly; each takes a name, a style or collection
// format, a schema JSON and a draft, and returns a Parameter whose compiled schema carries a
// coverage map with satisfiability pre-marks. Small helpers read the satisfiability byte or the
// kind at a JSON pointer location, unwrap a result or abort, and check that a new map records no
// hits. The tests show which keywords each location pre-marks as Positive and how that mark
// spreads toward the root. They also cover how bad patterns become Unsupported entries and which
// hints and identity each record reports.
constexpr int kNormal = 0;
// Compared with the raw byte from sat(); for Unsupported entries that same byte holds an
// UnsupportedReason instead, as the header test checks.
constexpr int kPositive = 1;

// The satisfiability byte at a location, or -1 without an entry.
int sat(const Parameter& p, std::string_view location) {
  // find returns null when the location has no entry, which sat turns into -1.
  const KeywordEntry* e = parameter_schema(p).coverage_map.entries.find(location);
  return e == nullptr ? -1 : e->satisfiability;
}
// Same lookup as sat, but returns the KeywordKind as an int, or -1 when there is no entry.
int kind(const Parameter& p, std::string_view location) {
  const KeywordEntry* e = parameter_schema(p).coverage_map.entries.find(location);
  return e == nullptr ? -1 : static_cast<int>(e->kind);
}

// Logs the failing variant, then aborts the whole binary, because it has no Parameter to return.
Parameter must(Result<Parameter, ParseError> r) {
  if (!r.ok()) {
    ADD_FAILURE() << "builder failed with variant " << r.error().index();
    std::abort();
  }
  return std::move(r).value();
}

// Pre-marking must change only satisfiability: a freshly built map has zero hits, no coverage
// time, no full coverage, and every entry has zero valid, invalid and skipped counts.
void expect_fresh(const Parameter& p) {
  const SchemaCoverageMap& map = parameter_schema(p).coverage_map;
  EXPECT_EQ(map.hits, 0u);
  EXPECT_EQ(map.fully_covered_at, 0.0);
  EXPECT_FALSE(map.fully_covered);
  for (const auto& item : map.entries) {
    EXPECT_EQ(item.entry.valid + item.entry.invalid + item.entry.skipped, 0u) << item.location;
    EXPECT_EQ(item.entry.covered_at, 0.0);
  }
}

// For a path parameter, minLength 1 is Positive and the mark climbs through /type to the root
// schema; the hints are ValueHints{false, true, QueryStyle::Form, kTypeString} even though the
// record's style is Label and explode is false.
TEST(NonBodyBuilders, PathMinLengthOneAndPropagationToTheRoot) {
  Parameter p = must(build_path_parameter_v3("id", PathStyle::Label, false,
                                             J(R"({"type":"string","minLength":1})"),
                                             SchemaDraft::Draft4));
  expect_fresh(p);
  EXPECT_EQ(sat(p, "/minLength"), kPositive);
  EXPECT_EQ(sat(p, "/type"), kPositive);
  EXPECT_EQ(sat(p, ""), kPositive);
  const auto& record = std::get<PathParameterV3>(std::get<ParameterV3>(p));
  EXPECT_EQ(record.name, "id");
  EXPECT_EQ(record.style, PathStyle::Label);
  EXPECT_FALSE(record.explode);
  EXPECT_EQ(record.hints, (ValueHints{false, true, QueryStyle::Form, kTypeString}));
  EXPECT_EQ(*record.schema.schema_json, J(R"({"type":"string","minLength":1})"));

  // Only an integer 1 earns the mark: neither minLength 2 nor the float 1.0 is marked.
  for (const char* schema : {R"({"type":"string","minLength":2})", R"({"type":"string","minLength":1.0})"}) {
    Parameter other = must(build_path_parameter_v2("id", CollectionFormat::Csv, J(schema),
                                                   SchemaDraft::Draft4));
    EXPECT_NE(sat(other, "/minLength"), kPositive) << schema;
  }
  // The same schema on a query parameter gets no mark, so the minLength rule depends on the path
  // location.
  Parameter query = must(build_query_parameter_v3("q", QueryStyle::Form, true,
                                                  J(R"({"type":"string","minLength":1})"),
                                                  SchemaDraft::Draft4));
  EXPECT_EQ(sat(query, "/minLength"), kNormal);
  EXPECT_EQ(sat(query, ""), kNormal);
}

// Through a local $ref, the mark lands on the definition's own location; /minLength has no entry
// because the root holds only $ref and definitions.
TEST(NonBodyBuilders, PathMinLengthThroughALocalDefinition) {
  Parameter p = must(build_path_parameter_v2(
      "id", CollectionFormat::Csv,
      J(R"({"$ref":"#/definitions/Id","definitions":{"Id":{"type":"string","minLength":1}}})"),
      SchemaDraft::Draft4));
  EXPECT_EQ(sat(p, "/definitions/Id/minLength"), kPositive);
  EXPECT_EQ(sat(p, "/minLength"), -1);
}

// A query array with minItems 1 gets Positive marks on /type and /minItems, but the item schema's
// type stays Normal; the hints carry kTypeArray.
TEST(NonBodyBuilders, ContainerTypes) {
  Parameter p = must(build_query_parameter_v2(
      "ids", CollectionFormat::Multi,
      J(R"({"type":"array","minItems":1,"items":{"type":"integer"}})"), SchemaDraft::Draft4));
  EXPECT_EQ(sat(p, "/type"), kPositive);
  EXPECT_EQ(sat(p, "/minItems"), kPositive);
  EXPECT_EQ(sat(p, "/items/type"), kNormal);
  EXPECT_EQ(std::get<QueryParameterV2>(std::get<ParameterV2>(p)).collection_format,
            CollectionFormat::Multi);
  EXPECT_EQ(parameter_hints(p)->types, kTypeArray);
}

// For these transport header names, which match whatever the letter case, the builder marks every
// Keyword, Value and Schema entry Positive. example and default stay Normal, and an unclosed
// pattern becomes an Unsupported entry.
TEST(NonBodyBuilders, TransportHeadersAreValidOnly) {
  const char* schema =
      R"({"type":"string","enum":["a","b"],"pattern":"(unclosed","example":"a","default":"b",
          "maxLength":3})";
  for (const char* name : {"HOST", "Content-Length", "transfer-encoding"}) {
    SCOPED_TRACE(name);
    Parameter p = must(build_header_parameter_v3(name, false, J(schema), SchemaDraft::Draft4));
    for (const auto& item : parameter_schema(p).coverage_map.entries) {
      switch (item.entry.kind) {
        case KeywordKind::Keyword:
        case KeywordKind::Value:
        case KeywordKind::Schema:
          EXPECT_EQ(item.entry.satisfiability, kPositive) << item.location;
          break;
        default: break;
      }
    }
    EXPECT_EQ(kind(p, "/example"), static_cast<int>(KeywordKind::Example));
    EXPECT_EQ(sat(p, "/example"), kNormal);
    EXPECT_EQ(sat(p, "/default"), kNormal);
    EXPECT_EQ(kind(p, "/pattern"), static_cast<int>(KeywordKind::Unsupported));
    EXPECT_EQ(sat(p, "/pattern"), static_cast<int>(UnsupportedReason::InvalidPattern));
    // Each enum member gets its own Value entry at /enum/<index>.
    EXPECT_EQ(kind(p, "/enum/1"), static_cast<int>(KeywordKind::Value));
  }
  // Content-Type is not one of those headers, so maxLength and enum stay Normal.
  Parameter plain = must(build_header_parameter_v2("Content-Type", CollectionFormat::Csv,
                                                   J(schema), SchemaDraft::Draft4));
  EXPECT_EQ(sat(plain, "/maxLength"), kNormal);
  EXPECT_EQ(sat(plain, "/enum"), kNormal);
}

// /properties/a holds only keywords that are marked Positive, so it is marked too. /properties/b
// holds maxLength 2, which stays Normal, so the mark stops there and neither /properties nor the
// root is marked.
TEST(NonBodyBuilders, PropagationStopsAtANormalKeyword) {
  Parameter p = must(build_cookie_parameter_v3(
      "c", true,
      J(R"({"type":"object","properties":{"a":{"minLength":0,"uniqueItems":false},
                           "b":{"minLength":0,"maxLength":2}}})"),
      SchemaDraft::Draft4));
  EXPECT_EQ(sat(p, "/properties/a"), kPositive);
  EXPECT_EQ(sat(p, "/properties/b"), kNormal);
  EXPECT_EQ(sat(p, "/properties"), kNormal);
  EXPECT_EQ(sat(p, ""), kNormal);
  EXPECT_TRUE(std::get<CookieParameterV3>(std::get<ParameterV3>(p)).explode);
}

// A v3 Simple path parameter and a v2 Csv one give identical hints, and the v2 record reports the
// Path location.
TEST(NonBodyBuilders, ImplicitPathParameter) {
  Parameter v3 = must(build_path_parameter_v3("id", PathStyle::Simple, false,
                                              J(R"({"type":"string"})"), SchemaDraft::Draft4));
  EXPECT_EQ(*parameter_hints(v3), (ValueHints{false, true, QueryStyle::Form, kTypeString}));
  Parameter v2 = must(build_path_parameter_v2("id", CollectionFormat::Csv,
                                              J(R"({"type":"string"})"), SchemaDraft::Draft4));
  EXPECT_EQ(*parameter_hints(v2), (ValueHints{false, true, QueryStyle::Form, kTypeString}));
  EXPECT_EQ(parameter_location(v2), ParameterLocation::Path);
}

// The hints come from the compiled schema: a type list of integer and null gives the types mask
// 0x05 with both leading flags true, while the hint style stays Form even though the record uses
// DeepObject.
TEST(NonBodyBuilders, HintsFromTheCompiledSchema) {
  Parameter p = must(build_query_parameter_v3("n", QueryStyle::DeepObject, false,
                                              J(R"({"type":["integer","null"],"pattern":"\\d+"})"),
                                              SchemaDraft::Draft2020_12));
  EXPECT_EQ(*parameter_hints(p), (ValueHints{true, true, QueryStyle::Form, 0x05}));
}

TEST(NonBodyBuilders, FailuresAreParseErrors) {
  // The meta-schema check refuses an unknown type name before the hints are asked.
  auto bad_type = build_query_parameter_v3("q", QueryStyle::Form, true, J(R"({"type":"bool"})"),
                                           SchemaDraft::Draft4);
  // Either failure alternative is accepted; the test pins only that the build fails with one of
  // them.
  ASSERT_FALSE(bad_type.ok());
  EXPECT_TRUE(std::holds_alternative<CompileFailed>(bad_type.error()) ||
              std::holds_alternative<InvalidValue>(bad_type.error()));
}

// ---- Swagger 2.0 body ----

Parameter body(const char* schema, std::optional<std::string_view> form) {
  // Each body in these tests has the name payload, the media type application/json and Draft4;
  // only the schema and the form media type vary.
  return must(build_body_parameter_v2("payload", "application/json", J(schema), form,
                                      SchemaDraft::Draft4));
}

// A lone binary string without a form gets exactly three entries (the root, /type and /format),
// all Positive, and no walk adds more.
TEST(BodyParameterV2, BinaryBodyWithoutFormHasOnlyItsThreeEntries) {
  Parameter p = body(R"({"type":"string","format":"binary"})", std::nullopt);
  const auto& entries = parameter_schema(p).coverage_map.entries;
  EXPECT_EQ(entries.size(), 3u);
  EXPECT_EQ(sat(p, ""), kPositive);
  EXPECT_EQ(kind(p, ""), static_cast<int>(KeywordKind::Schema));
  EXPECT_EQ(sat(p, "/type"), kPositive);
  EXPECT_EQ(sat(p, "/format"), kPositive);
  const auto& record = std::get<BodyParameterV2>(std::get<ParameterV2>(p));
  EXPECT_EQ(record.name, "payload");
  EXPECT_EQ(record.media_type, "application/json");
  EXPECT_EQ(parameter_location(p), ParameterLocation::Body);
  // The identity text of a body record is its media type, not its name.
  EXPECT_EQ(parameter_identity_text(p), "application/json");
  // Body records have no value hints, so parameter_hints returns null and callers must check
  // before dereferencing.
  EXPECT_EQ(parameter_hints(p), nullptr);
}

// A multipart binary schema with other keywords is not the lone binary case, so it gets the normal
// walk and maxLength stays Normal; the bare binary schema is still fully marked.
TEST(BodyParameterV2, MultipartBinaryStillGetsTheFullWalk) {
  Parameter p = body(R"({"type":"string","format":"binary","maxLength":10})", "multipart/form-data");
  // Not a lone binary string: no mark; the walk makes the entries.
  EXPECT_EQ(sat(p, "/maxLength"), kNormal);
  Parameter lone = body(R"({"type":"string","format":"binary"})", "multipart/form-data");
  EXPECT_EQ(sat(lone, ""), kPositive);
  EXPECT_EQ(sat(lone, "/type"), kPositive);
  EXPECT_EQ(sat(lone, "/format"), kPositive);
}

// Under the urlencoded form, the object root's /type is Positive, an integer property's type stays
// Normal and a string property's type is Positive; field_hints hold one entry per property with
// its type.
TEST(BodyParameterV2, UrlencodedForm) {
  Parameter integer =
      body(R"({"type":"object","properties":{"age":{"type":"integer"}}})",
           "application/x-www-form-urlencoded");
  EXPECT_EQ(sat(integer, "/type"), kPositive);
  EXPECT_EQ(sat(integer, "/properties/age/type"), kNormal);
  const auto& hints = std::get<BodyParameterV2>(std::get<ParameterV2>(integer)).field_hints;
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_EQ(hints.at("age").types, kTypeInteger);

  Parameter text = body(R"({"type":"object","properties":{"age":{"type":"string"}}})",
                        "application/x-www-form-urlencoded");
  EXPECT_EQ(sat(text, "/properties/age/type"), kPositive);

  // Only the exact text "object" counts for the form mark; the container mark still may.
  Parameter nullable = body(R"({"type":["object","null"]})", "application/x-www-form-urlencoded");
  EXPECT_EQ(sat(nullable, "/type"), kPositive);
  // Without a form media type, the same nullable object schema leaves /type Normal.
  Parameter other = body(R"({"type":["object","null"]})", std::nullopt);
  EXPECT_EQ(sat(other, "/type"), kNormal);
}

// Through a definition, the marks land under /definitions/Form. The string property is Positive
// and the integer one Normal. field_hints stay empty for multipart, unlike the urlencoded case.
TEST(BodyParameterV2, MultipartFormThroughADefinition) {
  Parameter p = body(
      R"({"$ref":"#/definitions/Form","definitions":{"Form":{"type":"object",
          "properties":{"name":{"type":"string"},"n":{"type":"integer"}}}}})",
      "multipart/form-data");
  EXPECT_EQ(sat(p, "/definitions/Form/type"), kPositive);
  EXPECT_EQ(sat(p, "/definitions/Form/properties/name/type"), kPositive);
  EXPECT_EQ(sat(p, "/definitions/Form/properties/n/type"), kNormal);
  EXPECT_TRUE(std::get<BodyParameterV2>(std::get<ParameterV2>(p)).field_hints.empty());
}

// text/plain marks a string type Positive but leaves maxLength Normal; text/xml gets no mark on
// /type.
TEST(BodyParameterV2, PlainTextAndOtherClasses) {
  Parameter text = body(R"({"type":"string","maxLength":5})", "text/plain");
  EXPECT_EQ(sat(text, "/type"), kPositive);
  EXPECT_EQ(sat(text, "/maxLength"), kNormal);
  Parameter xml = body(R"({"type":"string","maxLength":5})", "text/xml");
  EXPECT_EQ(sat(xml, "/type"), kNormal);
}

// xml members are read into xml_hints and are no longer present at the root of the compiled
// schema, so find returns null there.
TEST(BodyParameterV2, XmlHintsAreTakenBeforeCompiling) {
  Parameter p = body(R"({"type":"object","xml":{"name":"pet"},"properties":{"id":{"type":"integer",
                         "xml":{"attribute":true}}}})",
                     std::nullopt);
  const auto& record = std::get<BodyParameterV2>(std::get<ParameterV2>(p));
  EXPECT_FALSE(record.xml_hints.empty());
  EXPECT_EQ(record.schema.schema_json->find("xml"), nullptr);
}

// A pattern that cannot compile does not fail the build; it is recorded as an Unsupported entry
// with the reason InvalidPattern.
TEST(BodyParameterV2, UncompilablePatternBecomesUnsupported) {
  Parameter p = body(R"({"type":"object","properties":{"code":{"type":"string","pattern":"[z-a]"}}})",
                     std::nullopt);
  EXPECT_EQ(kind(p, "/properties/code/pattern"), static_cast<int>(KeywordKind::Unsupported));
  EXPECT_EQ(sat(p, "/properties/code/pattern"), static_cast<int>(UnsupportedReason::InvalidPattern));
}

// ---- Swagger 2.0 formData ----

TEST(FormDataParameterV2, LoneFileField) {
  // A field whose schema is just type file gets a Positive Schema mark on the root and a Positive
  // Keyword mark on /type, keeps {"type":"file"} as its schema JSON and gets the types mask 0x7f.
  Parameter p = must(build_form_data_parameter_v2("upload", CollectionFormat::Csv,
                                                  J(R"({"type":"file"})"), SchemaDraft::Draft4));
  EXPECT_EQ(kind(p, ""), static_cast<int>(KeywordKind::Schema));
  EXPECT_EQ(sat(p, ""), kPositive);
  EXPECT_EQ(kind(p, "/type"), static_cast<int>(KeywordKind::Keyword));
  EXPECT_EQ(sat(p, "/type"), kPositive);
  const auto& record = std::get<FormDataParameterV2>(std::get<ParameterV2>(p));
  EXPECT_EQ(*record.schema.schema_json, J(R"({"type":"file"})"));
  EXPECT_EQ(record.hints.types, 0x7f);
  // The validator never saw the type: any value passes.
  EXPECT_TRUE(record.schema.validator.is_valid(J("5")));
}

// Adding format binary makes it no longer the lone file schema: /type loses the mark, the schema
// is kept as given, and the mask is still 0x7f.
TEST(FormDataParameterV2, FileWithFormatIsNotTheLoneFileSchema) {
  Parameter p = must(build_form_data_parameter_v2(
      "upload", CollectionFormat::Csv, J(R"({"type":"file","format":"binary"})"),
      SchemaDraft::Draft4));
  EXPECT_NE(sat(p, "/type"), kPositive);
  EXPECT_EQ(*parameter_schema(p).schema_json, J(R"({"type":"file","format":"binary"})"));
  EXPECT_EQ(parameter_hints(p)->types, 0x7f);
}

// A typed field gets hints for its type and keeps its collection format; a string field's /type is
// Positive, and its location is FormData.
TEST(FormDataParameterV2, TypedField) {
  Parameter p = must(build_form_data_parameter_v2(
      "n", CollectionFormat::Multi, J(R"({"type":"integer","maximum":5})"), SchemaDraft::Draft4));
  EXPECT_EQ(*parameter_hints(p), (ValueHints{false, true, QueryStyle::Form, kTypeInteger}));
  EXPECT_EQ(std::get<FormDataParameterV2>(std::get<ParameterV2>(p)).collection_format,
            CollectionFormat::Multi);
  Parameter s = must(build_form_data_parameter_v2("s", CollectionFormat::Csv,
                                                  J(R"({"type":"string"})"), SchemaDraft::Draft4));
  EXPECT_EQ(sat(s, "/type"), kPositive);
  EXPECT_EQ(parameter_location(s), ParameterLocation::FormData);
}

// same_parameter holds only when the name, the location and the spec version all match: a
// different name, a header location or the v2 query builder each make it false.
TEST(ParameterIdentity, VersionLocationAndName) {
  auto query = [](const char* name) {
    return must(build_query_parameter_v3(name, QueryStyle::Form, true, J("{}"), SchemaDraft::Draft4));
  };
  auto header = must(build_header_parameter_v3("a", false, J("{}"), SchemaDraft::Draft4));
  auto query_v2 = must(build_query_parameter_v2("a", CollectionFormat::Csv, J("{}"), SchemaDraft::Draft4));
  EXPECT_TRUE(same_parameter(query("a"), query("a")));
  EXPECT_FALSE(same_parameter(query("a"), query("b")));
  EXPECT_FALSE(same_parameter(query("a"), header));
  EXPECT_FALSE(same_parameter(query("a"), query_v2));
}

}  // namespace
}  // namespace vo
