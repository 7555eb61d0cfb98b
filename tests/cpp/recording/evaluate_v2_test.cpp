// evaluate_parameter_v2: collection formats, the body decoded as the request says, and
// form fields read out of multipart and urlencoded bodies, on Swagger 2.0 descriptions
// loaded by the real loader.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "evaluate_support.h"
#include "recording/evaluate_v2.h"
#include "recording/route_params.h"

namespace vo {
namespace {

using test_support::expect_counts;
using test_support::first_operation;
using test_support::HeaderList;
using test_support::load_description;
using test_support::make_interaction;
using test_support::parameter_named;
using test_support::query_of;

// One operation on /items/{id} consuming `consumes`, with the given parameter objects.
std::string description(std::string_view parameters, std::string_view consumes) {
  // The consumes entries and the parameter objects are inserted as raw JSON text, so callers pass
  // comma-separated fragments.
  std::string text =
      R"({"swagger": "2.0", "info": {"title": "t", "version": "1"}, "paths": {"/items/{id}": )"
      R"({"post": {"consumes": [)";
  text += consumes;
  text += R"(], "parameters": [)";
  text += parameters;
  text += R"(], "responses": {"200": {"description": "ok"}}}}}})";
  return text;
}

// std::get throws std::bad_variant_access if the loader did not make a Swagger 2.0 parameter.
ParameterV2& v2(Parameter& parameter) { return std::get<ParameterV2>(parameter); }

constexpr const char* kJson = R"("application/json")";
// Quoted JSON strings, so they drop straight into the consumes array.
constexpr const char* kForms = R"("multipart/form-data", "application/x-www-form-urlencoded")";

// One row per request; hits and the (valid, invalid) pair at location are checked on the
// parameter's coverage map after one evaluation.
struct Case {
  const char* label;
  const char* parameter;  // one parameter object
  const char* name;       // its name
  const char* url;
  std::optional<std::string> body;
  HeaderList headers;
  uint64_t hits;
  const char* location;  // an entry to look at, with its expected counts
  int64_t valid;
  int64_t invalid;
};

void run(const Case& c, const char* consumes) {
  SCOPED_TRACE(c.label);
  ApiSpec spec = load_description(description(c.parameter, consumes));
  Parameter& parameter = parameter_named(first_operation(spec), c.name);
  const Interaction interaction = make_interaction(c.url, c.body, c.headers);
  const RequestQuery query = query_of(interaction, false);
  // "%FF" percent-decodes to the single byte 0xFF, which is not UTF-8. "1,2" splits by csv into
  // two integer items.
  const PathParamPairs pairs = {{"id", "%FF"}, {"csv", "1,2"}};
  // A falsy result means no error. The same route pairs serve every case; only path parameters
  // read them.
  EXPECT_FALSE(evaluate_parameter_v2(fallback_route_params(pairs), interaction, query,
                                     v2(parameter), nullptr, 5.0));
  expect_counts(parameter_schema(parameter).coverage_map, c.hits, c.location, c.valid, c.invalid);
}

// ---- path, query, header ----

constexpr const char* kTagsMulti =
    R"({"name": "tag", "in": "query", "type": "array", "collectionFormat": "multi",)"
    R"( "minItems": 2, "items": {"type": "string"}})";
// Same as kTagsMulti but csv: only the first "tag" is read, so "a" alone gives ["a"] and minItems
// 2 fails.
constexpr const char* kTagsCsv =
    R"({"name": "tag", "in": "query", "type": "array", "collectionFormat": "csv",)"
    R"( "minItems": 2, "items": {"type": "string"}})";

// Traces: csv "1,2" gives two valid integer items (/items/type valid 2); multi "tag=a&tag=b" gives
// ["a","b"], which meets minItems. A header named "x-rate" still matches "X-Rate", and "5" is a
// valid integer. An absent value gives no hit and no counts.
const Case kValueCases[] = {
    {"path not UTF-8 after decoding is skipped",
     R"({"name": "id", "in": "path", "required": true, "type": "string"})", "id",
     "http://h/items/x", std::nullopt, {}, 0, "/type", 0, 0},
    {"path split by its collection format",
     R"({"name": "csv", "in": "path", "required": true, "type": "array",)"
     R"( "items": {"type": "integer"}})",
     "csv", "http://h/items/x", std::nullopt, {}, 1, "/items/type", 2, 0},
    {"query multi: every text in one array", kTagsMulti, "tag", "http://h/items/x?tag=a&tag=b",
     std::nullopt, {}, 1, "/minItems", 1, 0},
    {"query csv: the first text only", kTagsCsv, "tag", "http://h/items/x?tag=a&tag=b",
     std::nullopt, {}, 1, "/minItems", 0, 1},
    {"query absent", kTagsMulti, "tag", "http://h/items/x?other=a", std::nullopt, {}, 0,
     "/minItems", 0, 0},
    {"header without regard to case",
     R"({"name": "X-Rate", "in": "header", "type": "integer"})", "X-Rate", "http://h/items/x",
     std::nullopt, {{"x-rate", "5"}}, 1, "/type", 1, 0},
    {"header absent", R"({"name": "X-Rate", "in": "header", "type": "integer"})", "X-Rate",
     "http://h/items/x", std::nullopt, {}, 0, "/type", 0, 0},
};

TEST(EvaluateV2, PathQueryAndHeaderValues) {
  for (const Case& c : kValueCases) run(c, kJson);
}

// ---- the body parameter ----

constexpr const char* kBody =
    R"({"name": "payload", "in": "body", "schema": {"type": "object"}})";

// A hit is counted once a body and a content type are both present, even when the body cannot be
// decoded. A failed decode traces no keyword, so those rows show (0, 0).
const Case kBodyCases[] = {
    {"decoded as the request says, not as declared: text is one string", kBody, "application/json",
     "http://h/items/x", std::string("hi"), {{"content-type", "text/plain"}}, 1, "/type", 0, 1},
    {"JSON as declared", kBody, "application/json", "http://h/items/x", std::string("{}"),
     {{"content-type", "application/json"}}, 1, "/type", 1, 0},
    {"content type that does not parse still counts", kBody, "application/json", "http://h/items/x",
     std::string("{}"), {{"content-type", "json"}}, 1, "/type", 0, 0},
    {"JSON that does not parse still counts", kBody, "application/json", "http://h/items/x",
     std::string("{"), {{"content-type", "application/json"}}, 1, "/type", 0, 0},
    {"multipart without boundary still counts", kBody, "application/json", "http://h/items/x",
     std::string("--a"), {{"content-type", "multipart/form-data"}}, 1, "/type", 0, 0},
    {"no content type", kBody, "application/json", "http://h/items/x", std::string("{}"), {}, 0, "/type",
     0, 0},
    {"no body", kBody, "application/json", "http://h/items/x", std::nullopt,
     {{"content-type", "application/json"}}, 0, "/type", 0, 0},
};

TEST(EvaluateV2, BodyParameter) {
  for (const Case& c : kBodyCases) run(c, kJson);
}

// ---- form fields ----

constexpr const char* kFieldA =
    R"({"name": "a", "in": "formData", "type": "string", "enum": ["x", "y"]})";
constexpr const char* kFieldMulti =
    R"({"name": "m", "in": "formData", "type": "array", "collectionFormat": "multi",)"
    R"( "minItems": 2, "items": {"type": "string"}})";

// One multipart part under boundary "B", with no closing delimiter; callers append "--B--\r\n".
std::string part(std::string_view name, std::string_view content) {
  std::string text = "--B\r\nContent-Disposition: form-data; name=\"";
  text += name;
  text += "\"\r\n\r\n";
  text += content;
  text += "\r\n";
  return text;
}

const HeaderList kMultipart = {{"content-type", "multipart/form-data; boundary=B"}};
const HeaderList kUrlencoded = {{"content-type", "application/x-www-form-urlencoded"}};
// Parts in the order a=x, b=z, a=y, so a reader that takes the first "a" sees "x".
const std::string kPartsAba = part("a", "x") + part("b", "z") + part("a", "y") + "--B--\r\n";
const std::string kPartsMm = part("m", "x") + part("m", "y") + "--B--\r\n";
// The second part has no Content-Disposition: the walk stops there.
const std::string kPartsBroken =
    part("m", "x") + "--B\r\nContent-Type: text/plain\r\n\r\ny\r\n" + part("a", "x") + "--B--\r\n";

// Traces: the first "a" is "x", so /enum/0 is valid and /enum/1 is untouched. Multi "m" collects
// ["x","y"], which meets minItems, but the broken body yields only ["x"], which fails. "%61"
// decodes to "a", and its "y" matches /enum/1. "ab" does not match "a". A missing boundary, a
// boundary longer than the body, a JSON body or no content type gives no hit.
const Case kFormCases[] = {
    {"multipart: the first part of the name", kFieldA, "a", "http://h/items/x", kPartsAba,
     kMultipart, 1, "/enum/0", 1, 0},
    {"multipart: a later part of the name is not read", kFieldA, "a", "http://h/items/x",
     kPartsAba, kMultipart, 1, "/enum/1", 0, 0},
    {"multipart multi: every part of the name", kFieldMulti, "m", "http://h/items/x", kPartsMm,
     kMultipart, 1, "/minItems", 1, 0},
    {"multipart multi: what came before a part error", kFieldMulti, "m", "http://h/items/x",
     kPartsBroken, kMultipart, 1, "/minItems", 0, 1},
    {"multipart: the field after a part error is never reached", kFieldA, "a",
     "http://h/items/x", kPartsBroken, kMultipart, 0, "/enum/0", 0, 0},
    {"multipart without boundary", kFieldA, "a", "http://h/items/x", kPartsAba,
     {{"content-type", "multipart/form-data"}}, 0, "/enum/0", 0, 0},
    {"multipart boundary longer than the body", kFieldA, "a", "http://h/items/x",
     std::string("--B"), {{"content-type", "multipart/form-data; boundary=BBBBBBBBBBBBBBBB"}},
     0, "/enum/0", 0, 0},
    {"urlencoded: the first field of the name", kFieldA, "a", "http://h/items/x",
     std::string("a=x&a=y&b=3"), kUrlencoded, 1, "/enum/0", 1, 0},
    {"urlencoded: a later field is not read", kFieldA, "a", "http://h/items/x",
     std::string("a=x&a=y&b=3"), kUrlencoded, 1, "/enum/1", 0, 0},
    {"urlencoded: the key is decoded", kFieldA, "a", "http://h/items/x",
     std::string("%61=y"), kUrlencoded, 1, "/enum/1", 1, 0},
    {"urlencoded multi: every field of the name", kFieldMulti, "m", "http://h/items/x",
     std::string("m=x&b=1&m=y"), kUrlencoded, 1, "/minItems", 1, 0},
    {"urlencoded: no such field", kFieldA, "a", "http://h/items/x", std::string("b=x&ab=y"),
     kUrlencoded, 0, "/enum/0", 0, 0},
    {"a JSON body carries no form fields", kFieldA, "a", "http://h/items/x",
     std::string(R"({"a": "x"})"), {{"content-type", "application/json"}}, 0, "/enum/0", 0, 0},
    {"no content type", kFieldA, "a", "http://h/items/x", std::string("a=x"), {}, 0, "/enum/0",
     0, 0},
};

TEST(EvaluateV2, FormFields) {
  for (const Case& c : kFormCases) run(c, kForms);
}

TEST(EvaluateV2, FileFieldCountsOneValidTypeOutcomePerPresence) {
  ApiSpec spec =
      load_description(description(R"({"name": "f", "in": "formData", "type": "file"})", kForms));
  Parameter& parameter = parameter_named(first_operation(spec), "f");
  const SchemaCoverageMap& map = parameter_schema(parameter).coverage_map;
  ASSERT_NE(map.entries.find("/type"), nullptr);

  // The length is given because the content has a NUL byte, which would end a plain C-string
  // literal early.
  const std::string body = part("f", std::string("\x89PNG\0\xff", 6)) + "--B--\r\n";
  // Two presences at different times: counts grow, but first-covered times keep 10.0.
  const double timestamps[] = {10.0, 20.0};
  for (double timestamp : timestamps) {
    const Interaction interaction = make_interaction("http://h/items/x", body, kMultipart);
    EXPECT_FALSE(evaluate_parameter_v2(no_route_params(), interaction,
                                       query_of(interaction, false), v2(parameter), nullptr,
                                       timestamp));
    // Its one keyword is covered by the first presence, so the map is fully covered then;
    // the map used to turn fully covered only at the second presence, with its time.
    EXPECT_TRUE(map.fully_covered);
    EXPECT_EQ(map.fully_covered_at, 10.0);
  }
  EXPECT_EQ(map.hits, 2u);
  const KeywordEntry& type = *map.entries.find("/type");
  EXPECT_EQ(type.valid, 2u);
  EXPECT_EQ(type.covered_at, 10.0);  // its first presence

  // Absent from the body: nothing counts.
  const Interaction without =
      make_interaction("http://h/items/x", part("g", "1") + "--B--\r\n", kMultipart);
  EXPECT_FALSE(evaluate_parameter_v2(no_route_params(), without, query_of(without, false),
                                     v2(parameter), nullptr, 30.0));
  // The third evaluation leaves the hits and the /type count where the two presences left them.
  EXPECT_EQ(map.hits, 2u);
  EXPECT_EQ(type.valid, 2u);
}

}  // namespace
}  // namespace vo
