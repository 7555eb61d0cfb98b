// Response recording: a recorded response counted on the documented response whose status
// pattern admits it (or the default one, or a row of unexpected statuses), and its body
// traced through the matching content entry's schema.
#pragma once

#include <cstdint>      // uint16_t
#include <optional>     // std::optional
#include <string_view>  // std::string_view
#include <vector>       // std::vector

#include "base/invariant.h"      // InvariantViolation
#include "http/method.h"         // HttpMethod
#include "openapi/operations.h"  // Operation
#include "openapi/responses.h"   // ContentEntry, StatusPattern

namespace vo {

// What record_response is given for one response; the texts are borrowed from the
// interaction.
struct ResponseInfo {
  std::optional<std::string_view> body;          // a present body may be empty
  std::optional<std::string_view> content_type;  // the "content-type" header value
  double timestamp = 0.0;                        // seconds since the Unix epoch
  float elapsed = 0.0f;                          // seconds
  uint16_t status = 0;
  HttpMethod method = HttpMethod::Get;           // the request's: a HEAD answer has no body
};

// Counts the response on the operation's response part: the first documented response
// admitting the status, else the default response, else an unexpected-status row. The
// answer to a HEAD request and a 1xx, 204 or 304 carry no body whatever their headers say
// (servers send the GET's Content-Type and Content-Length with them), so their body is
// never traced and no content entry counts them. Never fails, whatever the status, body
// or content type; the only error is a broken internal invariant met while tracing the
// body, after the counters have moved.
[[nodiscard]] std::optional<InvariantViolation> record_response(Operation& operation,
                                                                const ResponseInfo& info);

// Traces the body through the first content entry of the same essence, else the most
// specific range entry that holds its media type, and counts the entry's hit; nothing
// without a body, a content type or such an entry. The body is decoded by its own media
// type, or taken as one string by a range entry of an opaque binary string. The entry's
// hit is counted even when tracing meets a broken invariant, which comes back as the value.
[[nodiscard]] std::optional<InvariantViolation> evaluate_response_body(
    std::vector<ContentEntry>& content, const ResponseInfo& info);

// True when every known position of the pattern equals that digit of the status.
bool status_pattern_admits(const StatusPattern& pattern, uint16_t status);

// "200", "2XX", "X0X", "XXX" ...: a static three-character text, never allocated.
std::string_view status_pattern_text(const StatusPattern& pattern);

}  // namespace vo
