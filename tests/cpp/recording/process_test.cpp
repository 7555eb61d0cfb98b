// process_interaction through record_interaction: routing to the template, the operation
// for the method, the hit, parameters and response, and what is dropped; and the responses
// HTTP gives no body, alike through routing and through the tool's batches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchanges.h"
#include "recording/batches.h"
#include "recording/process.h"
#include "recording/responses.h"

namespace vo {
namespace {

using test_support::counted;
using test_support::exchange;
using test_support::hits_of;
using test_support::operation_at;
using test_support::ResponseSpec;
using test_support::state_of;

// The route table for the routing tests: /a/{x} and /a/{y} differ only in the parameter name, the
// two /t templates share every segment but the last, and /t/{b}-{id}/other admits only "2" for id.
// Only /pets declares a response body schema.
constexpr char kRoutes[] = R"({"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "paths": {
  "/": {"get": {"responses": {"200": {"description": "root"}}}},
  "/pets": {"get": {"responses": {"200": {"description": "ok",
      "content": {"application/json": {"schema": {"type": "array"}}}}}}},
  "/pets/{id}": {"get": {"parameters": [{"name": "id", "in": "path", "required": true,
      "schema": {"type": "integer"}}], "responses": {"200": {"description": "ok"}}}},
  "/a/{x}": {"get": {"responses": {"200": {"description": "ok"}}}},
  "/a/{y}": {"post": {"responses": {"200": {"description": "ok"}}}},
  "/t/{id}-{a}/fixed": {"get": {"parameters": [
      {"name": "id", "in": "path", "required": true, "schema": {"type": "string"}},
      {"name": "a", "in": "path", "required": true, "schema": {"type": "string"}}],
      "responses": {"200": {"description": "ok"}}}},
  "/t/{b}-{id}/other": {"get": {"parameters": [
      {"name": "b", "in": "path", "required": true, "schema": {"type": "string"}},
      {"name": "id", "in": "path", "required": true, "schema": {"type": "string", "enum": ["2"]}}],
      "responses": {"200": {"description": "ok"}}}}
}})";

// One exchange and the template text that must count it; name is passed to SCOPED_TRACE so a
// failing case reports which one it was.
struct RouteCase {
  const char* name;
  HttpMethod method;
  const char* url;
  const char* reached;  // "" when the exchange is dropped
};

// The case names say one trailing slash is removed, so /pets/ reaches /pets, while /pets// keeps
// one slash and matches nothing. A hit on the wrong template fails through the per-case total,
// even when the expected template is also hit.
TEST(ProcessInteraction, RoutesToTheTemplateAndMethod) {
  const RouteCase cases[] = {
      {"plain", HttpMethod::Get, "http://h/pets", "/pets"},
      {"trailing slash", HttpMethod::Get, "http://h/pets/", "/pets"},
      {"root", HttpMethod::Get, "http://h/", "/"},
      {"two trailing slashes keep one", HttpMethod::Get, "http://h/pets//", ""},
      {"parameter", HttpMethod::Get, "http://h/pets/7", "/pets/{id}"},
      {"no template", HttpMethod::Get, "http://h/cats", ""},
      {"method missing", HttpMethod::Delete, "http://h/pets", ""},
      // /a/{y} is an alias of /a/{x}; the router leads to /a/{x}, which has no POST.
      {"alias method not taken", HttpMethod::Post, "http://h/a/1", ""},
      {"routed template's method", HttpMethod::Get, "http://h/a/1", "/a/{x}"},
      // Both /t templates are fallbacks: the first fails on its last segment.
      {"second fallback", HttpMethod::Get, "http://h/t/1-2/other", "/t/{b}-{id}/other"},
      {"first fallback", HttpMethod::Get, "http://h/t/1-2/fixed", "/t/{id}-{a}/fixed"},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds a fresh state, so hits from one case cannot leak into the next.
    CoverageState state = state_of(kRoutes);
    // A false result is expected for dropped exchanges too: a URL with no template or no method is
    // not reported as an error.
    ASSERT_FALSE(record_interaction(state, exchange(c.method, c.url, std::nullopt, {},
                                                    ResponseSpec{200, "[]", {}})));
    uint64_t total = 0;
    // Only hits for the case's method are summed, because hits_of is asked for c.method alone.
    for (const PathEntry& entry : state.spec.paths.entries) {
      const uint64_t hits = hits_of(state, entry.template_text, c.method);
      total += hits;
      if (entry.template_text == c.reached) {
        EXPECT_EQ(hits, 1u) << entry.template_text;
      }
      // A dropped exchange leaves no response counter either.
      if (hits == 0) {
        // GET and POST are the only methods kRoutes declares, so no other operation can exist to
        // inspect.
        for (HttpMethod m : {HttpMethod::Get, HttpMethod::Post}) {
          const Operation* op = operation_at(state, entry.template_text, m);
          // operation_at yields null for a method the template lacks, such as POST on /pets.
          if (op == nullptr) continue;
          EXPECT_TRUE(op->unexpected_statuses.empty());
          for (const ResponseEntry& r : op->responses) EXPECT_EQ(r.hits, 0u);
        }
      }
    }
    // For example, "no template" has reached "", so the total must be 0; "parameter" reaches
    // /pets/{id}, so the total must be exactly 1.
    EXPECT_EQ(total, std::string(c.reached).empty() ? 0u : 1u);
  }
}

