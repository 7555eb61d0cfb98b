// The small types a parameter record is made of: where it is carried, how its value is
// serialised, and the hints that coercion of raw text reads; plus the parsers of the
// description's "style" and "collectionFormat" texts.
#pragma once

#include <cstdint>        // uint8_t
#include <functional>     // std::equal_to
#include <string>         // std::string
#include <string_view>    // std::string_view
#include <unordered_map>  // std::unordered_map

#include "base/result.h"          // Result
#include "json/type_mask.h"       // JsonTypeMask
#include "json/value.h"           // JsonValue
#include "openapi/parse_error.h"  // ParseError
#include "openapi/text_hash.h"    // SeededTextHash

namespace vo {

enum class ParameterLocation : uint8_t {
  Path = 0,
  Query = 1,
  Header = 2,
  Cookie = 3,  // OpenAPI 3.x only
  Body = 4,
  FormData = 5,  // Swagger 2.0 only
};

// "path", "query", "header", "cookie", "body", "form_data".
const char* parameter_location_text(ParameterLocation location);

enum class PathStyle : uint8_t { Simple = 0, Label = 1, Matrix = 2 };

// Also the style of a form-body field's encoding.
enum class QueryStyle : uint8_t { Form = 0, SpaceDelimited = 1, PipeDelimited = 2, DeepObject = 3 };

enum class CollectionFormat : uint8_t { Csv = 0, Ssv = 1, Tsv = 2, Pipes = 3, Multi = 4 };

// What coercion of a raw text needs to know about the schema it is checked against. In a
// non-body parameter explode is always true and style always form: the declared settings
// live in the record and reach evaluation separately.
struct ValueHints {
  bool expects_digits = false;
  bool explode = true;
  QueryStyle style = QueryStyle::Form;
  JsonTypeMask types = 0x7f;

  bool operator==(const ValueHints&) const = default;
};

// Field name -> hints, at most one entry per property of a body schema; only looked up.
using FieldHints = std::unordered_map<std::string, ValueHints, SeededTextHash, std::equal_to<>>;

// The parameter object's "style": absent or not a text gives simple; "simple", "label",
// "matrix"; any other text is InvalidValue {text, "style"}.
Result<PathStyle, ParseError> parse_path_style(const JsonValue& parameter);
// The same for "form", "spaceDelimited", "pipeDelimited", "deepObject" (default form).
Result<QueryStyle, ParseError> parse_query_style(const JsonValue& parameter);
// One of the four query style names, exactly; else InvalidValue {text, "style"}.
Result<QueryStyle, ParseError> query_style_from_text(std::string_view text);
// "collectionFormat" of path and header parameters: absent or not a text gives csv;
// "csv", "ssv", "tsv", "pipes"; anything else, "multi" included, is InvalidValue.
Result<CollectionFormat, ParseError> parse_collection_format(const JsonValue& parameter);
// The same accepting "multi" (query and formData parameters).
Result<CollectionFormat, ParseError> parse_collection_format_multi(const JsonValue& parameter);

}  // namespace vo
