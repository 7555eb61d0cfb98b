// A request body sent without a Content-Type header: read as the one media type its
// operation declares for bodies, left alone when the operation declares several.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchanges.h"
#include "recording/batches.h"
#include "recording/process.h"

namespace vo {
namespace {

using test_support::exchange;
using test_support::HeaderList;
using test_support::operation_at;
using test_support::state_of;

// A pod-like body: "replicas" must be an integer.
constexpr char kPodSchema[] =
    R"({"type": "object", "properties": {"replicas": {"type": "integer"}, "name": {"type": "string"}}})";

std::string openapi_description() {
  return std::string(R"({"openapi": "3.0.3", "info": {"title": "t", "version": "1"}, "paths": {
    "/one": {"post": {"requestBody": {"content": {"application/json": {"schema": )") +
         kPodSchema + R"(}}}, "responses": {"201": {"description": "made"}}}},
    "/two": {"post": {"requestBody": {"content": {
        "application/json": {"schema": )" + kPodSchema + R"(},
        "application/xml": {"schema": )" + kPodSchema + R"(}}}, "responses": {"201": {"description": "made"}}}},
    "/range": {"post": {"requestBody": {"content": {"*/*": {"schema": )" + kPodSchema +
         R"(}}}, "responses": {"201": {"description": "made"}}}}
  }})";
}

// Builds a Swagger 2.0 description: "/json" consumes only JSON, "/undeclared" has a body parameter
// and no consumes list, "/several" consumes two types, and "/form" takes "replicas" as an integer
// formData field instead of a body.
std::string swagger_description() {
  return std::string(R"({"swagger": "2.0", "info": {"title": "t", "version": "1"}, "paths": {
    "/json": {"post": {"consumes": ["application/json"], "parameters": [
        {"name": "body", "in": "body", "schema": )") + kPodSchema + R"(}],
        "responses": {"201": {"description": "made"}}}},
    "/undeclared": {"post": {"parameters": [{"name": "body", "in": "body", "schema": )" + kPodSchema +
         R"(}], "responses": {"201": {"description": "made"}}}},
    "/several": {"post": {"consumes": ["application/json", "application/yaml"], "parameters": [
        {"name": "body", "in": "body", "schema": )" + kPodSchema + R"(}],
        "responses": {"201": {"description": "made"}}}},
    "/form": {"post": {"consumes": ["application/x-www-form-urlencoded"], "parameters": [
        {"name": "replicas", "in": "formData", "type": "integer"}],
        "responses": {"201": {"description": "made"}}}}
  }})";
}

// Sums over every parameter of one operation, and is compared field by field with a row's expected
// triple {hits, type_valid, type_invalid}.
struct BodyCounts {
  uint64_t hits = 0;
  uint64_t type_valid = 0;    // of "/properties/replicas/type"
  uint64_t type_invalid = 0;
};

// Finds the POST operation at path and adds up each parameter's schema hits and the valid and
// invalid counts of the "type" keyword that governs "replicas".
BodyCounts body_counts(const CoverageState& state, std::string_view path) {
  const Operation* op = operation_at(state, path, HttpMethod::Post);
  EXPECT_NE(op, nullptr) << path;
  BodyCounts out;
  // EXPECT_NE only records a failure, so this return keeps a missing operation from being
  // dereferenced and leaves every count at zero.
  if (op == nullptr) return out;
  for (const Parameter& parameter : op->parameters) {
    const SchemaCoverageMap& map = parameter_schema(parameter).coverage_map;
    out.hits += map.hits;
    // A formData parameter's schema is the field itself, so its type keyword sits at "/type"; a
    // body parameter's sits under the replicas property.
    const char* location = parameter_location(parameter) == ParameterLocation::FormData
                               ? "/type"
                               : "/properties/replicas/type";
    // A schema with no entry at that location adds nothing to either type count.
    if (const KeywordEntry* type = map.entries.find(location)) {
      out.type_valid += type->valid;
      out.type_invalid += type->invalid;
    }
  }
  return out;
}

// One table row: swagger picks which description to load, headers go out as given, and expected
// holds what body_counts should return afterwards.
struct Case {
  const char* name;
  bool swagger;
  const char* path;
  const char* body;
  HeaderList headers;
  BodyCounts expected;
};

TEST(BodyWithoutContentType, ReadAsTheOneDeclaredMediaType) {
  // Rows whose body goes unread expect {0, 0, 0}; for example, "/one" with {"replicas": "three"}
  // expects {1, 0, 1}: one schema hit and one invalid "type", because a string is not an integer.
  const Case cases[] = {
      {"3.x, one media type: traced, the wrong type judged violating", false, "/one",
       R"({"replicas": "three", "name": "web"})", {}, {1, 0, 1}},
      {"3.x, one media type, a conforming body", false, "/one", R"({"replicas": 3})", {}, {1, 1, 0}},
      {"3.x, two media types: unchanged", false, "/two", R"({"replicas": 3})", {}, {0, 0, 0}},
      {"3.x, a range is no media type to read by", false, "/range", R"({"replicas": 3})", {}, {0, 0, 0}},
      {"3.x, an empty body is no body", false, "/one", "", {}, {0, 0, 0}},
      {"3.x, a header that is there decides", false, "/one", R"({"replicas": 3})",
       {{"Content-Type", "text/plain"}}, {0, 0, 0}},
      {"2.0, consumes application/json", true, "/json", R"({"replicas": "three"})", {}, {1, 0, 1}},
      {"2.0, no consumes anywhere means JSON", true, "/undeclared", R"({"replicas": 3})", {}, {1, 1, 0}},
      {"2.0, two consumes entries: unchanged", true, "/several", R"({"replicas": 3})", {}, {0, 0, 0}},
      {"2.0, a form field out of an unlabelled urlencoded body", true, "/form", "replicas=x", {},
       {1, 0, 1}},
      // The body parameter reads whatever the header says, as before: a string here.
      {"2.0, a header that is there decides", true, "/json", R"({"replicas": "three"})",
       {{"content-type", "text/plain"}}, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from a fresh state, so counts from one row never carry into the next.
    CoverageState state = state_of(c.swagger ? swagger_description() : openapi_description());
    const std::string url = std::string("http://h") + c.path;
    // Every row, including those whose body is left unread, must get a false result here.
    ASSERT_FALSE(record_interaction(
        state, exchange(HttpMethod::Post, url, std::string(c.body), c.headers)));
    const BodyCounts got = body_counts(state, c.path);
    EXPECT_EQ(got.hits, c.expected.hits);
    EXPECT_EQ(got.type_valid, c.expected.type_valid);
    EXPECT_EQ(got.type_invalid, c.expected.type_invalid);
    // The operation is hit once in every row, so a zero body count means the body was not read,
    // not that the request missed the operation.
    EXPECT_EQ(operation_at(state, c.path, HttpMethod::Post)->hits, 1u);
  }
}

// A buffered exchange keeps the request as the client sent it: nothing is added to what a
// worker hands over, only the evaluation reads the declared media type.
TEST(BodyWithoutContentType, BufferedExchangeStaysAsSent) {
  CoverageState state = state_of(openapi_description(), /*buffering=*/true);
  ASSERT_FALSE(record_interaction(state, exchange(HttpMethod::Post, "http://h/one",
                                                  std::string(R"({"replicas": "x"})"))));
  // The coverage counts are read only after the flush, so the evaluation of the buffered exchange
  // happens by then.
  ASSERT_FALSE(flush_interaction_buffer(state));
  EXPECT_EQ(body_counts(state, "/one").type_invalid, 1u);
  ASSERT_EQ(state.buffer->size(), 1u);
  // The buffered request still has no content-type header even though its body was read as JSON.
  EXPECT_EQ(get_header((*state.buffer)[0].interaction.request.headers, "content-type"), nullptr);
}

// The API-testing tool's batches name their operation and read bodies the same way.
TEST(BodyWithoutContentType, ToolBatchesReadTheDeclaredMediaType) {
  CoverageState state = state_of(swagger_description());
  std::vector<Interaction> batch;
  batch.push_back(exchange(HttpMethod::Post, "http://h/json", std::string(R"({"replicas": 1})")));
  // The batch names its method and path directly instead of matching a URL, and the count is read
  // back through state because the batch works on state.spec.
  auto results = evaluate_operation_batch(state.spec, HttpMethod::Post, "/json", batch);
  ASSERT_TRUE(results.ok());
  EXPECT_EQ(body_counts(state, "/json").type_valid, 1u);
  EXPECT_FALSE(results->empty());
}

}  // namespace
}  // namespace vo
