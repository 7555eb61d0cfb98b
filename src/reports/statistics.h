// Totals of the whole description per coverage dimension, each with a time line of when
// its items became covered; computed afresh for every reader.
#pragma once

#include <cstdint>  // uint64_t
#include <vector>   // std::vector

#include "base/invariant.h"    // InvariantViolation
#include "base/result.h"       // Result
#include "openapi/api_spec.h"  // PathsMap

namespace vo {

struct TimelinePoint {
  double timestamp = 0.0;  // seconds since the Unix epoch
  uint64_t count = 0;
};

// Ascending timestamps, no two neighbours with equal timestamps (merge_timeline).
using Timeline = std::vector<TimelinePoint>;

// operations and examples: items seen at least once.
struct SeenStatistics {
  Timeline timeline;
  uint64_t seen = 0;
  uint64_t total = 0;
};

// parameters and keywords: positive and negative count items seen with a conforming and
// a violating value; full and partial grade them.
struct GradedStatistics {
  Timeline timeline;
  uint64_t positive = 0;
  uint64_t negative = 0;
  uint64_t partial = 0;
  uint64_t full = 0;
  uint64_t total = 0;
};

struct ResponseStatistics {
  Timeline timeline;
  uint64_t seen = 0;
  uint64_t total = 0;
  float elapsed_total_seconds = 0.0f;  // summed in 32-bit float arithmetic
};

struct ResponseKeywordStatistics {
  uint64_t reached = 0;
  uint64_t violated = 0;
  uint64_t total = 0;
};

struct CoverageStatistics {
  SeenStatistics operations;
  GradedStatistics parameters;
  GradedStatistics keywords;
  SeenStatistics examples;
  ResponseStatistics responses;
  ResponseKeywordStatistics response_keywords;
};

// Walks every operation of the paths map; changes nothing. The only error is a method map
// that breaks its own invariant.
Result<CoverageStatistics, InvariantViolation> compute_coverage_statistics(const PathsMap& paths);

// Sorts the points by timestamp under the IEEE-754 total order (stable) and merges each
// point into the kept one before it when their timestamps compare equal, counts saturating.
void merge_timeline(std::vector<TimelinePoint>& points);

}  // namespace vo
