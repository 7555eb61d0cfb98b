// evaluate_parameter_v3: what each location takes out of a request, what is traced, and
// that every occurrence counts once, on descriptions loaded by the real loader.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "evaluate_support.h"
#include "recording/evaluate_v3.h"
#include "recording/route_params.h"
#include "router/router.h"

namespace vo {
namespace {

using test_support::counted;
using test_support::counts_at;
using test_support::expect_counts;
using test_support::first_operation;
using test_support::HeaderList;
using test_support::load_description;
using test_support::make_interaction;
using test_support::parameter_named;
using test_support::query_of;

// One operation on /items/{id} with the given parameter objects and request body.
std::string description(std::string_view parameters, std::string_view request_body = "") {
  // The parameter objects are pasted verbatim into the "parameters" array, so a caller passing
  // several must separate them with commas itself; an empty string yields an empty array, as the
  // request-body tests use.
  std::string text =
      R"({"openapi": "3.0.3", "info": {"title": "t", "version": "1"}, "paths": {"/items/{id}": )"
      R"({"post": {"parameters": [)";
  text += parameters;
  text += "]";
  // The "requestBody" key is written only for a non-empty argument, so the default produces an
  // operation with no body at all.
  if (!request_body.empty()) {
    text += R"(, "requestBody": )";
    text += request_body;
  }
  // The six closing braces end, in order, the "200" response, "responses", "post", the
  // "/items/{id}" path item, "paths" and the root object.
  text += R"(, "responses": {"200": {"description": "ok"}}}}}})";
  return text;
}

// std::get throws std::bad_variant_access when the parameter is not a ParameterV3; every
// description here declares "openapi": "3.0.3", so the loaded parameters are expected to hold that
// alternative.
ParameterV3& v3(Parameter& parameter) { return std::get<ParameterV3>(parameter); }

// ---- path ----

struct PathCase {
  const char* label;
  const char* parameter;  // the "id" parameter object
  const char* raw;        // the route parameter's raw text
  // Expected value of the map's hits after one evaluation; 0 means the value was skipped before
  // any keyword was traced.
  uint64_t hits;
  const char* location;   // an entry to look at, with its expected counts
  // Expected valid and invalid outcomes at `location`, checked by expect_counts alongside `hits`.
  int64_t valid;
  int64_t invalid;
};

// Traces: "a%2Fb" percent-decodes to "a/b" and is valid once at /enum/0, while "a+b" keeps its
// plus and lands on /enum/1. "%FF" decodes to a lone byte that is not UTF-8, so nothing is
// counted. The label text ".3,4,5" reaches the array schema whole and yields three integers,
// meeting minItems 3. The matrix text ";id=5" keeps its prefix on a primitive, so /type is invalid
// once.
const PathCase kPathCases[] = {
    {"escaped slash decodes",
     R"({"name": "id", "in": "path", "required": true,)"
     R"( "schema": {"type": "string", "enum": ["a/b", "a+b"]}})",
     "a%2Fb", 1, "/enum/0", 1, 0},
    {"plus stays a plus",
     R"({"name": "id", "in": "path", "required": true,)"
     R"( "schema": {"type": "string", "enum": ["a/b", "a+b"]}})",
     "a+b", 1, "/enum/1", 1, 0},
    {"not UTF-8 after decoding is skipped",
     R"({"name": "id", "in": "path", "required": true, "schema": {"type": "string"}})", "%FF", 0,
     "/type", 0, 0},
    {"label prefix handed over whole: an array",
     R"({"name": "id", "in": "path", "required": true, "style": "label",)"
     R"( "schema": {"type": "array", "items": {"type": "integer"}, "minItems": 3}})",
     ".3,4,5", 1, "/minItems", 1, 0},
    {"matrix prefix kept on a primitive: not an integer",
     R"({"name": "id", "in": "path", "required": true, "style": "matrix",)"
     R"( "schema": {"type": "integer"}})",
     ";id=5", 1, "/type", 0, 1},
};

TEST(EvaluateV3, PathValues) {
  for (const PathCase& c : kPathCases) {
    SCOPED_TRACE(c.label);
    // Each case loads its own spec, so coverage counts never carry over from one case to the next.
    ApiSpec spec = load_description(description(c.parameter));
    Parameter& parameter = parameter_named(first_operation(spec), "id");
    // The raw text comes straight from these pairs through fallback_route_params, not from the
    // router, so the URL on the next line does not supply the value.
    const PathParamPairs pairs = {{"id", c.raw}};
    const Interaction interaction = make_interaction("http://h/items/x");
    const RequestQuery query = query_of(interaction, false);
    EXPECT_FALSE(evaluate_parameter_v3(fallback_route_params(pairs), interaction, query,
                                       v3(parameter), nullptr, 5.0));
    expect_counts(parameter_schema(parameter).coverage_map, c.hits, c.location, c.valid,
                  c.invalid);
  }
}

// Checks the other two ways of obtaining route parameters, the router's match and a rename table,
// and then the absence of any route parameter, all counted into one map in turn.
TEST(EvaluateV3, PathValueFromTheRouterAndThroughRenames) {
  ApiSpec spec = load_description(description(
      R"({"name": "id", "in": "path", "required": true,)"
      R"( "schema": {"type": "string", "enum": ["a/b", "other"]}})"));
  Parameter& parameter = parameter_named(first_operation(spec), "id");
  const Interaction interaction = make_interaction("http://h/items/a%2Fb");
  const RequestQuery query = query_of(interaction, false);

  RouteMatch match;
  // ASSERT rather than EXPECT, so that `match` is never used when the router finds no route.
  ASSERT_TRUE(spec.router.lookup("/items/a%2Fb", match));
  // The router hands over "a%2Fb"; it is decoded to "a/b", which is valid at /enum/0.
  EXPECT_FALSE(evaluate_parameter_v3(router_route_params(match), interaction, query,
                                     v3(parameter), nullptr, 5.0));
  // A reference to the coverage map, kept across the following calls so that they add to the same
  // counts.
  const SchemaCoverageMap& map = parameter_schema(parameter).coverage_map;
  EXPECT_EQ(map.hits, 1u);
  EXPECT_EQ(counts_at(map, "/enum/0"), std::make_pair(int64_t{1}, int64_t{0}));

  // An alias names the parameter "key" in the route the router holds.
  ParameterRenames renames;
  // With "id" renamed to "key", the value is read from the "key" pair ("other", valid at /enum/1)
  // and not from the "id" pair ("wrong"), which would fail the enum.
  renames.emplace("id", "key");
  const PathParamPairs pairs = {{"id", "wrong"}, {"key", "other"}};
  EXPECT_FALSE(evaluate_parameter_v3(fallback_route_params(pairs), interaction, query,
                                     v3(parameter), &renames, 6.0));
  EXPECT_EQ(map.hits, 2u);
  EXPECT_EQ(counts_at(map, "/enum/1"), std::make_pair(int64_t{1}, int64_t{0}));

  // No route parameters at all: skipped.
  EXPECT_FALSE(evaluate_parameter_v3(no_route_params(), interaction, query, v3(parameter),
                                     nullptr, 7.0));
  // Hits stay at 2: without route parameters the path value is skipped and no occurrence is
  // counted.
  EXPECT_EQ(map.hits, 2u);
}

// ---- query ----

struct QueryCase {
  const char* label;
  const char* parameter;  // a parameter object named "q"
  const char* url;
  // Passed to query_of as its second argument; the deepObject cases, and the cases that read
  // bracketed keys for other styles, set it.
  bool bracketed_keys;
  uint64_t hits;
  const char* location;
  int64_t valid;
  int64_t invalid;
};

constexpr const char* kArrayForm =
    R"({"name": "q", "in": "query", "style": "form", "explode": true,)"
    R"( "schema": {"type": "array", "items": {"type": "integer"}, "minItems": 2}})";
constexpr const char* kArrayFormUnexploded =
    R"({"name": "q", "in": "query", "style": "form", "explode": false,)"
    R"( "schema": {"type": "array", "items": {"type": "integer"}, "minItems": 2}})";
constexpr const char* kObjectForm =
    R"({"name": "q", "in": "query", "style": "form", "explode": true,)"
    R"( "schema": {"type": "object", "required": ["a"], "maxProperties": 1,)"
    R"( "properties": {"a": {"type": "integer"}, "b": {"type": "string"}}}})";
constexpr const char* kDeepObject =
    R"({"name": "q", "in": "query", "style": "deepObject",)"
    R"( "schema": {"type": "object", "properties": {)"
    R"("a": {"type": "array", "items": {"type": "integer"}, "minItems": 2},)"
    R"( "b": {"type": "integer"}}}})";

constexpr const char* kDeepNested =
    R"({"name": "q", "in": "query", "style": "deepObject", "schema": {"type": "object",)"
    R"( "properties": {"size": {"type": "object", "properties": {)"
    R"("min": {"type": "integer", "minimum": 1}}}}}})";
// Under deepObject, an array fills from indexed keys, from encoded brackets ("q%5B0%5D") and from
// empty brackets alike, giving the three items the table expects.
constexpr const char* kDeepArray =
    R"({"name": "q", "in": "query", "style": "deepObject", "explode": true,)"
    R"( "schema": {"type": "array", "items": {"type": "string", "maxLength": 1}}})";
// Admits either an object or an integer, so a single parameter shows both how a plain key and how
// bracketed keys are read.
constexpr const char* kDeepRange =
    R"({"name": "q", "in": "query", "style": "deepObject", "explode": true, "schema": {)"
    R"("anyOf": [{"type": "object", "properties": {"gte": {"type": "integer"}}},)"
    R"( {"type": "integer"}]}})";
constexpr const char* kPlainInteger =
    R"({"name": "q", "in": "query", "schema": {"type": "integer"}})";

// Traces: with kArrayForm, "q=1&q=2" gives [1, 2], valid for minItems 2, while the unexploded form
// reads only the first text "1" and fails it. With kObjectForm, "a=1&x=2" builds {a: 1}; the
// unknown key "x" is left out, so maxProperties 1 holds. With kDeepObject, "q[a]" repeated becomes
// the array [1, 2], and a single "q[b]=x" is the string "x", which fails the integer type.
const QueryCase kQueryCases[] = {
    {"absent key", kArrayForm, "http://h/items/1?x=1", false, 0, "/minItems", 0, 0},
    {"repeated keys form one array", kArrayForm, "http://h/items/1?q=1&q=2", false, 1,
     "/minItems", 1, 0},
    {"unexploded reads the first text only", kArrayFormUnexploded, "http://h/items/1?q=1&q=2",
     false, 1, "/minItems", 0, 1},
    {"dotted keys build the array", kArrayForm, "http://h/items/1?q.0=5&q.1=6", false, 1,
     "/items/type", 2, 0},
    {"exploded object from its property keys", kObjectForm, "http://h/items/1?a=1&x=2", false, 1,
     "/maxProperties", 1, 0},
    {"exploded object from dotted keys", kObjectForm, "http://h/items/1?q.a=1", false, 1,
     "/required", 1, 0},
    {"exploded object absent", kObjectForm, "http://h/items/1?x=2", false, 0, "/required", 0, 0},
    {"deepObject: repeated inner key is an array", kDeepObject,
     "http://h/items/1?q[a]=1&q[a]=2&q[b]=x", true, 1, "/properties/a/minItems", 1, 0},
    {"deepObject: single inner key is one value", kDeepObject,
     "http://h/items/1?q[a]=1&q[a]=2&q[b]=x", true, 1, "/properties/b/type", 0, 1},
    {"deepObject absent", kDeepObject, "http://h/items/1?q=1", true, 0, "/type", 0, 0},
    // Bracketed keys nest to any depth, and fill arrays.
    {"deepObject two levels deep", kDeepNested, "http://h/items/1?q[size][min]=3", true, 1,
     "/properties/size/properties/min/minimum", 1, 0},
    {"deepObject array, brackets encoded or not", kDeepArray,
     "http://h/items/1?q%5B0%5D=a&q[]=b&q[1]=c", true, 1, "/items/maxLength", 3, 0},
    {"deepObject object alternative", kDeepRange, "http://h/items/1?q[gte]=1", true, 1,
     "/anyOf/0/properties/gte/type", 1, 0},
    // A plain key is the value of a deepObject parameter admitting a non-container type.
    {"deepObject plain value", kDeepRange, "http://h/items/1?q=1700000000", true, 1,
     "/anyOf/1/type", 1, 0},
    {"deepObject plain value, brackets first", kDeepRange, "http://h/items/1?q=5&q[gte]=1",
     true, 1, "/anyOf/1/type", 0, 1},
    // Other styles take bracketed keys when the name itself is not sent.
    {"form array from bracketed keys", kArrayForm, "http://h/items/1?q[]=1&q[]=2", true, 1,
     "/minItems", 1, 0},
    {"form object from bracketed keys", kObjectForm, "http://h/items/1?q[a]=1", true, 1,
     "/required", 1, 0},
    {"the plain name wins over bracketed keys", kArrayForm, "http://h/items/1?q=1&q[]=2&q[]=3",
     true, 1, "/minItems", 0, 1},
    // An integer holds no array: the key is not the parameter's, as a plain name's would
    // be, and no "type" that every text of the parameter passes is fed a container.
    {"brackets a primitive cannot hold", kPlainInteger, "http://h/items/1?q[]=5", true, 0,
     "/type", 0, 0},
};

TEST(EvaluateV3, QueryValues) {
  for (const QueryCase& c : kQueryCases) {
    SCOPED_TRACE(c.label);
    ApiSpec spec = load_description(description(c.parameter));
    Parameter& parameter = parameter_named(first_operation(spec), "q");
    const Interaction interaction = make_interaction(c.url);
    // The bracketed_keys flag shapes how the query is parsed before any parameter reads it.
    const RequestQuery query = query_of(interaction, c.bracketed_keys);
    EXPECT_FALSE(evaluate_parameter_v3(no_route_params(), interaction, query, v3(parameter),
                                       nullptr, 5.0));
    const SchemaCoverageMap& map = parameter_schema(parameter).coverage_map;
    expect_counts(map, c.hits, c.location, c.valid, c.invalid);
    // An evaluation that counted nothing must leave fully_covered_at at 0.0, its unset value.
    if (c.hits == 0) {
      EXPECT_EQ(map.fully_covered_at, 0.0);
    }
  }
}

// ---- header and cookie ----

struct RequestHeaderCase {
  const char* label;
  // The parameter name passed to parameter_named; it can differ in letter case from the header
  // that is sent.
  const char* name;
  const char* parameter;
  HeaderList headers;
  uint64_t hits;
  const char* location;
  int64_t valid;
  int64_t invalid;
};

constexpr const char* kCookieB =
    R"({"name": "b", "in": "cookie", "schema": {"type": "integer", "enum": [2, 3]}})";
constexpr const char* kCookieC = R"({"name": "c", "in": "cookie", "schema": {"type": "string"}})";

// Traces: the cookie "a=1; b = 2 ;b=3;c" yields the first "b", trimmed to "2", which is valid at
// /enum/0, and the later "b=3" is ignored. A bare "c" piece has no '=', so it never counts as the
// cookie "c". std::string("a\0b", 3) keeps the NUL byte, giving a three-character value within
// maxLength 3.
const RequestHeaderCase kHeaderCases[] = {
    {"header name without regard to case", "X-Rate",
     R"({"name": "X-Rate", "in": "header", "schema": {"type": "integer"}})",
     {{"x-rate", "5"}}, 1, "/type", 1, 0},
    {"header value used whole, not trimmed", "X-Rate",
     R"({"name": "X-Rate", "in": "header", "schema": {"type": "integer"}})",
     {{"x-rate", " 5"}}, 1, "/type", 0, 1},
    {"absent header", "X-Rate", R"({"name": "X-Rate", "in": "header", "schema": {"type": "integer"}})",
     {{"x-other", "5"}}, 0, "/type", 0, 0},
    {"first cookie of the name, trimmed", "b", kCookieB, {{"Cookie", "a=1; b = 2 ;b=3;c"}}, 1,
     "/enum/0", 1, 0},
    {"a cookie piece without '=' never matches", "c", kCookieC, {{"cookie", "a=1; c; b=2"}}, 0,
     "/type", 0, 0},
    {"no cookie header", "b", kCookieB, {{"x-b", "2"}}, 0, "/type", 0, 0},
    {"a header value with NUL bytes is an ordinary string", "X-Raw",
     R"({"name": "X-Raw", "in": "header", "schema": {"type": "string", "maxLength": 3}})",
     {{"x-raw", std::string("a\0b", 3)}}, 1, "/maxLength", 1, 0},
};

TEST(EvaluateV3, HeaderAndCookieValues) {
  for (const RequestHeaderCase& c : kHeaderCases) {
    SCOPED_TRACE(c.label);
    ApiSpec spec = load_description(description(c.parameter));
    Parameter& parameter = parameter_named(first_operation(spec), c.name);
    // The arguments are the URL, no body and the case's headers.
    const Interaction interaction = make_interaction("http://h/items/1", std::nullopt, c.headers);
    const RequestQuery query = query_of(interaction, false);
    EXPECT_FALSE(evaluate_parameter_v3(no_route_params(), interaction, query, v3(parameter),
                                       nullptr, 5.0));
    expect_counts(parameter_schema(parameter).coverage_map, c.hits, c.location, c.valid,
                  c.invalid);
  }
}

// ---- request bodies ----

constexpr const char* kRequestBody =
    R"({"content": {)"
    R"("application/json": {"schema": {"type": "object", "required": ["a"]}},)"
    R"( "application/json; version=2": {"schema": {"type": "object"}},)"
    R"( "application/*": {"schema": {"type": "object"}},)"
    R"( "multipart/form-data": {"schema": {"type": "object", "properties":)"
    R"( {"n": {"type": "integer"}}}},)"
    R"( "application/x-www-form-urlencoded": {"schema": {"type": "object", "properties":)"
    R"( {"n": {"type": "integer"}}}},)"
    R"( "text/plain": {"schema": {"type": "string", "maxLength": 3}},)"
    R"( "image/png": {"schema": {"type": "string"}},)"
    R"( "application/yaml": {"schema": {"type": "object"}}}})";

struct BodyCase {
  const char* label;
  std::optional<std::string> body;
  HeaderList headers;
  // Hits expected per body parameter, in the order of kBodyMediaTypes.
  std::vector<uint64_t> hits;
  // Trace outcomes expected on the first parameter with a hit: none, or some.
  bool traced;
};

// Each entry is both the name under which parameter_named finds a body parameter and the position
// of its expected hits in BodyCase::hits, so the two must stay in the same order.
const char* const kBodyMediaTypes[] = {
    "application/json", "application/json; version=2", "application/*",
    "multipart/form-data", "application/x-www-form-urlencoded", "text/plain", "image/png",
    "application/yaml"};

// One part named "n" holding "7", delimited by the boundary "XyZ"; only the cases that declare
// that boundary in the Content-Type are traced.
const std::string kMultipart =
    "--XyZ\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\n7\r\n--XyZ--\r\n";

const BodyCase kBodyCases[] = {
    {"same essence, parameters ignored; every such body parameter is traced",
     std::string(R"({"a": 1})"), {{"Content-Type", "Application/JSON; charset=utf-8"}},
     {1, 1, 0, 0, 0, 0, 0, 0}, true},
    {"text/json is another media type", std::string(R"({"a": 1})"),
     {{"content-type", "text/json"}}, {0, 0, 0, 0, 0, 0, 0, 0}, false},
    {"JSON that does not parse still counts", std::string(R"({"a": )"),
     {{"content-type", "application/json"}}, {1, 1, 0, 0, 0, 0, 0, 0}, false},
    {"JSON nested too deep still counts", std::string(200, '['),
     {{"content-type", "application/json"}}, {1, 1, 0, 0, 0, 0, 0, 0}, false},
    {"invalid UTF-8 in JSON still counts", std::string("\"\xff\""),
     {{"content-type", "application/json"}}, {1, 1, 0, 0, 0, 0, 0, 0}, false},
    {"multipart without boundary counts, nothing traced", kMultipart,
     {{"content-type", "multipart/form-data"}}, {0, 0, 0, 1, 0, 0, 0, 0}, false},
    {"multipart with boundary is traced", kMultipart,
     {{"content-type", "multipart/form-data; boundary=XyZ"}}, {0, 0, 0, 1, 0, 0, 0, 0}, true},
    {"multipart boundary longer than the body", std::string("--a"),
     {{"content-type", "multipart/form-data; boundary=aaaaaaaaaaaaaaaaaaaa"}},
     {0, 0, 0, 1, 0, 0, 0, 0}, true},
    {"urlencoded is traced", std::string("n=7"),
     {{"content-type", "application/x-www-form-urlencoded"}}, {0, 0, 0, 0, 1, 0, 0, 0}, true},
    {"text is one string, invalid UTF-8 replaced", std::string("a\xff"),
     {{"content-type", "text/plain"}}, {0, 0, 0, 0, 0, 1, 0, 0}, true},
    {"a media type no decoder takes is one string under its own key", std::string("\x89PNG"),
     {{"content-type", "image/png"}}, {0, 0, 0, 0, 0, 0, 1, 0}, true},
    {"a document no reader parses counts, nothing traced", std::string("a: 1\n"),
     {{"content-type", "application/yaml"}}, {0, 0, 0, 0, 0, 0, 0, 1}, false},
    {"no content type", std::string(R"({"a": 1})"), {}, {0, 0, 0, 0, 0, 0, 0, 0}, false},
    {"content type that does not parse", std::string(R"({"a": 1})"),
     {{"content-type", "json"}}, {0, 0, 0, 0, 0, 0, 0, 0}, false},
    {"no body", std::nullopt, {{"content-type", "application/json"}}, {0, 0, 0, 0, 0, 0, 0, 0},
     false},
};

TEST(EvaluateV3, RequestBodies) {
  for (const BodyCase& c : kBodyCases) {
    SCOPED_TRACE(c.label);
    // No parameter objects are given, so the only parameters the test finds are those the loader
    // makes from the request-body content keys, each named by its key.
    ApiSpec spec = load_description(description("", kRequestBody));
    Operation& operation = first_operation(spec);
    const Interaction interaction = make_interaction("http://h/items/1", c.body, c.headers);
    const RequestQuery query = query_of(interaction, false);
    // Every body parameter is evaluated against the same interaction, so the hit vector shows
    // which media-type keys took the body.
    for (Parameter& parameter : operation.parameters) {
      EXPECT_FALSE(evaluate_parameter_v3(no_route_params(), interaction, query, v3(parameter),
                                         nullptr, 5.0));
    }
    // Only the first map with a hit is checked against `traced`, since BodyCase holds a single
    // expected trace outcome.
    bool checked_trace = false;
    for (size_t i = 0; i < std::size(kBodyMediaTypes); ++i) {
      const SchemaCoverageMap& map =
          parameter_schema(parameter_named(operation, kBodyMediaTypes[i])).coverage_map;
      EXPECT_EQ(map.hits, c.hits[i]) << kBodyMediaTypes[i];
      if (map.hits != 0 && !checked_trace) {
        EXPECT_EQ(counted(map) != 0, c.traced) << kBodyMediaTypes[i];
        checked_trace = true;
      }
      // A parameter that took no body must also hold no counters at all.
      if (map.hits == 0) {
        EXPECT_EQ(counted(map), 0u) << kBodyMediaTypes[i];
      }
    }
  }
}

// A string schema with format binary takes the body as one text, so multipart/mixed is counted
// even without a boundary parameter.
TEST(EvaluateV3, BinaryMultipartSchemaTakesTheWholeBodyAsText) {
  ApiSpec spec = load_description(description(
      "", R"({"content": {"multipart/mixed": {"schema": {"type": "string", "format": "binary"}}}})"));
  Parameter& parameter = parameter_named(first_operation(spec), "multipart/mixed");
  // No boundary: a binary schema does not need one.
  const Interaction interaction =
      make_interaction("http://h/items/1", std::string("x"), {{"content-type", "multipart/mixed"}});
  EXPECT_FALSE(evaluate_parameter_v3(no_route_params(), interaction, query_of(interaction, false),
                                     v3(parameter), nullptr, 5.0));
  const SchemaCoverageMap& map = parameter_schema(parameter).coverage_map;
  EXPECT_EQ(map.hits, 1u);
  EXPECT_EQ(counts_at(map, "/type"), std::make_pair(int64_t{1}, int64_t{0}));
}

// ---- one count per occurrence ----

TEST(EvaluateV3, EveryCandidateTracedOneHitPerOccurrence) {
  // The type list lets the header text "5" stand for both the integer 5 and the string "5".
  ApiSpec spec = load_description(description(
      R"({"name": "X-N", "in": "header", "schema": {"type": ["integer", "string"]}})"));
  Parameter& parameter = parameter_named(first_operation(spec), "X-N");
  const Interaction interaction = make_interaction("http://h/items/1", std::nullopt, {{"x-n", "5"}});
  EXPECT_FALSE(evaluate_parameter_v3(no_route_params(), interaction, query_of(interaction, false),
                                     v3(parameter), nullptr, 5.0));
  const SchemaCoverageMap& map = parameter_schema(parameter).coverage_map;
  // One hit even though two candidate values are traced: hits count occurrences, not candidates.
  EXPECT_EQ(map.hits, 1u);
  // 5 and "5": both traced, both hold.
  EXPECT_EQ(counts_at(map, "/type"), std::make_pair(int64_t{2}, int64_t{0}));
  // /type/0 (integer) is valid for 5 and invalid for "5", and /type/1 (string) the reverse, so
  // each keyword gets one outcome of each kind.
  EXPECT_EQ(counts_at(map, "/type/0"), std::make_pair(int64_t{1}, int64_t{1}));
  EXPECT_EQ(counts_at(map, "/type/1"), std::make_pair(int64_t{1}, int64_t{1}));
}

TEST(EvaluateV3, FullyCoveredTimeIsSetByTheOccurrenceThatCompletesCoverage) {
  ApiSpec spec = load_description(
      description(R"({"name": "X-N", "in": "header", "schema": {"type": "integer"}})"));
  Parameter& parameter = parameter_named(first_operation(spec), "X-N");
  const SchemaCoverageMap& map = parameter_schema(parameter).coverage_map;
  // One header value per step, with its timestamp and the coverage state expected after it.
  struct Step {
    const char* value;
    double timestamp;
    bool fully_covered;
    double fully_covered_at;
  };
  // "/type" needs a valid and an invalid outcome.
  const Step steps[] = {{"5", 10.0, false, 0.0}, {"x", 20.0, true, 20.0}, {"y", 30.0, true, 20.0}};
  // Tracks the expected hit count, which goes up by one on every step.
  uint64_t hits = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.value);
    const Interaction interaction =
        make_interaction("http://h/items/1", std::nullopt, {{"x-n", step.value}}, step.timestamp);
    // The timestamp is passed both to the interaction and as the evaluation's last argument, so
    // fully_covered_at can be compared against it.
    EXPECT_FALSE(evaluate_parameter_v3(no_route_params(), interaction,
                                       query_of(interaction, false), v3(parameter), nullptr,
                                       step.timestamp));
    EXPECT_EQ(map.hits, ++hits);
    EXPECT_EQ(map.fully_covered, step.fully_covered);
    EXPECT_EQ(map.fully_covered_at, step.fully_covered_at);
  }
}

TEST(EvaluateV3, CountOccurrenceOfNoInstanceCountsAHitOnly) {
  ApiSpec spec = load_description(
      description(R"({"name": "X-N", "in": "header", "schema": {"type": "integer"}})"));
  CompiledSchema& schema = parameter_schema(parameter_named(first_operation(spec), "X-N"));
  // An empty set of instances: the occurrence adds one hit, no keyword counter changes, and
  // fully_covered_at stays 0.0.
  EXPECT_FALSE(count_occurrence(schema, {}, 5.0));
  EXPECT_EQ(schema.coverage_map.hits, 1u);
  EXPECT_EQ(counted(schema.coverage_map), 0u);
  EXPECT_EQ(schema.coverage_map.fully_covered_at, 0.0);
}

}  // namespace
}  // namespace vo
