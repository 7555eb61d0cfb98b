// YAML text into a JsonValue, with the YAML 1.2 core-schema rules for plain scalars.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"

namespace vo {

struct YamlParseError {
  std::string message;
  size_t line = 0;    // 1-based
  size_t column = 0;  // 1-based
  // "{message} at line {line} column {column}"
  std::string text() const;
};

// Reads one document; a second document is an error, a text with none (empty, or only
// comments) reads as null. Plain scalars resolve by the YAML 1.2 core schema: null,
// booleans, integers (decimal, 0o octal, 0x hex) and floats become JSON values with valid
// number text (0x1F is 31, +1 is 1, .5 is 0.5); .inf, -.inf and .nan become null. Quoted
// and block scalars are strings; mapping keys are the text of their scalar. Aliases
// expand under a budget of nodes, nesting beyond max_depth arrays and objects is an error,
// and so is a duplicate key.
Result<JsonValue, YamlParseError> parse_yaml(std::string_view text, size_t max_depth = 128);

}  // namespace vo
