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

// Appends s as a quoted JSON string.
void write_json_string(std::string& out, std::string_view s);

// How the exponent of a shortest float text is written.
enum class ExponentStyle {
  Signed,    // "1e+16", "1e-7"
  Unsigned,  // "1e16", "1e-7"
};

// Shortest decimal text that reads back as the same value.
std::string shortest_double_text(double v, ExponentStyle style);
std::string shortest_float_text(float v, ExponentStyle style);

}  // namespace vo
