// Tool batches: exchanges evaluated against a named operation and the scenario results of
// every keyword counter they moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "exchanges.h"
#include "recording/batches.h"

namespace vo {
namespace {

using test_support::exchange;
using test_support::hits_of;
using test_support::ResponseSpec;
using test_support::state_of;

// Two templates, /users/{id} and /users/{userId}, match the same URLs; /items/{id} declares no
// parameters while "/items/{id}#beta" declares id; and the /pets response key is a status pattern
// under a media type that carries a charset parameter.
constexpr char kTool[] = R"({"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "paths": {
  "/pets": {"post": {
      "requestBody": {"content": {"application/json": {"schema": {"type": "array",
          "items": {"type": "integer"}}}}},
      "responses": {"2XX": {"description": "ok", "content": {"application/json; charset=utf-8":
          {"schema": {"type": "object"}}}}}}},
  "/users/{id}": {"get": {"parameters": [{"name": "id", "in": "path", "required": true,
      "schema": {"type": "integer"}}], "responses": {"200": {"description": "ok"}}}},
  "/users/{userId}": {"get": {"parameters": [{"name": "userId", "in": "path", "required": true,
      "schema": {"type": "integer"}}], "responses": {"200": {"description": "ok"}}}},
  "/items/{id}": {"get": {"responses": {"200": {"description": "ok"}}}},
  "/items/{id}#beta": {"get": {"parameters": [{"name": "id", "in": "path", "required": true,
      "schema": {"type": "integer"}}], "responses": {"200": {"description": "ok"}}}}
}})";

using Pair = std::pair<std::string, int>;

// Flattens the batch results into (scenario id, outcome) pairs; an error result fails the
// expectation and yields an empty list, so later checks report missing pairs instead of reading a
// failed result.
std::vector<Pair> run(CoverageState& state, HttpMethod method, std::string_view label,
                      std::vector<Interaction> batch) {
  auto results = evaluate_operation_batch(state.spec, method, label, batch);
  EXPECT_TRUE(results.ok());
  std::vector<Pair> out;
  if (!results.ok()) return out;
  for (const ScenarioResult& r : *results) out.emplace_back(r.scenario_id, r.outcome);
  return out;
}

bool holds(const std::vector<Pair>& results, const Pair& wanted) {
  return std::find(results.begin(), results.end(), wanted) != results.end();
}

// Every /pets request sends a JSON Content-Type; the response is optional, so the default sends
// none.
Interaction post_pets(std::string body, std::optional<ResponseSpec> response = std::nullopt) {
  return exchange(HttpMethod::Post, "http://h/pets", std::move(body),
                  {{"Content-Type", "application/json"}}, std::move(response));
}

TEST(OperationBatch, ScenarioIdsAndOutcomes) {
  CoverageState state = state_of(kTool);
  std::vector<Interaction> batch;
  // In the body [1, "x"] the item 1 is an integer and "x" is not, so the /items/type counter moves
  // both ways within one interaction.
  batch.push_back(post_pets("[1, \"x\"]", ResponseSpec{201, "{}", {{"content-type", "application/json"}}}));
  std::vector<Pair> results = run(state, HttpMethod::Post, "/pets", std::move(batch));
  const std::string items = "velmarra|schema|POST|/pets|body|application/json|/items/type";
  // One entry grown both ways: two results with one id, valid first.
  auto first = std::find(results.begin(), results.end(), Pair{items, 0});
  // Both the first pair and the one after it are checked before the dereference below; with a
  // single "items" result, dereferencing first + 1 would read past the end.
  ASSERT_NE(first, results.end());
  ASSERT_NE(first + 1, results.end());
  EXPECT_EQ(*(first + 1), (Pair{items, 1}));
  // The root entry's id ends with "|".
  // (The body is invalid as a whole.)
  EXPECT_TRUE(holds(results, {"velmarra|schema|POST|/pets|body|application/json|", 1}));
  // Response scenarios name the status pattern and the media type without parameters.
  EXPECT_TRUE(holds(results, {"velmarra|response|POST|/pets|2XX|application/json|/type", 0}));
  // Evaluating a batch also records its hits: one interaction gives one hit on POST /pets.
  EXPECT_EQ(hits_of(state, "/pets", HttpMethod::Post), 1u);
}

TEST(OperationBatch, EveryInteractionReportsItsOwnMoves) {
  CoverageState state = state_of(kTool);
  std::vector<Interaction> batch;
  batch.push_back(post_pets("[1]"));
  batch.push_back(post_pets("[1]"));
  // An undocumented status: an unexpected row, no response results.
  batch.push_back(post_pets("[1]", ResponseSpec{500, "{}", {{"content-type", "application/json"}}}));
  std::vector<Pair> results = run(state, HttpMethod::Post, "/pets", std::move(batch));
  const Pair items{"velmarra|schema|POST|/pets|body|application/json|/items/type", 0};
  // The same valid items pair appears three times, once for each interaction, so results are
  // reported per interaction and not merged across the batch.
  EXPECT_EQ(std::count(results.begin(), results.end(), items), 3);
  // No result has the response prefix: the first two requests carry no response, and status 500
  // does not fall under the only documented pattern, 2XX.
  for (const Pair& r : results) EXPECT_TRUE(r.first.starts_with("velmarra|schema|")) << r.first;
  EXPECT_EQ(hits_of(state, "/pets", HttpMethod::Post), 3u);
}

