// JSON values written as text in a test.
#pragma once

#include <string_view>

#include "json/value.h"

namespace vo::test_support {

// The value of a JSON text that a test writes. A text that does not read is a fault of the
// test itself: the running test fails, naming the text, and the value is null.
JsonValue json_literal(std::string_view text);

}  // namespace vo::test_support
