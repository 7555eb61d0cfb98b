// The coverage state: what a map keeps with buffering on and off, the buffer's evaluation
// and hand-over, recorded errors and tool batches through the state.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "exchanges.h"
#include "recording/coverage_state.h"
#include "openapi/loader.h"
#include "support/json_literal.h"

namespace vo {
namespace {

// A minimal 3.0 description with one path and one GET, so every spec built from it holds exactly
// one template. The extension field is only part of the document that is compared for equality
// below.
constexpr char kDescription[] =
    R"({"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "x-n": 1.50,)"
    R"( "paths": {"/pets": {"get": {"responses": {"200": {"description": "ok"}}}}}})";

JsonValue description() { return test_support::json_literal(kDescription); }

CoverageOptions options(JsonValue document) {
  // The fields fill CoverageOptions in order: base path "/api/" with its trailing slash, location
  // "spec.json", then the moved-in document.
  return CoverageOptions{std::string("/api/"), std::string("spec.json"), std::move(document)};
}

TEST(CoverageState, BufferingOnKeepsOptionsAndMakesAnEmptyBuffer) {
  const JsonValue document = description();
  ApiSpec spec = build_api_spec(document, "/api/", "spec.json");
  // Buffering on: the state keeps the options next to the spec and starts with an empty buffer,
  // not an absent one.
  CoverageState state = new_coverage_state(std::move(spec), true, options(description()));

  ASSERT_TRUE(state.buffer.has_value());
  EXPECT_TRUE(state.buffer->empty());
  EXPECT_EQ(state.processed, 0u);
  EXPECT_TRUE(state.recorded_errors.empty());
  EXPECT_EQ(state.base_path, std::optional<std::string>("/api/"));  // as given, not derived
  EXPECT_EQ(state.location, std::optional<std::string>("spec.json"));
  ASSERT_TRUE(state.document.has_value());
  EXPECT_EQ(*state.document, document);
  // The ApiSpec was moved in whole: its derived base path and its one template.
  EXPECT_EQ(state.spec.base_path, std::optional<std::string>("/api"));
  EXPECT_EQ(state.spec.location, std::optional<std::string>("spec.json"));
  // The template joins the derived base path with the path: "/api" + "/pets" = "/api/pets".
  ASSERT_EQ(state.spec.paths.entries.size(), 1u);
  EXPECT_EQ(state.spec.paths.entries[0].template_text, "/api/pets");
}

TEST(CoverageState, BufferingOffDropsTheOptions) {
  const JsonValue document = description();
  ApiSpec spec = build_api_spec(document, "/api/", "spec.json");
  // With buffering off the options are dropped whole, yet the spec still carries its own location
  // because it is built separately.
  CoverageState state = new_coverage_state(std::move(spec), false, options(description()));

  EXPECT_FALSE(state.buffer.has_value());
  EXPECT_EQ(state.processed, 0u);
  EXPECT_TRUE(state.recorded_errors.empty());
  EXPECT_FALSE(state.base_path.has_value());
  EXPECT_FALSE(state.location.has_value());
  EXPECT_FALSE(state.document.has_value());
  EXPECT_EQ(state.spec.paths.entries.size(), 1u);
  EXPECT_EQ(state.spec.location, std::optional<std::string>("spec.json"));
}

TEST(CoverageState, AbsentOptionsStayAbsent) {
  const JsonValue document = description();
  // No base path, no location and default options: buffering on still makes a buffer, but nothing
  // is invented for the absent fields.
  CoverageState state =
      new_coverage_state(build_api_spec(document, std::nullopt, std::nullopt), true, CoverageOptions{});
  ASSERT_TRUE(state.buffer.has_value());
  EXPECT_FALSE(state.base_path.has_value());
  EXPECT_FALSE(state.location.has_value());
  EXPECT_FALSE(state.document.has_value());
}

using test_support::exchange;
using test_support::hits_of;
using test_support::operation_at;
using test_support::state_of;

constexpr char kShop[] = R"({"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "paths": {
  "/pets": {"get": {"parameters": [{"name": "limit", "in": "query", "schema": {"type": "integer"}}],
      "responses": {"200": {"description": "ok"}}}},
  "/cats": {"get": {"responses": {"200": {"description": "ok"}}}}
}})";

