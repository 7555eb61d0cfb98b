// JsonValue into JSON text, and the shortest round-trip texts of floating-point numbers.
#pragma once

#include <string>
#include <string_view>

#include "json/value.h"

namespace vo {

// Compact: no white space. Pretty: two-space indentation, one member or element a line.
// Object keys come out in their sorted order; numbers as their stored text.
std::string write_json(const JsonValue& value, bool pretty = false);
void write_json(std::string& out, const JsonValue& value, bool pretty = false);

// Appends s as a quoted JSON string: the quote and the backslash escaped, \b \f \n \r \t for
// those bytes, \u00xx (lower-case hex) for every other byte below 0x20; all else, "/" and
// non-ASCII UTF-8 included, copied unchanged.
void write_json_string(std::string& out, std::string_view s);

// How the exponent of a shortest float text is written.
enum class ExponentStyle {
  Signed,    // "1e+16", "1e-7"
  Unsigned,  // "1e16", "1e-7"
};

// Shortest decimal text that reads back as the same value. Plain notation with at least
// one digit after the point (100.0, 0.0001) from 1e-5 up to below 1e16 for doubles and
// from 1e-6 up to below 1e13 for floats; otherwise the first digit, the other digits after
// a point when there are any, "e" and the exponent (1e+16 or 1e16, 1.5e-7). Zero is 0.0,
// negative zero -0.0; NaN and the infinities, which JSON cannot hold, give "null".
std::string shortest_double_text(double v, ExponentStyle style);
std::string shortest_float_text(float v, ExponentStyle style);

}  // namespace vo
