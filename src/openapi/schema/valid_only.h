// Valid-only propagation: a keyword or schema entry all of whose keyword entries below it
// are covered by conforming values alone becomes so itself.
#pragma once

#include "jcover/coverage_map.h"  // KeywordEntryMap

namespace vo {

// Visits the locations longest first (so every location below one comes before it) and
// turns a Normal keyword or schema entry Positive when at least one keyword entry lies
// below it and every one of them is Positive, except a "oneOf", "not" or "contains", which
// can fail when what lies below holds. Only satisfiability bytes change.
void propagate_valid_only(KeywordEntryMap& entries);

}  // namespace vo
