// One XML text (an element's text or an attribute's raw value) as a typed JSON scalar.
#pragma once

#include <string_view>

#include "json/value.h"
#include "xml/hints.h"

namespace vo {

// Reads the text as null, a boolean, an integer or a number where the mask allows (mask 0:
// no type information), and as a string otherwise. Never fails; never trims.
JsonValue parse_xml_text(std::string_view text, JsonTypeMask mask);

}  // namespace vo
