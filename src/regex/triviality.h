// Decides, from the structure of a "pattern" text alone, whether it matches every string or
// none; the coverage map uses the answers to mark keywords that cannot fail or cannot pass.
#pragma once

#include <string_view>

namespace vo {

// True when every string, the empty one included, contains a match of the pattern (searched,
// not anchored). Conservative: false whenever the structure does not prove it, and false for
// any pattern the parser refuses.
bool pattern_matches_everything(std::string_view pattern);

// True when no string contains a match of the pattern. Conservative in the same way.
bool pattern_never_matches(std::string_view pattern);

}  // namespace vo
