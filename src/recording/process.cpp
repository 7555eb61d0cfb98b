// Routing one recorded exchange to its operation and evaluating it there: the hit, every
// parameter with the request body, and the response.
#include "recording/process.h"

#include <optional>     // std::optional
#include <string>       // std::string
#include <type_traits>  // std::is_same_v
#include <variant>      // std::visit

#include "openapi/api_spec.h"        // ApiSpec, find_path_index
#include "openapi/fallback.h"        // request_path_with_fragment, match_fallback_template
#include "openapi/operations.h"      // Operation
#include "recording/coverage_state.h"
#include "recording/evaluate_v2.h"   // evaluate_parameter_v2
#include "recording/evaluate_v3.h"   // evaluate_parameter_v3
#include "recording/query.h"         // RequestQuery, parse_query_string, forget_bracketed_key
#include "recording/responses.h"     // record_response
#include "recording/route_params.h"  // RouteParams

namespace vo {

std::string_view routed_request_path(const ApiSpec& spec, const Url& url, std::string& storage) {
  std::string_view path;
  if (!spec.fragment_templates.empty()) {
    storage = request_path_with_fragment(url);
    path = storage;
  } else {
    path = url.path();
  }
  // Only one trailing slash goes, so "/pets//" routes as "/pets/"; the size check keeps a bare "/"
  // whole.
  if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

const Interaction& exchange_for_parameters(const Operation& operation,
                                           const Interaction& interaction,
                                           std::optional<Interaction>& labelled) {
  const InteractionRequest& request = interaction.request;
  // A copy is made only when all of these hold: the operation names one implied media type, the
  // body is present and non-empty, and no Content-Type header was sent. An empty body keeps the
  // exchange unchanged.
  if (!operation.implied_body_media_type || !request.body || request.body->empty() ||
      get_header(request.headers, "content-type") != nullptr) {
    return interaction;
  }
  // Only the request half is read by parameter evaluation; the response stays behind.
  labelled.emplace(Interaction{request, std::nullopt, interaction.timestamp});
  labelled->request.headers.insert("Content-Type", *operation.implied_body_media_type);
  return *labelled;
}

void read_request_query(RequestQuery& query, const Url& url, const Operation& operation) {
  // Bracketed keys are filed only when at least one OpenAPI 3.x query parameter exists. A Swagger
  // 2 operation never gets them.
  bool bracketed_keys = false;
  for (const Parameter& parameter : operation.parameters) {
    const auto* v3 = std::get_if<ParameterV3>(&parameter);
    if (v3 != nullptr && std::holds_alternative<QueryParameterV3>(*v3)) bracketed_keys = true;
  }
  parse_query_string(query, url, bracketed_keys);
  if (query.bracketed.empty()) return;
  // A declared parameter such as "filter[name]" reads its value by its whole key, so its entry is
  // removed from the bracketed map. With "filter[name]=x&filter[age]=3", only "[age]" stays under
  // "filter".
  for (const Parameter& parameter : operation.parameters) {
    const auto* v3 = std::get_if<ParameterV3>(&parameter);
    const auto* declared = v3 != nullptr ? std::get_if<QueryParameterV3>(v3) : nullptr;
    if (declared != nullptr) forget_bracketed_key(query, declared->name);
  }
}

std::optional<InvariantViolation> process_interaction(CoverageState& state,
                                                      const Interaction& interaction) {
  ApiSpec& spec = state.spec;
  RoutingScratch& scratch = state.scratch;
  // `storage` lives for the whole call because `path` may point into it.
  std::string storage;
  const std::string_view path = routed_request_path(spec, interaction.request.url, storage);

  std::optional<size_t> index;
  RouteParams route_params;
  // The router is asked first. The fallback templates are tried in list order only when it finds
  // nothing, and the first one that matches wins.
  if (spec.router.lookup(path, scratch.match)) {
    // Route values are the indexes of the templates in the paths map.
    if (scratch.match.value < spec.paths.entries.size()) index = scratch.match.value;
    route_params = router_route_params(scratch.match);
  } else {
    scratch.pairs.clear();
    for (const FallbackTemplate& fallback : spec.fallback_templates) {
      if (match_fallback_template(fallback.segments, path, scratch.pairs)) {
        // If the fallback's template text is not in the paths map, `index` stays empty and the
        // exchange is dropped.
        index = find_path_index(spec.paths, fallback.template_text);
        route_params = fallback_route_params(scratch.pairs);
        break;
      }
    }
  }
  if (!index) return std::nullopt;
  // Only the routed template's own methods count: a request it lacks is dropped even
  // when an alias or fallback template holds the method.
  Operation* operation = find_operation(spec.paths.entries[*index].item, interaction.request.method);
  if (operation == nullptr) return std::nullopt;

  // The time of the first hit is taken while `hits` is still zero, so later hits never move it.
  if (operation->hits == 0) operation->first_hit_at = interaction.timestamp;
  operation->hits += 1;

  // The query is decoded once and then shared by every parameter of the operation.
  RequestQuery query = new_request_query();
  read_request_query(query, interaction.request.url, *operation);

  std::optional<Interaction> labelled;
  const Interaction& exchange = exchange_for_parameters(*operation, interaction, labelled);
  // Every parameter reads `exchange`, which may be the labelled copy, while timestamps come from
  // the original interaction.
  for (Parameter& parameter : operation->parameters) {
    std::optional<InvariantViolation> broken = std::visit(
        [&](auto& versioned) -> std::optional<InvariantViolation> {
          using T = std::decay_t<decltype(versioned)>;
          if constexpr (std::is_same_v<T, ParameterV3>) {
            return evaluate_parameter_v3(route_params, exchange, query, versioned, nullptr,
                                         interaction.timestamp);
          } else {
            return evaluate_parameter_v2(route_params, exchange, query, versioned, nullptr,
                                         interaction.timestamp);
          }
        },
        parameter);
    // The first violation ends the call: the remaining parameters and the response are not
    // evaluated.
    if (broken) return broken;
  }

  // An exchange without a response still counts its hit and its parameters.
  if (interaction.response) {
    const InteractionResponse& response = *interaction.response;
    ResponseInfo info;
    // These views point into the interaction's own strings, so `info` is valid only while
    // `interaction` lives, which covers the call to record_response.
    if (response.body) info.body = std::string_view(*response.body);
    if (const std::string* content_type = get_header(response.headers, "content-type")) {
      info.content_type = std::string_view(*content_type);
    }
    info.timestamp = interaction.timestamp;
    info.elapsed = response.elapsed;
    info.status = response.status;
    info.method = interaction.request.method;
    if (auto broken = record_response(*operation, info)) return broken;
  }
  return std::nullopt;
}

}  // namespace vo
