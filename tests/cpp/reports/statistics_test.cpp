// Coverage statistics: the counting rules of each dimension, the time lines and their
// merging, on small descriptions whose counters are recorded or set by hand.
#include "reports/statistics.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "report_fixtures.h"
#include "reports/operation_report.h"

namespace vo {
namespace {

using test_support::entry_at;
using test_support::operation_in;
using test_support::parameter_map;
using test_support::record;
using test_support::recorder_of;
using test_support::Reply;

CoverageStatistics statistics_of(const CoverageState& state) {
  auto stats = compute_coverage_statistics(state.spec.paths);
  EXPECT_TRUE(stats.ok());
  return stats.ok() ? std::move(stats).value() : CoverageStatistics{};
}

// "t1:c1 t2:c2 ..." with the shortest text of each timestamp.
std::string dump(const Timeline& timeline) {
  std::string out;
  for (const TimelinePoint& point : timeline) {
    if (!out.empty()) out += " ";
    char text[64];
    std::snprintf(text, sizeof text, "%g:%llu", point.timestamp,
                  static_cast<unsigned long long>(point.count));
    out += text;
  }
  return out;
}

TEST(CoverageStatistics, NothingToCount) {
  for (const char* description : {R"({"openapi": "3.0.0", "paths": {}})", R"([1])",
                                   R"({"openapi": "3.0.0", "paths": {"/a": {}}})"}) {
    CoverageState state = recorder_of(description);
    const CoverageStatistics stats = statistics_of(state);
    for (const SeenStatistics* block : {&stats.operations, &stats.examples}) {
      EXPECT_EQ(block->seen, 0u);
      EXPECT_EQ(block->total, 0u);
      EXPECT_TRUE(block->timeline.empty());
    }
    for (const GradedStatistics* block : {&stats.parameters, &stats.keywords}) {
      EXPECT_EQ(block->positive + block->negative + block->partial + block->full + block->total, 0u);
      EXPECT_TRUE(block->timeline.empty());
    }
    EXPECT_EQ(stats.responses.seen + stats.responses.total, 0u);
    EXPECT_EQ(stats.responses.elapsed_total_seconds, 0.0f);
    EXPECT_TRUE(stats.responses.timeline.empty());
    EXPECT_EQ(stats.response_keywords.reached + stats.response_keywords.violated +
                  stats.response_keywords.total,
              0u);
  }
}

constexpr char kThree[] = R"({"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "paths": {
  "/a": {"get": {"responses": {"200": {"description": "ok"}}}},
  "/b": {"get": {"responses": {"200": {"description": "ok"}}}},
  "/c": {"get": {"responses": {"200": {"description": "ok"}}}}}})";

TEST(CoverageStatistics, OperationsTimelineMergesEqualFirstHits) {
  struct Case {
    double a, b;  // first-hit times of /a and /b; /c is never hit
    const char* timeline;
  };
  const Case cases[] = {
      {4.0, 4.0, "4:2"},
      {9.0, 2.0, "2:1 9:1"},  // ascending whatever the operation order
      {2.0, 9.0, "2:1 9:1"},
  };
  for (const Case& c : cases) {
    CoverageState state = recorder_of(kThree);
    record(state, HttpMethod::Get, "http://h/a", Reply{200}, c.a);
    record(state, HttpMethod::Get, "http://h/b", Reply{200}, c.b);
    record(state, HttpMethod::Get, "http://h/b", Reply{200}, c.a + c.b);  // a later hit adds none
    const CoverageStatistics stats = statistics_of(state);
    EXPECT_EQ(dump(stats.operations.timeline), c.timeline);
    EXPECT_EQ(stats.operations.seen, 2u);
    EXPECT_EQ(stats.operations.total, 3u);
    EXPECT_EQ(stats.responses.seen, 2u);
    EXPECT_EQ(stats.responses.total, 3u);
  }
}

constexpr char kOneParameter[] = R"({"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "paths": {
  "/p": {"get": {"parameters": [
    {"name": "q", "in": "query", "schema": {"type": "integer", "example": 3, "default": 2}},
    {"name": "e", "in": "query", "schema": {}},
    {"name": "r", "in": "query", "schema": {"$ref": "#/components/schemas/S"}}],
    "responses": {}}}},
  "components": {"schemas": {"S": {"type": "string", "enum": ["a", "b"]}}}})";

