// Small descriptions and exchanges written in a test: a description or a coverage state from
// a JSON text, and an interaction from its method, URL, body, headers and response.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/interaction.h"
#include "openapi/loader.h"
#include "recording/coverage_state.h"
#include "support/json_literal.h"

namespace vo::test_support {

// A description written as JSON text, loaded with the real loader.
inline ApiSpec load_description(std::string_view text,
                                std::optional<std::string_view> base_path = std::nullopt) {
  return build_api_spec(json_literal(text), base_path, std::nullopt);
}

inline CoverageState state_of(std::string_view description, bool buffering = false,
                              std::optional<std::string_view> base_path = std::nullopt) {
  return new_coverage_state(load_description(description, base_path), buffering, {});
}

using HeaderList = std::vector<std::pair<std::string, std::string>>;

inline HeaderMap headers_of(const HeaderList& list) {
  HeaderMap map;
  for (const auto& [name, value] : list) map.insert(name, value);
  return map;
}

struct ResponseSpec {
  uint16_t status = 200;
  std::optional<std::string> body;
  HeaderList headers;
};

inline Interaction exchange(HttpMethod method, std::string_view url,
                            std::optional<std::string> body = std::nullopt, HeaderList headers = {},
                            std::optional<ResponseSpec> response = std::nullopt,
                            double timestamp = 1.0) {
  auto request = new_interaction_request(method, url, std::move(body), headers_of(headers));
  EXPECT_TRUE(request.ok()) << url;
  Interaction out{std::move(request).value(), std::nullopt, timestamp};
  if (response) {
    out.response = InteractionResponse{std::move(response->body), headers_of(response->headers),
                                       0.25f, response->status};
  }
  return out;
}

inline const Operation* operation_at(const CoverageState& state, std::string_view tpl, HttpMethod method) {
  auto index = find_path_index(state.spec.paths, tpl);
  if (!index) return nullptr;
  return find_operation(state.spec.paths.entries[*index].item, method);
}

// Hits of the operation, 0 when there is none.
inline uint64_t hits_of(const CoverageState& state, std::string_view tpl, HttpMethod method) {
  const Operation* op = operation_at(state, tpl, method);
  return op == nullptr ? 0 : op->hits;
}

// The sum of every keyword counter of a map.
inline uint64_t counted(const SchemaCoverageMap& map) {
  uint64_t n = 0;
  for (const auto& item : map.entries) n += item.entry.valid + item.entry.invalid + item.entry.skipped;
  return n;
}

}  // namespace vo::test_support
