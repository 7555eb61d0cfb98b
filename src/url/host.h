// The host parser: domains (through UTS 46), IPv4 and IPv6 addresses, opaque hosts.
// Private to the url library.
#pragma once

#include <optional>     // std::optional
#include <string>       // std::string
#include <string_view>  // std::string_view

#include "url/url.h"

namespace vo::url_detail {

// Parses a host as the URL Standard's host parser does and appends its serialisation
// to out: "[v6]" for IPv6, dotted decimal for IPv4, the ASCII domain, or the encoded
// opaque host when is_opaque (the scheme is not special). On failure out is left as
// it was and the failure kind is returned; on success the result is empty.
std::optional<UrlFailure> parse_host(std::string_view input, bool is_opaque, std::string& out);

// UTS 46 ToASCII with the URL Standard's flags; false when the domain is refused. The
// result is appended to out.
bool domain_to_ascii(std::string_view domain, std::string& out);

}  // namespace vo::url_detail