// /t/1-2/other is first tried against /t/{id}-{a}/fixed, which binds id to "1" before failing on
// "fixed". The test shows that binding is not carried into the second template.
TEST(ProcessInteraction, SecondFallbackGivesItsOwnParameterValues) {
  CoverageState state = state_of(kRoutes);
  ASSERT_FALSE(record_interaction(state, exchange(HttpMethod::Get, "http://h/t/1-2/other")));
  const Operation* op = operation_at(state, "/t/{b}-{id}/other", HttpMethod::Get);
  ASSERT_NE(op, nullptr);
  // id is the second parameter in the order kRoutes declares them, hence index 1.
  ASSERT_EQ(op->parameters.size(), 2u);
  const SchemaCoverageMap& id = parameter_schema(op->parameters[1]).coverage_map;
  EXPECT_EQ(id.hits, 1u);
  // id is "2", the second fallback's value, not the "1" the first one bound.
  ASSERT_NE(id.entries.find("/enum"), nullptr);
  // Coverage entries are keyed by JSON pointers into the parameter's schema; "2" is in enum ["2"],
  // so the counts are one valid and no invalid.
  EXPECT_EQ(id.entries.find("/enum")->valid, 1u);
  EXPECT_EQ(id.entries.find("/enum")->invalid, 0u);
  // The first fallback's operation was not touched.
  EXPECT_EQ(hits_of(state, "/t/{id}-{a}/fixed", HttpMethod::Get), 0u);
}

// Two requests to /pets/{id} at times 10 and 20 give two hits. first_hit_at keeps 10, the time of
// the first recorded exchange.
TEST(ProcessInteraction, HitsParametersAndResponse) {
  CoverageState state = state_of(kRoutes);
  ASSERT_FALSE(record_interaction(
      state, exchange(HttpMethod::Get, "http://h/pets/7", std::nullopt, {}, std::nullopt, 10.0)));
  ASSERT_FALSE(record_interaction(
      state, exchange(HttpMethod::Get, "http://h/pets/x", std::nullopt, {}, std::nullopt, 20.0)));
  const Operation* op = operation_at(state, "/pets/{id}", HttpMethod::Get);
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->hits, 2u);
  EXPECT_EQ(op->first_hit_at, 10.0);
  // id's schema is integer, so "7" passes /type and "x" fails it. Over two hits this gives valid 1
  // and invalid 1.
  const SchemaCoverageMap& id = parameter_schema(op->parameters.at(0)).coverage_map;
  EXPECT_EQ(id.hits, 2u);
  ASSERT_NE(id.entries.find("/type"), nullptr);
  EXPECT_EQ(id.entries.find("/type")->valid, 1u);
  EXPECT_EQ(id.entries.find("/type")->invalid, 1u);
  // Without a response nothing is recorded for responses.
  EXPECT_EQ(op->responses.at(0).hits, 0u);
  EXPECT_TRUE(op->unexpected_statuses.empty());

  // The body "[1]", sent with a JSON Content-Type, is checked against /pets's array schema, so its
  // coverage map counts at least one keyword.
  ASSERT_FALSE(record_interaction(state, exchange(HttpMethod::Get, "http://h/pets", std::nullopt, {},
                                                  ResponseSpec{200, "[1]", {{"Content-Type", "application/json"}}})));
  // /pets declares only 200 and no default, so 503 lands in unexpected_statuses rather than on a
  // response entry.
  ASSERT_FALSE(record_interaction(state, exchange(HttpMethod::Get, "http://h/pets", std::nullopt, {},
                                                  ResponseSpec{503, std::nullopt, {}})));
  const Operation* pets = operation_at(state, "/pets", HttpMethod::Get);
  ASSERT_NE(pets, nullptr);
  EXPECT_EQ(pets->responses.at(0).hits, 1u);
  EXPECT_GT(counted(pets->responses.at(0).content.at(0).schema.coverage_map), 0u);
  ASSERT_EQ(pets->unexpected_statuses.size(), 1u);
  EXPECT_EQ(pets->unexpected_statuses[0].status, 503);
}

