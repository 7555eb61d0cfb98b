// Small descriptions recorded in a test: a coverage state from a JSON text, exchanges with
// a response, elapsed time and timestamp, and the records whose counters a test sets.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "http/interaction.h"
#include "openapi/loader.h"
#include "openapi/parameters.h"
#include "recording/coverage_state.h"
#include "support/json_literal.h"

namespace vo::test_support {

// Loads the JSON text through json_literal and build_api_spec and starts a fresh coverage state on
// it. The statistics tests also pass non-object text such as "[1]" and get an empty state.
inline CoverageState recorder_of(std::string_view description) {
  return new_coverage_state(build_api_spec(json_literal(description), std::nullopt, std::nullopt),
                            false, {});
}

// The defaults give a 200 reply with no elapsed time and no body. The content type is sent only
// when a body is set, and the elapsed time is in seconds.
struct Reply {
  explicit Reply(uint16_t status = 200, float elapsed = 0.0f,
                 std::optional<std::string> body = std::nullopt,
                 std::string content_type = "application/json")
      : status(status), elapsed(elapsed), body(std::move(body)), content_type(std::move(content_type)) {}
  uint16_t status;
  float elapsed;
  std::optional<std::string> body;
  std::string content_type;
};

// Records one exchange at once (the state does not buffer).
inline void record(CoverageState& state, HttpMethod method, std::string_view url,
                   std::optional<Reply> reply = std::nullopt, double timestamp = 1.0,
                   std::optional<std::string> body = std::nullopt) {
  HeaderMap request_headers;
  // The request gets a JSON content type only when it has a body to go with it.
  if (body) request_headers.insert("content-type", "application/json");
  auto request = new_interaction_request(method, url, std::move(body), std::move(request_headers));
  ASSERT_TRUE(request.ok()) << url;
  // The response stays empty unless a reply is given, so such a record counts toward the operation
  // but not toward any response.
  Interaction interaction{std::move(request).value(), std::nullopt, timestamp};
  if (reply) {
    HeaderMap headers;
    if (reply->body) headers.insert("content-type", reply->content_type);
    interaction.response =
        InteractionResponse{std::move(reply->body), std::move(headers), reply->elapsed, reply->status};
  }
  // An empty result means the exchange was recorded, and any error message fails the test.
  auto broken = record_interaction(state, std::move(interaction));
  ASSERT_FALSE(broken.has_value()) << broken->message;
}

// When the template or method is missing, the test fails and a shared static Operation is returned
// so the caller can go on. Writes to it last for the rest of the process.
inline Operation& operation_in(ApiSpec& spec, std::string_view tpl, HttpMethod method) {
  auto index = find_path_index(spec.paths, tpl);
  EXPECT_TRUE(index.has_value()) << tpl;
  Operation* operation =
      index ? find_operation(spec.paths.entries[*index].item, method) : nullptr;
  if (operation == nullptr) {
    ADD_FAILURE() << "no operation at " << tpl;
    static Operation none;
    return none;
  }
  return *operation;
}

inline SchemaCoverageMap& parameter_map(Operation& operation, size_t index) {
  // at throws when the index is past the operation's parameters, body row included.
  return parameter_schema(operation.parameters.at(index)).coverage_map;
}

// The entry at a location that the loader must have made.
inline KeywordEntry& entry_at(SchemaCoverageMap& map, std::string_view location) {
  // Uses the same static fallback as operation_in, so a missing location fails the test without a
  // null reference.
  KeywordEntry* entry = map.entries.find(location);
  if (entry == nullptr) {
    ADD_FAILURE() << "no entry at '" << location << "'";
    static KeywordEntry none;
    return none;
  }
  return *entry;
}

}  // namespace vo::test_support
