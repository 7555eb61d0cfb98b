// Batches of the API-testing tool: exchanges evaluated against an operation the tool names
// instead of one found by routing, each keyword counter they move reported back with a
// scenario id and the direction of the move.
#pragma once

#include <cstdint>      // uint8_t, uint64_t
#include <span>         // std::span
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <vector>       // std::vector

#include "base/invariant.h"       // InvariantViolation
#include "base/result.h"          // Result
#include "http/interaction.h"     // Interaction
#include "http/method.h"          // HttpMethod
#include "jcover/coverage_map.h"  // SchemaCoverageMap
#include "openapi/api_spec.h"     // ApiSpec

namespace vo {

// One keyword counter that grew: outcome 0 valid, 1 invalid, 2 skipped.
struct ScenarioResult {
  std::string scenario_id;  // velmarra|KIND|METHOD|PATH|A|B|LOCATION, nothing escaped
  uint8_t outcome = 0;
};

// The (valid, invalid, skipped) counters of one keyword entry, taken before an
// evaluation so that the walk afterwards sees which of them grew.
struct CounterSnapshot {
  uint64_t valid = 0;
  uint64_t invalid = 0;
  uint64_t skipped = 0;
};

// Evaluates the exchanges, in order, against the operation of `path_label` (looked up
// exactly as passed, base path included) and `method`. Each exchange counts an operation
// hit whether or not its path leads to the label; its path parameters come from the
// router when the route is the label or the label's canonical route, else from the
// label's own segments. A label or method the description lacks gives no results and
// changes nothing. The only error is a broken internal invariant.
[[nodiscard]] Result<std::vector<ScenarioResult>, InvariantViolation> evaluate_operation_batch(
    ApiSpec& spec, HttpMethod method, std::string_view path_label,
    std::span<const Interaction> interactions);

// Appends the results of one schema: for every entry, in the map's own order, whose
// counters grew against its snapshot (one triple per entry, same order), one result per
// counter that grew, valid first, then invalid, then skipped, all under one id.
void collect_scenario_results(const SchemaCoverageMap& map, std::span<const CounterSnapshot> snapshot,
                              std::string_view kind, HttpMethod method, std::string_view path_label,
                              std::string_view field_a, std::string_view field_b,
                              std::vector<ScenarioResult>& results);

}  // namespace vo
