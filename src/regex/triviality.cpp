// Pattern triviality answers over the parsed syntax tree (stubs for now).
#include "regex/triviality.h"

namespace vo {

bool pattern_matches_everything(std::string_view) { return false; }

bool pattern_never_matches(std::string_view) { return false; }

}  // namespace vo
