// What one CoverageMap owns: the loaded ApiSpec with its counters, the errors and
// exchanges kept while buffering, and the construction options a collecting process
// needs to rebuild an equivalent map.
#pragma once

#include <cstdint>   // uint64_t
#include <optional>  // std::optional
#include <string>    // std::string
#include <vector>    // std::vector

#include "http/interaction.h"  // Interaction
#include "http/method.h"       // HttpMethod
#include "json/value.h"        // JsonValue
#include "openapi/api_spec.h"  // ApiSpec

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

}  // namespace vo
