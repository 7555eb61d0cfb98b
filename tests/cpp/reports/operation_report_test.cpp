// The operation report: keyword grading and rows, parameter and response rows, warnings,
// errors and the walk over every operation, on small recorded descriptions.
#include "reports/operation_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "report_fixtures.h"

namespace vo {
namespace {

using test_support::entry_at;
using test_support::operation_in;
using test_support::parameter_map;
using test_support::record;
using test_support::recorder_of;
using test_support::Reply;

// Four query parameters and a JSON request body, which becomes the fifth parameter row. "q" has
// one bound and two example values, "e" has an empty schema, "r" is a top-level "$ref", and "pat"
// has a pattern that does not compile. The body's media type carries a charset parameter, and the
// responses are "200" and "default".
constexpr char kQuery[] = R"({"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "paths": {
  "/p": {"get": {"parameters": [
    {"name": "q", "in": "query", "schema": {"type": "integer", "minimum": 1, "example": 3, "default": 2}},
    {"name": "e", "in": "query", "schema": {}},
    {"name": "r", "in": "query", "schema": {"$ref": "#/components/schemas/S"}},
    {"name": "pat", "in": "query", "schema": {"type": "string", "pattern": "(["}}],
    "requestBody": {"content": {"application/json; charset=utf-8": {"schema":
      {"type": "object", "properties": {"a": {"$ref": "#/components/schemas/S"}}}}}},
    "responses": {"200": {"description": "ok"}, "default": {"description": "d"}}}}},
  "components": {"schemas": {"S": {"type": "string", "enum": ["a", "b"]}}}})";

// Builds the report exactly as the walk would: the method text comes from http_method_name and the
// operation from the fixture lookup. When no unroutable reason is given, the report carries none.
OperationReport report_of(CoverageState& state, std::string_view tpl, HttpMethod method,
                          std::optional<UnroutableReason> unroutable = std::nullopt) {
  return build_operation_report(http_method_name(method), tpl,
                                operation_in(state.spec, tpl, method), unroutable);
}

// Prints only the optional parts that are set. A counted-but-partial row reads "/minimum partial
// v3 i0", while a miss carries no counters and reads just "/minimum miss".
std::string dump(const KeywordReport& row) {
  std::string out = std::string(row.schema_path) + " " + keyword_state_text(row.state);
  if (row.valid) out += " v" + std::to_string(*row.valid);
  if (row.invalid) out += " i" + std::to_string(*row.invalid);
  if (row.reason) out += " " + std::string(*row.reason);
  return out;
}

std::vector<std::string> dump(const std::vector<KeywordReport>& rows) {
  std::vector<std::string> out;
  for (const KeywordReport& row : rows) out.push_back(dump(row));
  return out;
}

// Body keyword rows always hold both counters, so each line ends in " vN iN".
std::vector<std::string> dump(const std::vector<BodyKeywordReport>& rows) {
  std::vector<std::string> out;
  for (const BodyKeywordReport& row : rows) {
    out.push_back(std::string(row.schema_path) + " " + response_keyword_state_text(row.state) +
                  " v" + std::to_string(row.valid) + " i" + std::to_string(row.invalid));
  }
  return out;
}

// The percent is checked against coverage_percent of the same pair. A zero total therefore expects
// an empty percent rather than 0.
void expect_counts(const GradedCoverageCounts& counts, uint64_t covered, uint64_t partial,
                   uint64_t total) {
  EXPECT_EQ(counts.covered, covered);
  EXPECT_EQ(counts.partial, partial);
  EXPECT_EQ(counts.total, total);
  EXPECT_EQ(counts.percent, coverage_percent(covered, total));
}

