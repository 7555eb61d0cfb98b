// Parameter records of both description versions, their builders (which compile the
// schema, pre-mark and build its coverage map and compute the value hints) and
// build_parameter, which reads one parameter object of the description.
#pragma once

#include <array>        // std::array
#include <memory>       // std::shared_ptr
#include <optional>     // std::optional
#include <span>         // std::span
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <variant>      // std::variant

#include "base/result.h"                 // Result
#include "hydration/hydration.h"         // HydrationError
#include "jcover/compiled_schema.h"      // CompiledSchema
#include "jcover/coverage_map.h"         // SchemaDraft
#include "json/value.h"                  // JsonValue
#include "openapi/media_keys.h"          // MediaRangeRules
#include "openapi/parameter_premarks.h"  // mark_path_min_length, mark_form_body_entries, ...
#include "openapi/parameter_settings.h"  // ParameterLocation, styles, ValueHints, FieldHints
#include "openapi/parse_error.h"         // ParseError
#include "openapi/references.h"          // RefResolver
#include "openapi/value_hints.h"         // schema_type_set, build_field_hints, ...
#include "text/media_type.h"             // MediaType
#include "xml/hints.h"                   // XmlHints

namespace vo {

struct SchemaCache;  // openapi/schema.h

// ---- Swagger 2.0 ----

struct PathParameterV2 {
  std::string name;
  CompiledSchema schema;
  ValueHints hints;
  CollectionFormat collection_format;  // never multi
};
struct QueryParameterV2 {
  std::string name;
  CompiledSchema schema;
  ValueHints hints;
  CollectionFormat collection_format;
};
struct HeaderParameterV2 {
  std::string name;
  CompiledSchema schema;
  ValueHints hints;
  CollectionFormat collection_format;  // never multi
};
struct BodyParameterV2 {
  std::string name;
  std::string media_type;  // the operation's body media type
  CompiledSchema schema;
  FieldHints field_hints;
  XmlHints xml_hints;
  // The schema is an opaque binary string marked valid-only: a body of any media type is
  // that one string (the body of a Swagger 2.0 operation may come as JSON whatever it
  // consumes).
  bool binary_string_body = false;
};
struct FormDataParameterV2 {
  std::string name;
  CompiledSchema schema;  // a file field keeps "type": "file" here, not in its validator
  ValueHints hints;
  CollectionFormat collection_format;
};
using ParameterV2 = std::variant<PathParameterV2, QueryParameterV2, HeaderParameterV2,
                                 BodyParameterV2, FormDataParameterV2>;

// ---- OpenAPI 3.x ----

struct PathParameterV3 {
  std::string name;
  CompiledSchema schema;
  ValueHints hints;
  bool explode;
  PathStyle style;
};
struct QueryParameterV3 {
  std::string name;
  CompiledSchema schema;
  ValueHints hints;
  bool explode;
  QueryStyle style;
};
struct HeaderParameterV3 {  // style always simple
  std::string name;
  CompiledSchema schema;
  ValueHints hints;
  bool explode;
};
struct CookieParameterV3 {  // style always form
  std::string name;
  CompiledSchema schema;
  ValueHints hints;
  bool explode;
};
// Which requests one media-type key of a request body takes, worked out once the
// operation's keys are all known, so that a request needs no look at the other keys: a
// key takes the requests of its own essence; a range key also those its rules leave to it
// (media_range_rules).
struct BodyKeyMatch {
  std::optional<MediaType> key;  // the key parsed; none when it is no media type
  bool range = false;
  // A range key, or a key read neither as text nor as a form, whose schema is an opaque
  // binary string: every body it takes is that one string, whatever its own media type
  // (a JSON body under "application/json" too), so that the string's pre-marks hold.
  bool binary_string_body = false;
  MediaRangeRules rules;  // for a range key
};

struct BodyParameterV3 {
  std::string media_type;  // the "content" key as written
  CompiledSchema schema;
  FieldHints field_hints;
  XmlHints xml_hints;
  // Shared and held apart: most bodies are no range, and every parameter record is as
  // large as the largest kind.
  std::shared_ptr<const BodyKeyMatch> match;
};

// Whether the body parameter takes a request body of this media type (BodyKeyMatch); none
// without a match.
bool body_key_takes(const BodyKeyMatch* match, const MediaType& request_type);
using ParameterV3 = std::variant<PathParameterV3, QueryParameterV3, HeaderParameterV3,
                                 CookieParameterV3, BodyParameterV3>;

using Parameter = std::variant<ParameterV2, ParameterV3>;

ParameterLocation parameter_location(const Parameter& parameter);
// The name, or for a body parameter its media type: what reports show and what, with the
// version and location, makes two parameters the same one.
const std::string& parameter_identity_text(const Parameter& parameter);
bool same_parameter(const Parameter& a, const Parameter& b);
CompiledSchema& parameter_schema(Parameter& parameter);
const CompiledSchema& parameter_schema(const Parameter& parameter);
// The hints of a non-body parameter; nullptr for a body parameter.
const ValueHints* parameter_hints(const Parameter& parameter);

// ---- builders of non-body parameters (schema hydrated, taken over) ----
// Each takes the load's cache of prepared schemas (none: the schema is prepared anew).

Result<Parameter, ParseError> build_path_parameter_v2(std::string name, CollectionFormat format,
                                                      JsonValue schema, SchemaDraft draft,
                                                      SchemaCache* cache = nullptr);
Result<Parameter, ParseError> build_query_parameter_v2(std::string name, CollectionFormat format,
                                                       JsonValue schema, SchemaDraft draft,
                                                       SchemaCache* cache = nullptr);
Result<Parameter, ParseError> build_header_parameter_v2(std::string name, CollectionFormat format,
                                                        JsonValue schema, SchemaDraft draft,
                                                        SchemaCache* cache = nullptr);
Result<Parameter, ParseError> build_path_parameter_v3(std::string name, PathStyle style,
                                                      bool explode, JsonValue schema,
                                                      SchemaDraft draft,
                                                      SchemaCache* cache = nullptr);
Result<Parameter, ParseError> build_query_parameter_v3(std::string name, QueryStyle style,
                                                       bool explode, JsonValue schema,
                                                       SchemaDraft draft,
                                                       SchemaCache* cache = nullptr);
Result<Parameter, ParseError> build_header_parameter_v3(std::string name, bool explode,
                                                        JsonValue schema, SchemaDraft draft,
                                                        SchemaCache* cache = nullptr);
Result<Parameter, ParseError> build_cookie_parameter_v3(std::string name, bool explode,
                                                        JsonValue schema, SchemaDraft draft,
                                                        SchemaCache* cache = nullptr);

// ---- Swagger 2.0 body and form fields ----

// `media_type` is the operation's body media type, kept in the record; the form media type
// chooses the pre-marks (FormClass).
Result<Parameter, ParseError> build_body_parameter_v2(std::string name, std::string media_type,
                                                      JsonValue schema,
                                                      std::optional<std::string_view> form_media_type,
                                                      SchemaDraft draft,
                                                      SchemaCache* cache = nullptr);
// The schema carries the parameter's own "type" as written, "file" included.
Result<Parameter, ParseError> build_form_data_parameter_v2(std::string name,
                                                           CollectionFormat format,
                                                           JsonValue schema, SchemaDraft draft,
                                                           SchemaCache* cache = nullptr);

// ---- parameter objects ----

// The keys of a Swagger 2.0 non-body parameter that make up its schema.
inline constexpr std::array<std::string_view, 16> kGeneralSchemaKeys = {
    "type",      "format",   "items",     "maximum",  "exclusiveMaximum", "minimum",
    "exclusiveMinimum", "maxLength", "minLength", "pattern", "maxItems", "minItems",
    "uniqueItems", "enum", "multipleOf", "x-nullable"};
// formData: "collectionFormat" instead of "type" (the type is copied in separately).
inline constexpr std::array<std::string_view, 16> kFormDataSchemaKeys = {
    "format",    "items",    "collectionFormat", "maximum", "exclusiveMaximum", "minimum",
    "exclusiveMinimum", "maxLength", "minLength", "pattern", "maxItems", "minItems",
    "uniqueItems", "enum", "multipleOf", "x-nullable"};

// The members of the table that the parameter holds, copied as they are and hydrated
// against the root document.
Result<JsonValue, HydrationError> parameter_schema_v2(const JsonValue& parameter,
                                                      std::span<const std::string_view> keys,
                                                      const JsonValue& root);

// One parameter object (its own "$ref" already resolved by the caller) into its record, by
// the resolver's version; for a Swagger 2.0 body parameter the resolver's body and form
// media types are read. Every failure names the member at fault.
Result<Parameter, ParseError> build_parameter(const RefResolver& resolver,
                                              const JsonValue& parameter);

}  // namespace vo