// One counted keyword ("/type" of q) graded into positive, negative, partial and full, and
// its time-line point at covered_at when that is not 0.0.
TEST(CoverageStatistics, KeywordGrades) {
  struct Case {
    uint64_t valid, invalid;
    Satisfiability satisfiability;
    double covered_at;
    uint64_t positive, negative, partial, full;
    const char* timeline;
  };
  const Case cases[] = {
      {0, 0, Satisfiability::Normal, 0.0, 0, 0, 0, 0, ""},
      {3, 0, Satisfiability::Positive, 5.0, 1, 0, 0, 1, "5:1"},
      {3, 0, Satisfiability::Normal, 0.0, 1, 0, 1, 0, ""},
      {1, 0, Satisfiability::Negative, 0.0, 1, 0, 1, 0, ""},
      {0, 4, Satisfiability::Negative, -0.0, 0, 1, 0, 1, ""},
      {0, 4, Satisfiability::Normal, 0.0, 0, 1, 1, 0, ""},
      {2, 2, Satisfiability::Normal, 6.5, 1, 1, 0, 1, "6.5:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.valid) + "/" + std::to_string(c.invalid) + "/" +
                 std::to_string(static_cast<int>(c.satisfiability)));
    CoverageState state = recorder_of(kOneParameter);
    Operation& op = operation_in(state.spec, "/p", HttpMethod::Get);
    // The enum of r is graded full throughout; "/$ref" is never counted however it looks.
    SchemaCoverageMap& r = parameter_map(op, 2);
    for (const char* location : {"/components/schemas/S/enum", "/components/schemas/S/type"}) {
      entry_at(r, location) = make_keyword_entry(KeywordKind::Keyword, Satisfiability::Positive);
      entry_at(r, location).valid = 1;
    }
    entry_at(r, "/$ref").covered_at = 1.0;
    entry_at(r, "/$ref").valid = 1;
    KeywordEntry& type = entry_at(parameter_map(op, 0), "/type");
    type.valid = c.valid;
    type.invalid = c.invalid;
    type.satisfiability = static_cast<uint8_t>(c.satisfiability);
    type.covered_at = c.covered_at;

    const GradedStatistics keywords = statistics_of(state).keywords;
    EXPECT_EQ(keywords.total, 3u);
    EXPECT_EQ(keywords.positive, c.positive + 2);
    EXPECT_EQ(keywords.negative, c.negative);
    EXPECT_EQ(keywords.partial, c.partial);
    EXPECT_EQ(keywords.full, c.full + 2);
    EXPECT_EQ(dump(keywords.timeline), c.timeline);
  }
}