// One counted keyword ("/minimum") graded by its counters and satisfiability, beside a
// full "/type": its row, the parameter's grade and the operation's sums.
TEST(OperationReportKeywords, GradesByCountersAndSatisfiability) {
  // An empty row text marks the cases where "/minimum" is full and must give no row at all.
  struct Case {
    uint64_t valid;
    uint64_t invalid;
    Satisfiability satisfiability;
    const char* row;  // "" when full
  };
  // Positive satisfiability is full on valid hits alone, Negative on invalid hits alone, and
  // Normal needs both. Any other nonzero pair is partial, for example 3/0 under Normal or 0/2
  // under Positive. Both counters set is full under every satisfiability.
  const Case cases[] = {
      {0, 0, Satisfiability::Normal, "/minimum miss"},
      {0, 0, Satisfiability::Positive, "/minimum miss"},
      {3, 0, Satisfiability::Positive, ""},
      {3, 0, Satisfiability::Normal, "/minimum partial v3 i0"},
      {1, 0, Satisfiability::Negative, "/minimum partial v1 i0"},
      {0, 2, Satisfiability::Negative, ""},
      {0, 2, Satisfiability::Positive, "/minimum partial v0 i2"},
      {0, 1, Satisfiability::Normal, "/minimum partial v0 i1"},
      {2, 5, Satisfiability::Normal, ""},
      {2, 5, Satisfiability::Negative, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.valid) + "/" + std::to_string(c.invalid) + "/" +
                 std::to_string(static_cast<int>(c.satisfiability)));
    CoverageState state = recorder_of(kQuery);
    Operation& op = operation_in(state.spec, "/p", HttpMethod::Get);
    SchemaCoverageMap& map = parameter_map(op, 0);
    // The map's hit count is reported as the parameter's hits and makes q "seen" among the
    // parameters.
    map.hits = 4;
    KeywordEntry& minimum = entry_at(map, "/minimum");
    minimum.valid = c.valid;
    minimum.invalid = c.invalid;
    minimum.satisfiability = static_cast<uint8_t>(c.satisfiability);
    // "/type" is full in every case, so q always has two counted keywords and at least one
    // covered.
    KeywordEntry& type = entry_at(map, "/type");
    type.valid = 1;
    type.invalid = 1;
    entry_at(map, "").invalid = 9;  // the root entry is not a counted keyword

    // Zero hits on "/minimum" gives a miss, not a partial, so partial also needs some counter to
    // be nonzero.
    const bool full = c.row[0] == '\0';
    const bool seen = c.valid > 0 || c.invalid > 0;
    const OperationReport report = report_of(state, "/p", HttpMethod::Get);
    const ParameterReport& q = report.parameters.at(0);
    EXPECT_EQ(dump(q.keywords), full ? std::vector<std::string>{}
                                     : std::vector<std::string>{c.row});
    // For example, 3/0 under Normal gives covered 1 ("/type"), partial 1 and total 2, while 0/0
    // gives covered 1, partial 0 and total 2.
    expect_counts(q.coverage, full ? 2 : 1, !full && seen ? 1 : 0, 2);
    EXPECT_EQ(q.hits, 4u);
    // q is the only parameter seen: covered only when every keyword is full.
    expect_counts(report.coverage.parameters, full ? 1 : 0, full ? 0 : 1, 5);
    // Only q has counted keywords touched, so the operation's keyword sums equal q's own covered
    // and partial counts.
    EXPECT_EQ(report.coverage.keywords.covered, full ? 2u : 1u);
    EXPECT_EQ(report.coverage.keywords.partial, !full && seen ? 1u : 0u);
  }
}

