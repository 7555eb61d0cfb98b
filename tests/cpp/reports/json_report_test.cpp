// The JSON report: member order and presence, number and string forms, the generation
// time, and the summary summed over the operations of a loaded description.
#include "reports/json_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/reader.h"
#include "openapi/loader.h"
#include "support/json_literal.h"

namespace vo {
namespace {

using test_support::json_literal;

// The fixed opening of every written report, up to the comma before the generation time. Tests
// match prefixes against it, so any change to the fixed members or their order must be made here
// too.
const std::string kHead =
    R"({"$schema":"https://velmarra-orvane.dev/schemas/coverage-report.v1.json","version":"1.0",)"
    R"("velmarra_version":"0.23.4",)";

// The coverage block with every count at zero. Each percent is null because a total of zero gives
// no percent. Examples and responses carry no partial count, and response keywords count reached
// and violated instead of covered.
const std::string kEmptyCoverage =
    R"({"parameters":{"covered":0,"partial":0,"total":0,"percent":null},)"
    R"("keywords":{"covered":0,"partial":0,"total":0,"percent":null},)"
    R"("examples":{"covered":0,"total":0,"percent":null},)"
    R"("responses":{"covered":0,"total":0,"percent":null},)"
    R"("response_keywords":{"reached":0,"violated":0,"total":0,"percent":null}})";

// substr(1) drops the opening brace of kEmptyCoverage, so its five blocks follow the operations
// counter inside one summary object.
const std::string kEmptySummary = R"({"operations":{"covered":0,"total":0,"percent":null},)" +
                                  kEmptyCoverage.substr(1);

// Renders a report into a fresh string so whole texts can be compared.
std::string written(const JsonReport& report) {
  std::string out;
  write_json_report(out, report);
  return out;
}

// The text of the one operation of a report holding only it.
std::string operation_text(const OperationReport& operation) {
  // The summary keeps its defaults and is not summed from the operation, which is why
  // kEmptySummary matches. The time "T" keeps the prefix fully known, so only the operation's own
  // text varies.
  JsonReport report;
  report.generated_at = "T";
  report.operations.push_back(operation);
  std::string text = written(report);
  std::string prefix = kHead + R"("generated_at":"T","summary":)" + kEmptySummary + R"(,"operations":[)";
  // These are EXPECT and not ASSERT because gtest's ASSERT macros only work in functions returning
  // void. A mismatch is therefore recorded and the slice is still taken.
  EXPECT_EQ(text.substr(0, prefix.size()), prefix);
  EXPECT_EQ(text.substr(text.size() - 2), "]}");
  // For a text of length p + x + 2, where p is the prefix length, substr(p, x) keeps exactly the x
  // characters between the prefix and the closing "]}".
  return text.substr(prefix.size(), text.size() - prefix.size() - 2);
}

// Checks the conversion of seconds and nanoseconds to UTC with a trailing Z. Trailing zeros of the
// fraction are trimmed and leading zeros kept, so 500000000 gives ".5" and 123000 gives ".000123".
// A zero fraction drops the point entirely. The leap day and the 2000 and 2100 March dates test
// the century leap rules, and -1 gives the day before the epoch.
TEST(JsonReportTime, CivilTimeAtOffsetZeroWithTrimmedNanoseconds) {
  struct Case {
    int64_t seconds;
    uint32_t nanoseconds;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, "1970-01-01T00:00:00Z"},
      {1741338302, 0, "2025-03-07T09:05:02Z"},
      {1741338302, 500000000, "2025-03-07T09:05:02.5Z"},
      {1741338302, 120000000, "2025-03-07T09:05:02.12Z"},
      {1741338302, 123000, "2025-03-07T09:05:02.000123Z"},
      {1741338302, 1, "2025-03-07T09:05:02.000000001Z"},
      {1741338302, 999999999, "2025-03-07T09:05:02.999999999Z"},
      {1709251199, 0, "2024-02-29T23:59:59Z"},
      {951868800, 0, "2000-03-01T00:00:00Z"},
      {4107542400, 0, "2100-03-01T00:00:00Z"},
      {-1, 0, "1969-12-31T23:59:59Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_generated_at(WallClockTime{c.seconds, c.nanoseconds}), c.text) << c.seconds;
  }
}

// Reads the real clock, so only the shape can be checked. The date and time part is 20 characters,
// as in "1970-01-01T00:00:00Z". The four-digit year compares as a string the same way it would as
// a number.
TEST(JsonReportTime, TheClockReadingHasTheForm) {
  std::string text = format_generated_at(wall_clock_now());
  ASSERT_GE(text.size(), 20u);
  EXPECT_EQ(text[4], '-');
  EXPECT_EQ(text[10], 'T');
  EXPECT_EQ(text.back(), 'Z');
  EXPECT_GE(text.substr(0, 4), "2024");
}

// An empty report still writes its summary and an empty operations array. schema_location is
// written only when set, and then sits between the fixed head and generated_at.
TEST(JsonReportText, EmptyReportHasEveryTopLevelMemberAndNullPercents) {
  JsonReport report;
  report.generated_at = "2025-03-07T09:05:02Z";
  const std::string tail = R"("generated_at":"2025-03-07T09:05:02Z","summary":)" + kEmptySummary +
                           R"(,"operations":[]})";
  EXPECT_EQ(written(report), kHead + tail);
  report.schema_location = "specs/api.yaml";
  EXPECT_EQ(written(report), kHead + R"("schema_location":"specs/api.yaml",)" + tail);
}

// Only method, path, hits, coverage and errors appear. operation_id, warnings, parameters and the
// response arrays are absent while unset or empty, as the full test below shows them once set.
TEST(JsonReportText, MinimalOperationWritesOnlyItsFixedMembers) {
  OperationReport operation;
  operation.method = "GET";
  operation.path = "/pets";
  EXPECT_EQ(operation_text(operation),
            R"({"method":"GET","path":"/pets","hits":0,"coverage":)" + kEmptyCoverage +
                R"(,"errors":[]})");
}

// Sets every optional member at once to pin the member order. Each warning is written as an object
// tagged by "type", and a body parameter is written with "media_type" in place of "name".
TEST(JsonReportText, FullOperationKeepsMemberOrderAndConditionalMembers) {
  OperationReport operation;
  operation.method = "POST";
  operation.path = "/api/pets/{id}";
  operation.operation_id = "addPet";
  operation.hits = 3;
  operation.warnings = {ShadowedWarning{"/api/pets/{name}"},
                        UnroutableWarning{UnroutableReason::InvalidCatchAll}};
  // Parameter and keyword blocks take covered, partial, total and percent. The examples block has
  // no partial count. coverage_percent(1, 3) is written as 33.33333333333333.
  operation.coverage.parameters = {1, 1, 3, coverage_percent(1, 3)};
  operation.coverage.keywords = {2, 0, 2, coverage_percent(2, 2)};
  operation.coverage.examples = {0, 5, coverage_percent(0, 5)};

  ParameterReport body;
  body.is_body = true;
  body.location = ParameterLocation::Body;
  body.hits = 2;
  body.name = "application/json";
  body.coverage = {0, 1, 3, coverage_percent(0, 3)};
  // A keyword with no counts writes only schema_path and state. valid and invalid follow state
  // once set, and reason follows it for an unsupported keyword.
  body.keywords = {
      KeywordReport{std::nullopt, std::nullopt, "/properties/a/$ref", std::nullopt, KeywordState::Miss},
      KeywordReport{4, 0, "/properties/a/type", std::nullopt, KeywordState::Partial},
      KeywordReport{std::nullopt, std::nullopt, "/properties/b/pattern", "invalid_pattern",
                    KeywordState::Unsupported},
  };
  // A parameter with nothing recorded still writes hits 0 and a null-percent coverage block, but
  // no keywords array.
  ParameterReport id;
  id.location = ParameterLocation::Path;
  id.name = "id";
  operation.parameters = {body, id};

  // A response body counts reached and violated: 2 reached, 1 violated out of 4 writes percent
  // 50.0, which is 2 of 4. The "default" response, with nothing set, writes only status and hits.
  ResponseReport ok;
  ok.status = "200";
  ok.hits = 2;
  ok.avg_elapsed_ms = 12.5f;
  BodyReport json;
  json.media_type = "application/json";
  json.hits = 2;
  json.coverage = {2, 1, 4, coverage_percent(2, 4)};
  json.keywords = {BodyKeywordReport{"/required", 1, 1, ResponseKeywordState::Mixed},
                   BodyKeywordReport{"/type", 0, 2, ResponseKeywordState::Violating}};
  ok.bodies = {json};
  ResponseReport fallback;
  fallback.status = "default";
  operation.responses = {ok, fallback};
  ResponseReport unexpected;
  unexpected.status = "503";
  unexpected.hits = 1;
  // Unexpected responses use the response form, and 500.0f keeps its ".0" when written.
  unexpected.avg_elapsed_ms = 500.0f;
  operation.unexpected_responses = {unexpected};
  operation.errors = {"a", "b"};

  EXPECT_EQ(
      operation_text(operation),
      R"({"method":"POST","path":"/api/pets/{id}","operation_id":"addPet","hits":3,)"
      R"("warnings":[{"type":"shadowed","by":"/api/pets/{name}"},)"
      R"({"type":"unroutable","reason":"invalid_catch_all"}],)"
      R"("coverage":{"parameters":{"covered":1,"partial":1,"total":3,"percent":33.33333333333333},)"
      R"("keywords":{"covered":2,"partial":0,"total":2,"percent":100.0},)"
      R"("examples":{"covered":0,"total":5,"percent":0.0},)"
      R"("responses":{"covered":0,"total":0,"percent":null},)"
      R"("response_keywords":{"reached":0,"violated":0,"total":0,"percent":null}},)"
      R"("parameters":[{"location":"body","media_type":"application/json","hits":2,)"
      R"("coverage":{"covered":0,"partial":1,"total":3,"percent":0.0},"keywords":[)"
      R"({"schema_path":"/properties/a/$ref","state":"miss"},)"
      R"({"schema_path":"/properties/a/type","state":"partial","valid":4,"invalid":0},)"
      R"({"schema_path":"/properties/b/pattern","state":"unsupported","reason":"invalid_pattern"}]},)"
      R"({"location":"path","name":"id","hits":0,)"
      R"("coverage":{"covered":0,"partial":0,"total":0,"percent":null}}],)"
      R"("responses":[{"status":"200","hits":2,"avg_elapsed_ms":12.5,"bodies":[)"
      R"({"media_type":"application/json","hits":2,)"
      R"("coverage":{"reached":2,"violated":1,"total":4,"percent":50.0},"keywords":[)"
      R"({"schema_path":"/required","state":"mixed","valid":1,"invalid":1},)"
      R"({"schema_path":"/type","state":"violating","valid":0,"invalid":2}]}]},)"
      R"({"status":"default","hits":0}],)"
      R"("unexpected_responses":[{"status":"503","hits":1,"avg_elapsed_ms":500.0}],)"
      R"("errors":["a","b"]})");
}

// Floats are written in their short form, so 0.1f gives "0.1". Whole values keep ".0", very small
// or large values switch to an exponent with no plus sign, and non-finite values write null
// because JSON has no form for them.
TEST(JsonReportText, NumbersAndStrings) {
  struct AverageCase {
    float value;
    const char* text;
  };
  const AverageCase averages[] = {
      {12.5f, "12.5"},
      {250.0f, "250.0"},
      {0.1f, "0.1"},
      {1e-7f, "1e-7"},
      {1e13f, "1e13"},
      {std::numeric_limits<float>::infinity(), "null"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  for (const AverageCase& c : averages) {
    OperationReport operation;
    ResponseReport response;
    response.status = "200";
    response.hits = 1;
    response.avg_elapsed_ms = c.value;
    operation.responses = {response};
    std::string text = operation_text(operation);
    // The closing brace in the needle pins avg_elapsed_ms as the last member of the response
    // object.
    EXPECT_NE(text.find(std::string(R"("avg_elapsed_ms":)") + c.text + "}"), std::string::npos)
        << c.text << " in " << text;
  }

  struct PercentCase {
    std::optional<double> percent;
    const char* text;
  };
  // Dividing first gives 2.0 / 3.0 * 100 = 66.66666666666666, where 200 / 3 would give ...67. 1e-5
  // stays in plain decimals while 1e-7 and 1.5e16 take an exponent.
  const PercentCase percents[] = {
      {coverage_percent(1, 3), "33.33333333333333"},
      {coverage_percent(2, 3), "66.66666666666666"},  // division first,
      {coverage_percent(2, 2), "100.0"},
      {coverage_percent(0, 5), "0.0"},
      {1e-5, "0.00001"},
      {1e-7, "1e-7"},
      {1.5e16, "1.5e16"},
      {std::nullopt, "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const PercentCase& c : percents) {
    JsonReport report;
    // Only the percent is set while the counts stay zero, which shows the percent is written as
    // given and not recomputed from the counts.
    report.summary.operations.percent = c.percent;
    std::string text = written(report);
    EXPECT_NE(text.find(std::string(R"("operations":{"covered":0,"total":0,"percent":)") + c.text + "}"),
              std::string::npos)
        << c.text << " in " << text;
  }

  OperationReport operation;
  operation.errors = {"say \"hi\"\tnow\x01 \\ / \xc3\xa9\n"};
  EXPECT_NE(operation_text(operation).find(R"("errors":["say \"hi\"\tnow\u0001 \\ / )"
                                           "\xc3\xa9"
                                           R"(\n"])"),
            std::string::npos);
}

// A description with three operations; counters are then set by hand as recording would.
const char kDescription[] = R"({
  "openapi": "3.0.0",
  "paths": {
    "/pets": {
      "get": {"operationId": "listPets",
              "parameters": [{"name": "limit", "in": "query", "schema": {"type": "integer", "minimum": 1}}],
              "responses": {"200": {"description": "ok"}, "default": {"description": "other"}}},
      "post": {"responses": {"201": {"description": "made"}}}
    },
    "/pets/{id}": {
      "parameters": [{"name": "id", "in": "path", "required": true, "schema": {"type": "string"}}],
      "delete": {"responses": {"204": {"description": "gone"}}}
    }
  }
})";

TEST(JsonReportModel, SummarySumsTheOperationsInWalkingOrder) {
  ApiSpec spec = build_api_spec(json_literal(kDescription), std::nullopt, "api.json");
  // Counters live on the loaded description's operations, so they are set there before the model
  // is built.
  PathItem& pets = spec.paths.entries.at(*find_path_index(spec.paths, "/pets")).item;
  Operation* list = find_operation(pets, HttpMethod::Get);
  ASSERT_NE(list, nullptr);
  list->hits = 2;
  list->responses.at(0).hits = 2;
  // Two hits with an elapsed sum of 0.5 give an average of 0.5 / 2 = 0.25, written below as
  // avg_elapsed_ms 250.0.
  list->responses.at(0).elapsed_sum = 0.5f;
  list->errors.insert("boom");

  // The model is a result object: ok() must be checked before dereferencing, and error() carries
  // the message when the build fails.
  auto report = build_json_report_model(spec, WallClockTime{1741338302, 500000000});
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report->generated_at, "2025-03-07T09:05:02.5Z");
  // schema_location comes from the third argument given to build_api_spec.
  EXPECT_EQ(report->schema_location, "api.json");
  ASSERT_EQ(report->operations.size(), 3u);
  EXPECT_EQ(report->operations[0].method, "GET");
  EXPECT_EQ(report->operations[0].path, "/pets");
  EXPECT_EQ(report->operations[1].method, "POST");
  EXPECT_EQ(report->operations[2].method, "DELETE");
  EXPECT_EQ(report->operations[2].path, "/pets/{id}");

