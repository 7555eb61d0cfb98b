// Builds the per-operation report from the counters recording left in an Operation.
#include "reports/operation_report.h"

#include <algorithm>  // std::sort, std::stable_sort
#include <string>     // std::to_string
#include <utility>    // std::move

#include "openapi/parameters.h"  // parameter_location, parameter_identity_text, parameter_schema
#include "recording/responses.h"  // status_pattern_text

namespace vo {

namespace {

// Location of a schema's top-level "$ref" entry. is_counted_keyword leaves an entry there out of
// every keyword count, and uncounted_location_index looks up its index.
constexpr std::string_view kTopLevelRef = "/$ref";

// What an unsupported entry's reason byte reads as; any value but 0 is an untraceable media
// type, so a byte from a newer writer still gives a known text.
std::string_view unsupported_reason(uint8_t code) {
  return code == static_cast<uint8_t>(UnsupportedReason::InvalidPattern) ? "invalid_pattern"
                                                                         : "untraceable_media_type";
}

// For graded counts the percent uses only fully covered keywords; partial ones do not raise it.
// For example, 3 covered and 2 partial of 10 gives 30.0.
void finish(GradedCoverageCounts& counts) {
  counts.percent = coverage_percent(counts.covered, counts.total);
}
void finish(CoverageCounts& counts) { counts.percent = coverage_percent(counts.covered, counts.total); }
// Response keyword percent is reached over total, so a keyword that was reached only by violating
// responses still raises it.
void finish(ResponseKeywordCounts& counts) {
  counts.percent = coverage_percent(counts.reached, counts.total);
}

// Mean time per hit in milliseconds, all in 32-bit floats as the sums are kept.
std::optional<float> average_elapsed_ms(float elapsed_sum, uint32_t hits) {
  // Zero hits yields no average rather than dividing by zero.
  if (hits == 0) return std::nullopt;
  // The factor 1000 turns the per-hit mean into milliseconds. For example, a sum of 0.5 over 4
  // hits gives 0.125 × 1000 = 125.0.
  return elapsed_sum / static_cast<float>(hits) * 1000.0f;
}

// Returns the parameter's own report and, as a side effect, adds its keyword, example and
// parameter counts into `coverage`. The totals' percents stay unset until build_operation_report
// calls finish on them.
ParameterReport build_parameter_report(const Parameter& parameter, OperationCoverage& coverage) {
  ParameterReport report;
  report.location = parameter_location(parameter);
  report.is_body = report.location == ParameterLocation::Body;
  report.name = parameter_identity_text(parameter);
  const SchemaCoverageMap& map = parameter_schema(parameter).coverage_map;
  report.hits = map.hits;

  GradedCoverageCounts& own = report.coverage;
  // Each entry is a counted keyword, an example, an unsupported entry, or anything else (including
  // the top-level $ref keyword), which is ignored.
  for (const KeywordEntryMap::Item& item : map.entries) {
    const KeywordEntry& entry = item.entry;
    if (is_counted_keyword(item.location, entry)) {
      own.total += 1;
      // Only full keywords add to covered. Partial ones are listed with their valid and invalid
      // counts, and missed ones are listed without counts.
      switch (classify_keyword(entry)) {
        case KeywordState::Full:
          own.covered += 1;
          break;
        case KeywordState::Partial:
          own.partial += 1;
          report.keywords.push_back(
              {entry.valid, entry.invalid, item.location, std::nullopt, KeywordState::Partial});
          break;
        default:
          report.keywords.push_back(
              {std::nullopt, std::nullopt, item.location, std::nullopt, KeywordState::Miss});
          break;
      }
    } else if (entry.kind == KeywordKind::Example) {
      // Examples count only toward the operation's totals, never the parameter's own. An example
      // is covered once any valid value was seen.
      coverage.examples.total += 1;
      if (entry.valid > 0) coverage.examples.covered += 1;
    } else if (entry.kind == KeywordKind::Unsupported) {
      // Unsupported entries are listed for the reader but never added to total, so they cannot
      // lower the percent.
      report.keywords.push_back({std::nullopt, std::nullopt, item.location,
                                 unsupported_reason(entry.satisfiability),
                                 KeywordState::Unsupported});
    }
  }
  // Sorting is by schema path, so the listed keywords keep map order only among equal paths.
  sort_keyword_reports(report.keywords);
  finish(own);

  coverage.keywords.covered += own.covered;
  coverage.keywords.partial += own.partial;
  coverage.keywords.total += own.total;
  coverage.parameters.total += 1;
  // A parameter is covered, partial if it was hit without meeting is_covered_parameter, or neither
  // if it was never hit.
  if (is_covered_parameter(map.hits, own.covered, own.total)) {
    coverage.parameters.covered += 1;
  } else if (map.hits > 0) {
    coverage.parameters.partial += 1;
  }
  return report;
}

// Body keyword counts of each media type are summed into the operation's response-keyword totals.
// The response counts as covered after a single hit, whatever its bodies reached.
ResponseReport build_documented_response(std::string status, const ResponseEntry& entry,
                                         OperationCoverage& coverage) {
  ResponseReport report;
  report.status = std::move(status);
  report.bodies.reserve(entry.content.size());
  for (const ContentEntry& content : entry.content) {
    BodyReport body = summarize_body_keywords(content);
    coverage.response_keywords.reached += body.coverage.reached;
    coverage.response_keywords.violated += body.coverage.violated;
    coverage.response_keywords.total += body.coverage.total;
    report.bodies.push_back(std::move(body));
  }
  report.hits = entry.hits;
  report.avg_elapsed_ms = average_elapsed_ms(entry.elapsed_sum, entry.hits);
  coverage.responses.total += 1;
  if (entry.hits > 0) coverage.responses.covered += 1;
  return report;
}

// A stable sort keeps the input order of rows whose schema paths compare equal.
template <class Row>
void sort_by_schema_path(std::vector<Row>& rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.schema_path < b.schema_path; });
}

}  // namespace

