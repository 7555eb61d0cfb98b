// JSON text (RFC 8259) into a JsonValue.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"

namespace vo {

struct JsonParseError {
  std::string message;  // what went wrong, without the position
  size_t line = 0;      // 1-based
  size_t column = 0;    // 1-based, counted in bytes
  // "{message} at line {line} column {column}"
  std::string text() const;
};

// Default nesting budget for request and response bodies and referenced files.
inline constexpr size_t kDefaultJsonDepth = 128;

// Reads exactly one value with optional white space around it (RFC 8259; no byte-order
// mark). UTF-8 is checked, also in \u escapes (an unpaired surrogate is an error); a
// duplicate key keeps the last value; more than max_depth nested arrays and objects is an
// error. Numbers keep their text. The reader does not recurse, whatever max_depth is.
Result<JsonValue, JsonParseError> parse_json(std::string_view text,
                                             size_t max_depth = kDefaultJsonDepth);

}  // namespace vo
