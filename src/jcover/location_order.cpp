// Deepest-first ordering of keyword locations.
#include "jcover/location_order.h"

#include <algorithm>  // std::count, std::stable_sort

namespace vo {

namespace {

size_t depth_of(std::string_view s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '/')); }

}  // namespace

bool deepest_first_order(std::string_view a, std::string_view b) {
  const size_t da = depth_of(a), db = depth_of(b);
  if (da != db) return da > db;
  return a.size() > b.size();
}

void sort_locations_deepest_first(std::vector<std::string>& locations) {
  const size_t n = locations.size();
  if (n < 2) return;
  if (n <= 20) {
    for (size_t i = 1; i < n; ++i) {
      std::string moving = std::move(locations[i]);
      size_t j = i;
      // Moves past every earlier location it must stand before; stops at the first it
      // does not, so equal keys never pass each other.
      while (j > 0 && deepest_first_order(moving, locations[j - 1])) {
        locations[j] = std::move(locations[j - 1]);
        --j;
      }
      locations[j] = std::move(moving);
    }
    return;
  }
  std::stable_sort(locations.begin(), locations.end(),
                   [](const std::string& a, const std::string& b) { return deepest_first_order(a, b); });
}

std::vector<std::string> valid_only_propagation_order(const KeywordEntryMap& entries) {
  std::vector<std::string> locations = keyword_entry_locations(entries);
  sort_locations_deepest_first(locations);
  return locations;
}

}  // namespace vo
