#include "openapi/schema/valid_only.h"

#include <algorithm>    // std::max
#include <string_view>  // std::string_view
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
// Siblings come one after another and share their parent, so the last prefix found is
// compared before any look-up.
class NearestEntryAbove {
 public:
  explicit NearestEntryAbove(const KeywordEntryMap& entries) : entries_(entries) {}

  uint32_t operator()(std::string_view location) {
    for (size_t slash = location.rfind('/'); slash != std::string_view::npos;
         slash = slash == 0 ? std::string_view::npos : location.rfind('/', slash - 1)) {
      const std::string_view prefix = location.substr(0, slash);
      if (last_ != KeywordEntryMap::npos && prefix == entries_.location_at(last_)) return last_;
      const uint32_t found = entries_.index_of(prefix);
      if (found != KeywordEntryMap::npos) {
        last_ = found;
        return found;
      }
    }
    return KeywordEntryMap::npos;
  }

 private:
  const KeywordEntryMap& entries_;
  uint32_t last_ = KeywordEntryMap::npos;
};

}  // namespace

void propagate_valid_only(KeywordEntryMap& entries) {
  if (entries.empty()) return;
  // Longest first: every location below L extends L, so visiting the locations by falling
  // length settles all of them before L. Within one length no location lies below another,
  // so their order cannot change the outcome, and buckets by length suffice; a length is
  // known without reading the text.
  const uint32_t n = static_cast<uint32_t>(entries.size());
  size_t longest = 0;
  for (uint32_t i = 0; i < n; ++i) longest = std::max(longest, entries.location_at(i).size());
  std::vector<uint32_t> start(longest + 2, 0);
  for (uint32_t i = 0; i < n; ++i) ++start[longest - entries.location_at(i).size() + 1];
  for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
  std::vector<uint32_t> order(n);
  for (uint32_t i = 0; i < n; ++i) order[start[longest - entries.location_at(i).size()]++] = i;

  // Only entries' own locations are ever asked for their counts, so a settled entry hands
  // what it knows (itself when it is a keyword, plus everything below it) to the nearest
  // entry above it alone. The entries above a location form one chain by prefix, and each
  // link passes its total on once settled, so every entry above receives each keyword
  // below it exactly once, as if each had been added to every prefix.
  std::vector<BelowCounts> below(n);
  NearestEntryAbove nearest_above(entries);
  for (uint32_t index : order) {
    // Kinds and verdicts are read from the layout, which holds them whether or not the map
    // has counters of its own (a verdict set below may give the map a layout of its own).
    const KeywordEntryLayout& layout = *entries.layout();
    const std::string_view location = layout.location_at(index);
    const KeywordKind kind = layout.kind_at(index);
    uint8_t satisfiability = layout.satisfiability_at(index);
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
    const uint32_t above = nearest_above(location);
    if (above == KeywordEntryLayout::npos) continue;
    below[above].keywords += carried.keywords;
    below[above].not_positive += carried.not_positive;
  }
}

}  // namespace vo