TEST(CoverageState, BufferedExchangesAreEvaluatedOnceByFlushes) {
  CoverageState state = state_of(kShop, true);
  // A falsy result means no error. With buffering on the exchange is only appended, so its hit
  // waits for a flush.
  ASSERT_FALSE(record_interaction(state, exchange(HttpMethod::Get, "http://h/pets?limit=1")));
  EXPECT_EQ(hits_of(state, "/pets", HttpMethod::Get), 0u);  // kept, not evaluated
  EXPECT_EQ(state.processed, 0u);
  ASSERT_FALSE(flush_interaction_buffer(state));
  // The second flush starts at processed, which is already 1, so the one record is not evaluated
  // again and hits stay at 1.
  ASSERT_FALSE(flush_interaction_buffer(state));
  EXPECT_EQ(hits_of(state, "/pets", HttpMethod::Get), 1u);
  EXPECT_EQ(state.processed, 1u);

  // A drain hands over the evaluated record; later records are evaluated alone.
  InteractionBuffer drained = drain_interaction_buffer(state);
  ASSERT_EQ(drained.size(), 1u);
  // A record that came in through record_interaction has no explicit path; it is routed by its URL
  // when evaluated.
  EXPECT_FALSE(drained[0].path.has_value());
  // Draining resets processed to 0 along with the buffer. Without that reset, the next flush would
  // skip the first new record.
  EXPECT_EQ(state.processed, 0u);
  ASSERT_TRUE(state.buffer.has_value());
  EXPECT_TRUE(state.buffer->empty());
  ASSERT_FALSE(record_interaction(state, exchange(HttpMethod::Get, "http://h/pets")));
  ASSERT_FALSE(flush_interaction_buffer(state));
  // Two hits: the drained record is gone and is not evaluated again, so only the new one adds a
  // hit.
  EXPECT_EQ(hits_of(state, "/pets", HttpMethod::Get), 2u);
}

TEST(CoverageState, WithoutBufferingEverythingIsEvaluatedAtOnce) {
  CoverageState state = state_of(kShop, false);
  // Without a buffer the exchange is evaluated at once, and a later flush has nothing left to do.
  ASSERT_FALSE(record_interaction(state, exchange(HttpMethod::Get, "http://h/pets")));
  EXPECT_EQ(hits_of(state, "/pets", HttpMethod::Get), 1u);
  ASSERT_FALSE(flush_interaction_buffer(state));
  EXPECT_EQ(hits_of(state, "/pets", HttpMethod::Get), 1u);
  // Without buffering the error leaves no record to drain, and draining does not create a buffer.
  record_operation_error(state, HttpMethod::Get, "/pets", "m");
  EXPECT_TRUE(drain_interaction_buffer(state).empty());
  EXPECT_TRUE(drain_recorded_errors(state).empty());
  EXPECT_FALSE(state.buffer.has_value());
}

// A record whose evaluation breaks an invariant is counted as evaluated before it runs:
// the next flush goes on after it and never counts its hit again.
TEST(CoverageState, FlushNeverEvaluatesARecordTwice) {
  CoverageState state = state_of(kShop, true);
  // The test needs a mutable operation to break its map; operation_at only gives a const pointer.
  Operation* pets = const_cast<Operation*>(operation_at(state, "/pets", HttpMethod::Get));
  ASSERT_NE(pets, nullptr);
  // A map without the entries its validator reports: tracing "limit" breaks.
  parameter_schema(pets->parameters.at(0)).coverage_map.entries.clear();
  ASSERT_FALSE(record_interaction(state, exchange(HttpMethod::Get, "http://h/pets?limit=1")));
  ASSERT_FALSE(record_interaction(state, exchange(HttpMethod::Get, "http://h/cats")));

  // The flush stops at the /pets record. Its hit counts before tracing fails, processed already
  // includes it, and /cats is not reached.
  auto broken = flush_interaction_buffer(state);
  ASSERT_TRUE(broken.has_value());
  EXPECT_TRUE(broken->message.starts_with("Coverage entry missing for: ")) << broken->message;
  EXPECT_EQ(state.processed, 1u);
  EXPECT_EQ(hits_of(state, "/pets", HttpMethod::Get), 1u);
  EXPECT_EQ(hits_of(state, "/cats", HttpMethod::Get), 0u);

  // The next flush resumes at index 1 and evaluates only /cats, so /pets stays at one hit and
  // processed reaches 2.
  EXPECT_FALSE(flush_interaction_buffer(state));
  EXPECT_EQ(state.processed, 2u);
  EXPECT_EQ(hits_of(state, "/pets", HttpMethod::Get), 1u);
  EXPECT_EQ(hits_of(state, "/cats", HttpMethod::Get), 1u);
}

