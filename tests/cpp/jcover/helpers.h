// Small helpers shared by the coverage map tests: JSON literals and a readable map dump.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "jcover/coverage_map.h"
#include "support/json_literal.h"

namespace vo::testing {

// The short name these tests give a JSON literal.
inline constexpr auto& J = test_support::json_literal;

// "location kind verdict" per entry, sorted by location; the verdict is "-" for kind 2.
inline std::vector<std::string> dump(const KeywordEntryMap& entries) {
  std::vector<std::string> out;
  for (const auto& item : entries) {
    std::string line(item.location.empty() ? std::string_view("(root)") : item.location);
    line += ' ';
    line += std::to_string(static_cast<int>(item.entry.kind));
    line += ' ';
    if (item.entry.kind == KeywordKind::Example) {
      line += "-";
    } else if (item.entry.kind == KeywordKind::Unsupported) {
      line += unsupported_reason_text(item.entry.satisfiability);
    } else {
      line += satisfiability_text(item.entry.satisfiability);
    }
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace vo::testing
