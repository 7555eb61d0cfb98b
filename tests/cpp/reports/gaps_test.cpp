// Coverage gaps and uncovered keywords collected from loaded descriptions whose counters
// the tests set by hand: which rows appear, what they carry, and their order.
#include "reports/gaps.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "openapi/loader.h"
#include "openapi/parameters.h"
#include "support/json_literal.h"

namespace vo {
namespace {

using test_support::json_literal;

// Builds a spec from JSON text with both optional arguments empty; the tests then set by hand the
// counters they need.
ApiSpec load(std::string_view text) { return build_api_spec(json_literal(text), std::nullopt, std::nullopt); }

// Finds an operation by path text and method, recording a failure when either lookup misses;
// value_or(0) keeps the path lookup from throwing on an empty optional so the message gets
// reported.
Operation& operation_of(ApiSpec& spec, std::string_view path, HttpMethod method) {
  auto index = find_path_index(spec.paths, path);
  EXPECT_TRUE(index.has_value()) << path;
  Operation* operation = find_operation(spec.paths.entries[index.value_or(0)].item, method);
  EXPECT_NE(operation, nullptr) << path;
  return *operation;
}

// Coverage map of the schema of the parameter at that declaration index; at() throws
// std::out_of_range for an index past the end.
SchemaCoverageMap& map_of(Operation& operation, size_t parameter) {
  return parameter_schema(operation.parameters.at(parameter)).coverage_map;
}

// Unwraps the collected gaps; on an error result the failure is recorded and an empty list
// returned, so the comparisons that follow still run and report.
std::vector<CoverageGap> gaps_of(const ApiSpec& spec) {
  auto gaps = collect_coverage_gaps(spec);
  EXPECT_TRUE(gaps.ok());
  return gaps.ok() ? *gaps : std::vector<CoverageGap>{};
}

std::vector<UncoveredKeyword> rows_of(const ApiSpec& spec) {
  auto rows = collect_uncovered_keywords(spec);
  EXPECT_TRUE(rows.ok());
  return rows.ok() ? *rows : std::vector<UncoveredKeyword>{};
}

// One line per gap, enough to compare orders and contents at a glance.
std::string dump(const CoverageGap& gap) {
  // Method name, path and kind text come first, for example "GET /pets operation_unseen".
  std::string out = std::string(http_method_name(gap.method)) + " " + std::string(gap.path) + " " +
                    std::string(coverage_gap_kind_text(gap.kind));
  if (gap.kind == CoverageGapKind::ResponseUncovered) out += " " + std::string(gap.status_code);
  // Relies on the order of CoverageGapKind: this dump treats every kind from ParameterUncovered on
  // as naming a parameter, added as location:name, such as "query:limit".
  if (gap.kind >= CoverageGapKind::ParameterUncovered) {
    out += std::string(" ") + parameter_location_text(gap.location) + ":" + std::string(gap.parameter);
  }
  // The keyword kinds form one run from KeywordMiss to KeywordNeedsInvalid in the enum; only they
  // add schema path and satisfiability, giving "GET /p/{id} keyword_miss query:zeta /type
  // Positive", while example gaps stop after the parameter.
  if (gap.kind >= CoverageGapKind::KeywordMiss && gap.kind <= CoverageGapKind::KeywordNeedsInvalid) {
    out += " " + std::string(gap.schema_path) + " " +
           satisfiability_text(static_cast<uint8_t>(gap.satisfiability));
  }
  return out;
}

std::vector<std::string> dumps(const std::vector<CoverageGap>& gaps) {
  std::vector<std::string> out;
  for (const CoverageGap& gap : gaps) out.push_back(dump(gap));
  return out;
}

// One GET with an integer query parameter carrying three counted keywords, and three responses,
// the last a default; each test starts from this with nothing counted.
constexpr std::string_view kUnseen = R"({
  "openapi": "3.0.0", "info": {"title": "t", "version": "1"},
  "paths": {"/pets": {"get": {
    "parameters": [{"name": "limit", "in": "query",
                    "schema": {"type": "integer", "minimum": 1, "maximum": 9}}],
    "responses": {"200": {"description": "ok"}, "404": {"description": "gone"},
                  "default": {"description": "other"}}}}}})";

// With no paths, both collections succeed and are empty.
TEST(CoverageGaps, NothingToListWithoutOperations) {
  ApiSpec spec = load(R"({"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "paths": {}})");
  EXPECT_TRUE(gaps_of(spec).empty());
  EXPECT_TRUE(rows_of(spec).empty());
}

