// Test helpers of the parameter-evaluation tests: a description's one operation and its
// parameters, requests to show them, and the counts a parameter's map holds afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>      // uint64_t, int64_t
#include <optional>     // std::optional
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <utility>      // std::pair, std::move

#include "exchanges.h"           // load_description, exchange, HeaderList, counted
#include "http/interaction.h"    // Interaction
#include "openapi/api_spec.h"    // ApiSpec
#include "openapi/operations.h"  // Operation, method_map_cursor
#include "openapi/parameters.h"  // Parameter, parameter_identity_text
#include "recording/query.h"     // RequestQuery, parse_query_string

namespace vo::test_support {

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

// A POST request without a response.
inline Interaction make_interaction(std::string_view url, std::optional<std::string> body = {},
                                    const HeaderList& headers = {}, double timestamp = 100.0) {
  return exchange(HttpMethod::Post, url, std::move(body), headers, std::nullopt, timestamp);
}

inline RequestQuery query_of(const Interaction& interaction, bool deep_object) {
  RequestQuery query = new_request_query();
  parse_query_string(query, interaction.request.url, deep_object);
  return query;
}

// (valid, invalid) of the entry at the location; (-1, -1) when the map has none.
inline std::pair<int64_t, int64_t> counts_at(const SchemaCoverageMap& map,
                                             std::string_view location) {
  const KeywordEntry* entry = map.entries.find(location);
  if (entry == nullptr) return {-1, -1};
  return {static_cast<int64_t>(entry->valid), static_cast<int64_t>(entry->invalid)};
}

// The map's hits and the counts of one entry; a map without a hit has traced nothing.
inline void expect_counts(const SchemaCoverageMap& map, uint64_t hits, std::string_view location,
                          int64_t valid, int64_t invalid) {
  EXPECT_EQ(map.hits, hits);
  EXPECT_EQ(counts_at(map, location), std::make_pair(valid, invalid)) << location;
  if (hits == 0) {
    EXPECT_EQ(counted(map), 0u);
  }
}

}  // namespace vo::test_support
