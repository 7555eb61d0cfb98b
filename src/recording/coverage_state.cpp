// Construction of the state a CoverageMap owns.
#include "recording/coverage_state.h"

#include <utility>  // std::move

namespace vo {

CoverageState new_coverage_state(ApiSpec spec, bool buffering, CoverageOptions options) {
  CoverageState state{std::move(spec), {}, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0};
  if (buffering) {
    state.buffer.emplace();
    state.base_path = std::move(options.base_path);
    state.location = std::move(options.location);
    state.document = std::move(options.document);
  }
  return state;
}

}  // namespace vo