// An unhit operation gives its own row, then each response in declaration order with default last,
// then its parameter; keyword gaps need the parameter to be seen, so none appear.
TEST(CoverageGaps, OperationNeverHitListsItsResponsesAndParametersButNoKeywords) {
  ApiSpec spec = load(kUnseen);
  EXPECT_EQ(dumps(gaps_of(spec)), (std::vector<std::string>{
                                      "GET /pets operation_unseen",
                                      "GET /pets response_uncovered 200",
                                      "GET /pets response_uncovered 404",
                                      "GET /pets response_uncovered default",
                                      "GET /pets parameter_uncovered query:limit",
                                  }));
  // The keyword rows do not look at hits: every counted keyword of the parameter is a miss.
  std::vector<std::string> rows;
  for (const UncoveredKeyword& row : rows_of(spec)) {
    EXPECT_EQ(row.method, "GET");
    EXPECT_EQ(row.path, "/pets");
    EXPECT_EQ(row.parameter, "limit");
    EXPECT_EQ(row.location, ParameterLocation::Query);
    EXPECT_EQ(row.state, UncoveredKeywordState::Miss);
    rows.emplace_back(row.schema_path);
  }
  // The rows follow schema path text order here, not the order the keywords are written in (type,
  // minimum, maximum).
  EXPECT_EQ(rows, (std::vector<std::string>{"/maximum", "/minimum", "/type"}));
}

// Clears every source of a gap: the operation, each listed response, the default response, the
// parameter's map, and both counters of each keyword.
TEST(CoverageGaps, EverythingCoveredListsNothing) {
  ApiSpec spec = load(kUnseen);
  Operation& operation = operation_of(spec, "/pets", HttpMethod::Get);
  operation.hits = 1;
  for (ResponseEntry& response : operation.responses) response.hits = 1;
  operation.default_response.hits = 2;
  SchemaCoverageMap& map = map_of(operation, 0);
  map.hits = 1;
  // The iterated item supplies only the location; find on that location gives a writable pointer
  // to the same entry.
  for (const auto& item : map.entries) {
    KeywordEntry* entry = map.entries.find(item.location);
    entry->valid = 1;
    entry->invalid = 1;
  }
  EXPECT_TRUE(gaps_of(spec).empty());
  EXPECT_TRUE(rows_of(spec).empty());
}