// Only Keyword-kind entries outside the top-level $ref location count; examples and unsupported
// entries never do.
bool is_counted_keyword(std::string_view location, const KeywordEntry& entry) {
  return entry.kind == KeywordKind::Keyword && location != kTopLevelRef;
}

uint32_t uncounted_location_index(const KeywordEntryMap& map) { return map.index_of(kTopLevelRef); }

// A keyword is full when both outcomes were seen, when only valid values were seen and it is
// Positive, or when only invalid ones were seen and it is Negative. For example, valid 2, invalid
// 0 and Negative is not full.
bool is_full_keyword(const KeywordEntry& entry) {
  const auto s = static_cast<Satisfiability>(entry.satisfiability);
  if (entry.valid > 0) return entry.invalid > 0 || s == Satisfiability::Positive;
  return entry.invalid > 0 && s == Satisfiability::Negative;
}

// Anything seen but not full is Partial, so the Negative example above becomes Partial; nothing
// seen is Miss.
KeywordState classify_keyword(const KeywordEntry& entry) {
  if (is_full_keyword(entry)) return KeywordState::Full;
  if (entry.valid > 0 || entry.invalid > 0) return KeywordState::Partial;
  return KeywordState::Miss;
}

// No total yields no percent, keeping "nothing to cover" apart from 0%. For example, 3 of 4 gives
// 75.0.
std::optional<double> coverage_percent(uint64_t covered, uint64_t total) {
  if (total == 0) return std::nullopt;
  return static_cast<double>(covered) / static_cast<double>(total) * 100.0;
}

const char* keyword_state_text(KeywordState state) {
  switch (state) {
    case KeywordState::Full:
      return "full";
    case KeywordState::Partial:
      return "partial";
    case KeywordState::Miss:
      return "miss";
    case KeywordState::Unsupported:
      return "unsupported";
  }
  // Reached only for a value outside the enumerators.
  return nullptr;
}

const char* response_keyword_state_text(ResponseKeywordState state) {
  switch (state) {
    case ResponseKeywordState::NotReached:
      return "not_reached";
    case ResponseKeywordState::Conforming:
      return "conforming";
    case ResponseKeywordState::Violating:
      return "violating";
    case ResponseKeywordState::Mixed:
      return "mixed";
  }
  return nullptr;
}

void sort_keyword_reports(std::vector<KeywordReport>& rows) { sort_by_schema_path(rows); }
void sort_keyword_reports(std::vector<BodyKeywordReport>& rows) { sort_by_schema_path(rows); }

BodyReport summarize_body_keywords(const ContentEntry& entry) {
  BodyReport report;
  const SchemaCoverageMap& map = entry.schema.coverage_map;
  // Response maps are the largest of a description and most keywords are never reached:
  // only those that were need a location.
  auto count = [&](uint32_t i, const KeywordEntry& keyword) {
    if (keyword.valid > 0 || keyword.invalid > 0) report.coverage.reached += 1;
    if (keyword.invalid > 0) {
      report.coverage.violated += 1;
      report.keywords.push_back({map.entries.location_at(i), keyword.valid, keyword.invalid,
                                 keyword.valid > 0 ? ResponseKeywordState::Mixed
                                                   : ResponseKeywordState::Violating});
    }
  };
  // The scan's return value is the number of counted keywords, which becomes the body's total.
  report.coverage.total = scan_counted_keywords(map.entries, count);
  sort_keyword_reports(report.keywords);
  finish(report.coverage);
  // The parser keeps parameters apart, so the essence is already cut before the first ";".
  report.media_type = entry.media_type.essence;
  report.hits = map.hits;
  return report;
}

