// URI references (RFC 3986) as the validator needs them: syntax check, resolution
// against a base, and splitting off the fragment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vo::schema_detail {

// Whether the text is a URI reference: only URI characters, and every "%" starts a
// two-digit escape. Non-ASCII characters are refused.
bool is_uri_reference(std::string_view text);

// Resolves `ref` against the absolute `base` (RFC 3986 section 5.2, dot segments removed).
std::string resolve_uri(std::string_view base, std::string_view ref);

// Splits "a#b" into "a" and "b"; a reference without "#" gives an empty fragment.
std::pair<std::string_view, std::string_view> split_fragment(std::string_view uri);

// Percent-decodes; nullopt when the result is not UTF-8.
std::optional<std::string> percent_decode_utf8(std::string_view text);

}  // namespace vo::schema_detail
