// What a schema tells coercion about the raw texts it describes: the JSON types it admits,
// whether it expects digits, per-field hints of form bodies, and which media types carry
// one plain string.
#pragma once

#include <string_view>  // std::string_view

#include "base/result.h"                 // Result
#include "json/type_mask.h"              // JsonTypeMask
#include "json/value.h"                  // JsonValue
#include "openapi/parameter_settings.h"  // FieldHints, ValueHints
#include "openapi/parse_error.h"         // ParseError

namespace vo {

inline constexpr JsonTypeMask kAnyJsonType = kAllJsonTypes;

// The type bit of a value's kind (every number is kTypeNumber).
JsonTypeMask value_kind(const JsonValue& value);

// The types the schema admits, decided by the first of "type", "anyOf", "oneOf", "allOf",
// "enum", "const" it holds, after following "$ref"s that point into the schema itself.
// Fails with InvalidValue/WrongType for the key "type" on a malformed "type".
Result<JsonTypeMask, ParseError> schema_type_set(const JsonValue& schema);

// True when the schema admits strings and no other kind of value but null (by
// schema_type_set): whatever arrives for it is its text.
bool schema_admits_only_strings(const JsonValue& schema);

// True when the schema's "pattern" names digits ("\d" or "[0-9]"), or its "enum" holds a
// number or an integer text, or its "const" is a number.
bool schema_expects_digits(const JsonValue& schema);

// The schema after following its own "$ref"s (texts beginning "#") through `root`, the
// schema it lies in, which holds a copy of every definition it reaches at the pointer the
// reference names. A reference that leads nowhere leaves the schema at hand; a chain of
// more than a few dozen steps, or a cycle, ends where it stands.
const JsonValue& follow_refs_in(const JsonValue& schema, const JsonValue& root);

// Hints per property of a body schema (not following the schema's own "$ref"), with style
// and explode from the matching member of `encoding` (the members of an "encoding"
// object) when one is given. A property that is a reference gets the hints of its target
// in the body schema. Fields whose type or style cannot be read get no entry.
FieldHints build_field_hints(const JsonValue& schema, const JsonValue* encoding);

// "text/" media types other than text/json, text/yaml, text/xml and "+json", "+yaml",
// "+xml" suffixes, compared on the whole text as written.
bool is_plain_text_media_type(std::string_view media_type);

}  // namespace vo
