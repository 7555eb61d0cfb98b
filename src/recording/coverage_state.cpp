// The state a CoverageMap owns and its recording entry points: single exchanges, errors,
// tool batches, and the buffer that parallel runs hand over to a collecting process.
#include "recording/coverage_state.h"

#include <utility>  // std::move

namespace vo {

CoverageState new_coverage_state(ApiSpec spec, bool buffering, CoverageOptions options) {
  CoverageState state;
  state.spec = std::move(spec);
  if (buffering) {
    state.buffer.emplace();
    state.base_path = std::move(options.base_path);
    state.location = std::move(options.location);
    state.document = std::move(options.document);
  }
  return state;
}

}  // namespace vo
