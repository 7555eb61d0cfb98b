// Response recording: which response a status counts on, the unexpected-status rows, and
// the tracing of response bodies through their content entries.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "openapi/operations.h"
#include "openapi/responses.h"
#include "recording/responses.h"
#include "support/json_literal.h"

namespace vo {
namespace {

// Tests record_response on operations built by hand. documented() parses a status key and builds
// content entries from a response object, and operation_with() collects them in the given order
// while storing "default" apart. Each test records one or more ResponseInfo values, then reads hit
// counters, unexpected_statuses rows or the coverage maps of content entries. The status cases
// check which response takes a status, and the counter cases check that the first timestamp is
// kept and elapsed times are summed. The body cases check which content entry counts a body and
// whether its schema traced anything.
constexpr auto& json = test_support::json_literal;

// Fails the current test on a key that does not parse, but still returns a default pattern so the
// caller can go on building the entry.
StatusPattern pattern(std::string_view key) {
  auto parsed = parse_status_pattern(key);
  EXPECT_TRUE(parsed.ok()) << key;
  return parsed.ok() ? *parsed : StatusPattern{};
}

// A documented response; `response` is a response object such as {"content": {...}}.
ResponseEntry documented(std::string_view key, std::string_view response = "{}") {
  const JsonValue object = json(response);
  ResponseEntry entry;
  entry.status = pattern(key);
  entry.content = build_content_entries(object, object, SchemaDraft::Draft4);
  return entry;
}

// Keys in the order given (most specific first, as loading sorts them); "default" sets
// the default response.
Operation operation_with(std::vector<std::string_view> keys,
                         std::string_view response = "{}") {
  Operation operation;
  for (std::string_view key : keys) {
    if (key == "default") {
      // The default entry gets a parsed "XXX" pattern and is kept out of responses, so
      // responses[i] lines up with keys[i] in counted_on as long as "default" comes last in the
      // key list.
      operation.default_response = documented("XXX", response);
      operation.has_default_response = true;
    } else {
      operation.responses.push_back(documented(key, response));
    }
  }
  return operation;
}

ResponseInfo info(uint16_t status, double timestamp = 1.0, float elapsed = 0.5f) {
  ResponseInfo result;
  result.status = status;
  result.timestamp = timestamp;
  result.elapsed = elapsed;
  return result;
}

// Every recording here is expected to return no violation; a returned value fails the test, but
// the caller goes on.
void record(Operation& operation, const ResponseInfo& response) {
  EXPECT_FALSE(record_response(operation, response).has_value());
}

// Which response counted a status: its key, "default" or "unexpected".
std::string counted_on(const Operation& operation, const std::vector<std::string_view>& keys) {
  // Checks the documented responses first, then the default, then the unexpected rows, and reports
  // the first that counted anything; StatusPatternPrecedence records a single status, so at most
  // one of them is non-zero.
  for (size_t i = 0; i < operation.responses.size(); ++i) {
    if (operation.responses[i].hits > 0) return std::string(keys[i]);
  }
  if (operation.default_response.hits > 0) return "default";
  if (!operation.unexpected_statuses.empty()) return "unexpected";
  return "nothing";
}

// Read from the cases: each fixed position is compared with a whole digit value, units status %
// 10, tens status / 10 % 10 and hundreds status / 100. So 30000 has hundreds 300 and only "XXX"
// takes it, while 65534 ends in 4 and "XX4" takes it.
TEST(RecordResponse, StatusPatternPrecedence) {
  struct Case {
    std::vector<std::string_view> keys;
    uint16_t status;
    const char* expected;
  };
  const Case cases[] = {
      {{"200", "2XX"}, 200, "200"},
      {{"200", "2XX"}, 201, "2XX"},
      {{"200", "2XX"}, 302, "unexpected"},
      {{"200", "default"}, 404, "default"},
      {{"200", "default"}, 200, "200"},
      {{"20X", "2X0"}, 200, "20X"},  // equally specific: the earlier one
      {{"2X0", "20X"}, 200, "2X0"},
      {{"XXX"}, 30000, "XXX"},
      {{"XXX"}, 0, "XXX"},
      {{"2XX"}, 30000, "unexpected"},
      {{"1XX"}, 1000, "unexpected"},  // hundreds of 1000 is 10, never a digit
      {{"X00"}, 1000, "X00"},
      {{"XX4"}, 65534, "XX4"},
      {{}, 200, "unexpected"},
  };
  for (const Case& c : cases) {
    // A fresh operation for each case, so no counter carries over from an earlier status.
    Operation operation = operation_with(c.keys);
    record(operation, info(c.status));
    EXPECT_EQ(counted_on(operation, c.keys), c.expected) << c.status;
  }
}

TEST(RecordResponse, CountersOfTheTakenResponse) {
  // Two 404s fall to the default, giving hits 2, first_hit_at kept at the first timestamp 10.0,
  // and elapsed_sum 0.25 + 0.5 = 0.75, which float holds exactly so EXPECT_EQ can compare it; the
  // 200 goes only to its own entry and adds no row.
  Operation operation = operation_with({"200", "default"});
  record(operation, info(404, 10.0, 0.25f));
  record(operation, info(404, 20.0, 0.5f));
  record(operation, info(200, 30.0, 1.0f));
  EXPECT_EQ(operation.default_response.hits, 2u);
  EXPECT_EQ(operation.default_response.first_hit_at, 10.0);
  EXPECT_EQ(operation.default_response.elapsed_sum, 0.75f);
  EXPECT_EQ(operation.responses[0].hits, 1u);
  EXPECT_EQ(operation.responses[0].first_hit_at, 30.0);
  EXPECT_TRUE(operation.unexpected_statuses.empty());
}

TEST(RecordResponse, UnexpectedStatusRows) {
  // An operation with no documented responses and no default, so every status becomes an
  // unexpected row; rows keep first-seen order, and the repeated 404 merges into its row with hits
  // 2, first_hit_at 10.0 and elapsed_sum 0.75.
  Operation operation;
  record(operation, info(404, 10.0, 0.25f));
  record(operation, info(500, 15.0, 2.0f));
  record(operation, info(404, 20.0, 0.5f));
  ASSERT_EQ(operation.unexpected_statuses.size(), 2u);
  const UnexpectedStatus& row = operation.unexpected_statuses[0];
  EXPECT_EQ(row.status, 404);
  EXPECT_EQ(row.first_hit_at, 10.0);
  EXPECT_EQ(row.hits, 2u);
  EXPECT_EQ(row.elapsed_sum, 0.75f);
  EXPECT_EQ(operation.unexpected_statuses[1].status, 500);
  EXPECT_EQ(operation.unexpected_statuses[1].hits, 1u);
}

// Each pattern's text must read back as its key and must come from the same storage on two
// separate calls.
TEST(StatusPatternText, StaticThreeCharacterTexts) {
  for (const char* key : {"200", "2XX", "20X", "X0X", "XX4", "XXX", "999", "000"}) {
    const std::string_view text = status_pattern_text(pattern(key));
    EXPECT_EQ(text, key);
    // The same storage every time: nothing is formatted per call.
    EXPECT_EQ(text.data(), status_pattern_text(pattern(key)).data());
  }
}

// Sum of every counter in a coverage map: whether anything was traced.
uint64_t traced(const ContentEntry& entry) {
  // Adds valid, invalid and skipped over every keyword entry, so any non-zero sum means the body
  // was evaluated against the schema.
  const KeywordEntryMap& entries = entry.schema.coverage_map.entries;
  uint64_t sum = 0;
  for (uint32_t i = 0; i < entries.size(); ++i) {
    const KeywordEntry& e = entries.entry_at(i);
    sum += e.valid + e.invalid + e.skipped;
  }
  return sum;
}

const KeywordEntry& keyword(const ContentEntry& entry, std::string_view location) {
  const KeywordEntry* found = entry.schema.coverage_map.entries.find(location);
  EXPECT_NE(found, nullptr) << location;
  // A static fallback keeps the returned reference valid after a failed lookup, which has already
  // failed the test.
  static const KeywordEntry none;
  return found != nullptr ? *found : none;
}

constexpr char kObjectSchema[] =
    R"({"type": "object", "properties": {"n": {"type": "integer"}}})";

// Builds a response object with one content entry; for example, content_of("text/xml") gives
// {"content": {"text/xml": {"schema": <kObjectSchema>}}}.
std::string content_of(std::string_view media_type, std::string_view schema = kObjectSchema) {
  return R"({"content": {")" + std::string(media_type) + R"(": {"schema": )" +
         std::string(schema) + "}}}";
}

TEST(EvaluateResponseBody, WhichEntryCountsAndWhatIsTraced) {
  // Nested entity definitions whose expansion would multiply the text; the case expects the entry
  // to be counted and nothing to be traced.
  const std::string bomb =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
      "]><r><n>&c;</n></r>";
  // 200 opening brackets and no closing ones.
  const std::string deep(200, '[');
  struct Case {
    const char* what;
    const char* documented;
    std::optional<std::string_view> content_type;
    std::optional<std::string_view> body;
    uint32_t entry_hits;
    bool anything_traced;
  };
  // entry_hits tells whether the content entry was chosen for the body, and anything_traced tells
  // whether its schema saw a value. Bodies that fail to parse still choose the entry but trace
  // nothing. A missing header or body, an unparsable content type, or a concrete type against a
  // wildcard-only key chooses no entry.
  const Case cases[] = {
      {"JSON with a charset parameter", "application/json", "application/json; charset=utf-8",
       R"({"n": 1})", 1, true},
      {"white space around the content type", "application/json", " \tapplication/json \t",
       R"({"n": 1})", 1, true},
      {"a suffixed JSON type", "application/problem+json", "application/problem+json",
       R"({"n": 1})", 1, true},
      {"a body that is not JSON", "application/json", "application/json", "{\"n\":", 1, false},
      {"JSON nested too deep", "application/json", "application/json",
       deep,
       1, false},
      {"invalid UTF-8", "application/json", "application/json", "\"\xff\"", 1, false},
      {"an empty body", "application/json", "application/json", "", 1, false},
      {"only a range documented, keys read exactly (Swagger 2.0)", "application/*",
       "application/json", R"({"n": 1})", 0, false},
      {"the same wildcard text", "application/*", "application/*", R"({"n": 1})", 1, false},
      {"no content-type header", "application/json", std::nullopt, R"({"n": 1})", 0, false},
      {"no body", "application/json", "application/json", std::nullopt, 0, false},
      {"a content type that does not parse", "application/json", "application json",
       R"({"n": 1})", 0, false},
      {"a text/plain entry counts without tracing", "text/plain", "text/plain", "hello", 1,
       false},
      {"an XML bomb is not expanded", "application/xml", "application/xml", bomb, 1, false},
  };
  for (const Case& c : cases) {
    Operation operation = operation_with({"200"}, content_of(c.documented));
    // The one documented media type must give one entry, so content[0] is the entry under test.
    ASSERT_EQ(operation.responses[0].content.size(), 1u) << c.what;
    ResponseInfo response = info(200);
    response.content_type = c.content_type;
    response.body = c.body;
    record(operation, response);
    // The response itself counts in every case.
    EXPECT_EQ(operation.responses[0].hits, 1u) << c.what;
    const ContentEntry& entry = operation.responses[0].content[0];
    EXPECT_EQ(entry.schema.coverage_map.hits, c.entry_hits) << c.what;
    EXPECT_EQ(traced(entry) > 0, c.anything_traced) << c.what;
  }
}

TEST(EvaluateResponseBody, FirstEntryOfTheSameEssence) {
  Operation operation = operation_with(
      {"200"}, R"({"content": {"application/*": {"schema": {}}, "application/json": {"schema": )"
               R"({"type": "integer"}}, "text/plain": {"schema": {}}}})");
  ResponseInfo response = info(200);
  response.content_type = "APPLICATION/JSON";  // the parser lower-cases the essence
  response.body = "5";
  record(operation, response);
  for (const ContentEntry& entry : operation.responses[0].content) {
    // The bool converts to 1 or 0, so the matching entry must have exactly one hit and the others
    // none.
    EXPECT_EQ(entry.schema.coverage_map.hits, entry.media_type.essence == "application/json")
        << entry.media_type.essence;
  }
}

TEST(EvaluateResponseBody, XmlBodyConvertedWithTheEntryHints) {
  // Without the schema's hints the element text would stay the string "5" and fail
  // "type": "integer".
  Operation operation = operation_with({"200"}, content_of("text/xml"));
  ResponseInfo response = info(200);
  response.content_type = "text/xml";
  response.body = "<r><n>5</n></r>";
  record(operation, response);
  const ContentEntry& entry = operation.responses[0].content[0];
  // The hint-driven conversion turns the element text 5 into an integer, so the type keyword
  // records one valid outcome and no invalid one.
  EXPECT_EQ(keyword(entry, "/properties/n/type").valid, 1u);
  EXPECT_EQ(keyword(entry, "/properties/n/type").invalid, 0u);
}

TEST(EvaluateResponseBody, FullyCoveredTimeIsSetOnce) {
  // An empty schema {}, which one evaluated body covers fully.
  Operation operation = operation_with({"200"}, content_of("application/json", R"({})"));
  ResponseInfo response = info(200, 10.0);
  response.content_type = "application/json";
  response.body = "{}";
  record(operation, response);
  // A reference, so the checks after the second record read the updated map.
  const SchemaCoverageMap& map = operation.responses[0].content[0].schema.coverage_map;
  ASSERT_TRUE(map.fully_covered);
  EXPECT_EQ(map.fully_covered_at, 10.0);
  // A later timestamp must not move fully_covered_at; only hits goes up, to 2.
  response.timestamp = 20.0;
  record(operation, response);
  EXPECT_EQ(map.fully_covered_at, 10.0);
  EXPECT_EQ(map.hits, 2u);
}

TEST(EvaluateResponseBody, UnexpectedStatusLooksAtNoBody) {
  // A 500 matches no documented key here, so it becomes an unexpected row, and the documented
  // entry neither counts nor traces the JSON body.
  Operation operation = operation_with({"200"}, content_of("application/json"));
  ResponseInfo response = info(500);
  response.content_type = "application/json";
  response.body = R"({"n": 1})";
  record(operation, response);
  EXPECT_EQ(operation.responses[0].content[0].schema.coverage_map.hits, 0u);
  EXPECT_EQ(traced(operation.responses[0].content[0]), 0u);
  ASSERT_EQ(operation.unexpected_statuses.size(), 1u);
}

}  // namespace
}  // namespace vo
