// OpenAPI 3.x coercion by parameter location: the candidate builders and single coercions
// of query, header, cookie and path values, each splitting arrays and objects the way its
// location's "style" and "explode" serialise them.
#pragma once

#include <string_view>  // std::string_view

#include "json/value.h"                  // JsonValue
#include "openapi/parameter_settings.h"  // ValueHints, QueryStyle, PathStyle
#include "recording/coercion.h"          // ValueCandidates
#include "text/media_type.h"             // MediaType, same_media_type_essence

namespace vo {

// Query: the single coercion is coerce_value; arrays and objects by split_query_style.
void coerce_query_candidates_v3(std::string_view text, ValueHints hints, bool explode,
                                QueryStyle style, const JsonValue& schema, ValueCandidates& out);

// Header (always style simple): arrays at ','; objects as "k,v,k,v", or "k=v,k=v" exploded.
void coerce_header_candidates_v3(std::string_view text, ValueHints hints, bool explode,
                                 const JsonValue& schema, ValueCandidates& out);
JsonValue coerce_header_value(std::string_view text, ValueHints hints, bool explode,
                              const JsonValue& schema);

// Cookie (always style form): as a header when not exploded; an exploded cookie value
// names one value only, so it is never split.
void coerce_cookie_candidates_v3(std::string_view text, ValueHints hints, bool explode,
                                 const JsonValue& schema, ValueCandidates& out);
JsonValue coerce_cookie_value(std::string_view text, ValueHints hints, bool explode,
                              const JsonValue& schema);

// Path: simple, label ('.' prefix) and matrix (';name=' prefix). A primitive value keeps
// its prefix as written, so ".5" under an integer schema is the string ".5": the schema's
// "type" then records that the value was not serialised as a bare integer.
void coerce_path_candidates_v3(std::string_view text, ValueHints hints, bool explode,
                               PathStyle style, const JsonValue& schema, ValueCandidates& out);
JsonValue coerce_path_value(std::string_view text, ValueHints hints, bool explode,
                            PathStyle style, const JsonValue& schema);
// The array (wants_object false) or object of a path value by style and explode. Matrix
// array elements stay strings as written.
JsonValue split_path_style(std::string_view text, bool explode, PathStyle style,
                           bool wants_object, const JsonValue& schema);

// "k=v<sep>k=v" into {k: "v"}: key before the first '=', value after it; pieces without
// '=' are skipped and a later key replaces an earlier one.
JsonValue split_assignment_pairs(std::string_view text, char separator);

// same_media_type_essence(a, b) comes with MediaType (text/media_type.h): type "/" subtype
// compared in lower case, parameters ignored; what a media range holds is
// media_range_contains, beside it.

}  // namespace vo
