// The base path of a description taken from its first server URL: the URL's variables
// filled in by a small formatter of named brace placeholders, then its path.
#pragma once

#include <optional>       // std::optional
#include <string>         // std::string
#include <string_view>    // std::string_view
#include <unordered_map>  // std::unordered_map

namespace vo {

using ServerVariables = std::unordered_map<std::string, std::string>;

// Fills "{name}" and "{name:spec}" placeholders with the named variables; "{{" and "}}"
// stand for one brace. The spec, as in "{v:>8}", is [[fill]align][width][.precision][s]
// with align one of "<", ">", "^". Nothing (no message) when a name has no variable, a
// "{" opens inside a placeholder, a "}" stands alone, a "{" is never closed, or the spec
// is not of that form.
std::optional<std::string> format_server_url(std::string_view url,
                                             const ServerVariables& variables);

// The base path a formatted server URL gives: "//host/p" gives "/p"; "/p" stays; an
// absolute http or https URL gives its serialised path; anything else the text from its
// first "/". Nothing where there is no "/" to start from. Trailing "/"s are kept (the
// ApiSpec drops them).
std::optional<std::string> base_path_from_server_url(std::string_view formatted);

}  // namespace vo
