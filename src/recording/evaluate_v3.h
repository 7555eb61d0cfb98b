// Evaluation of one OpenAPI 3.x parameter against a recorded request: its raw value taken
// out of the request by location and style, turned into JSON candidates, traced, and
// counted as one occurrence. Also the two pieces the Swagger 2.0 evaluation shares: the
// count of one occurrence and the decoding of a request body by its media type.
#pragma once

#include <optional>     // std::optional
#include <span>         // std::span
#include <string>       // std::string
#include <string_view>  // std::string_view

#include "base/invariant.h"          // InvariantViolation
#include "http/interaction.h"        // Interaction
#include "jcover/compiled_schema.h"  // CompiledSchema
#include "json/value.h"              // JsonValue
#include "openapi/api_spec.h"        // TextMap
#include "openapi/parameters.h"      // ParameterV3, FieldHints
#include "recording/route_params.h"  // RouteParams
#include "text/media_type.h"         // MediaType
#include "xml/hints.h"               // XmlHints

namespace vo {

struct RequestQuery;  // recording/query.h

// A route alias's renames: parameter name -> the name the route parameters hold it under.
using ParameterRenames = TextMap<std::string>;

// The tracer's fully-covered rule: every entry of kind keyword is covered.
bool all_keywords_covered(const KeywordEntryMap& entries);

// Traces every instance in order (all of them, whatever each one's outcome), sets the
// map's fully-covered time when the flag turned on during these traces, and adds 1 to
// hits: one per occurrence, also for an empty list (a body that could not be decoded, or
// one that is never read). Such an occurrence covers a map with no keyword left open, as
// a traced value would. A broken tracing invariant stops the tracing and comes back; hits
// is then unchanged.
[[nodiscard]] std::optional<InvariantViolation> count_occurrence(
    CompiledSchema& schema, std::span<const JsonValue> instances, double timestamp);

// Decodes the body by the request's media type (body_reading) into at most one instance
// and counts the occurrence with it: JSON, multipart (a binary-string schema takes the body
// as one text), XML, urlencoded form, and any other media type as one text ("text/plain",
// "application/octet-stream", "image/png"). A document left unread (Atom, YAML) and a body
// that does not decode count the occurrence with nothing traced.
[[nodiscard]] std::optional<InvariantViolation> trace_request_body(
    std::string_view body, const MediaType& media_type, CompiledSchema& schema,
    const FieldHints& field_hints, const XmlHints& xml_hints, double timestamp);

// Evaluates one parameter of the matched operation. A parameter the request does not
// carry is skipped and leaves its counters alone; `renames` (nullptr: none) is read for
// path parameters only. Errors are only broken tracing invariants.
[[nodiscard]] std::optional<InvariantViolation> evaluate_parameter_v3(
    const RouteParams& route_params, const Interaction& interaction, const RequestQuery& query,
    ParameterV3& parameter, const ParameterRenames* renames, double timestamp);

// The route parameters' value for a path parameter: under its renamed name when the
// renames hold one, else under its own; percent-decoded, and none when absent or when
// the decoded bytes are not UTF-8.
std::optional<std::string> path_parameter_text(const RouteParams& route_params,
                                               const std::string& name,
                                               const ParameterRenames* renames);

}  // namespace vo