// Nothing recorded: every parameter counts toward the total only, every counted keyword
// is a miss row, and no response has hits or a mean time.
TEST(OperationReportKeywords, AnOperationNeverCalled) {
  CoverageState state = recorder_of(kQuery);
  const OperationReport report = report_of(state, "/p", HttpMethod::Get);
  EXPECT_EQ(report.hits, 0u);
  EXPECT_EQ(report.method, "GET");
  EXPECT_EQ(report.path, "/p");
  EXPECT_FALSE(report.operation_id.has_value());
  EXPECT_TRUE(report.warnings.empty());
  EXPECT_TRUE(report.errors.empty());

  // Four query parameters in declared order, then the request body.
  ASSERT_EQ(report.parameters.size(), 5u);
  EXPECT_EQ(dump(report.parameters[0].keywords),
            (std::vector<std::string>{"/minimum miss", "/type miss"}));
  // "e" has an empty schema and therefore no counted keyword and no row.
  EXPECT_TRUE(report.parameters[1].keywords.empty());
  // The top-level "$ref" stands for the schema it points to and is neither row nor count.
  EXPECT_EQ(dump(report.parameters[2].keywords),
            (std::vector<std::string>{"/components/schemas/S/enum miss",
                                      "/components/schemas/S/type miss"}));
  // An invalid pattern is listed as unsupported and counted nowhere.
  EXPECT_EQ(dump(report.parameters[3].keywords),
            (std::vector<std::string>{"/pattern unsupported invalid_pattern", "/type miss"}));
  // The unsupported pattern is left out of the total, so only "/type" counts.
  expect_counts(report.parameters[3].coverage, 0, 0, 1);
  // A deeper "$ref" is an ordinary keyword.
  EXPECT_EQ(dump(report.parameters[4].keywords),
            (std::vector<std::string>{"/components/schemas/S/enum miss",
                                      "/components/schemas/S/type miss", "/properties miss",
                                      "/properties/a/$ref miss", "/type miss"}));

  expect_counts(report.coverage.parameters, 0, 0, 5);
  // Counted keywords per parameter are q 2, e 0, r 2, pat 1 (the pattern excluded) and body 5, for
  // 10 in all.
  expect_counts(report.coverage.keywords, 0, 0, 2 + 0 + 2 + 1 + 5);
  EXPECT_EQ(report.coverage.examples.covered, 0u);
  EXPECT_EQ(report.coverage.examples.total, 2u);  // "example" and "default" of q

  // One row per documented response, "200" and "default", each still unhit.
  ASSERT_EQ(report.responses.size(), 2u);
  for (const ResponseReport& row : report.responses) {
    EXPECT_EQ(row.hits, 0u);
    EXPECT_FALSE(row.avg_elapsed_ms.has_value());
  }
  EXPECT_EQ(report.coverage.responses.covered, 0u);
  EXPECT_EQ(report.coverage.responses.total, 2u);
  EXPECT_EQ(report.coverage.responses.percent, 0.0);
  EXPECT_TRUE(report.unexpected_responses.empty());
}

// "e" has nothing to grade, yet one hit is enough to count it covered among the five parameters.
// Its own counts stay 0/0/0 with no percent.
TEST(OperationReportKeywords, ASeenParameterWithoutCountedKeywordsIsCovered) {
  CoverageState state = recorder_of(kQuery);
  // No reply is recorded, only the request and its query value.
  record(state, HttpMethod::Get, "http://h/p?e=1");
  const OperationReport report = report_of(state, "/p", HttpMethod::Get);
  EXPECT_EQ(report.hits, 1u);
  const ParameterReport& e = report.parameters.at(1);
  EXPECT_EQ(e.name, "e");
  EXPECT_EQ(e.hits, 1u);
  expect_counts(e.coverage, 0, 0, 0);
  EXPECT_FALSE(e.coverage.percent.has_value());
  expect_counts(report.coverage.parameters, 1, 0, 5);
}

// The pattern entry's satisfiability byte holds the unsupported reason. As the table shows, 0
// reads "invalid_pattern", and 1 and 7 both read "untraceable_media_type".
TEST(OperationReportKeywords, UnsupportedReasonTexts) {
  const std::pair<uint8_t, const char*> cases[] = {
      {0, "invalid_pattern"}, {1, "untraceable_media_type"}, {7, "untraceable_media_type"}};
  for (const auto& [reason, text] : cases) {
    CoverageState state = recorder_of(kQuery);
    entry_at(parameter_map(operation_in(state.spec, "/p", HttpMethod::Get), 3), "/pattern")
        .satisfiability = reason;
    const OperationReport report = report_of(state, "/p", HttpMethod::Get);
    EXPECT_EQ(dump(report.parameters.at(3).keywords.at(0)),
              std::string("/pattern unsupported ") + text);
  }
}

// Only a valid count covers an example, so "/default" with three invalid hits stays uncovered and
// the result is 1 of 2, or 50%. The example entries give no keyword rows.
TEST(OperationReportKeywords, ExamplesAreCoveredByAValidCount) {
  CoverageState state = recorder_of(kQuery);
  SchemaCoverageMap& q = parameter_map(operation_in(state.spec, "/p", HttpMethod::Get), 0);
  entry_at(q, "/example").valid = 1;
  entry_at(q, "/default").invalid = 3;
  const OperationReport report = report_of(state, "/p", HttpMethod::Get);
  EXPECT_EQ(report.coverage.examples.covered, 1u);
  EXPECT_EQ(report.coverage.examples.total, 2u);
  EXPECT_EQ(report.coverage.examples.percent, 50.0);
  EXPECT_EQ(dump(report.parameters.at(0).keywords),
            (std::vector<std::string>{"/minimum miss", "/type miss"}));
}

