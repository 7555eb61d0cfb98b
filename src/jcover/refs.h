// Resolving a "$ref" text inside the schema that holds it, as every walk of this folder does.
#pragma once

#include <optional>     // std::optional
#include <string>       // std::string
#include <string_view>  // std::string_view

#include "json/value.h"  // JsonValue

namespace vo {

// Every leading "#" dropped, then each "%" with two hexadecimal digits decoded to its byte
// (any other "%" kept); nothing when the result is not UTF-8. The result is still a JSON
// Pointer in escaped form, so it doubles as the location of the target.
std::optional<std::string> decode_local_ref(std::string_view text);

// The node that the decoded pointer reaches in root (the empty pointer is root itself), or
// nullptr when the text does not decode or reaches nothing.
const JsonValue* resolve_local_ref(const JsonValue& root, std::string_view text,
                                   std::string* decoded = nullptr);

}  // namespace vo
