// One recorded HTTP exchange: the request a test client sent, the response it got if
// any, and when it happened.
#pragma once

#include <cstdint>      // uint16_t
#include <optional>     // std::optional
#include <string>       // std::string
#include <string_view>  // std::string_view

#include "base/result.h"
#include "http/header_map.h"
#include "http/method.h"
#include "url/url.h"

namespace vo {

struct InteractionRequest {
  Url url;                          // absolute; the recorder reads path, query, fragment
  std::optional<std::string> body;  // bytes; absent when the request has none
  HeaderMap headers;
  HttpMethod method = HttpMethod::Get;  // never None
};

struct InteractionResponse {
  std::optional<std::string> body;  // absent and empty are different
  HeaderMap headers;
  float elapsed = 0.0f;  // seconds
  uint16_t status = 0;
};

struct Interaction {
  InteractionRequest request;
  std::optional<InteractionResponse> response;  // absent: recorded without a response
  double timestamp = 0.0;                       // seconds since the Unix epoch
};

// Parses the URL text as an absolute URL (no base) and builds the request half, or
// returns the URL parser's error; body and headers are then dropped. Every way an exchange
// comes in builds its request here, so an empty body is settled here too: it is present
// exactly when the request declares "Content-Length: 0". Clients hand one over each their
// own way (requests as None, httpx and the test clients as b"", a GET's too, a caller of
// `record` as it likes); the headers say what the wire carried, so the same exchange
// counts alike whichever way it came in. A body that is not empty stays as it is.
Result<InteractionRequest, UrlError> new_interaction_request(HttpMethod method,
                                                             std::string_view url,
                                                             std::optional<std::string> body,
                                                             HeaderMap headers);

}  // namespace vo
