// The road from one recorded exchange to the counters: route the request path to its
// template, take the operation for the method, count the hit, evaluate every parameter
// and the request body, and record the response.
#pragma once

#include <optional>     // std::optional
#include <string_view>  // std::string_view

#include "base/invariant.h"    // InvariantViolation
#include "http/interaction.h"  // Interaction
#include "url/url.h"           // Url

namespace vo {

struct ApiSpec;        // openapi/api_spec.h
struct CoverageState;  // recording/coverage_state.h
struct Operation;      // openapi/operations.h
struct RequestQuery;   // recording/query.h

// Evaluates the exchange against the state's description; the exchange is only read. A
// path no template matches, or a template without an operation for the method, drops it
// with no counter changed. The only error is a broken internal invariant, met while
// tracing; counters moved before it stay moved.
[[nodiscard]] std::optional<InvariantViolation> process_interaction(CoverageState& state,
                                                                    const Interaction& interaction);

// The exchange as the operation's parameters read it. A request with a body but without a
// Content-Type header is read as if it carried the one media type the operation declares
// for its body: a copy with that header is made in `labelled` and returned. Otherwise,
// also when the operation declares several media types, the exchange itself.
const Interaction& exchange_for_parameters(const Operation& operation,
                                           const Interaction& interaction,
                                           std::optional<Interaction>& labelled);

// The request path offered to the router: with "#" templates in the description the
// fragment-bearing form (written into `storage`), else the URL's path as it stands; then
// less one trailing "/" unless it is "/". Points into the URL or into `storage`.
std::string_view routed_request_path(const ApiSpec& spec, const Url& url, std::string& storage);

// Decodes the URL's query for the operation's parameters into an empty `query`: bracketed
// keys are filed when an OpenAPI 3.x query parameter may read them, less the keys that a
// parameter declares by their whole name.
void read_request_query(RequestQuery& query, const Url& url, const Operation& operation);

}  // namespace vo