TEST(OperationBatch, LabelsThatFindNothing) {
  struct Case {
    const char* name;
    std::optional<std::string_view> base_path;
    HttpMethod method;
    const char* label;
  } cases[] = {
      {"unknown label", std::nullopt, HttpMethod::Post, "/dogs"},
      {"method missing", std::nullopt, HttpMethod::Get, "/pets"},
      {"label without the base path", "/api", HttpMethod::Post, "/pets"},
      {"trailing slash is another label", std::nullopt, HttpMethod::Post, "/pets/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The base path differs per case; "label without the base path" sets "/api" so that a bare
    // "/pets" no longer names the operation.
    CoverageState state = state_of(kTool, false, c.base_path);
    std::vector<Interaction> batch;
    batch.push_back(post_pets("[1]"));
    // A label that finds nothing gives no results and, as the loop below checks, no hit on any
    // path under that method.
    EXPECT_TRUE(run(state, c.method, c.label, std::move(batch)).empty());
    for (const PathEntry& entry : state.spec.paths.entries) {
      EXPECT_EQ(hits_of(state, entry.template_text, c.method), 0u);
    }
  }
  // The counterpart of the base-path case: with "/api" set, both the label and the URL include it,
  // and then the operation is found and counted.
  CoverageState state = state_of(kTool, false, "/api");
  std::vector<Interaction> batch;
  batch.push_back(exchange(HttpMethod::Post, "http://h/api/pets", "[1]", {{"Content-Type", "application/json"}}));
  EXPECT_FALSE(run(state, HttpMethod::Post, "/api/pets", std::move(batch)).empty());
  EXPECT_EQ(hits_of(state, "/api/pets", HttpMethod::Post), 1u);
}

// Where path parameters come from: the router when it leads to the label or to the route
// the label is an alias of (read through the renames), else the label's own segments.
TEST(OperationBatch, PathParameterSources) {
  struct Case {
    const char* label;
    const char* url;
    // An empty id marks a case where no result at all is expected.
    const char* id;  // the scenario id expected to be valid
  } cases[] = {
      {"/users/{id}", "http://h/users/5", "velmarra|schema|GET|/users/{id}|path|id|/type"},
      {"/users/{userId}", "http://h/users/5", "velmarra|schema|GET|/users/{userId}|path|userId|/type"},
      {"/items/{id}#beta", "http://h/items/5", "velmarra|schema|GET|/items/{id}#beta|path|id|/type"},
      // The request leads elsewhere and the segments do not match: nothing to trace.
      {"/users/{userId}", "http://h/elsewhere", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + c.url);
    CoverageState state = state_of(kTool);
    std::vector<Interaction> batch;
    batch.push_back(exchange(HttpMethod::Get, c.url));
    std::vector<Pair> results = run(state, HttpMethod::Get, c.label, std::move(batch));
    if (*c.id == '\0') {
      EXPECT_TRUE(results.empty());
    } else {
      EXPECT_TRUE(holds(results, {c.id, 0}));
    }
    // The hit is expected on the label itself in every case, including the one whose URL leads
    // elsewhere.
    EXPECT_EQ(hits_of(state, c.label, HttpMethod::Get), 1u);  // counted wherever it led
  }
}

// Counters that differ from their snapshot are reported in entry order: the root's valid count
// went from 0 to 1, giving outcome 0; /type's invalid count went from 0 to 2, giving outcome 1;
// /minimum did not move and gives no result.
TEST(OperationBatch, CollectWalksEntriesWithTheirSnapshots) {
  SchemaCoverageMap map;
  add_keyword_entry(map.entries, "", KeywordKind::Schema, Satisfiability::Normal);
  add_keyword_entry(map.entries, "/type", KeywordKind::Keyword, Satisfiability::Normal);
  add_keyword_entry(map.entries, "/minimum", KeywordKind::Keyword, Satisfiability::Normal);
  // One snapshot per entry, indexed in the order the entries were added; all of them start at zero
  // except the skipped count set for /type below.
  std::vector<CounterSnapshot> snapshot(3);
  map.entries.find("")->valid = 1;
  map.entries.find("/type")->invalid = 2;
  map.entries.find("/type")->skipped = 1;
  snapshot[1].skipped = 1;  // unchanged skipped: not reported
  std::vector<ScenarioResult> results;
  // The arguments fill the scenario id in order, with the pointer of each entry appended; the
  // root's pointer is empty, so its id ends with "|".
  collect_scenario_results(map, snapshot, "schema", HttpMethod::Patch, "/p", "query", "q", results);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].scenario_id, "velmarra|schema|PATCH|/p|query|q|");
  EXPECT_EQ(results[0].outcome, 0);
  EXPECT_EQ(results[1].scenario_id, "velmarra|schema|PATCH|/p|query|q|/type");
  EXPECT_EQ(results[1].outcome, 1);
}

}  // namespace
}  // namespace vo
