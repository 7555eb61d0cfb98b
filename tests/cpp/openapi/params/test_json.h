// Small helpers of the parameter-model tests: JSON literals and error inspection.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

#include "json/reader.h"
#include "openapi/parse_error.h"

namespace vo::testing {

// Parses a JSON literal of a test; an unreadable literal is a fault of the test itself.
inline JsonValue J(std::string_view text) {
  auto parsed = parse_json(text);
  if (!parsed) {
    ADD_FAILURE() << "bad test literal: " << text << ": " << parsed.error().text();
    return JsonValue();
  }
  return std::move(parsed).value();
}

// The key of a MissingKey/WrongType/InvalidValue error, "" for the other variants.
inline std::string error_key(const ParseError& e) {
  if (auto* m = std::get_if<MissingKey>(&e)) return m->key;
  if (auto* w = std::get_if<WrongType>(&e)) return w->key;
  if (auto* i = std::get_if<InvalidValue>(&e)) return i->key;
  return "";
}

}  // namespace vo::testing
