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

// Reads exactly one document. Aliases expand under a budget, nesting is limited,
// duplicate keys are an error.
Result<JsonValue, YamlParseError> parse_yaml(std::string_view text, size_t max_depth = 128);

}  // namespace vo
