// Request and response bodies into JSON values for tracing: JSON bodies, urlencoded and
// multipart form bodies with each field coerced by its hints, and the multipart boundary.
#pragma once

#include <optional>     // std::optional
#include <string_view>  // std::string_view

#include "base/result.h"                 // Result
#include "json/reader.h"                 // JsonParseError
#include "json/value.h"                  // JsonValue
#include "openapi/parameter_settings.h"  // FieldHints, ValueHints
#include "text/media_type.h"             // MediaType

namespace vo {

// Arrays and objects a body may open before the reader gives up: 127 levels nest, the
// 128th is an error.
inline constexpr size_t kBodyJsonDepthBudget = 128;

// The whole body as exactly one JSON value; only spaces, tabs, CR and LF may follow it.
// Callers only tell success from failure.
Result<JsonValue, JsonParseError> parse_json_body(std::string_view body);

// The value of the first "boundary" parameter, borrowed from the media type; absent
// without one.
std::optional<std::string_view> multipart_boundary(const MediaType& media_type);

// The hints and schema a form field named `name` is coerced with: its FieldHints entry
// or hints from its property schema when the body schema names it, else the default
// hints and the empty schema. `properties` is the body schema's "properties" or null.
struct FormFieldCoercion {
  ValueHints hints;
  const JsonValue* schema = nullptr;  // never null
};
FormFieldCoercion form_field_coercion(const JsonValue* properties, std::string_view name,
                                      const FieldHints& field_hints);

// The parts of a multipart body as one object, member per named part, later parts of a
// name replacing earlier ones. Never fails: a malformed body gives what came before the
// first error. JSON parts keep their parsed value; other parts are coerced as text.
JsonValue multipart_body_to_object(std::string_view body, std::string_view boundary,
                                   const JsonValue& schema, const FieldHints& field_hints);

// The pairs of an application/x-www-form-urlencoded body as one object, each value
// coerced by its field's hints; a later pair of a key replaces the earlier one. Never
// fails: undecodable bytes become U+FFFD.
JsonValue urlencoded_body_to_object(std::string_view body, const JsonValue& schema,
                                    const FieldHints& field_hints);

}  // namespace vo