// Percentages divide first: 1 of 3 is 1/3*100, which differs in its last bit from 100/3.
TEST(OperationReportKeywords, PercentDividesBeforeScaling) {
  // The result is compared against the divide-then-scale value bit for bit, which the next line
  // shows is not the same as scale-then-divide.
  EXPECT_EQ(coverage_percent(1, 3), 1.0 / 3.0 * 100.0);
  EXPECT_NE(*coverage_percent(1, 3), 100.0 / 3.0);
  EXPECT_EQ(coverage_percent(2, 3), 2.0 / 3.0 * 100.0);
  EXPECT_EQ(coverage_percent(0, 5), 0.0);
  EXPECT_EQ(coverage_percent(5, 5), 100.0);
  // A zero total gives no percent at all instead of 0 or NaN.
  EXPECT_FALSE(coverage_percent(0, 0).has_value());
}

// Byte order puts "" first, upper case before lower case, and a prefix before its longer forms.
// The last path's first byte is above every ASCII byte, so it sorts after "/b".
TEST(OperationReportKeywords, RowsSortAsByteStrings) {
  std::vector<KeywordReport> rows;
  for (const char* path : {"/b", "/a/b", "/\xc3\xa9", "/a", "/Z", "", "/a/"}) {
    // Only the schema path differs between the rows, so the sort is judged on it alone.
    rows.push_back({std::nullopt, std::nullopt, path, std::nullopt, KeywordState::Miss});
  }
  sort_keyword_reports(rows);
  std::vector<std::string_view> paths;
  for (const KeywordReport& row : rows) paths.push_back(row.schema_path);
  EXPECT_EQ(paths, (std::vector<std::string_view>{"", "/Z", "/a", "/a/", "/a/b", "/b",
                                                  "/\xc3\xa9"}));
}

// A Swagger 2.0 description with path, header and formData parameters on one route. The other
// route has a body parameter whose operation-level "consumes" replaces the global one.
constexpr char kParameters[] = R"({"swagger": "2.0", "info": {"title": "t", "version": "1"},
  "consumes": ["application/x-www-form-urlencoded"], "paths": {
  "/form/{id}": {"post": {"parameters": [
    {"name": "id", "in": "path", "required": true, "type": "string"},
    {"name": "X-Key", "in": "header", "type": "string"},
    {"name": "f", "in": "formData", "type": "string"}], "responses": {"200": {"description": "ok"}}}},
  "/json": {"post": {"consumes": ["application/json"], "parameters": [
    {"name": "payload", "in": "body", "schema": {"type": "object"}}],
    "responses": {"200": {"description": "ok"}}}}}})";

// Covers the two locations 2.0 lacks in this shape: a cookie parameter and a requestBody with a
// plain-text media type.
constexpr char kParametersV3[] = R"({"openapi": "3.0.0", "info": {"title": "t", "version": "1"},
  "paths": {"/c": {"put": {"parameters": [{"name": "sid", "in": "cookie", "schema": {"type": "string"}}],
    "requestBody": {"content": {"text/plain": {"schema": {"type": "string"}}}},
    "responses": {"200": {"description": "ok"}}}}}})";

