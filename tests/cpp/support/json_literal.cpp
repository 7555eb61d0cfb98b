// JSON values written as text in a test.
#include "support/json_literal.h"

#include <gtest/gtest.h>

#include <utility>

#include "json/reader.h"

namespace vo::test_support {

// Deep enough for any literal a test writes by hand; the reader does not recurse.
constexpr size_t kLiteralDepth = 1024;

JsonValue json_literal(std::string_view text) {
  auto parsed = parse_json(text, kLiteralDepth);
  if (!parsed.ok()) {
    ADD_FAILURE() << "bad JSON literal: " << text << ": " << parsed.error().text();
    return JsonValue();
  }
  return std::move(parsed).value();
}

}  // namespace vo::test_support