  const ReportSummary& summary = report->summary;
  EXPECT_EQ(summary.operations.covered, 1u);
  EXPECT_EQ(summary.operations.total, 3u);
  // Operations count as covered by their hits, so only GET counts, and the percent is 1 / 3
  // computed division first.
  EXPECT_EQ(summary.operations.percent, 1.0 / 3.0 * 100.0);
  // Responses: 200 and default of GET, 201, 204; only GET's 200 was hit.
  EXPECT_EQ(summary.responses.covered, 1u);
  EXPECT_EQ(summary.responses.total, 4u);
  EXPECT_EQ(summary.responses.percent, 25.0);
  // Parameters: limit and id, both never seen.
  EXPECT_EQ(summary.parameters.total, 2u);
  EXPECT_EQ(summary.parameters.covered, 0u);
  EXPECT_EQ(summary.parameters.percent, 0.0);
  // Each sum equals the operations' blocks added up, percent from the sums.
  uint64_t keywords = 0;
  for (const OperationReport& operation : report->operations) keywords += operation.coverage.keywords.total;
  EXPECT_EQ(summary.keywords.total, keywords);
  EXPECT_GT(keywords, 0u);
  EXPECT_EQ(summary.keywords.percent, coverage_percent(summary.keywords.covered, keywords));
  // No response in the description declares content, so there are no response keywords and the
  // percent stays empty.
  EXPECT_EQ(summary.response_keywords.total, 0u);
  EXPECT_FALSE(summary.response_keywords.percent.has_value());

