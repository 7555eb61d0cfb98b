// The state a CoverageMap owns and its recording entry points: single exchanges, errors,
// tool batches, and the buffer that parallel runs hand over to a collecting process.
#include "recording/coverage_state.h"

#include <utility>  // std::move

#include "recording/process.h"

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

std::optional<InvariantViolation> record_interaction(CoverageState& state, Interaction interaction) {
  if (!state.buffer) return process_interaction(state, interaction);
  state.buffer->push_back(BufferedInteraction{std::move(interaction), std::nullopt});
  return std::nullopt;
}

void record_operation_error(CoverageState& state, HttpMethod method, std::string_view path,
                            std::string message) {
  if (state.buffer) {
    state.recorded_errors.push_back(RecordedError{std::string(path), message, method});
  }
  std::optional<size_t> index;
  if (state.spec.base_path) {
    std::string full;
    full.reserve(state.spec.base_path->size() + path.size());
    full.append(*state.spec.base_path);
    full.append(path);
    index = find_path_index(state.spec.paths, full);
  } else {
    index = find_path_index(state.spec.paths, path);
  }
  if (!index) return;
  Operation* operation = find_operation(state.spec.paths.entries[*index].item, method);
  if (operation == nullptr) return;
  operation->errors.insert(std::move(message));
}

Result<std::vector<ScenarioResult>, InvariantViolation> record_operation_interactions(
    CoverageState& state, HttpMethod method, std::string_view path_label,
    std::vector<Interaction> interactions) {
  if (auto broken = flush_interaction_buffer(state)) return make_err(std::move(*broken));
  auto results = evaluate_operation_batch(state.spec, method, path_label, interactions);
  if (state.buffer) {
    // The copies count as evaluated, also after a broken invariant: the batch already
    // moved counters for them, and a later flush must not move them again.
    state.buffer->reserve(state.buffer->size() + interactions.size());
    for (Interaction& interaction : interactions) {
      state.buffer->push_back(BufferedInteraction{std::move(interaction), std::string(path_label)});
    }
    state.processed = state.buffer->size();
  }
  return results;
}

std::optional<InvariantViolation> flush_interaction_buffer(CoverageState& state) {
  if (!state.buffer) return std::nullopt;
  // Bounded by the length at entry: evaluation never appends to the buffer.
  const size_t length = state.buffer->size();
  while (state.processed < length) {
    const size_t i = static_cast<size_t>(state.processed);
    // Counted before it is evaluated: if the evaluation breaks an invariant, the next
    // flush goes on after this record instead of counting its hits a second time.
    state.processed = i + 1;
    const BufferedInteraction& record = (*state.buffer)[i];
    if (!record.path) {
      if (auto broken = process_interaction(state, record.interaction)) return broken;
    } else {
      auto results = evaluate_operation_batch(state.spec, record.interaction.request.method,
                                              *record.path, {&record.interaction, 1});
      if (!results) return std::move(results).error();
    }
  }
  return std::nullopt;
}

InteractionBuffer drain_interaction_buffer(CoverageState& state) {
  state.processed = 0;
  if (!state.buffer) return {};
  InteractionBuffer drained = std::move(*state.buffer);
  state.buffer.emplace();
  return drained;
}

std::vector<RecordedError> drain_recorded_errors(CoverageState& state) {
  std::vector<RecordedError> drained = std::move(state.recorded_errors);
  state.recorded_errors.clear();
  return drained;
}

}  // namespace vo