// One keyword graded by its counters and satisfiability, on a parameter that was seen.
TEST(CoverageGaps, KeywordShortfallByCountersAndSatisfiability) {
  // One grading row: satisfiability, the two counters, and the expected gap kind text and row
  // state text.
  struct Case {
    Satisfiability satisfiability;
    uint64_t valid, invalid;
    const char* gap;  // nullptr: no gap and no row
    const char* state;
  };
  // A Normal keyword needs both a valid and an invalid count; a Positive one is done with valid
  // counts alone and a Negative one with invalid counts alone, so only the missing side is
  // reported, and zero of both is a miss whatever the satisfiability.
  const Case cases[] = {
      {Satisfiability::Normal, 0, 0, "keyword_miss", "miss"},
      {Satisfiability::Normal, 2, 0, "keyword_needs_invalid", "needs_invalid"},
      {Satisfiability::Normal, 0, 2, "keyword_needs_valid", "needs_valid"},
      {Satisfiability::Normal, 1, 1, nullptr, nullptr},
      {Satisfiability::Positive, 0, 0, "keyword_miss", "miss"},
      {Satisfiability::Positive, 3, 0, nullptr, nullptr},
      {Satisfiability::Positive, 0, 3, "keyword_needs_valid", "needs_valid"},
      {Satisfiability::Negative, 0, 0, "keyword_miss", "miss"},
      {Satisfiability::Negative, 0, 4, nullptr, nullptr},
      {Satisfiability::Negative, 4, 0, "keyword_needs_invalid", "needs_invalid"},
      {Satisfiability::Negative, 1, 1, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "satisfiability " << int(c.satisfiability) << ", valid "
                                    << c.valid << ", invalid " << c.invalid);
    // A fresh spec for each row, so counters set by an earlier row cannot carry over.
    ApiSpec spec = load(kUnseen);
    SchemaCoverageMap& map = map_of(operation_of(spec, "/pets", HttpMethod::Get), 0);
    // Marks the parameter seen; unseen, it would be listed as uncovered and its keywords would
    // give no gaps.
    map.hits = 1;
    // The entry is then replaced whole: valid and invalid come first, then two zeroed fields, the
    // keyword kind and the satisfiability as a byte.
    KeywordEntry* minimum = map.entries.find("/minimum");
    ASSERT_NE(minimum, nullptr);
    *minimum = KeywordEntry{c.valid, c.invalid, 0, 0.0, KeywordKind::Keyword,
                            static_cast<uint8_t>(c.satisfiability)};

    // The other keywords keep zero counters and are misses, so only rows for /minimum are
    // compared.
    std::vector<CoverageGap> found;
    for (const CoverageGap& gap : gaps_of(spec)) {
      if (gap.schema_path == "/minimum") found.push_back(gap);
    }
    std::vector<UncoveredKeyword> rows;
    for (const UncoveredKeyword& row : rows_of(spec)) {
      if (row.schema_path == "/minimum") rows.push_back(row);
    }
    if (c.gap == nullptr) {
      EXPECT_TRUE(found.empty());
      EXPECT_TRUE(rows.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(coverage_gap_kind_text(found[0].kind), c.gap);
    EXPECT_EQ(found[0].satisfiability, c.satisfiability);
    EXPECT_EQ(found[0].parameter, "limit");
    EXPECT_EQ(found[0].location, ParameterLocation::Query);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(uncovered_keyword_state_text(rows[0].state), c.state);
    EXPECT_EQ(rows[0].satisfiability, c.satisfiability);
  }
}

// The root entry and a top-level /$ref entry are left out of both lists even when forced to be
// keyword entries with nothing counted.
TEST(CoverageGaps, SchemaRootAndTopLevelReferenceAreNeverListed) {
  ApiSpec spec = load(R"({
    "openapi": "3.0.0", "info": {"title": "t", "version": "1"},
    "components": {"schemas": {"Id": {"type": "integer",
                                      "properties": {"a": {"$ref": "#/components/schemas/Id"}}}}},
    "paths": {"/pets": {"get": {
      "parameters": [{"name": "id", "in": "query", "schema": {"$ref": "#/components/schemas/Id"}}],
      "responses": {"200": {"description": "ok"}}}}}})");
  SchemaCoverageMap& map = map_of(operation_of(spec, "/pets", HttpMethod::Get), 0);
  map.hits = 1;
  // Whatever the loader made of them, the root and "/$ref" entries count as keywords here.
  for (const char* location : {"", "/$ref"}) {
    set_keyword_entry(map.entries, location, make_keyword_entry(KeywordKind::Keyword, Satisfiability::Normal));
  }
  for (const CoverageGap& gap : gaps_of(spec)) {
    EXPECT_NE(gap.schema_path, "/$ref");
    // The empty root path is only forbidden on keyword gaps; other kinds may carry it.
    if (gap.kind >= CoverageGapKind::KeywordMiss && gap.kind <= CoverageGapKind::KeywordNeedsInvalid) {
      EXPECT_NE(gap.schema_path, "");
    }
  }
  for (const UncoveredKeyword& row : rows_of(spec)) {
    EXPECT_NE(row.schema_path, "/$ref");
    EXPECT_NE(row.schema_path, "");
  }
}

// The object's default and the property's example are the two Example entries; all other entries
// get both counters, so only the examples give gaps, one row each with identical text.
TEST(CoverageGaps, UnseenExamplesCarryNoSchemaPath) {
  ApiSpec spec = load(R"({
    "openapi": "3.0.0", "info": {"title": "t", "version": "1"},
    "paths": {"/pets": {"get": {
      "parameters": [{"name": "q", "in": "query",
                      "schema": {"type": "object", "default": {"a": 1},
                                 "properties": {"a": {"type": "integer", "example": 2}}}}],
      "responses": {"200": {"description": "ok"}}}}}})");
  Operation& operation = operation_of(spec, "/pets", HttpMethod::Get);
  operation.hits = 1;
  operation.responses[0].hits = 1;
  SchemaCoverageMap& map = map_of(operation, 0);
  map.hits = 1;
  size_t examples = 0;
  for (const auto& item : map.entries) {
    KeywordEntry* entry = map.entries.find(item.location);
    if (entry->kind == KeywordKind::Example) {
      ++examples;
    } else {
      entry->valid = entry->invalid = 1;
    }
  }
  ASSERT_EQ(examples, 2u);
  const std::vector<std::string> unseen(2, "GET /pets example_unseen query:q");
  EXPECT_EQ(dumps(gaps_of(spec)), unseen);
  // A seen example gives nothing.
  for (const auto& item : map.entries) map.entries.find(item.location)->valid = 1;
  EXPECT_TRUE(gaps_of(spec).empty());
}

