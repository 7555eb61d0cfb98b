// Percent-decoding of URL components, in the flavours the system reads them with.
#pragma once

#include <string>       // std::string
#include <string_view>  // std::string_view

#include "base/result.h"
#include "text/utf8.h"

namespace vo {

// Every "%" followed by two hexadecimal digits (either case) becomes the byte they give;
// every other byte, "+" and a "%" without two digits included, stays as it is. The
// result is bytes, not necessarily UTF-8.
std::string percent_decode_bytes(std::string_view text);

// The flavour for path segments and JSON Pointers in references: percent_decode_bytes,
// then the bytes must be UTF-8; where they are not is reported.
Result<std::string, Utf8Error> percent_decode_utf8(std::string_view text);

// The application/x-www-form-urlencoded flavour for query strings and form bodies: "+"
// becomes a space first, then percent_decode_bytes, then every byte sequence that is
// not UTF-8 becomes U+FFFD. Never fails.
std::string form_urlencoded_decode(std::string_view text);

}  // namespace vo
