// One-letter names of the JSON type bits, for tables of the kinds a value position takes.
#pragma once

#include "json/type_mask.h"

namespace vo::type_letters {

inline constexpr JsonTypeMask kS = kTypeString;
inline constexpr JsonTypeMask kB = kTypeBoolean;
inline constexpr JsonTypeMask kI = kTypeInteger;
inline constexpr JsonTypeMask kN = kTypeNumber;
inline constexpr JsonTypeMask kZ = kTypeNull;
inline constexpr JsonTypeMask kA = kTypeArray;
inline constexpr JsonTypeMask kO = kTypeObject;
inline constexpr JsonTypeMask kAny = kAllJsonTypes;

}  // namespace vo::type_letters
