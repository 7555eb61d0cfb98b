// What one CoverageMap owns: the loaded ApiSpec with its counters, the errors and
// exchanges kept while buffering, and the construction options a collecting process
// needs to rebuild an equivalent map.
#pragma once

#include <cstdint>      // uint64_t
#include <optional>     // std::optional
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <vector>       // std::vector

#include "base/invariant.h"         // InvariantViolation
#include "base/result.h"            // Result
#include "http/interaction.h"       // Interaction
#include "http/method.h"            // HttpMethod
#include "json/value.h"             // JsonValue
#include "openapi/api_spec.h"       // ApiSpec
#include "openapi/path_template.h"  // PathParamPairs
#include "recording/batches.h"      // ScenarioResult
#include "router/router.h"          // RouteMatch

namespace vo {

// An exchange kept raw while buffering. `path` names the operation a tool batch recorded
// it against; records without one are evaluated through routing.
struct BufferedInteraction {
  Interaction interaction;
  std::optional<std::string> path;
};

using InteractionBuffer = std::vector<BufferedInteraction>;

// An error reported for an operation while buffering; `path` is as the caller gave it,
// without the base path.
struct RecordedError {
  std::string path;
  std::string message;
  HttpMethod method = HttpMethod::Get;
};

// Look-up space that routed recording reuses from one exchange to the next, so that a
// warm look-up allocates nothing. Holds nothing between calls that anyone reads.
struct RoutingScratch {
  RouteMatch match;
  PathParamPairs pairs;
};

struct CoverageState {
  ApiSpec spec;
  std::vector<RecordedError> recorded_errors;  // filled only while buffering
  std::optional<InteractionBuffer> buffer;     // present exactly when buffering is on
  // Kept only while buffering: the base path argument as given (not the derived one),
  // the location argument and the description document.
  std::optional<std::string> base_path;
  std::optional<std::string> location;
  std::optional<JsonValue> document;
  // How many records at the front of the buffer have been evaluated; never more than
  // the buffer holds.
  uint64_t processed = 0;
  RoutingScratch scratch;
};

// What the binding hands over with a built ApiSpec; the state keeps it only when
// buffering is on.
struct CoverageOptions {
  std::optional<std::string> base_path;
  std::optional<std::string> location;
  std::optional<JsonValue> document;
};

// Wraps a built ApiSpec. With buffering on, the options are kept and an empty buffer is
// made; with buffering off, there is no buffer and the options are dropped.
CoverageState new_coverage_state(ApiSpec spec, bool buffering, CoverageOptions options);

// One exchange of a test client: evaluated at once without a buffer, kept unevaluated
// with one. The only error is a broken internal invariant met while evaluating.
[[nodiscard]] std::optional<InvariantViolation> record_interaction(CoverageState& state,
                                                                   Interaction interaction);

// Adds the message to the errors of the operation at the base path followed by `path`
// (joined as they are) for the method; silent when there is no such operation. While
// buffering the error is also kept, with the path as given, whatever the look-up found.
void record_operation_error(CoverageState& state, HttpMethod method, std::string_view path,
                            std::string message);

// A batch of the API-testing tool for one explicit operation: earlier buffered exchanges
// are evaluated first, then the batch; while buffering, copies of the batch's exchanges
// are kept as already evaluated, under the label, so that only a drain hands them on.
[[nodiscard]] Result<std::vector<ScenarioResult>, InvariantViolation> record_operation_interactions(
    CoverageState& state, HttpMethod method, std::string_view path_label,
    std::vector<Interaction> interactions);

// Evaluates the buffered records not evaluated yet, in order, each exactly once: the
// evaluated count moves past a record before it is evaluated, so a record whose
// evaluation breaks an invariant is not evaluated again by a later flush.
[[nodiscard]] std::optional<InvariantViolation> flush_interaction_buffer(CoverageState& state);

// The hand-over to a collecting process: every buffered record, evaluated or not, leaving
// the buffer empty and the evaluated count 0; empty without a buffer.
InteractionBuffer drain_interaction_buffer(CoverageState& state);

// Every error kept while buffering, in order, leaving none.
std::vector<RecordedError> drain_recorded_errors(CoverageState& state);

}  // namespace vo
