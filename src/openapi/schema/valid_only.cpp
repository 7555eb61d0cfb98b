#include "openapi/schema/valid_only.h"

#include <algorithm>      // std::count
#include <string_view>    // std::string_view
#include <unordered_map>  // std::unordered_map
#include <utility>        // std::as_const
#include <vector>         // std::vector

namespace vo {

namespace {

// Keyword entries found below one location so far: how many, and how many not Positive.
struct BelowCounts {
  uint32_t keywords = 0;
  uint32_t not_positive = 0;
};

}  // namespace

void propagate_valid_only(KeywordEntryMap& entries) {
  if (entries.empty()) return;
  // Deepest first: every location below L has more "/"-separated parts than L, so visiting
  // the locations by falling part count settles all of them before L. Within one part
  // count no location lies below another, so their order (which the full deepest-first
  // sort would fix by length) cannot change the outcome, and buckets by depth suffice.
  const uint32_t n = static_cast<uint32_t>(entries.size());
  std::vector<uint32_t> depth(n);
  uint32_t deepest = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const std::string_view location = entries.location_at(i);
    depth[i] = static_cast<uint32_t>(std::count(location.begin(), location.end(), '/'));
    deepest = std::max(deepest, depth[i]);
  }
  std::vector<uint32_t> start(deepest + 2, 0);
  for (uint32_t d : depth) ++start[deepest - d + 1];
  for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
  std::vector<uint32_t> order(n);
  for (uint32_t i = 0; i < n; ++i) order[start[deepest - depth[i]]++] = i;

  // Each settled keyword entry is added to the counts of every location above it: each
  // prefix ending right before one of its "/", the empty root included. When L is reached
  // its counts are thus complete, as a scan of all entries below it would find them.
  std::unordered_map<std::string_view, BelowCounts> below;
  below.reserve(n);
  for (uint32_t index : order) {
    const std::string_view location = entries.location_at(index);
    const KeywordKind kind = std::as_const(entries).entry_at(index).kind;
    uint8_t satisfiability = std::as_const(entries).entry_at(index).satisfiability;
    if ((kind == KeywordKind::Keyword || kind == KeywordKind::Schema) &&
        satisfiability == static_cast<uint8_t>(Satisfiability::Normal)) {
      auto it = below.find(location);
      if (it != below.end() && it->second.keywords > 0 && it->second.not_positive == 0) {
        satisfiability = static_cast<uint8_t>(Satisfiability::Positive);
        entries.set_verdict(index, kind, satisfiability);
      }
    }
    if (kind != KeywordKind::Keyword || location.empty()) continue;
    const bool positive = satisfiability == static_cast<uint8_t>(Satisfiability::Positive);
    const std::string_view text = location;
    for (size_t slash = text.find('/'); slash != std::string_view::npos;
         slash = text.find('/', slash + 1)) {
      BelowCounts& counts = below[text.substr(0, slash)];
      ++counts.keywords;
      if (!positive) ++counts.not_positive;
    }
  }
}

}  // namespace vo
