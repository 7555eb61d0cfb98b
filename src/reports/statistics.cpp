// Coverage statistics of a whole ApiSpec and the merging of their time lines.
#include "reports/statistics.h"

#include <algorithm>  // std::stable_sort
#include <bit>        // std::bit_cast
#include <cstdint>    // int64_t, uint64_t
#include <limits>     // std::numeric_limits
#include <utility>    // std::move

#include "openapi/operations.h"    // method_map_cursor, method_map_next
#include "openapi/parameters.h"    // parameter_schema
#include "reports/operation_report.h"  // is_counted_keyword, is_full_keyword, is_covered_parameter

namespace vo {

namespace {

// 0.0 of either sign means "never": such an item is counted but has no moment to show.
void add_point(Timeline& timeline, double timestamp) {
  if (timestamp != 0.0) timeline.push_back({timestamp, 1});
}

// A key whose signed order is the IEEE-754 total order of the double: negative values have
// their magnitude bits flipped, so a larger magnitude sorts lower and -0.0 sits below +0.0.
int64_t total_order_key(double value) {
  const auto bits = std::bit_cast<int64_t>(value);
  return bits ^ static_cast<int64_t>(static_cast<uint64_t>(bits >> 63) >> 1);
}

void add_parameter(const Parameter& parameter, CoverageStatistics& stats) {
  const SchemaCoverageMap& map = parameter_schema(parameter).coverage_map;
  stats.parameters.total += 1;
  uint64_t counted = 0;
  uint64_t full = 0;
  bool root_valid = false;
  bool root_invalid = false;

  for (const KeywordEntryMap::Item& item : map.entries) {
    const KeywordEntry& entry = item.entry;
    if (is_counted_keyword(item.location, entry)) {
      stats.keywords.total += 1;
      counted += 1;
      add_point(stats.keywords.timeline, entry.covered_at);
      if (entry.valid > 0) stats.keywords.positive += 1;
      if (entry.invalid > 0) stats.keywords.negative += 1;
      if (is_full_keyword(entry)) {
        stats.keywords.full += 1;
        full += 1;
      } else if (entry.valid > 0 || entry.invalid > 0) {
        stats.keywords.partial += 1;
      }
    } else if (entry.kind == KeywordKind::Example) {
      stats.examples.total += 1;
      if (entry.valid > 0) {
        stats.examples.seen += 1;
        add_point(stats.examples.timeline, entry.covered_at);
      }
    } else if (entry.kind == KeywordKind::Schema && item.location.empty()) {
      // The root receives one outcome per traced value: it alone says whether the
      // parameter was seen conforming or violating.
      root_valid = entry.valid > 0;
      root_invalid = entry.invalid > 0;
    }
  }

  // Seen conforming or violating is what the root judged; full is what every report
  // counts as covered, so a body that was received but never judged (a key whose bodies
  // are not read) is full here as it is in the operation reports.
  if (root_valid) stats.parameters.positive += 1;
  if (root_invalid) stats.parameters.negative += 1;
  if (is_covered_parameter(map.hits, full, counted)) {
    add_point(stats.parameters.timeline, map.fully_covered_at);
    stats.parameters.full += 1;
  } else if (root_valid || root_invalid) {
    stats.parameters.partial += 1;
  }
}

void add_response(const ResponseEntry& entry, CoverageStatistics& stats) {
  if (entry.hits > 0) {
    stats.responses.seen += 1;
    add_point(stats.responses.timeline, entry.first_hit_at);
  }
  stats.responses.total += 1;
  stats.responses.elapsed_total_seconds = stats.responses.elapsed_total_seconds + entry.elapsed_sum;
  for (const ContentEntry& content : entry.content) {
    auto count = [&](uint32_t, const KeywordEntry& keyword) {
      if (keyword.valid > 0 || keyword.invalid > 0) stats.response_keywords.reached += 1;
      if (keyword.invalid > 0) stats.response_keywords.violated += 1;
    };
    stats.response_keywords.total +=
        scan_counted_keywords(content.schema.coverage_map.entries, count);
  }
}

void add_operation(const Operation& operation, CoverageStatistics& stats) {
  for (const Parameter& parameter : operation.parameters) add_parameter(parameter, stats);
  for (const ResponseEntry& entry : operation.responses) add_response(entry, stats);
  if (operation.has_default_response) add_response(operation.default_response, stats);
  if (operation.hits > 0) {
    stats.operations.seen += 1;
    add_point(stats.operations.timeline, operation.first_hit_at);
  }
  stats.operations.total += 1;
}

}  // namespace

void merge_timeline(std::vector<TimelinePoint>& points) {
  std::stable_sort(points.begin(), points.end(), [](const TimelinePoint& a, const TimelinePoint& b) {
    return total_order_key(a.timestamp) < total_order_key(b.timestamp);
  });
  size_t kept = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    // Numeric equality: a NaN never merges, and -0.0 merges with +0.0.
    if (kept > 0 && points[i].timestamp == points[kept - 1].timestamp) {
      uint64_t& count = points[kept - 1].count;
      const uint64_t room = std::numeric_limits<uint64_t>::max() - count;
      count = points[i].count > room ? std::numeric_limits<uint64_t>::max() : count + points[i].count;
    } else {
      points[kept++] = points[i];
    }
  }
  points.resize(kept);
}

Result<CoverageStatistics, InvariantViolation> compute_coverage_statistics(const PathsMap& paths) {
  CoverageStatistics stats;
  for (const PathEntry& path : paths.entries) {
    MethodMapCursor cursor = method_map_cursor(path.item.method_map);
    // A method map holds at most nine operations; the cursor ends after them.
    while (true) {
      auto next = method_map_next(cursor);
      if (!next.ok()) return make_err(std::move(next).error());
      if (!next->has_value()) break;
      add_operation(*(**next).second, stats);
    }
  }
  merge_timeline(stats.operations.timeline);
  merge_timeline(stats.parameters.timeline);
  merge_timeline(stats.keywords.timeline);
  merge_timeline(stats.examples.timeline);
  merge_timeline(stats.responses.timeline);
  return stats;
}

}  // namespace vo
