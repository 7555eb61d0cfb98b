// JSON Pointer (RFC 6901) over JsonValue.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace vo {

// "~" -> "~0", "/" -> "~1".
std::string escape_pointer_token(std::string_view token);
// The reverse; nullopt for a "~" not followed by 0 or 1.
std::optional<std::string> unescape_pointer_token(std::string_view token);
// Splits "/a/b~1c" into {"a", "b/c"}; "" gives {}; nullopt when not a valid pointer.
std::optional<std::vector<std::string>> split_pointer(std::string_view pointer);
// parent + "/" + escaped token.
std::string join_pointer(std::string_view parent, std::string_view token);

// Whether token names an element of an array of the given size: "0" or decimal digits
// without a leading zero, below size; the element's index goes to index.
bool pointer_array_index(std::string_view token, size_t size, size_t& index);

// Look-up; "" is the whole value. Array tokens are decimal indexes without leading zeros.
const JsonValue* pointer_get(const JsonValue& root, std::string_view pointer);
JsonValue* pointer_get_mut(JsonValue& root, std::string_view pointer);

}  // namespace vo