// Paths sort by their text, so "/a" < "/a/b" < "/b", and methods by name, so DELETE precedes PUT
// and GET precedes POST though each was declared second; only operation_unseen rows are kept since
// responses add rows too.
TEST(CoverageGaps, SortedByPathThenMethodName) {
  ApiSpec spec = load(R"({
    "openapi": "3.0.0", "info": {"title": "t", "version": "1"},
    "paths": {
      "/b": {"post": {"responses": {"200": {"description": "ok"}}},
             "get": {"responses": {"200": {"description": "ok"}}}},
      "/a/b": {"trace": {"responses": {"200": {"description": "ok"}}}},
      "/a": {"put": {"responses": {"200": {"description": "ok"}}},
             "delete": {"responses": {"200": {"description": "ok"}}}}}})");
  std::vector<std::string> order;
  for (const CoverageGap& gap : gaps_of(spec)) {
    if (gap.kind == CoverageGapKind::OperationUnseen) order.push_back(dump(gap));
  }
  EXPECT_EQ(order, (std::vector<std::string>{
                       "DELETE /a operation_unseen",
                       "PUT /a operation_unseen",
                       "TRACE /a/b operation_unseen",
                       "GET /b operation_unseen",
                       "POST /b operation_unseen",
                   }));
}

// Within one operation the kind decides, then the parameter; location is not compared, so
// same-named parameters keep declaration order.
TEST(CoverageGaps, SortedByKindThenParameterWithinAnOperation) {
  ApiSpec spec = load(R"({
    "openapi": "3.0.0", "info": {"title": "t", "version": "1"},
    "paths": {"/p/{id}": {"get": {
      "parameters": [{"name": "zeta", "in": "query", "schema": {"type": "string"}},
                     {"name": "id", "in": "query", "schema": {"type": "string"}},
                     {"name": "id", "in": "path", "required": true, "schema": {"type": "string"}},
                     {"name": "id", "in": "header", "schema": {"type": "string"}}],
      "responses": {"2XX": {"description": "ok"}, "201": {"description": "made"}}}}}})");
  // The operation is seen and only zeta is marked hit, so the three id parameters are uncovered
  // and give no keyword rows; responses come out as 201 then 2XX though 2XX is declared first, and
  // every response row precedes every parameter row.
  Operation& operation = operation_of(spec, "/p/{id}", HttpMethod::Get);
  operation.hits = 1;
  // "zeta" seen: its "/type" (which a query text always meets) is a miss all the same.
  map_of(operation, 0).hits = 1;
  EXPECT_EQ(dumps(gaps_of(spec)), (std::vector<std::string>{
                                      "GET /p/{id} response_uncovered 201",
                                      "GET /p/{id} response_uncovered 2XX",
                                      "GET /p/{id} parameter_uncovered query:id",
                                      "GET /p/{id} parameter_uncovered path:id",
                                      "GET /p/{id} parameter_uncovered header:id",
                                      "GET /p/{id} keyword_miss query:zeta /type Positive",
                                  }));
}

// A version 3 request body is named by its media type, and a version 2 body parameter by its
// consumes type instead of its name "pet"; a formData parameter keeps its own name, with location
// form_data.
TEST(CoverageGaps, BodyParametersAreNamedByMediaType) {
  ApiSpec v3 = load(R"({
    "openapi": "3.0.0", "info": {"title": "t", "version": "1"},
    "paths": {"/pets": {"post": {
      "requestBody": {"content": {"application/json": {"schema": {"type": "object"}}}},
      "responses": {"200": {"description": "ok"}}}}}})");
  ApiSpec v2 = load(R"({
    "swagger": "2.0", "info": {"title": "t", "version": "1"},
    "paths": {
      "/pets": {"post": {"consumes": ["application/json"],
        "parameters": [{"name": "pet", "in": "body", "schema": {"type": "object"}}],
        "responses": {"200": {"description": "ok"}}}},
      "/upload": {"post": {"consumes": ["multipart/form-data"],
        "parameters": [{"name": "file", "in": "formData", "type": "file"}],
        "responses": {"200": {"description": "ok"}}}}}})");
  // Keeps only parameter rows, so operation and response rows do not enter the comparison.
  auto parameter_gaps = [](const ApiSpec& spec) {
    std::vector<std::string> out;
    for (const CoverageGap& gap : gaps_of(spec)) {
      if (gap.kind == CoverageGapKind::ParameterUncovered) out.push_back(dump(gap));
    }
    return out;
  };
  EXPECT_EQ(parameter_gaps(v3),
            std::vector<std::string>{"POST /pets parameter_uncovered body:application/json"});
  EXPECT_EQ(parameter_gaps(v2), (std::vector<std::string>{
                                    "POST /pets parameter_uncovered body:application/json",
                                    "POST /upload parameter_uncovered form_data:file",
                                }));
}

}  // namespace
}  // namespace vo
