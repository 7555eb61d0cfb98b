// The per-operation report: what recording's counters say about one operation's
// parameters, schema keywords, examples and responses, built on demand and never cached.
#pragma once

#include <cstddef>      // size_t
#include <cstdint>      // uint8_t, uint64_t
#include <optional>     // std::optional
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <variant>      // std::variant
#include <vector>       // std::vector

#include "base/invariant.h"               // InvariantViolation
#include "base/result.h"                  // Result
#include "jcover/coverage_map.h"          // KeywordEntry
#include "openapi/api_spec.h"             // ApiSpec, UnroutableReason
#include "openapi/operations.h"           // Operation, MethodMapCursor
#include "openapi/parameter_settings.h"   // ParameterLocation
#include "openapi/responses.h"            // ContentEntry

namespace vo {

// ---- grading shared by every report that counts keywords ----

// A keyword entry that counts toward coverage: kind Keyword anywhere but the schema's own
// top-level "$ref", which only stands for the schema it points to.
bool is_counted_keyword(std::string_view location, const KeywordEntry& entry);

// How many keywords of a map are counted, and `visit(index, entry)` for those of them that
// something may have written to, in index order (every other entry reads zero); no location
// view is made per entry.
template <typename Visit>
uint64_t scan_counted_keywords(const KeywordEntryMap& map, Visit&& visit);

// A keyword that needs no further value: seen valid and (seen invalid, or it can never
// fail), or seen only invalid when it can never pass.
bool is_full_keyword(const KeywordEntry& entry);

// A parameter every report counts as covered: seen (its map was hit) with every counted
// keyword full, also when it has none. A body that nothing could trace (a key whose bodies
// are never read, JSON that does not parse) is seen all the same.
inline bool is_covered_parameter(uint64_t hits, uint64_t full, uint64_t counted) {
  return hits > 0 && full == counted;
}

// covered / total * 100 in 64-bit floats (division first); nothing when total is 0.
std::optional<double> coverage_percent(uint64_t covered, uint64_t total);

// ---- the model ----

struct CoverageCounts {
  uint64_t covered = 0;
  uint64_t total = 0;
  std::optional<double> percent;
};

struct GradedCoverageCounts {
  uint64_t covered = 0;
  uint64_t partial = 0;
  uint64_t total = 0;
  std::optional<double> percent;  // of covered
};

struct ResponseKeywordCounts {
  uint64_t reached = 0;
  uint64_t violated = 0;
  uint64_t total = 0;
  std::optional<double> percent;  // of reached
};

struct OperationCoverage {
  GradedCoverageCounts parameters;
  GradedCoverageCounts keywords;
  CoverageCounts examples;
  CoverageCounts responses;
  ResponseKeywordCounts response_keywords;
};

enum class KeywordState : uint8_t { Full = 0, Partial = 1, Miss = 2, Unsupported = 3 };

// "full", "partial", "miss", "unsupported"; nullptr for a byte outside the table.
const char* keyword_state_text(KeywordState state);

// The grade of a counted keyword: full (is_full_keyword), partial when seen at all
// otherwise, miss when never seen. Never unsupported.
KeywordState classify_keyword(const KeywordEntry& entry);

enum class ResponseKeywordState : uint8_t {
  NotReached = 0,
  Conforming = 1,
  Violating = 2,
  Mixed = 3,
};

// "not_reached", "conforming", "violating", "mixed"; nullptr for a byte outside the table.
const char* response_keyword_state_text(ResponseKeywordState state);

// One keyword of a parameter that is not full. A partial row carries both counts, a miss
// row neither, an unsupported row only its reason.
struct KeywordReport {
  std::optional<uint64_t> valid;
  std::optional<uint64_t> invalid;
  std::string_view schema_path;       // the entry's location, borrowed from the map
  std::optional<std::string_view> reason;  // "invalid_pattern" or "untraceable_media_type"
  KeywordState state = KeywordState::Miss;
};

struct ParameterReport {
  bool is_body = false;
  ParameterLocation location = ParameterLocation::Path;
  uint64_t hits = 0;
  std::string_view name;  // a body parameter's media type instead
  std::vector<KeywordReport> keywords;  // ascending by schema_path
  GradedCoverageCounts coverage;
};

// One violating or mixed keyword of a response body.
struct BodyKeywordReport {
  std::string_view schema_path;
  uint64_t valid = 0;
  uint64_t invalid = 0;
  ResponseKeywordState state = ResponseKeywordState::NotReached;
};

struct BodyReport {
  ResponseKeywordCounts coverage;
  std::vector<BodyKeywordReport> keywords;  // ascending by schema_path
  std::string_view media_type;  // type "/" subtype with any suffix, no parameters
  uint64_t hits = 0;
};

struct ResponseReport {
  std::string status;  // "200", "2XX", "default", or an unexpected status in decimal
  std::vector<BodyReport> bodies;
  std::optional<float> avg_elapsed_ms;  // present exactly when hits > 0
  uint64_t hits = 0;
};

struct ShadowedWarning {
  std::string_view by;  // the template whose route takes this operation's requests
};

struct UnroutableWarning {
  UnroutableReason reason = UnroutableReason::MultipleParamsInSegment;
};

using OperationWarning = std::variant<ShadowedWarning, UnroutableWarning>;

// Texts are borrowed from the ApiSpec (or from the caller, for `method`): a report is
// read only while that ApiSpec is alive and unchanged.
struct OperationReport {
  OperationCoverage coverage;
  std::vector<OperationWarning> warnings;  // shadowed first, then unroutable
  std::vector<ParameterReport> parameters;
  std::vector<ResponseReport> responses;  // documented in order, then "default"
  std::vector<ResponseReport> unexpected_responses;  // bodies always empty
  std::vector<std::string_view> errors;  // ascending byte order, each once
  std::string_view method;
  std::string_view path;
  std::optional<std::string_view> operation_id;
  uint64_t hits = 0;
};

// ---- building ----

// The report of one operation. `method` is the text to show (kept as given), `path` the
// template as stored in the paths map, `unroutable` the template's reason when the router
// refused it. Never fails and changes nothing.
OperationReport build_operation_report(std::string_view method, std::string_view path,
                                       const Operation& operation,
                                       std::optional<UnroutableReason> unroutable);

// The body summary of one documented media type.
BodyReport summarize_body_keywords(const ContentEntry& entry);

// Stable ascending sort by schema_path as byte strings (a prefix sorts first).
void sort_keyword_reports(std::vector<KeywordReport>& rows);
void sort_keyword_reports(std::vector<BodyKeywordReport>& rows);

// Walks every operation of an ApiSpec: path items in insertion order, inside each its
// methods in insertion order.
struct OperationReportCursor {
  const ApiSpec* spec = nullptr;
  size_t next_path = 0;       // the path item to enter after the current one
  bool in_item = false;       // `methods` walks the item at next_path - 1
  MethodMapCursor methods;
};

OperationReportCursor operation_report_cursor(const ApiSpec& spec);

// The report of the next operation (method shown in upper case, the template's unroutable
// reason looked up), nothing after the last one, or the method map's broken invariant.
Result<std::optional<OperationReport>, InvariantViolation> next_operation_report(
    OperationReportCursor& cursor);

// ---- definitions of the templates above ----

// The index of the one location that is never counted, or npos.
uint32_t uncounted_location_index(const KeywordEntryMap& map);

template <typename Visit>
uint64_t scan_counted_keywords(const KeywordEntryMap& map, Visit&& visit) {
  const auto n = static_cast<uint32_t>(map.size());
  if (n == 0) return 0;
  const uint32_t skipped = uncounted_location_index(map);
  const KeywordEntryLayout& layout = *map.layout();
  uint64_t total = layout.count_kind(KeywordKind::Keyword);
  if (skipped != KeywordEntryMap::npos && layout.kind_at(skipped) == KeywordKind::Keyword) --total;
  if (const KeywordEntry* own = map.counted_entries()) {
    // Only blocks something wrote to can hold a counter other than zero.
    map.for_each_written_block([&](uint32_t first, uint32_t end) {
      for (uint32_t i = first; i < end; ++i) {
        if (own[i].kind == KeywordKind::Keyword && i != skipped) visit(i, own[i]);
      }
    });
  }
  return total;
}

}  // namespace vo
