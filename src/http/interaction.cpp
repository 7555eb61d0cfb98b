// Building the request half of an Interaction from the raw values the binding layer has.
#include "http/interaction.h"

#include <string>       // std::string
#include <string_view>  // std::string_view
#include <utility>      // std::move

namespace vo {

namespace {

// Whether the headers give the body a length of zero: a Content-Length whose value, with
// optional spaces or tabs around it, is 0 in any number of digits.
bool declares_zero_length(const HeaderMap& headers) {
  const std::string* length = get_header(headers, "content-length");
  if (length == nullptr) return false;
  std::string_view text = *length;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return !text.empty() && text.find_first_not_of('0') == std::string_view::npos;
}

void settle_empty_body(const HeaderMap& headers, std::optional<std::string>& body) {
  if (body && !body->empty()) return;
  if (declares_zero_length(headers)) {
    body.emplace();
  } else {
    body.reset();
  }
}

}  // namespace

Result<InteractionRequest, UrlError> new_interaction_request(HttpMethod method,
                                                             std::string_view url,
                                                             std::optional<std::string> body,
                                                             HeaderMap headers) {
  auto parsed = parse_url(url);
  if (!parsed) return make_err(parsed.error());
  settle_empty_body(headers, body);
  return InteractionRequest{std::move(*parsed), std::move(body), std::move(headers), method};
}

}  // namespace vo
