// Evaluation of one Swagger 2.0 parameter against a recorded request: path, query and
// header values split by their collection format, the body decoded as the request's
// content type says, and form fields read out of a multipart or urlencoded body.
#pragma once

#include <optional>  // std::optional

#include "base/invariant.h"          // InvariantViolation
#include "http/interaction.h"        // Interaction
#include "openapi/parameters.h"      // ParameterV2
#include "recording/evaluate_v3.h"   // ParameterRenames, count_occurrence, trace_request_body
#include "recording/route_params.h"  // RouteParams

namespace vo {

struct RequestQuery;  // recording/query.h

// Evaluates one parameter of the matched operation, as evaluate_parameter_v3 does: a
// parameter the request does not carry is skipped; one it carries counts one occurrence.
// A "type": "file" form field that is present also counts one valid "type" outcome.
[[nodiscard]] std::optional<InvariantViolation> evaluate_parameter_v2(
    const RouteParams& route_params, const Interaction& interaction, const RequestQuery& query,
    ParameterV2& parameter, const ParameterRenames* renames, double timestamp);

}  // namespace vo