TEST(OperationReportParameters, LocationNameAndBodyFlag) {
  struct Row {
    ParameterLocation location;
    bool is_body;
    const char* name;
  };
  struct Case {
    const char* description;
    const char* path;
    HttpMethod method;
    std::vector<Row> rows;
  };
  // Body rows are named by media type, not by parameter name, so "payload" shows as
  // "application/json". In the 3.0 case the body row follows the declared parameters.
  const Case cases[] = {
      {kParameters, "/form/{id}", HttpMethod::Post,
       {{ParameterLocation::Path, false, "id"},
        {ParameterLocation::Header, false, "X-Key"},
        {ParameterLocation::FormData, false, "f"}}},
      {kParameters, "/json", HttpMethod::Post, {{ParameterLocation::Body, true, "application/json"}}},
      {kParametersV3, "/c", HttpMethod::Put,
       {{ParameterLocation::Cookie, false, "sid"}, {ParameterLocation::Body, true, "text/plain"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CoverageState state = recorder_of(c.description);
    const OperationReport report = report_of(state, c.path, c.method);
    ASSERT_EQ(report.parameters.size(), c.rows.size());
    for (size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(report.parameters[i].location, c.rows[i].location) << i;
      EXPECT_EQ(report.parameters[i].is_body, c.rows[i].is_body) << i;
      EXPECT_EQ(report.parameters[i].name, c.rows[i].name) << i;
    }
  }
}

// "/both" has an operationId and a default, and "/only" has one documented status. "/body" pairs a
// range key "2XX" (whose media type carries a charset parameter), an exact "200" and a default,
// each with a body schema.
constexpr char kResponses[] = R"({"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "paths": {
  "/both": {"get": {"operationId": "getBoth", "responses": {"200": {"description": "ok"}, "default": {"description": "d"}}}},
  "/only": {"get": {"responses": {"200": {"description": "ok"}}}},
  "/body": {"get": {"responses": {
    "2XX": {"description": "ok", "content": {"application/json; charset=utf-8": {"schema": {"type": "object", "required": ["id"]}}}},
    "200": {"description": "ok", "content": {"application/json": {"schema": {"type": "object", "required": ["id"]}}}},
    "default": {"description": "d", "content": {"application/problem+json": {"schema": {"type": "string"}}}}}}}}})";

TEST(OperationReportResponses, DocumentedRowsThenDefault) {
  CoverageState state = recorder_of(kResponses);
  // The elapsed time is given in seconds and reported in milliseconds, so 0.25 s becomes 250.
  record(state, HttpMethod::Get, "http://h/both", Reply{200, 0.25f});
  const OperationReport report = report_of(state, "/both", HttpMethod::Get);
  EXPECT_EQ(report.operation_id, std::optional<std::string_view>("getBoth"));
  ASSERT_EQ(report.responses.size(), 2u);
  EXPECT_EQ(report.responses[0].status, "200");
  EXPECT_EQ(report.responses[0].hits, 1u);
  EXPECT_EQ(report.responses[0].avg_elapsed_ms, std::optional<float>(250.0f));
  EXPECT_EQ(report.responses[1].status, "default");
  EXPECT_EQ(report.responses[1].hits, 0u);
  EXPECT_FALSE(report.responses[1].avg_elapsed_ms.has_value());
  // Only "200" was hit, so responses cover 1 of the 2 documented rows.
  EXPECT_EQ(report.coverage.responses.covered, 1u);
  EXPECT_EQ(report.coverage.responses.total, 2u);
  EXPECT_TRUE(report.unexpected_responses.empty());
}

// Statuses that are not documented, including one as odd as 7, get their own rows and never count
// toward the documented responses.
TEST(OperationReportResponses, UndocumentedStatusesAreRowsApart) {
  CoverageState state = recorder_of(kResponses);
  record(state, HttpMethod::Get, "http://h/only", Reply{503, 0.5f});
  record(state, HttpMethod::Get, "http://h/only", Reply{7, 0.1f});
  record(state, HttpMethod::Get, "http://h/only", Reply{503, 0.25f});
  const OperationReport report = report_of(state, "/only", HttpMethod::Get);
  ASSERT_EQ(report.unexpected_responses.size(), 2u);
  const ResponseReport& first = report.unexpected_responses[0];
  EXPECT_EQ(first.status, "503");
  EXPECT_EQ(first.hits, 2u);
  // Summed and divided in 32-bit floats, as the recorder keeps the sum.
  EXPECT_EQ(first.avg_elapsed_ms, std::optional<float>((0.5f + 0.25f) / 2.0f * 1000.0f));
  EXPECT_TRUE(first.bodies.empty());
  // 7 was seen once, so its mean is its single elapsed time: 0.1 s, or 100 ms.
  EXPECT_EQ(report.unexpected_responses[1].status, "7");
  EXPECT_EQ(report.unexpected_responses[1].avg_elapsed_ms, std::optional<float>(0.1f / 1.0f * 1000.0f));
  EXPECT_EQ(report.coverage.responses.covered, 0u);
  // The total counts only the documented "200"; the two unexpected statuses add nothing.
  EXPECT_EQ(report.coverage.responses.total, 1u);
}

// Statuses 201 and 202 have no exact key and fall under "2XX". Rows are listed "200", "2XX",
// "default" whatever order the description gives.
TEST(OperationReportResponses, BodiesListViolatingAndMixedKeywords) {
  CoverageState state = recorder_of(kResponses);
  // "{}" misses "required" and conforms to "type"; "[]" fails "type".
  record(state, HttpMethod::Get, "http://h/body",
         Reply{201, 0.0f, "{}", "application/json; charset=utf-8"});
  record(state, HttpMethod::Get, "http://h/body",
         Reply{202, 0.0f, "[]", "application/json"});
  const OperationReport report = report_of(state, "/body", HttpMethod::Get);
  ASSERT_EQ(report.responses.size(), 3u);
  EXPECT_EQ(report.responses[0].status, "200");
  EXPECT_EQ(report.responses[1].status, "2XX");
  EXPECT_EQ(report.responses[2].status, "default");

  // Both replies landed on "2XX", so its single body has two hits even though the content types
  // differ in their parameters.
  const BodyReport& body = report.responses[1].bodies.at(0);
  EXPECT_EQ(body.media_type, "application/json");  // parameters cut off
  EXPECT_EQ(body.hits, 2u);
  EXPECT_EQ(dump(body.keywords), (std::vector<std::string>{"/required violating v0 i1",
                                                           "/type mixed v1 i1"}));
  // The percent follows reached over total, here 2 of 2, independently of how many keywords were
  // violated.
  EXPECT_EQ(body.coverage.reached, 2u);
  EXPECT_EQ(body.coverage.violated, 2u);
  EXPECT_EQ(body.coverage.total, 2u);
  EXPECT_EQ(body.coverage.percent, 100.0);

  // The exact "200" row was never hit: its keywords still count in the total, but it lists no rows
  // and shows 0%.
  const BodyReport& untouched = report.responses[0].bodies.at(0);
  EXPECT_TRUE(untouched.keywords.empty());
  EXPECT_EQ(untouched.coverage.total, 2u);
  EXPECT_EQ(untouched.coverage.percent, 0.0);
  EXPECT_EQ(report.responses[2].bodies.at(0).media_type, "application/problem+json");

  // Sums over every documented body and "default": reached 2 of 2 + 2 + 1.
  const ResponseKeywordCounts& sums = report.coverage.response_keywords;
  EXPECT_EQ(sums.reached, 2u);
  EXPECT_EQ(sums.violated, 2u);
  EXPECT_EQ(sums.total, 5u);
  EXPECT_EQ(sums.percent, 2.0 / 5.0 * 100.0);
  // Only "2XX" was hit, so one documented response is covered.
  EXPECT_EQ(report.coverage.responses.covered, 1u);
}

// A body that conforms to every keyword reaches them all without violating any, and rows are
// listed only for violating or mixed keywords.
TEST(OperationReportResponses, ConformingOnlyKeywordsGiveNoRow) {
  CoverageState state = recorder_of(kResponses);
  record(state, HttpMethod::Get, "http://h/body", Reply{200, 0.0f, R"({"id": 1})"});
  const OperationReport report = report_of(state, "/body", HttpMethod::Get);
  const BodyReport& body = report.responses[0].bodies.at(0);
  EXPECT_TRUE(body.keywords.empty());
  EXPECT_EQ(body.coverage.reached, 2u);
  EXPECT_EQ(body.coverage.violated, 0u);
}

// The repeated "a" appears once, and upper-case "B" sorts before lower-case letters.
TEST(OperationReportErrors, SortedAsByteStringsEachOnce) {
  CoverageState state = recorder_of(kResponses);
  for (const char* message : {"b", "a", "ab", "B", "a"}) {
    record_operation_error(state, HttpMethod::Get, "/only", message);
  }
  const OperationReport report = report_of(state, "/only", HttpMethod::Get);
  EXPECT_EQ(report.errors, (std::vector<std::string_view>{"B", "a", "ab", "b"}));
}

// "/a/{x}{y}" has two parameters in one segment and is reported unroutable. "/empty" has no
// operations and yields no line.
constexpr char kRoutes[] = R"({"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "paths": {
  "/a/{x}{y}": {"get": {"responses": {}}, "delete": {"responses": {}}},
  "/items": {"post": {"responses": {}}, "get": {"responses": {}}, "put": {"responses": {}}},
  "/empty": {}}})";

