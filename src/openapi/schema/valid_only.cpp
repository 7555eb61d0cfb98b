// Valid-only propagation: each entry's counts flow to the nearest entry above it.
#include "openapi/schema/valid_only.h"

#include <string.h>     // memrchr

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
// The last few entries found are compared before any look-up: consecutive siblings share
// theirs, and a schema's own entry, which follows its keywords, asks for the one above.
class NearestEntryAbove {
 public:
  explicit NearestEntryAbove(const KeywordEntryMap& entries) : entries_(entries) {}

  uint32_t operator()(std::string_view location) {
    size_t end = location.size();
    while (end > 0) {
      const void* slash = memrchr(location.data(), '/', end);
      if (slash == nullptr) break;
      end = static_cast<size_t>(static_cast<const char*>(slash) - location.data());
      const std::string_view prefix = location.substr(0, end);
      for (uint32_t known : recent_) {
        if (known != KeywordEntryMap::npos && entries_.location_at(known) == prefix) return known;
      }
      const uint32_t found = entries_.index_of(prefix);
      if (found != KeywordEntryMap::npos) {
        recent_[next_] = found;
        next_ = (next_ + 1) % kRecent;
        return found;
      }
    }
    return KeywordEntryMap::npos;
  }

 private:
  static constexpr size_t kRecent = 4;
  const KeywordEntryMap& entries_;
  uint32_t recent_[kRecent] = {KeywordEntryMap::npos, KeywordEntryMap::npos,
                               KeywordEntryMap::npos, KeywordEntryMap::npos};
  size_t next_ = 0;
};

// Whether an entry holds for every value once every keyword below it does. Not so for
// "oneOf" (two holding branches fail it), "not" (a holding subschema fails it) and
// "contains" (an empty array, or one without a matching element, fails it).
bool holds_when_its_subschemas_hold(KeywordKind kind, std::string_view location) {
  if (kind != KeywordKind::Keyword) return true;
  const size_t slash = location.rfind('/');
  const std::string_view keyword = slash == std::string_view::npos ? location : location.substr(slash + 1);
  return keyword != "oneOf" && keyword != "not" && keyword != "contains";
}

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
  // below it exactly once, as if each had been added to every prefix. The nearest entries
  // above are found in insertion order, where siblings sit together and share theirs.
  std::vector<uint32_t> parent(n, KeywordEntryMap::npos);
  NearestEntryAbove nearest_above(entries);
  for (uint32_t i = 0; i < n; ++i) {
    const std::string_view location = entries.location_at(i);
    if (!location.empty()) parent[i] = nearest_above(location);
  }
  std::vector<BelowCounts> below(n);
  for (uint32_t index : order) {
    // Kinds and verdicts are read from the layout, which holds them whether or not the map
    // has counters of its own (a verdict set below may give the map a layout of its own).
    const KeywordEntryLayout& layout = *entries.layout();
    const KeywordKind kind = layout.kind_at(index);
    uint8_t satisfiability = layout.satisfiability_at(index);
    BelowCounts carried = below[index];
    if ((kind == KeywordKind::Keyword || kind == KeywordKind::Schema) &&
        satisfiability == static_cast<uint8_t>(Satisfiability::Normal) &&
        carried.keywords > 0 && carried.not_positive == 0 &&
        holds_when_its_subschemas_hold(kind, entries.location_at(index))) {
      satisfiability = static_cast<uint8_t>(Satisfiability::Positive);
      entries.set_verdict(index, kind, satisfiability);
    }
    const uint32_t above = parent[index];
    if (above == KeywordEntryMap::npos) continue;  // the root, or nothing above is an entry
    if (kind == KeywordKind::Keyword) {
      ++carried.keywords;
      if (satisfiability != static_cast<uint8_t>(Satisfiability::Positive)) ++carried.not_positive;
    }
    below[above].keywords += carried.keywords;
    below[above].not_positive += carried.not_positive;
  }
}

}  // namespace vo
