#include "openapi/schema/valid_only.h"

#include <algorithm>    // std::count, std::max
#include <string_view>  // std::string_view
#include <utility>      // std::as_const
#include <vector>       // std::vector

namespace vo {

namespace {

// Keyword entries found below one entry so far: how many, and how many not Positive.
struct BelowCounts {
  uint32_t keywords = 0;
  uint32_t not_positive = 0;
};

// The entry whose location is the longest proper prefix of `location` ending right before
// one of its "/" (the empty root included), or npos when no such prefix is an entry.
uint32_t nearest_entry_above(const KeywordEntryMap& entries, std::string_view location) {
  for (size_t slash = location.rfind('/'); slash != std::string_view::npos;
       slash = slash == 0 ? std::string_view::npos : location.rfind('/', slash - 1)) {
    const uint32_t found = entries.index_of(location.substr(0, slash));
    if (found != KeywordEntryMap::npos) return found;
  }
  return KeywordEntryMap::npos;
}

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

  // Only entries' own locations are ever asked for their counts, so a settled entry hands
  // what it knows (itself when it is a keyword, plus everything below it) to the nearest
  // entry above it alone. The entries above a location form one chain by prefix, and each
  // link passes its total on once settled, so every entry above receives each keyword
  // below it exactly once, as if each had been added to every prefix.
  std::vector<BelowCounts> below(n);
  for (uint32_t index : order) {
    const std::string_view location = entries.location_at(index);
    const KeywordKind kind = std::as_const(entries).entry_at(index).kind;
    uint8_t satisfiability = std::as_const(entries).entry_at(index).satisfiability;
    BelowCounts carried = below[index];
    if ((kind == KeywordKind::Keyword || kind == KeywordKind::Schema) &&
        satisfiability == static_cast<uint8_t>(Satisfiability::Normal) &&
        carried.keywords > 0 && carried.not_positive == 0) {
      satisfiability = static_cast<uint8_t>(Satisfiability::Positive);
      entries.set_verdict(index, kind, satisfiability);
    }
    if (location.empty()) continue;  // the root has nothing above it
    if (kind == KeywordKind::Keyword) {
      ++carried.keywords;
      if (satisfiability != static_cast<uint8_t>(Satisfiability::Positive)) ++carried.not_positive;
    }
    if (carried.keywords == 0) continue;  // nothing to tell the entries above
    const uint32_t above = nearest_entry_above(entries, location);
    if (above == KeywordEntryMap::npos) continue;
    below[above].keywords += carried.keywords;
    below[above].not_positive += carried.not_positive;
  }
}

}  // namespace vo
