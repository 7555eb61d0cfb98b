// Collecting and sorting coverage gaps and uncovered keywords: one walk over the paths map
// in insertion order, operations in method-map order, parameters in declaration order.
#include "reports/gaps.h"

#include <algorithm>  // std::stable_sort
#include <tuple>      // std::tie
#include <utility>    // std::move

#include "openapi/parameters.h"  // parameter_location, parameter_identity_text, parameter_schema
#include "recording/responses.h"  // status_pattern_text
#include "reports/operation_report.h"  // classify_keyword

namespace vo {

namespace {

constexpr std::string_view kRefLocation = "/$ref";

// A keyword entry that takes part in coverage figures: the schema root is a subschema
// entry, and the top-level "$ref" only points elsewhere, so neither is counted.
bool is_gap_keyword(std::string_view location, const KeywordEntry& entry) {
  return entry.kind == KeywordKind::Keyword && !location.empty() && location != kRefLocation;
}

// How a counted keyword falls short, or nothing when it is fully covered, by the one grade
// every report gives it (classify_keyword). A keyword seen only one way lacks the other:
// one that can never fail is full with a conforming value, and one seen only violated
// still needs one; one that can never pass is full with a violating value.
std::optional<UncoveredKeywordState> shortfall(const KeywordEntry& entry) {
  switch (classify_keyword(entry)) {
    case KeywordState::Full: return std::nullopt;
    case KeywordState::Partial:
      return entry.valid == 0 ? UncoveredKeywordState::NeedsValid
                              : UncoveredKeywordState::NeedsInvalid;
    case KeywordState::Miss:
    case KeywordState::Unsupported: break;
  }
  return UncoveredKeywordState::Miss;
}

CoverageGapKind gap_kind(UncoveredKeywordState state) {
  switch (state) {
    case UncoveredKeywordState::Miss: return CoverageGapKind::KeywordMiss;
    case UncoveredKeywordState::NeedsValid: return CoverageGapKind::KeywordNeedsValid;
    case UncoveredKeywordState::NeedsInvalid: return CoverageGapKind::KeywordNeedsInvalid;
  }
  return CoverageGapKind::KeywordMiss;
}

// Calls visit(method, template text, operation) for every operation in listing order;
// a broken method map stops the walk with its message.
template <class Visit>
std::optional<InvariantViolation> for_each_operation(const ApiSpec& spec, Visit&& visit) {
  for (const PathEntry& path : spec.paths.entries) {
    MethodMapCursor cursor = method_map_cursor(path.item.method_map);
    // A method map holds at most kMethodSlots operations; the bound guards against a
    // cursor that never reports its end.
    for (size_t step = 0; step <= kMethodSlots; ++step) {
      auto next = method_map_next(cursor);
      if (!next) return std::move(next).error();
      if (!next->has_value()) break;
      const auto& [method, operation] = **next;
      visit(method, std::string_view(path.template_text), *operation);
    }
  }
  return std::nullopt;
}

void collect_operation_gaps(HttpMethod method, std::string_view path, const Operation& operation,
                            std::vector<CoverageGap>& gaps) {
  CoverageGap base;
  base.method = method;
  base.path = path;
  if (operation.hits == 0) {
    gaps.push_back(base);  // OperationUnseen
  }
  for (const ResponseEntry& response : operation.responses) {
    if (response.hits != 0) continue;
    CoverageGap gap = base;
    gap.kind = CoverageGapKind::ResponseUncovered;
    gap.status_code = status_pattern_text(response.status);
    gaps.push_back(gap);
  }
  if (operation.has_default_response && operation.default_response.hits == 0) {
    CoverageGap gap = base;
    gap.kind = CoverageGapKind::ResponseUncovered;
    gap.status_code = "default";
    gaps.push_back(gap);
  }
  for (const Parameter& parameter : operation.parameters) {
    CoverageGap of_parameter = base;
    of_parameter.location = parameter_location(parameter);
    of_parameter.parameter = parameter_identity_text(parameter);
    const SchemaCoverageMap& map = parameter_schema(parameter).coverage_map;
    if (map.hits == 0) {
      of_parameter.kind = CoverageGapKind::ParameterUncovered;
      gaps.push_back(of_parameter);
      continue;
    }
    for (const KeywordEntryMap::Item& item : map.entries) {
      const KeywordEntry& entry = item.entry;
      if (is_gap_keyword(item.location, entry)) {
        std::optional<UncoveredKeywordState> state = shortfall(entry);
        if (!state) continue;
        CoverageGap gap = of_parameter;
        gap.kind = gap_kind(*state);
        gap.schema_path = item.location;
        gap.satisfiability = static_cast<Satisfiability>(entry.satisfiability);
        gaps.push_back(gap);
      } else if (entry.kind == KeywordKind::Example && entry.valid == 0) {
        CoverageGap gap = of_parameter;
        gap.kind = CoverageGapKind::ExampleUnseen;
        gaps.push_back(gap);
      }
    }
  }
}

}  // namespace

std::string_view coverage_gap_kind_text(CoverageGapKind kind) {
  switch (kind) {
    case CoverageGapKind::OperationUnseen: return "operation_unseen";
    case CoverageGapKind::ResponseUncovered: return "response_uncovered";
    case CoverageGapKind::ParameterUncovered: return "parameter_uncovered";
    case CoverageGapKind::KeywordMiss: return "keyword_miss";
    case CoverageGapKind::KeywordNeedsValid: return "keyword_needs_valid";
    case CoverageGapKind::KeywordNeedsInvalid: return "keyword_needs_invalid";
    case CoverageGapKind::ExampleUnseen: return "example_unseen";
  }
  return {};
}

std::string_view uncovered_keyword_state_text(UncoveredKeywordState state) {
  switch (state) {
    case UncoveredKeywordState::Miss: return "miss";
    case UncoveredKeywordState::NeedsInvalid: return "needs_invalid";
    case UncoveredKeywordState::NeedsValid: return "needs_valid";
  }
  return {};
}

Result<std::vector<CoverageGap>, InvariantViolation> collect_coverage_gaps(const ApiSpec& spec) {
  std::vector<CoverageGap> gaps;
  std::optional<InvariantViolation> broken = for_each_operation(
      spec, [&](HttpMethod method, std::string_view path, const Operation& operation) {
        collect_operation_gaps(method, path, operation, gaps);
      });
  if (broken) return make_err(std::move(*broken));
  // The status text and the location are left out of the key on purpose: response gaps
  // keep the operation's response order ("default" last) and same-named parameters of
  // different locations keep their declaration order.
  std::stable_sort(gaps.begin(), gaps.end(), [](const CoverageGap& a, const CoverageGap& b) {
    const std::string_view a_method = http_method_name(a.method);
    const std::string_view b_method = http_method_name(b.method);
    const auto a_kind = static_cast<uint8_t>(a.kind);
    const auto b_kind = static_cast<uint8_t>(b.kind);
    return std::tie(a.path, a_method, a_kind, a.parameter, a.schema_path) <
           std::tie(b.path, b_method, b_kind, b.parameter, b.schema_path);
  });
  return gaps;
}

Result<std::vector<UncoveredKeyword>, InvariantViolation> collect_uncovered_keywords(
    const ApiSpec& spec) {
  std::vector<UncoveredKeyword> rows;
  std::optional<InvariantViolation> broken = for_each_operation(
      spec, [&](HttpMethod method, std::string_view path, const Operation& operation) {
        // Hit counters are not consulted: every keyword of a parameter never seen is a miss.
        for (const Parameter& parameter : operation.parameters) {
          const SchemaCoverageMap& map = parameter_schema(parameter).coverage_map;
          for (const KeywordEntryMap::Item& item : map.entries) {
            if (!is_gap_keyword(item.location, item.entry)) continue;
            std::optional<UncoveredKeywordState> state = shortfall(item.entry);
            if (!state) continue;
            rows.push_back(UncoveredKeyword{
                http_method_name(method), path, parameter_identity_text(parameter),
                item.location, parameter_location(parameter), *state,
                static_cast<Satisfiability>(item.entry.satisfiability)});
          }
        }
      });
  if (broken) return make_err(std::move(*broken));
  std::stable_sort(rows.begin(), rows.end(),
                   [](const UncoveredKeyword& a, const UncoveredKeyword& b) {
                     return std::tie(a.path, a.method, a.parameter, a.schema_path) <
                            std::tie(b.path, b.method, b.parameter, b.schema_path);
                   });
  return rows;
}

}  // namespace vo