  std::string text;
  write_json_report(text, *report);
  // In the text, schema_location precedes generated_at.
  EXPECT_NE(text.find(R"("schema_location":"api.json","generated_at":"2025-03-07T09:05:02.5Z",)"),
            std::string::npos);
  EXPECT_NE(text.find(R"("avg_elapsed_ms":250.0)"), std::string::npos);
  EXPECT_NE(text.find(R"("errors":["boom"])"), std::string::npos);
}

TEST(JsonReportModel, RenderedTextReadsBackAsJson) {
  // Covers a full description, one with no paths and a top-level array. Each case renders a report
  // whose text parses back as JSON.
  for (const char* doc : {kDescription, R"({"openapi": "3.0.0"})", "[]"}) {
    ApiSpec spec = build_api_spec(json_literal(doc), std::nullopt, std::nullopt);
    auto text = render_json_report(spec);
    ASSERT_TRUE(text.ok());
    // rfind with position 0 can only match at the start, so a result of 0 is a starts-with check.
    EXPECT_EQ(text->rfind(kHead + R"("generated_at":")", 0), 0u) << *text;
    // No location was passed to build_api_spec, so the member is absent.
    EXPECT_EQ(text->find("schema_location"), std::string::npos);
    EXPECT_NE(text->back(), '\n');
    auto parsed = parse_json(*text);
    EXPECT_TRUE(parsed.ok()) << *text;
  }
}

// A path whose method map names GET but whose item holds no operation makes the model build fail
// with kOperationWasInserted. Rendering then fails as well instead of writing a partial report.
TEST(JsonReportModel, BrokenMethodMapIsReportedNotWritten) {
  // A packed GET code with no operation behind it: the loader never builds one.
  ApiSpec spec = build_api_spec(json_literal(R"({"openapi": "3.0.0", "paths": {}})"), std::nullopt, std::nullopt);
  PathEntry entry;
  entry.template_text = "/broken";
  entry.item.method_map.methods = static_cast<MethodWord>(HttpMethod::Get);
  spec.paths.entries.push_back(std::move(entry));
  auto report = build_json_report_model(spec, WallClockTime{});
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error().message, kOperationWasInserted);
  EXPECT_FALSE(render_json_report(spec).ok());
}

}  // namespace
}  // namespace vo
