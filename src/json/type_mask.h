// One byte of JSON type bits, as schemas name the types ("integer" apart from "number").
#pragma once

#include <cstdint>
#include <string_view>

namespace vo {

using JsonTypeMask = uint8_t;
inline constexpr JsonTypeMask kTypeNull = 1 << 0;
inline constexpr JsonTypeMask kTypeBoolean = 1 << 1;
inline constexpr JsonTypeMask kTypeInteger = 1 << 2;
inline constexpr JsonTypeMask kTypeNumber = 1 << 3;
inline constexpr JsonTypeMask kTypeString = 1 << 4;
inline constexpr JsonTypeMask kTypeArray = 1 << 5;
inline constexpr JsonTypeMask kTypeObject = 1 << 6;
// All seven type bits.
inline constexpr JsonTypeMask kAllJsonTypes = 0x7F;

// The bit of one of the seven type names ("null", "boolean", "integer", "number", "string",
// "array", "object", compared exactly); 0 for any other text.
constexpr JsonTypeMask type_name_mask(std::string_view name) {
  if (name == "null") return kTypeNull;
  if (name == "boolean") return kTypeBoolean;
  if (name == "integer") return kTypeInteger;
  if (name == "number") return kTypeNumber;
  if (name == "string") return kTypeString;
  if (name == "array") return kTypeArray;
  if (name == "object") return kTypeObject;
  return 0;
}

}  // namespace vo
