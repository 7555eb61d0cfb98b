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
// hints and the empty schema. `body_schema` is the body schema its references resolve in;
// `properties` is its "properties" or null.
struct FormFieldCoercion {
  ValueHints hints;
  const JsonValue* schema = nullptr;  // never null
  // Set when the field is an array sent one value per repetition of its name (the property's
  // type set names array, and it is exploded): then every value of the name, one or many,
  // becomes an item of one array, coerced under value_list_hints of this schema (the
  // property schema with its own "$ref"s followed). A property whose types cannot be told
  // (untyped, or only reachable through references the type reader cannot follow) is not
  // taken for an array: wrapping its single values would fail every keyword it holds.
  const JsonValue* array_schema = nullptr;
  // With an array schema: the property admits a single value besides arrays (and null),
  // so a name sent once is that value rather than a one-item array.
  bool single_value_too = false;
  // With an array schema: what each value is coerced under as an item (value_list_hints,
  // items that are a reference read at their target in the body schema).
  ValueHints item_hints{};
  const JsonValue* item_schema = nullptr;
};
FormFieldCoercion form_field_coercion(const JsonValue& body_schema, const JsonValue* properties,
                                      std::string_view name, const FieldHints& field_hints);

// The parts of a multipart body as one object, member per named part: the parts of an
// array field (see FormFieldCoercion) gathered in body order, a lone JSON part holding an
// array standing for the whole array; for any other field the last part of the name
// wins. A part named "base[...]", where `base` is a property of the body schema and the
// whole name is not, is a part of that property's value instead, nested by its brackets
// (build_bracketed_value, the last of a repeated leaf kept). Never fails: a malformed body
// gives what came before the first error. JSON parts keep their parsed value, unless the
// schema they land under admits only strings (then they are text, as other parts are, and
// coerced).
JsonValue multipart_body_to_object(std::string_view body, std::string_view boundary,
                                   const JsonValue& schema, const FieldHints& field_hints);

// The pairs of an application/x-www-form-urlencoded body as one object, each value
// coerced by its field's hints; an array field gathers every pair of its key in body
// order, any other key keeps its last pair; bracketed keys of a property nest into its
// value as multipart parts do. Never fails: undecodable bytes become U+FFFD.
JsonValue urlencoded_body_to_object(std::string_view body, const JsonValue& schema,
                                    const FieldHints& field_hints);

}  // namespace vo
