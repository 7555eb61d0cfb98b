// Helpers shared by the XML tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json/value.h"
#include "json/writer.h"
#include "support/json_literal.h"

namespace vo {

// The short name these tests give a JSON literal.
inline constexpr auto& json = test_support::json_literal;

inline std::string compact(const JsonValue& v) { return write_json(v); }

}  // namespace vo
