// One HTTP GET through libcurl, with the limits a description download needs: a time
// limit, a redirect limit, a size cap and certificate verification. Knows nothing of
// Python; callers may run it with the interpreter lock released.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vo {

struct HttpGetOptions {
  // Applies to receiving the response head (redirects included) and, once more, to
  // reading the body.
  std::chrono::milliseconds timeout{10000};
  int max_redirects = 10;
  size_t max_body_size = size_t{64} << 20;
  // Tests only: a PEM file of trusted certificates used instead of the system's.
  std::string ca_file;
};

struct HttpResponse {
  uint16_t status = 0;
  std::string url;   // the URL that answered, after redirects, without credentials
  std::string body;  // raw bytes
};

struct FetchError {
  // What a user sees, e.g. "HTTP status client error (404 Not Found) for url (...)".
  // Never holds credentials.
  std::string text;
  // libcurl's own explanation where there is one ("SSL certificate problem: ..."), for
  // logs and tests; may be empty.
  std::string detail;
};

// Sends one GET to `url`. User and password written in the URL are sent as Basic
// authorization and never appear in the URL shown anywhere; they are dropped when a
// redirect leads to another origin. A status from 400 to 599 is an error; any other
// final status, an unfollowed 3xx included, gives its body.
Result<HttpResponse, FetchError> http_get(std::string_view url, const HttpGetOptions& options = {});

// The URL text exactly as given, except that user and password, when it has any, are
// replaced by "***". For showing a URL that may carry credentials.
std::string hide_credentials(std::string_view url);

// The percent-encoded path of an absolute URL as the URL parser serialises it (no query,
// no fragment), or false when the text is not a URL.
bool url_path(std::string_view url, std::string& path);

}  // namespace vo
