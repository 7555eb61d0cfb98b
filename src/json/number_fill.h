// Fills a JsonNumber from number text the caller has already checked against the JSON
// grammar; shared by the JSON and YAML readers so both give numbers the same fields.
#pragma once

#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>

#include "json/value.h"

namespace vo::detail {

// Decimal power of the first significant digit of a JSON number text, roughly; used only
// to tell overflow from underflow when the text is out of double range.
inline long long rough_decimal_exponent(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  long long int_digits = 0;
  long long leading_frac_zeros = 0;
  bool significant = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (text[i] != '0') significant = true;
    if (significant) ++int_digits;
    ++i;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      if (!significant) {
        if (text[i] != '0') {
          significant = true;
        } else {
          ++leading_frac_zeros;
        }
      }
      ++i;
    }
  }
  long long exp = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      if (exp < 1000000000LL) exp = exp * 10 + (text[i] - '0');
      ++i;
    }
    if (neg) exp = -exp;
  }
  if (!significant) return 0;
  return int_digits > 0 ? exp + int_digits - 1 : exp - leading_frac_zeros - 1;
}

// text: the whole number text; integer: no fraction and no exponent; int_digits: the
// digits of the integer part.
inline void fill_number(JsonNumber& n, std::string_view text, bool negative, bool integer,
                        std::string_view int_digits) {
  n.text.assign(text.data(), text.size());
  if (integer && int_digits.size() <= 20) {
    uint64_t mag = 0;
    bool overflow = false;
    for (char c : int_digits) {
      uint64_t d = static_cast<uint64_t>(c - '0');
      if (mag > (std::numeric_limits<uint64_t>::max() - d) / 10) {
        overflow = true;
        break;
      }
      mag = mag * 10 + d;
    }
    if (!overflow) {
      if (negative) {
        constexpr uint64_t kMinMag = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1;
        if (mag <= kMinMag) {
          n.fits_i64 = true;
          n.i64 = mag == kMinMag ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(mag);
        }
        n.real = -static_cast<double>(mag);
      } else {
        n.fits_u64 = true;
        n.u64 = mag;
        // i64 shares u64's word, so where it fits it already reads the same value.
        n.fits_i64 = mag <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        n.real = static_cast<double>(mag);
      }
      return;
    }
  }
  double d = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), d);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone when it does not fit: decide which way it went.
    if (rough_decimal_exponent(text) > 0) {
      d = std::numeric_limits<double>::infinity();
    } else {
      d = 0.0;
    }
    if (negative) d = -d;
  }
  n.real = d;
}

// The same for a text known to be a valid JSON number.
inline void fill_number_from_text(JsonNumber& n, std::string_view text) {
  bool negative = !text.empty() && text[0] == '-';
  size_t i = negative ? 1 : 0;
  size_t digits_start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  bool integer = i == text.size();
  fill_number(n, text, negative, integer, text.substr(digits_start, i - digits_start));
}

}  // namespace vo::detail