// The same query key filter[a] is sent to two operations. /deep declares an exploded deepObject
// filter, and /flat declares a parameter literally named filter[a].
constexpr char kQueries[] = R"({"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "paths": {
  "/deep": {"get": {"parameters": [{"name": "filter", "in": "query", "style": "deepObject",
      "explode": true, "schema": {"type": "object", "properties": {"a": {"type": "string"}}}}],
      "responses": {"200": {"description": "ok"}}}},
  "/flat": {"get": {"parameters": [{"name": "filter[a]", "in": "query",
      "schema": {"type": "string"}}], "responses": {"200": {"description": "ok"}}}}
}})";

TEST(ProcessInteraction, BracketedKeysOnlyForDeepObjectOperations) {
  CoverageState state = state_of(kQueries);
  ASSERT_FALSE(record_interaction(state, exchange(HttpMethod::Get, "http://h/deep?filter[a]=x")));
  ASSERT_FALSE(record_interaction(state, exchange(HttpMethod::Get, "http://h/flat?filter[a]=x")));
  const Operation* deep = operation_at(state, "/deep", HttpMethod::Get);
  const Operation* flat = operation_at(state, "/flat", HttpMethod::Get);
  ASSERT_TRUE(deep && flat);
  // For /deep the bracket segment [a] is read as property a of filter's object schema, so "x"
  // counts valid at /properties/a/type.
  const SchemaCoverageMap& object = parameter_schema(deep->parameters.at(0)).coverage_map;
  EXPECT_EQ(object.hits, 1u);
  ASSERT_NE(object.entries.find("/properties/a/type"), nullptr);
  EXPECT_EQ(object.entries.find("/properties/a/type")->valid, 1u);
  // Without a deepObject parameter the bracketed key is an ordinary key.
  EXPECT_EQ(parameter_schema(flat->parameters.at(0)).coverage_map.hits, 1u);
}

// One template's text includes a hash and its fragment, beside the plain /items.
constexpr char kFragments[] = R"({"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "paths": {
  "/items": {"get": {"responses": {"200": {"description": "ok"}}}},
  "/items#beta": {"get": {"responses": {"200": {"description": "ok"}}}}
}})";

// A literal fragment, an escaped %23 and a fragment followed by a slash all reach /items#beta. An
// empty fragment or no fragment reaches /items.
TEST(ProcessInteraction, FragmentTemplatesSeeTheFragment) {
  const RouteCase cases[] = {
      {"fragment", HttpMethod::Get, "http://h/items#beta", "/items#beta"},
      {"escaped hash", HttpMethod::Get, "http://h/items%23beta", "/items#beta"},
      {"fragment and trailing slash", HttpMethod::Get, "http://h/items#beta/", "/items#beta"},
      {"empty fragment", HttpMethod::Get, "http://h/items#", "/items"},
      {"no fragment", HttpMethod::Get, "http://h/items", "/items"},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.name);
    CoverageState state = state_of(kFragments);
    ASSERT_FALSE(record_interaction(state, exchange(c.method, c.url)));
    // c.reached is never empty in these cases, so each must land on a template.
    EXPECT_EQ(hits_of(state, c.reached, HttpMethod::Get), 1u);
  }
}

// GET and HEAD of one resource with the same responses, as descriptions list a HEAD
// beside its GET; any text is taken by "*/*" as one string that must not be empty.
constexpr char kBodiless[] = R"({"openapi": "3.0.3", "info": {"title": "t", "version": "1"},
  "components": {"responses": {"text": {"description": "t",
      "content": {"*/*": {"schema": {"type": "string", "minLength": 1}}}}}},
  "paths": {"/r": {
    "get": {"responses": {"200": {"$ref": "#/components/responses/text"},
        "204": {"$ref": "#/components/responses/text"},
        "304": {"$ref": "#/components/responses/text"},
        "default": {"$ref": "#/components/responses/text"}}},
    "head": {"responses": {"200": {"$ref": "#/components/responses/text"},
        "default": {"$ref": "#/components/responses/text"}}}}}})";

