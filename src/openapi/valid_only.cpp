#include "openapi/valid_only.h"

#include <string>         // std::string
#include <string_view>    // std::string_view
#include <unordered_map>  // std::unordered_map
#include <vector>         // std::vector

#include "jcover/location_order.h"  // valid_only_propagation_order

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
  std::vector<std::string> order = valid_only_propagation_order(entries);
  // Every location below L has more parts than L and so comes earlier in this order: by
  // the time L is reached, each of them is settled and has been added to the counts of
  // every location above it (each prefix ending right before one of its "/", the empty
  // root included). One pass thus gives what a scan of all entries per location would.
  std::unordered_map<std::string_view, BelowCounts> below;
  below.reserve(order.size());
  for (const std::string& location : order) {
    KeywordEntry& entry = *entries.find(location);
    if ((entry.kind == KeywordKind::Keyword || entry.kind == KeywordKind::Schema) &&
        entry.satisfiability == static_cast<uint8_t>(Satisfiability::Normal)) {
      auto it = below.find(location);
      if (it != below.end() && it->second.keywords > 0 && it->second.not_positive == 0) {
        entry.satisfiability = static_cast<uint8_t>(Satisfiability::Positive);
      }
    }
    if (entry.kind != KeywordKind::Keyword || location.empty()) continue;
    bool positive = entry.satisfiability == static_cast<uint8_t>(Satisfiability::Positive);
    std::string_view text = location;
    for (size_t slash = text.find('/'); slash != std::string_view::npos;
         slash = text.find('/', slash + 1)) {
      BelowCounts& counts = below[text.substr(0, slash)];
      ++counts.keywords;
      if (!positive) ++counts.not_positive;
    }
  }
}

}  // namespace vo