// A parameter is graded through its root entry's counters; its point is the map's
// fully-covered time, added whenever every counted keyword is full.
TEST(CoverageStatistics, ParameterGrades) {
  struct Case {
    const char* name;
    size_t parameter;   // 0: q with one counted keyword, 1: e with none
    bool keyword_full;  // q's "/type"
    uint64_t hits, root_valid, root_invalid;
    double fully_covered_at;
    uint64_t positive, negative, partial, full;
    const char* timeline;
  };
  // Full is what the operation report calls covered: hit, with every counted keyword full;
  // positive and negative come from the root's outcomes alone.
  const Case cases[] = {
      {"no keyword, seen valid", 1, false, 1, 1, 0, 7.0, 1, 0, 0, 1, "7:1"},
      {"no keyword, never seen", 1, false, 0, 0, 0, 0.0, 0, 0, 0, 0, ""},
      {"no keyword, hit with nothing judged", 1, false, 2, 0, 0, 5.0, 0, 0, 0, 1, "5:1"},
      {"partial keyword, both outcomes", 0, false, 1, 1, 1, 0.0, 1, 1, 1, 0, ""},
      {"missed keyword, never seen", 0, false, 0, 0, 0, 0.0, 0, 0, 0, 0, ""},
      {"full keyword, invalid only", 0, true, 1, 0, 2, 0.0, 0, 1, 0, 1, ""},
      {"full keyword, hit, root untouched", 0, true, 1, 0, 0, 3.0, 0, 0, 0, 1, "3:1"},
      {"full keyword, never hit", 0, true, 0, 0, 0, 0.0, 0, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoverageState state = recorder_of(kOneParameter);
    Operation& op = operation_in(state.spec, "/p", HttpMethod::Get);
    SchemaCoverageMap& map = parameter_map(op, c.parameter);
    if (c.keyword_full) {
      entry_at(map, "/type").valid = 1;
      entry_at(map, "/type").invalid = 1;
    } else if (c.parameter == 0 && c.root_valid + c.root_invalid > 0) {
      entry_at(map, "/type").valid = 1;
      entry_at(map, "/type").satisfiability = static_cast<uint8_t>(Satisfiability::Normal);
    }
    entry_at(map, "").valid = c.root_valid;
    entry_at(map, "").invalid = c.root_invalid;
    map.hits = c.hits;
    map.fully_covered_at = c.fully_covered_at;

    const GradedStatistics parameters = statistics_of(state).parameters;
    EXPECT_EQ(parameters.total, 3u);
    EXPECT_EQ(parameters.positive, c.positive);
    EXPECT_EQ(parameters.negative, c.negative);
    EXPECT_EQ(parameters.partial, c.partial);
    EXPECT_EQ(parameters.full, c.full);
    EXPECT_EQ(dump(parameters.timeline), c.timeline);
  }
}

// Recorded end to end: a valid and an invalid value of q, each traced at its own time.
TEST(CoverageStatistics, RecordedParameterValues) {
  CoverageState state = recorder_of(kOneParameter);
  record(state, HttpMethod::Get, "http://h/p?q=1", std::nullopt, 10.0);
  record(state, HttpMethod::Get, "http://h/p?q=x", std::nullopt, 20.0);
  const CoverageStatistics stats = statistics_of(state);
  EXPECT_EQ(stats.parameters.positive, 1u);
  EXPECT_EQ(stats.parameters.negative, 1u);
  EXPECT_EQ(stats.parameters.full, 1u);
  EXPECT_EQ(dump(stats.parameters.timeline), "20:1");
  EXPECT_EQ(stats.keywords.full, 1u);
  EXPECT_EQ(dump(stats.keywords.timeline), "20:1");
  EXPECT_EQ(dump(stats.operations.timeline), "10:1");
}

// Bodies received but never judged: under a key whose bodies are not read (Atom), and JSON
// that does not parse under a schema with no keyword. The statistics count such a parameter
// full from the first body on, at that body's time, exactly when the operation report
// counts it covered; nothing was judged, so it is neither positive nor negative.
TEST(CoverageStatistics, ABodyNothingJudgedIsFullWhereTheReportSaysCovered) {
  CoverageState state = recorder_of(R"({"openapi": "3.0.0", "paths": {"/feed": {"post": {
      "requestBody": {"content": {
        "application/atom+xml": {"schema": {"type": "object", "required": ["id"]}},
        "application/json": {"schema": {}}}},
      "responses": {"200": {"description": "ok"}}}}}})");
  auto send = [&](const char* content_type, const char* body, double timestamp) {
    HeaderMap headers;
    headers.insert("Content-Type", content_type);
    auto request = new_interaction_request(HttpMethod::Post, "http://h/feed", std::string(body), std::move(headers));
    ASSERT_TRUE(request.ok());
    ASSERT_FALSE(record_interaction(state, Interaction{std::move(request).value(), std::nullopt, timestamp}));
  };
  auto covered_in_report = [&] {
    return build_operation_report("POST", "/feed", operation_in(state.spec, "/feed", HttpMethod::Post), std::nullopt)
        .coverage.parameters.covered;
  };
  EXPECT_EQ(statistics_of(state).parameters.full, 0u);
  EXPECT_EQ(covered_in_report(), 0u);

  send("application/atom+xml", "<feed xmlns=\"http://www.w3.org/2005/Atom\"/>", 5.0);
  send("application/json", "{", 8.0);
  const GradedStatistics parameters = statistics_of(state).parameters;
  EXPECT_EQ(parameters.full, 2u);
  EXPECT_EQ(covered_in_report(), 2u);
  EXPECT_EQ(parameters.positive + parameters.negative + parameters.partial, 0u);
  EXPECT_EQ(dump(parameters.timeline), "5:1 8:1");
}

TEST(CoverageStatistics, Examples) {
  struct Case {
    uint64_t example_valid, default_valid;
    double example_at, default_at;
    uint64_t seen;
    const char* timeline;
  };
  const Case cases[] = {
      {2, 0, 0.0, 0.0, 1, ""},  // seen, but no moment to show
      {1, 1, 5.0, 5.0, 2, "5:2"},
      {0, 1, 5.0, 4.0, 1, "4:1"},  // a time without a valid count adds nothing
  };
  for (const Case& c : cases) {
    CoverageState state = recorder_of(kOneParameter);
    SchemaCoverageMap& q = parameter_map(operation_in(state.spec, "/p", HttpMethod::Get), 0);
    entry_at(q, "/example").valid = c.example_valid;
    entry_at(q, "/example").covered_at = c.example_at;
    entry_at(q, "/default").valid = c.default_valid;
    entry_at(q, "/default").covered_at = c.default_at;
    const SeenStatistics examples = statistics_of(state).examples;
    EXPECT_EQ(examples.total, 2u);
    EXPECT_EQ(examples.seen, c.seen);
    EXPECT_EQ(dump(examples.timeline), c.timeline);
  }
}

constexpr char kResponses[] = R"({"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "paths": {
  "/r": {"get": {"responses": {
    "200": {"description": "ok", "content": {"application/json": {"schema": {"type": "object", "required": ["id"]}}}},
    "404": {"description": "gone"},
    "default": {"description": "d"}}}},
  "/only": {"get": {"responses": {"200": {"description": "ok"}}}}}})";

