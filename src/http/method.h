// HTTP methods as one-byte codes, their names and the message for a refused name.
#pragma once

#include <cstdint>      // uint8_t
#include <string>       // std::string
#include <string_view>  // std::string_view

namespace vo {

// The codes are fixed and never 0 for a method, so a method map can pack them into a
// word whose unused bytes are zero. QUERY is 3, the one code that is no power of two.
enum class HttpMethod : uint8_t {
  None = 0,  // what a failed parse gives; never stored
  Get = 1,
  Put = 2,
  Query = 3,
  Post = 4,
  Delete = 8,
  Options = 16,
  Head = 32,
  Patch = 64,
  Trace = 128,
};

// The method whose name equals the whole text, ASCII letters compared without regard to
// case and nothing trimmed ("gEt" is GET, "GET " is no method); None otherwise.
HttpMethod parse_http_method(std::string_view text);

// The upper-case name ("GET", "QUERY"); the empty text for None or a code that is no
// method.
std::string_view http_method_name(HttpMethod method);
inline void http_method_name(HttpMethod method, std::string& sink) {
  sink.append(http_method_name(method));
}

// "Invalid HTTP method: <text>. Possible values: GET, PUT, POST, DELETE, OPTIONS, HEAD,
// PATCH, TRACE, QUERY", the text exactly as given.
void invalid_method_message(std::string_view text, std::string& sink);
std::string invalid_method_message(std::string_view text);

}  // namespace vo
