// Builds the entries of a schema's keyword coverage map: one entry per keyword location
// with its kind and satisfiability verdict, following local "$ref"s once each.
#pragma once

#include <string>  // std::string

#include "jcover/coverage_map.h"  // KeywordEntryMap, AddressSet, SchemaDraft
#include "json/value.h"           // JsonValue

namespace vo {

// Walks `schema` (a value inside `root`) at `location` and adds its entries with
// add_keyword_entry, so entries already present (pre-marks) stay. `visited` collects the
// "$ref" targets walked; callers pass a fresh set, the root as both values and "".
//
// Locations are those of the validator's trace: keywords of a referenced schema stand under
// that schema's own pointer. A "$ref" that does not decode or resolve inside root gets a
// "Normal" entry and nothing is followed. The walk keeps its own stack, so neither deep
// nesting nor long chains of references consume call depth.
void build_keyword_coverage_map(const JsonValue& root, const JsonValue& schema, SchemaDraft draft,
                                AddressSet& visited, std::string location,
                                KeywordEntryMap& entries);

}  // namespace vo