TEST(CoverageStatistics, ResponsesAndTheirSummedTime) {
  CoverageState state = recorder_of(kResponses);
  record(state, HttpMethod::Get, "http://h/r", Reply{200, 0.1f}, 3.0);
  record(state, HttpMethod::Get, "http://h/r", Reply{500, 0.2f}, 2.0);  // default
  // Undocumented statuses count toward nothing here.
  record(state, HttpMethod::Get, "http://h/only", Reply{503, 0.5f}, 1.0);
  const ResponseStatistics responses = statistics_of(state).responses;
  EXPECT_EQ(responses.total, 4u);  // 200, 404 and default of /r, 200 of /only
  EXPECT_EQ(responses.seen, 2u);
  const float expected = 0.0f + 0.1f + 0.2f;
  EXPECT_EQ(responses.elapsed_total_seconds, expected);
  EXPECT_EQ(dump(responses.timeline), "2:1 3:1");
}

TEST(CoverageStatistics, ResponseKeywords) {
  CoverageState state = recorder_of(kResponses);
  // "{}" conforms to "type" and misses "required".
  record(state, HttpMethod::Get, "http://h/r", Reply{200, 0.0f, "{}"});
  ResponseKeywordStatistics keywords = statistics_of(state).response_keywords;
  EXPECT_EQ(keywords.total, 2u);
  EXPECT_EQ(keywords.reached, 2u);
  EXPECT_EQ(keywords.violated, 1u);

  CoverageState fresh = recorder_of(kResponses);
  Operation& op = operation_in(fresh.spec, "/r", HttpMethod::Get);
  KeywordEntry& type = entry_at(op.responses.at(0).content.at(0).schema.coverage_map, "/type");
  type.invalid = 4;
  keywords = statistics_of(fresh).response_keywords;
  EXPECT_EQ(keywords.reached, 1u);
  EXPECT_EQ(keywords.violated, 1u);
}

TEST(CoverageStatistics, ABrokenMethodMapIsReported) {
  CoverageState state = recorder_of(kThree);
  state.spec.paths.entries.at(1).item.method_map.operations[0].reset();
  auto stats = compute_coverage_statistics(state.spec.paths);
  ASSERT_FALSE(stats.ok());
  EXPECT_EQ(stats.error().message, kOperationWasInserted);
}

TEST(MergeTimeline, SortsUnderTheTotalOrderAndMergesEqualNeighbours) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  struct Case {
    const char* name;
    std::vector<TimelinePoint> points;
    std::vector<TimelinePoint> merged;
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"equal around a NaN", {{5.0, 1}, {nan, 1}, {5.0, 1}}, {{5.0, 2}, {nan, 1}}},
      {"NaNs never merge", {{nan, 1}, {nan, 1}}, {{nan, 1}, {nan, 1}}},
      {"negative NaN first, positive last",
       {{1.0, 1}, {-nan, 1}, {-inf, 1}, {inf, 1}, {nan, 1}, {-2.0, 1}},
       {{-nan, 1}, {-inf, 1}, {-2.0, 1}, {1.0, 1}, {inf, 1}, {nan, 1}}},
      {"signed zeros sort apart but compare equal", {{0.0, 1}, {-0.0, 2}}, {{-0.0, 3}}},
      {"counts saturate", {{3.0, max - 1}, {3.0, 1}, {3.0, 5}}, {{3.0, max}}},
      {"counts add", {{3.0, 2}, {1.0, 1}, {3.0, 4}}, {{1.0, 1}, {3.0, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TimelinePoint> points = c.points;
    merge_timeline(points);
    ASSERT_EQ(points.size(), c.merged.size());
    for (size_t i = 0; i < points.size(); ++i) {
      // Bit equality tells -0.0 from 0.0 and the NaNs' signs apart.
      EXPECT_EQ(std::bit_cast<uint64_t>(points[i].timestamp),
                std::bit_cast<uint64_t>(c.merged[i].timestamp))
          << i << ": " << points[i].timestamp;
      EXPECT_EQ(points[i].count, c.merged[i].count) << i;
    }
  }
}

// Equal keys keep their order: the first of them is the one kept, and the sort is stable
// for a run of equal NaN keys, which do not merge.
TEST(MergeTimeline, StableAmongEqualKeys) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<TimelinePoint> points = {{nan, 3}, {1.0, 1}, {nan, 1}, {nan, 2}};
  merge_timeline(points);
  ASSERT_EQ(points.size(), 4u);
  EXPECT_EQ(points[0].timestamp, 1.0);
  EXPECT_EQ(points[1].count, 3u);
  EXPECT_EQ(points[2].count, 1u);
  EXPECT_EQ(points[3].count, 2u);
}

}  // namespace
}  // namespace vo