// Each case gives a base path and the path passed in, then names the one template whose GET gains
// the message.
TEST(CoverageState, RecordOperationError) {
  struct Case {
    const char* name;
    std::optional<std::string_view> base_path;
    const char* path;
    const char* with_error;  // the template that gains the message, "" for none
  } cases[] = {
      {"base path joined", "/shop", "/pets", "/shop/pets"},
      {"joined as they are", "/shop", "pets", ""},
      {"empty base path", "/", "/pets", "/pets"},
      {"no base path", std::nullopt, "/pets", "/pets"},
      {"unknown path", std::nullopt, "/dogs", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoverageState state = state_of(kShop, true, c.base_path);
    // The same message twice: the operation keeps it once (size 1), but both calls are recorded.
    record_operation_error(state, HttpMethod::Get, c.path, "m");
    record_operation_error(state, HttpMethod::Get, c.path, "m");
    // No template has a POST, so no operation gains "n"; the call is still recorded.
    record_operation_error(state, HttpMethod::Post, c.path, "n");  // no POST anywhere
    for (const PathEntry& entry : state.spec.paths.entries) {
      const Operation* op = operation_at(state, entry.template_text, HttpMethod::Get);
      ASSERT_NE(op, nullptr);
      if (entry.template_text == c.with_error) {
        EXPECT_EQ(op->errors.size(), 1u);
        EXPECT_TRUE(op->errors.contains("m"));
      } else {
        EXPECT_TRUE(op->errors.empty()) << entry.template_text;
      }
    }
    // Kept whatever the look-up found, with the path as passed.
    std::vector<RecordedError> errors = drain_recorded_errors(state);
    // All three calls are kept in call order, whether or not an operation was found.
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0].path, c.path);
    EXPECT_EQ(errors[1].message, "m");
    EXPECT_EQ(errors[2].method, HttpMethod::Post);
    // A drain empties the list, so a second drain finds nothing.
    EXPECT_TRUE(drain_recorded_errors(state).empty());
  }
}

TEST(CoverageState, ToolBatchFlushesFirstAndKeepsEvaluatedCopies) {
  CoverageState state = state_of(kShop, true);
  ASSERT_FALSE(record_interaction(state, exchange(HttpMethod::Get, "http://h/pets")));
  std::vector<Interaction> batch;
  batch.push_back(exchange(HttpMethod::Get, "http://h/pets?limit=2"));
  batch.push_back(exchange(HttpMethod::Get, "http://h/pets?limit=x"));
  // The earlier buffered record is flushed first (1 hit), then both batch entries count (2 more),
  // so there are 3 hits. An invalid "limit=x" still counts as a hit.
  auto results = record_operation_interactions(state, HttpMethod::Get, "/pets", std::move(batch));
  ASSERT_TRUE(results.ok());
  EXPECT_FALSE(results->empty());
  EXPECT_EQ(hits_of(state, "/pets", HttpMethod::Get), 3u);
  // Three records: the routed one plus one copy per batch entry. processed is 3 because the copies
  // are stored already evaluated.
  ASSERT_EQ(state.buffer->size(), 3u);
  EXPECT_EQ(state.processed, 3u);
  // A batch copy carries the label's path explicitly, unlike the routed record at index 0.
  EXPECT_EQ((*state.buffer)[1].path, std::optional<std::string>("/pets"));
  ASSERT_FALSE(flush_interaction_buffer(state));
  EXPECT_EQ(hits_of(state, "/pets", HttpMethod::Get), 3u);

  // An empty batch and a label without an operation: nothing counted; copies still kept.
  auto none = record_operation_interactions(state, HttpMethod::Get, "/pets", {});
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(state.buffer->size(), 3u);
  std::vector<Interaction> stray;
  stray.push_back(exchange(HttpMethod::Get, "http://h/pets"));
  auto unknown = record_operation_interactions(state, HttpMethod::Get, "/dogs", std::move(stray));
  ASSERT_TRUE(unknown.ok());
  EXPECT_TRUE(unknown->empty());
  // A label with no operation counts nothing, but its copy is still appended and marked evaluated.
  EXPECT_EQ(state.buffer->size(), 4u);
  EXPECT_EQ(state.processed, 4u);
  EXPECT_EQ(hits_of(state, "/pets", HttpMethod::Get), 3u);

  // A collecting process replays the drained copies by their explicit path.
  InteractionBuffer drained = drain_interaction_buffer(state);
  CoverageState collector = state_of(kShop, true);
  for (BufferedInteraction& record : drained) collector.buffer->push_back(std::move(record));
  ASSERT_FALSE(flush_interaction_buffer(collector));
  // The collector routes the record without a path (1 hit) and evaluates the two "/pets" copies by
  // their path (2). The "/dogs" copy adds nothing, giving 3.
  EXPECT_EQ(hits_of(collector, "/pets", HttpMethod::Get), 3u);
}

}  // namespace
}  // namespace vo
