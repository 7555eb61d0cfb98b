// Where the parameter evaluators find path-parameter values: nowhere, the router's
// matched parameters, or the pairs a fallback template collected. Values are raw pieces
// of the request path, still percent-encoded.
#pragma once

#include <cstdint>      // uint8_t
#include <optional>     // std::optional
#include <span>         // std::span
#include <string_view>  // std::string_view
#include <utility>      // std::pair

#include "openapi/path_template.h"  // PathParamPairs
#include "router/router.h"          // RouteMatch

namespace vo {

enum class RouteParamsTag : uint8_t { None = 0, Router = 1, Fallback = 2 };

// Borrowed: the pairs belong to the RouteMatch or pair list it was made from, and the
// texts they point at to the router, the template and the request path.
struct RouteParams {
  RouteParamsTag tag = RouteParamsTag::None;
  std::span<const std::pair<std::string_view, std::string_view>> pairs;
};

inline RouteParams no_route_params() { return RouteParams{}; }

inline RouteParams router_route_params(const RouteMatch& match) {
  return RouteParams{RouteParamsTag::Router, match.params};
}

inline RouteParams fallback_route_params(const PathParamPairs& pairs) {
  return RouteParams{RouteParamsTag::Fallback, pairs};
}

// The raw value of the first pair whose name equals `name` byte for byte; none without
// route parameters or without such a pair.
inline std::optional<std::string_view> route_param_value(const RouteParams& params,
                                                         std::string_view name) {
  if (params.tag == RouteParamsTag::None) return std::nullopt;
  for (const auto& [key, value] : params.pairs) {
    if (key == name) return value;
  }
  return std::nullopt;
}

}  // namespace vo
