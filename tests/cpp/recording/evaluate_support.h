// Test helpers of the parameter-evaluation tests: a description written in the test,
// loaded with the real loader, its one operation's parameters, and requests to show them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>      // uint64_t
#include <optional>     // std::optional
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <utility>      // std::pair, std::move
#include <vector>       // std::vector

#include "http/interaction.h"    // Interaction, new_interaction_request
#include "json/reader.h"         // parse_json
#include "openapi/api_spec.h"    // ApiSpec
#include "openapi/loader.h"      // build_api_spec
#include "openapi/operations.h"  // Operation, method_map_cursor
#include "openapi/parameters.h"  // Parameter, parameter_identity_text
#include "recording/query.h"     // RequestQuery, parse_query_string

namespace vo::testing {

inline ApiSpec load_description(std::string_view text) {
  auto document = parse_json(text);
  EXPECT_TRUE(document.ok()) << text;
  if (!document.ok()) return new_api_spec(0, std::nullopt, std::nullopt);
  return build_api_spec(document.value(), std::nullopt, std::nullopt);
}

// The first operation of the first template.
inline Operation& first_operation(ApiSpec& spec) {
  EXPECT_FALSE(spec.paths.entries.empty());
  MethodMapCursor cursor = method_map_cursor(spec.paths.entries.at(0).item.method_map);
  auto next = method_map_next(cursor);
  EXPECT_TRUE(next.ok() && next.value().has_value());
  return *next.value()->second;
}

// The parameter shown by that name (a body parameter: by its media type).
inline Parameter& parameter_named(Operation& operation, std::string_view identity) {
  for (Parameter& parameter : operation.parameters) {
    if (parameter_identity_text(parameter) == identity) return parameter;
  }
  ADD_FAILURE() << "no parameter " << identity;
  return operation.parameters.at(0);
}

using Headers = std::vector<std::pair<std::string, std::string>>;

inline Interaction make_interaction(std::string_view url, std::optional<std::string> body = {},
                                    const Headers& headers = {}, double timestamp = 100.0) {
  HeaderMap map;
  for (const auto& [name, value] : headers) map.insert(name, value);
  auto request = new_interaction_request(HttpMethod::Post, url, std::move(body), std::move(map));
  EXPECT_TRUE(request.ok()) << url;
  return Interaction{std::move(request).value(), std::nullopt, timestamp};
}

inline RequestQuery query_of(const Interaction& interaction, bool deep_object) {
  RequestQuery query = new_request_query();
  parse_query_string(query, interaction.request.url, deep_object);
  return query;
}

// Every trace outcome counted into the map, over all entries.
inline uint64_t traced_outcomes(const SchemaCoverageMap& map) {
  uint64_t total = 0;
  for (const auto& item : map.entries) {
    total += item.entry.valid + item.entry.invalid + item.entry.skipped;
  }
  return total;
}

// (valid, invalid) of the entry at the location; (-1, -1) when the map has none.
inline std::pair<int64_t, int64_t> counts_at(const SchemaCoverageMap& map,
                                             std::string_view location) {
  const KeywordEntry* entry = map.entries.find(location);
  if (entry == nullptr) return {-1, -1};
  return {static_cast<int64_t>(entry->valid), static_cast<int64_t>(entry->invalid)};
}

}  // namespace vo::testing
