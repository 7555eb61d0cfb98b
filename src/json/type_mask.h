// One byte of JSON type bits, as schemas name the types ("integer" apart from "number").
#pragma once

#include <cstdint>

namespace vo {

using JsonTypeMask = uint8_t;
inline constexpr JsonTypeMask kTypeNull = 1 << 0;
inline constexpr JsonTypeMask kTypeBoolean = 1 << 1;
inline constexpr JsonTypeMask kTypeInteger = 1 << 2;
inline constexpr JsonTypeMask kTypeNumber = 1 << 3;
inline constexpr JsonTypeMask kTypeString = 1 << 4;
inline constexpr JsonTypeMask kTypeArray = 1 << 5;
inline constexpr JsonTypeMask kTypeObject = 1 << 6;

}  // namespace vo
