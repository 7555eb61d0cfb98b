// Exact decimal view of a JSON number text: sign, significant digits and the power of ten of
// the last digit. Number equality, ordering, "multipleOf" and value hashing all read it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vo {

// value = (-1)^negative * digits * 10^exponent; `digits` has no leading or trailing zeros
// and is empty for zero (which is never negative).
struct Decimal {
  bool negative = false;
  std::string digits;
  int64_t exponent = 0;
};

// Exponent texts stop accumulating once their value reaches this cap (far beyond any
// double), so absurd exponents neither overflow nor cost time. Below the cap every
// exponent is exact; exponents written with more digits than the cap saturate.
inline constexpr int64_t kDecimalExponentCap = int64_t{1} << 50;

// Reads a number text that follows the JSON grammar, also accepting a leading "+"; only the
// parts that are present are used.
Decimal decompose_decimal(std::string_view text);

// Compares the magnitudes of two non-zero decimals: -1, 0 or 1.
int compare_decimal_magnitude(const Decimal& a, const Decimal& b);

}  // namespace vo
