// Small helpers of the parameter-model tests: JSON literals and error inspection.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

#include "openapi/parse_error.h"
#include "support/json_literal.h"

namespace vo::testing {

// The short name these tests give a JSON literal.
inline constexpr auto& J = test_support::json_literal;

// The key of a MissingKey/WrongType/InvalidValue error, "" for the other variants.
inline std::string error_key(const ParseError& e) {
  if (auto* m = std::get_if<MissingKey>(&e)) return m->key;
  if (auto* w = std::get_if<WrongType>(&e)) return w->key;
  if (auto* i = std::get_if<InvalidValue>(&e)) return i->key;
  return "";
}

}  // namespace vo::testing