OperationReport build_operation_report(std::string_view method, std::string_view path,
                                       const Operation& operation,
                                       std::optional<UnroutableReason> unroutable) {
  OperationReport report;
  OperationCoverage& coverage = report.coverage;

  // A shadowed operation is warned about only while it has no hits; once traffic reached it, no
  // warning is added.
  if (operation.shadowed_by && operation.hits == 0) {
    report.warnings.push_back(ShadowedWarning{*operation.shadowed_by});
  }
  if (unroutable) report.warnings.push_back(UnroutableWarning{*unroutable});

  report.parameters.reserve(operation.parameters.size());
  for (const Parameter& parameter : operation.parameters) {
    report.parameters.push_back(build_parameter_report(parameter, coverage));
  }

  // Reserves one extra slot for the default response, which is appended after every documented
  // status.
  report.responses.reserve(operation.responses.size() + (operation.has_default_response ? 1 : 0));
  for (const ResponseEntry& entry : operation.responses) {
    report.responses.push_back(
        build_documented_response(std::string(status_pattern_text(entry.status)), entry, coverage));
  }
  if (operation.has_default_response) {
    report.responses.push_back(
        build_documented_response("default", operation.default_response, coverage));
  }

  report.unexpected_responses.reserve(operation.unexpected_statuses.size());
  // Unexpected statuses get neither bodies nor a place in the responses coverage totals.
  for (const UnexpectedStatus& row : operation.unexpected_statuses) {
    ResponseReport unexpected;
    unexpected.status = std::to_string(row.status);
    unexpected.hits = row.hits;
    unexpected.avg_elapsed_ms = average_elapsed_ms(row.elapsed_sum, row.hits);
    report.unexpected_responses.push_back(std::move(unexpected));
  }

  // The set's own order changes from run to run; the report's must not.
  report.errors.reserve(operation.errors.size());
  for (const std::string& message : operation.errors) report.errors.push_back(message);
  std::sort(report.errors.begin(), report.errors.end());

  // Percents are computed only here, after every parameter and response has added its counts.
  finish(coverage.parameters);
  finish(coverage.keywords);
  finish(coverage.examples);
  finish(coverage.responses);
  finish(coverage.response_keywords);

  report.method = method;
  report.path = path;
  if (operation.operation_id) report.operation_id = *operation.operation_id;
  report.hits = operation.hits;
  return report;
}

// The cursor keeps a pointer to `spec`, which must outlive every next_operation_report call on it.
OperationReportCursor operation_report_cursor(const ApiSpec& spec) {
  OperationReportCursor cursor;
  cursor.spec = &spec;
  return cursor;
}

Result<std::optional<OperationReport>, InvariantViolation> next_operation_report(
    OperationReportCursor& cursor) {
  const std::vector<PathEntry>& entries = cursor.spec->paths.entries;
  // Each turn either returns or enters the next path item, so the loop ends after at most
  // one turn per path item.
  while (true) {
    if (cursor.in_item) {
      // A broken method map ends the walk with its error; the cursor is left inside the current
      // item.
      auto next = method_map_next(cursor.methods);
      if (!next.ok()) return make_err(std::move(next).error());
      if (next->has_value()) {
        const auto& [method, operation] = **next;
        // next_path was advanced when this item was entered, so the current item sits one index
        // behind it.
        const PathEntry& path = entries[cursor.next_path - 1];
        std::optional<UnroutableReason> reason;
        // Unroutable reasons are looked up by the path's template text, so every method under that
        // path gets the same warning.
        auto found = cursor.spec->unroutable.find(path.template_text);
        if (found != cursor.spec->unroutable.end()) reason = found->second;
        return std::optional<OperationReport>(
            build_operation_report(http_method_name(method), path.template_text, *operation, reason));
      }
      cursor.in_item = false;
    }
    // Past the last path item an empty optional is returned, and later calls keep returning it
    // because next_path no longer changes.
    if (cursor.next_path >= entries.size()) return std::optional<OperationReport>();
    cursor.methods = method_map_cursor(entries[cursor.next_path].item.method_map);
    cursor.next_path += 1;
    cursor.in_item = true;
  }
}

}  // namespace vo