// Turns each report into "METHOD path" plus its warnings. A cursor failure is appended as "broken:
// ..." and stops the walk.
std::vector<std::string> walk(const ApiSpec& spec) {
  std::vector<std::string> out;
  OperationReportCursor cursor = operation_report_cursor(spec);
  // The guard ends the loop after 100 steps should the cursor never reach its end.
  for (size_t guard = 0; guard < 100; ++guard) {
    auto next = next_operation_report(cursor);
    if (!next.ok()) {
      out.push_back("broken: " + next.error().message);
      break;
    }
    if (!next->has_value()) {
      // The end stays the end.
      auto again = next_operation_report(cursor);
      EXPECT_TRUE(again.ok() && !again->has_value());
      break;
    }
    const OperationReport& report = **next;
    std::string line = std::string(report.method) + " " + std::string(report.path);
    for (const OperationWarning& warning : report.warnings) {
      // A warning is either shadowed or unroutable, so anything not shadowed is read as the
      // unroutable kind.
      if (const auto* shadowed = std::get_if<ShadowedWarning>(&warning)) {
        line += " shadowed by " + std::string(shadowed->by);
      } else {
        line += std::string(" unroutable ") +
                unroutable_reason_text(std::get<UnroutableWarning>(warning).reason);
      }
    }
    out.push_back(line);
  }
  return out;
}

