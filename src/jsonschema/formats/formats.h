// The built-in "format" checks of the validator, per draft.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vo {

// The JSON Schema drafts the validator implements.
enum class JsonSchemaDraft : uint8_t { Draft4, Draft2020_12 };

// A built-in format check: true when the string satisfies the format.
using BuiltinFormatCheck = bool (*)(std::string_view value);

// The check behind a format name in the draft, for callers that resolve the name once at
// compile time; nullptr when the draft does not know the name.
BuiltinFormatCheck find_builtin_format(JsonSchemaDraft draft, std::string_view format);

// Checks a string against a built-in format of the draft. nullopt when the draft does not
// know the format name (unknown names are ignored by the validator).
std::optional<bool> check_builtin_format(JsonSchemaDraft draft, std::string_view format,
                                         std::string_view value);

}  // namespace vo
