// Pre-marks of parameter and body schemas: entries that the way values arrive (as text, as
// a path segment, as a form) makes impossible to fail, set "Positive" in a fresh entry map
// before the coverage map builder, which keeps them.
#pragma once

#include <optional>     // std::optional
#include <string_view>  // std::string_view

#include "jcover/coverage_map.h"  // KeywordEntryMap
#include "jcover/premarks.h"      // ArrivingKinds
#include "json/value.h"           // JsonValue

namespace vo {

// A path segment is never empty, so "minLength": 1 always holds: marks "/minLength" (or
// "<target>/minLength" when the schema is a local "$ref" chain) Positive. A chain that
// runs in a circle, or longer than kMaxRefChain, marks nothing.
void mark_path_min_length(const JsonValue& schema, KeywordEntryMap& entries);
inline constexpr unsigned kMaxRefChain = 64;

// A value that arrives already split into an object or array: marks "/type" when it names
// "object" or "array" and admits every kind in `arriving`, and "/minItems" of value 1 for
// an array type when no array arrives empty.
void mark_container_type(const JsonValue& schema, KeywordEntryMap& entries,
                         JsonTypeMask arriving, bool arrays_may_be_empty);

// How a parameter's coercion builds objects and arrays where its schema admits them; the
// defaults are what may happen anywhere (a form field, an element).
// Where a lone text may arrive whole at a schema that admits an object or array.
enum class WholeText : uint8_t {
  Never,          // the container step always splits it
  WithoutArrays,  // unless arrays are admitted, which repeated keys fill (Swagger 2.0
                  // "multi", exploded delimited queries)
  WithScalars,    // where other types are admitted too, under which alone it is read
                  // (a deepObject parameter sent as a plain key)
  Always,         // an exploded cookie; a form field
};

struct ContainerReading {
  WholeText whole_text = WholeText::Always;
  // An object-admitting schema may get the pieces as an array (Swagger 2.0 splits both
  // alike; so do space- and pipe-delimited queries).
  bool objects_as_arrays = true;
  // An array may arrive empty (a matrix path value without "=").
  bool arrays_may_be_empty = true;
  // A multipart part may come as JSON: then any value of a kind the schema admits arrives,
  // at every level (the decoder reads any other JSON as the part's text).
  bool json_values = false;
};

// The kinds of value coercion can make of what a request sends at a value position whose
// schema, as coercion reads it there, is `schema` ("$ref"s resolve in `root`), and at the
// elements of an array there, level by level: what the schema's types let the scalar
// readings, the splitting and bracketed names build, and the string that a text no reading
// takes stays.
ArrivingKinds coerced_kinds(const JsonValue& schema, const JsonValue& root,
                            const ContainerReading& reading = {});

// "host", "transfer-encoding", "content-length" in any ASCII letter case: headers the
// transport sets, whose values a client cannot make invalid.
bool is_transport_header(std::string_view name);

// Every header entry of kind keyword, value or schema Positive (example entries keep theirs).
void mark_transport_header_entries(KeywordEntryMap& entries);

// A form body: the top "type": "object" (after one top-level "$ref") Positive, and each
// property schema marked as a field value at its own location (mark_field_values) with
// the kinds coercion makes of its fields (coerced_kinds of the property, references
// followed through the body schema as coercion follows them). With `json_parts` (a
// multipart body) a part sent as JSON may also bring any value of a kind the property
// admits, down the items of its arrays.
void mark_form_body_entries(const JsonValue& schema, KeywordEntryMap& entries,
                            bool json_parts = false);

// How a Swagger 2.0 body arrives, by the operation's form media type (exact, byte-wise).
enum class FormClass : uint8_t {
  Urlencoded,  // exactly "application/x-www-form-urlencoded"
  Multipart,   // begins with "multipart/"
  PlainText,   // is_plain_text_media_type
  Other,       // anything else, or no form media type
};
FormClass form_class_of(std::optional<std::string_view> form_media_type);

}  // namespace vo
