// Number helpers of the validator: ordering fast paths, exact "multipleOf", code points
// and a hash that agrees with JSON equality (for "uniqueItems").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/value.h"

namespace vo::schema_detail {

// -1, 0 or 1, exactly; cheap when both numbers fit 64-bit integers or their doubles differ.
int compare_number_values(const JsonNumber& a, const JsonNumber& b);

// Whether `value` is an integer multiple of `divisor` (divisor > 0), decided on the
// decimal texts so that 0.3 is a multiple of 0.1 and 1e308 a multiple of 0.5.
bool is_multiple_of(const JsonNumber& value, const JsonNumber& divisor);

// Unicode code points of valid UTF-8 text.
size_t count_code_points(std::string_view s);

// JSON Schema equality (numbers by value, objects by members, arrays in order), without
// recursion, so that values nested arbitrarily deep compare without exhausting the stack.
bool json_equal(const JsonValue& a, const JsonValue& b);

// Equal values (under JSON Schema equality) hash equally.
size_t json_value_hash(const JsonValue& v, size_t depth_budget = 64);

}  // namespace vo::schema_detail
