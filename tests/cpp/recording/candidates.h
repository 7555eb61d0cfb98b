// Value candidates of the coercion tests written on one line, so that a table of cases can
// state what a coercion gave.
#pragma once

#include <string>

#include "json/writer.h"
#include "recording/coercion.h"

namespace vo::test_support {

// The candidates as compact JSON, "a | b | c", so that 5 and 5.0 differ.
inline std::string dump(const ValueCandidates& candidates) {
  std::string out;
  for (const JsonValue& v : candidates) {
    if (!out.empty()) out += " | ";
    out += write_json(v);
  }
  return out;
}

}  // namespace vo::test_support