// HEAD answers and 1xx, 204 and 304 responses are counted on their status entry only, and their
// schema is never traced. An empty 200 or 404 body on GET is traced as "", which fails minLength
// 1.
TEST(ProcessInteraction, ResponsesWithoutABodyCountOnlyTheirStatus) {
  struct Case {
    const char* what;
    HttpMethod method;
    uint16_t status;
    const char* counted_on;  // the response key, or "default"
    bool traced;             // the empty text is checked against minLength
  };
  // 404 has no key in either operation and falls to default. 101 and 199 on GET do the same.
  const Case cases[] = {
      {"HEAD answered with the GET's headers", HttpMethod::Head, 200, "200", false},
      {"HEAD of an error", HttpMethod::Head, 404, "default", false},
      {"no content", HttpMethod::Get, 204, "204", false},
      {"not modified", HttpMethod::Get, 304, "304", false},
      {"switching protocols", HttpMethod::Get, 101, "default", false},
      {"last informational status", HttpMethod::Get, 199, "default", false},
      {"an empty 200 is the empty string", HttpMethod::Get, 200, "200", true},
      {"an empty error is the empty string", HttpMethod::Get, 404, "default", true},
  };
  for (const Case& c : cases) {
    // Each case runs once through record_interaction and once through evaluate_operation_batch,
    // and both must leave the same counts in the state.
    for (const bool batch : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (batch ? " (batch)" : " (routed)"));
      CoverageState state = state_of(kBodiless);
      // The headers claim a text body of length 5, but the body is empty. Whether it is traced is
      // expected to depend only on method and status.
      const Interaction sent =
          exchange(c.method, "http://h/r", std::nullopt, {},
                   ResponseSpec{c.status, "", {{"Content-Type", "text/plain; charset=utf-8"},
                                               {"Content-Length", "5"}}});
      if (batch) {
        // {&sent, 1} is a one-element span. The batch updates state.spec, which the checks below
        // read back through operation_at.
        auto results = evaluate_operation_batch(state.spec, c.method, "/r", {&sent, 1});
        ASSERT_TRUE(results.ok());
        // Only the response's keywords can move: the operation has no parameters.
        EXPECT_EQ(results->empty(), !c.traced);
      } else {
        ASSERT_FALSE(record_interaction(state, sent));
      }
      const Operation* op = operation_at(state, "/r", c.method);
      ASSERT_NE(op, nullptr);
      EXPECT_EQ(op->hits, 1u);
      EXPECT_TRUE(op->unexpected_statuses.empty());
      // Starting from default_response keeps that entry for "default" cases. Otherwise the
      // response whose status text, for example "204", equals counted_on is taken.
      const ResponseEntry* taken = &op->default_response;
      uint64_t responses_counted = op->default_response.hits;
      for (const ResponseEntry& response : op->responses) {
        if (status_pattern_text(response.status) == c.counted_on) taken = &response;
        responses_counted += response.hits;
      }
      // Exactly one response entry, default included, may be counted per exchange.
      EXPECT_EQ(responses_counted, 1u);
      EXPECT_EQ(taken->hits, 1u);
      // Even when the body is skipped, the taken entry adds the exchange's elapsed time of 0.25.
      EXPECT_EQ(taken->elapsed_sum, 0.25f);
      const SchemaCoverageMap& map = taken->content.at(0).schema.coverage_map;
      EXPECT_EQ(map.hits, c.traced ? 1u : 0u);
      ASSERT_NE(map.entries.find("/minLength"), nullptr);
      // The /minLength entry exists whether or not it was traced. Its invalid counter moves only
      // when "" is checked against minLength 1.
      EXPECT_EQ(map.entries.find("/minLength")->invalid, c.traced ? 1u : 0u);
      if (!c.traced) {
        // counted being zero shows that no keyword of the schema moved for a bodiless response.
        EXPECT_EQ(counted(map), 0u);
      }
    }
  }
}

}  // namespace
}  // namespace vo
