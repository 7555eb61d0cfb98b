// The built-in "format" checks of the validator, per draft.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vo {

// The JSON Schema drafts the validator implements.
enum class JsonSchemaDraft : uint8_t { Draft4, Draft2020_12 };

// Checks a string against a built-in format of the draft. nullopt when the draft does not
// know the format name (unknown names are ignored by the validator).
std::optional<bool> check_builtin_format(JsonSchemaDraft draft, std::string_view format,
                                         std::string_view value);

}  // namespace vo
