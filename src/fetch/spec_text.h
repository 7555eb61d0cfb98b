// A description's text into a JsonValue: the JSON and YAML readers, tried in an order
// that the source's file name suggests.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"

namespace vo {

// Nesting budget for whole descriptions, from text or from Python objects.
inline constexpr size_t kDescriptionDepth = 256;

struct SpecParseError {
  std::string json;  // the JSON reader's message with its position
  std::string yaml;  // the YAML reader's message with its position
  // "Parse error:\n  JSON: {json}\n  YAML: {yaml}"
  std::string text() const;
};

// Reads with the YAML reader first when yaml_first is set, with the JSON reader first
// otherwise; the first reader that accepts the text gives the value. The order only
// matters for a text both accept.
Result<JsonValue, SpecParseError> parse_spec_text(std::string_view text, bool yaml_first);

}  // namespace vo
