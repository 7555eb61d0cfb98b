// The deepest-first order of keyword locations, in which the valid-only propagation meets
// every location only after all the locations below it.
#pragma once

#include <string>       // std::string
#include <string_view>  // std::string_view
#include <vector>       // std::vector

#include "jcover/coverage_map.h"  // KeywordEntryMap

namespace vo {

// True when `a` must stand before `b`: more "/" characters, or as many and more bytes.
// A strict weak order; equal keys (depth, length) compare false both ways.
bool deepest_first_order(std::string_view a, std::string_view b);

// Stable sort by deepest_first_order, moving the texts. Up to 20 locations by straight
// insertion, longer lists by a stable merge sort; both give the one stable order.
void sort_locations_deepest_first(std::vector<std::string>& locations);

// The map's locations in the order of the valid-only propagation: keyword_entry_locations
// sorted deepest first. The empty location, when present, comes last.
std::vector<std::string> valid_only_propagation_order(const KeywordEntryMap& entries);

}  // namespace vo
