// The operation list of the HTML report: one accordion per operation, gathered into
// collapsible groups by tag or by the first significant path segment, with the per-state
// counts the filter chips show.
#pragma once

#include <cstdint>      // uint8_t, uint64_t
#include <optional>     // std::optional
#include <string>       // std::string
#include <string_view>  // std::string_view

#include "base/invariant.h"      // InvariantViolation
#include "html/page.h"           // HtmlPageCounters
#include "http/method.h"         // HttpMethod
#include "openapi/api_spec.h"    // ApiSpec
#include "openapi/operations.h"  // Operation

namespace vo {

enum class OperationState : uint8_t { covered = 0, partial = 1, uncovered = 2 };

// "covered", "partial", "uncovered": the word of data attributes and class names.
std::string_view operation_state_word(OperationState state);
// "check", "half", "x": the status icon of the state.
std::string_view operation_state_icon(OperationState state);

struct OperationSummary {
  uint64_t parameter_count = 0;  // every parameter, body ones included
  uint64_t keyword_total = 0;
  uint64_t keyword_full = 0;
  float keyword_percent = 100.0f;  // full * 100 / total; 100 without keywords
  OperationState state = OperationState::uncovered;
};

struct OperationGroupKey {
  std::string key;
  std::string display_name;
};

// The group of an operation: its first non-blank tag (slugged), else the first path
// segment that is not a version, "api" or a variable, else "other".
OperationGroupKey operation_group_key(const Operation& operation, std::string_view path_template);

OperationSummary summarize_operation(const Operation& operation);

// Appends one accordion (header row and detail panel) to `out`, raising the accordion
// number, the state's page counter and, for a deprecated operation, the deprecated count.
std::optional<InvariantViolation> write_operation_accordion(std::string& out, HttpMethod method,
                                                            std::string_view path_template,
                                                            const Operation& operation,
                                                            const OperationSummary& summary,
                                                            HtmlPageCounters& counters);

// Appends the div "operation-list" with every group of the description. The only error is
// a method map broken inside (or a schema that could not be shown).
std::optional<InvariantViolation> write_operation_groups(const ApiSpec& spec, std::string& page,
                                                         HtmlPageCounters& counters);

}  // namespace vo