// Path items in the paths map's order, methods in each item's insertion order (not by
// code or name), upper-case names, and the unroutable reason of the template.
TEST(OperationReportWalk, EveryOperationInMapOrder) {
  CoverageState state = recorder_of(kRoutes);
  // Entered after loading, so it comes last though it sorts first; TRACE before GET.
  PathItem& late = insert_route(state.spec, "/0");
  ASSERT_NE(operation_slot(late, HttpMethod::Trace), nullptr);
  ASSERT_NE(operation_slot(late, HttpMethod::Get), nullptr);
  EXPECT_EQ(walk(state.spec), (std::vector<std::string>{
                                  "DELETE /a/{x}{y} unroutable multiple_params_in_segment",
                                  "GET /a/{x}{y} unroutable multiple_params_in_segment",
                                  "GET /items",
                                  "POST /items",
                                  "PUT /items",
                                  "TRACE /0",
                                  "GET /0",
                              }));
}

// A description with an empty paths map and no info still loads; the walk reaches its end at once,
// and the repeat check in walk still runs.
TEST(OperationReportWalk, EmptySpecEndsAtOnce) {
  CoverageState state = recorder_of(R"({"openapi": "3.0.0", "paths": {}})");
  EXPECT_TRUE(walk(state.spec).empty());
}

// A shadowed operation is warned about only while it has no hits; the shadowed warning
// comes before the unroutable one.
TEST(OperationReportWalk, WarningsInOrder) {
  CoverageState state = recorder_of(kRoutes);
  Operation& get = operation_in(state.spec, "/a/{x}{y}", HttpMethod::Get);
  Operation& del = operation_in(state.spec, "/a/{x}{y}", HttpMethod::Delete);
  // Both operations are marked shadowed, but DELETE has a hit. The expected lines show its
  // shadowed warning dropped while its unroutable one stays.
  get.shadowed_by = "/a/{z}";
  del.shadowed_by = "/a/{z}";
  del.hits = 1;
  std::vector<std::string> lines = walk(state.spec);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "GET /a/{x}{y} shadowed by /a/{z} unroutable multiple_params_in_segment"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "DELETE /a/{x}{y} unroutable multiple_params_in_segment"),
            lines.end());
}

TEST(OperationReportWalk, ABrokenMethodMapIsReported) {
  CoverageState state = recorder_of(kRoutes);
  auto index = find_path_index(state.spec.paths, "/items");
  ASSERT_TRUE(index.has_value());
  // Emptying a slot of "/items" after loading makes the cursor fail with kOperationWasInserted.
  // Lines walked before the failure are kept, so the error is the last line.
  state.spec.paths.entries[*index].item.method_map.operations[1].reset();
  std::vector<std::string> lines = walk(state.spec);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), std::string("broken: ") + kOperationWasInserted);
}

// The method text is the caller's, kept as given.
TEST(OperationReportWalk, MethodTextAsGiven) {
  CoverageState state = recorder_of(kResponses);
  // The report is built directly instead of through the cursor, with mixed-case method text.
  const OperationReport report = build_operation_report(
      "gEt", "/only", operation_in(state.spec, "/only", HttpMethod::Get), std::nullopt);
  EXPECT_EQ(report.method, "gEt");
}

}  // namespace
}  // namespace vo
