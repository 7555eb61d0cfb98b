// Building the request half of an Interaction from the raw values the binding layer has.
#include "http/interaction.h"

#include <utility>  // std::move

namespace vo {

Result<InteractionRequest, UrlError> new_interaction_request(HttpMethod method,
                                                             std::string_view url,
                                                             std::optional<std::string> body,
                                                             HeaderMap headers) {
  auto parsed = parse_url(url);
  if (!parsed) return make_err(parsed.error());
  return InteractionRequest{std::move(*parsed), std::move(body), std::move(headers), method};
}

}  // namespace vo
