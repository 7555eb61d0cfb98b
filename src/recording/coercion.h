// Raw parameter text into the JSON values it may stand for: the scalar readings, the
// query-style and Swagger 2.0 collection splitting, and the small helpers that parameter
// and body evaluation share (value lists, items hints, form fields, local "$ref" steps).
#pragma once

#include <array>        // std::array
#include <cstddef>      // size_t
#include <cstdint>      // uint8_t
#include <optional>     // std::optional
#include <span>         // std::span
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <utility>      // std::move
#include <vector>       // std::vector

#include "jcover/coverage_map.h"         // SchemaCoverageMap, KeywordEntry
#include "json/type_mask.h"              // JsonTypeMask
#include "json/value.h"                  // JsonValue
#include "openapi/parameter_settings.h"  // ValueHints, QueryStyle, CollectionFormat

namespace vo {

// Hints for a value whose schema's types cannot be computed: every type admitted, digits
// expected (so a string reading is never lost to a numeric one), explode set, style form.
inline constexpr ValueHints kDefaultValueHints{true, true, QueryStyle::Form, kAllJsonTypes};

// The readings of one raw text, in the order the candidate steps append them. The first
// two live in place: nearly every parameter has one or two readings and this runs for
// every parameter of every request. Storage stays contiguous (past two, every value moves
// to the heap vector), and the heap part keeps its capacity across reuse.
class ValueCandidates {
 public:
  void clear();
  void push_back(JsonValue value);

  size_t size() const { return spilled_ ? more_.size() : count_; }
  bool empty() const { return size() == 0; }
  const JsonValue& operator[](size_t i) const { return data()[i]; }
  JsonValue& operator[](size_t i) { return data()[i]; }
  const JsonValue* begin() const { return data(); }
  const JsonValue* end() const { return data() + size(); }
  std::span<const JsonValue> values() const { return {data(), size()}; }
  // True while no value has left the in-place slots (what the no-allocation promise means).
  bool in_place() const { return !spilled_; }

 private:
  const JsonValue* data() const { return spilled_ ? more_.data() : inline_.data(); }
  JsonValue* data() { return spilled_ ? more_.data() : inline_.data(); }

  std::array<JsonValue, 2> inline_;
  std::vector<JsonValue> more_;
  uint8_t count_ = 0;
  bool spilled_ = false;
};

// ---- scalar steps (each looks at the whole text) ----

// "null" in any ASCII case, when the mask admits null.
bool read_null_word(std::string_view text, JsonTypeMask types);
// "0", "no", "off", "false", "1", "on", "yes", "true" in any ASCII case, when the mask
// admits boolean.
std::optional<bool> read_boolean_word(std::string_view text, JsonTypeMask types);
// A string schema that expects digits keeps digit text a string: no integer or number
// reading is tried.
inline bool numeric_vetoed(ValueHints hints) {
  return (hints.types & kTypeString) != 0 && hints.expects_digits;
}
// A decimal integer of any length, not starting "00", written back in plain decimal ("+7"
// is 7, "-0" is 0). Needs integer admitted; ignores the veto.
std::optional<JsonValue> read_integer_text(std::string_view text, JsonTypeMask types);
// A sign and digits alone, not starting "00", is the integer it writes, of any length (as
// read_integer_text gives it). Otherwise a float by the decimal grammar (sign, digits with
// an optional point, exponent) or the words inf, infinity, nan; written as the shortest
// text that reads back as the same float ("5." is 5.0). Not finite gives null. Needs
// number admitted; ignores the veto.
std::optional<JsonValue> read_number_text(std::string_view text, JsonTypeMask types);
// Null, boolean, integer then number (the last two under the veto): the first that reads.
std::optional<JsonValue> coerce_scalar(std::string_view text, ValueHints hints);
// Appends every scalar reading the hints admit (null, boolean, integer, number, under the
// veto), then the text itself when string is admitted. The shared head of every candidate
// builder; the array and object steps that follow are the caller's.
void append_scalar_candidates(std::string_view text, ValueHints hints, ValueCandidates& out);

// ---- single coercion and candidates ----

// OpenAPI 3.x query values and form fields: a scalar reading, else the query-style split
// into an array (array admitted) or object (object admitted), else the text as a string.
// Items that are a reference are read at its target in `root`, the schema that holds the
// definitions the schema reaches (a form field's is the body schema).
JsonValue coerce_value(std::string_view text, ValueHints hints, bool explode, QueryStyle style,
                       const JsonValue& schema, const JsonValue& root);
// A parameter's schema is its own root.
inline JsonValue coerce_value(std::string_view text, ValueHints hints, bool explode,
                              QueryStyle style, const JsonValue& schema) {
  return coerce_value(text, hints, explode, style, schema, schema);
}
// Swagger 2.0: as coerce_value, with arrays and objects both split by the collection format.
JsonValue coerce_value_v2(std::string_view text, ValueHints hints, CollectionFormat format,
                          const JsonValue& schema);
// Every Swagger 2.0 reading the schema admits, each traced on its own by the caller.
void coerce_candidates_v2(std::string_view text, ValueHints hints, CollectionFormat format,
                          const JsonValue& schema, ValueCandidates& out);

// How the elements of a split array are coerced: never split again (array and object
// removed), and digits expected whenever the items admit string. Items that are a
// reference are read at its target in `root`, as every other reader of elements reads
// them: a form field's array schema is a property of the body schema, which holds the
// definitions, and a parameter's schema is its own root.
struct ItemsHints {
  ValueHints hints;
  const JsonValue* schema;  // array_items_schema of the schema, its "$ref"s followed
};
ItemsHints items_value_hints(const JsonValue& schema, const JsonValue& root);
inline ItemsHints items_value_hints(const JsonValue& schema) {
  return items_value_hints(schema, schema);
}
// The schema an array value's elements follow: the schema's own "items", else the "items"
// of its first "anyOf" or "oneOf" alternative that admits an array, else the empty schema.
const JsonValue& array_items_schema(const JsonValue& schema);

// Repeated values (exploded query keys, multi collections, repeated form fields) coerced one
// by one under the hints of value_list_hints; callers wrap them as an array.
std::vector<JsonValue> coerce_value_list(std::span<const std::string> texts,
                                         const JsonValue& schema);
std::vector<JsonValue> coerce_value_list(std::span<const std::string_view> texts,
                                         const JsonValue& schema);
// The hints each repeated value is coerced under: the type set of the schema's "items" with
// all its types and its digit expectation (the default hints when the type set cannot be
// read), explode set, style form. Each value gets what a lone value of the items schema
// would get. Items that are a reference are read at its target in `root`, the schema that
// holds the definitions the array schema reaches (a parameter's schema is its own root).
ItemsHints value_list_hints(const JsonValue& schema, const JsonValue& root);
inline ItemsHints value_list_hints(const JsonValue& schema) {
  return value_list_hints(schema, schema);
}

// The hints a lone value of the schema is coerced under: the schema's own types and digit
// expectation, explode set, style form; the default hints when its types cannot be read.
ValueHints schema_value_hints(const JsonValue& schema);

// The process-wide `{}` used where a schema has no "items"; built once, never changed.
const JsonValue& empty_schema();

// ---- splitting ----

// Splits at every separator, empty pieces kept (the empty text is one empty piece), and
// makes the array of `coerce_piece` of each piece in order: the array step that every
// location and collection format shares.
template <class CoercePiece>
JsonValue split_text_pieces(std::string_view text, char separator, CoercePiece&& coerce_piece) {
  JsonArray out;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      out.push_back(coerce_piece(text.substr(start)));
      break;
    }
    out.push_back(coerce_piece(text.substr(start, at - start)));
    start = at + 1;
  }
  return JsonValue(std::move(out));
}

// A text handed over whole, split by query style: form ',' (objects by key/value pairs),
// spaceDelimited ' ', pipeDelimited '|'; exploded or deepObject texts stay strings. The
// pieces follow items_value_hints(schema, root).
JsonValue split_query_style(std::string_view text, bool explode, QueryStyle style,
                            bool wants_object, const JsonValue& schema, const JsonValue& root);
inline JsonValue split_query_style(std::string_view text, bool explode, QueryStyle style,
                                   bool wants_object, const JsonValue& schema) {
  return split_query_style(text, explode, style, wants_object, schema, schema);
}
// csv ',', ssv ' ', tsv tab, pipes '|' into an array; multi stays a string (the caller
// gathers multi values itself).
JsonValue split_collection_v2(std::string_view text, CollectionFormat format,
                              const JsonValue& schema);
// "k1,v1,k2,v2" into {k1: "v1", k2: "v2"}; a last key without a value is dropped.
JsonValue split_key_value_pairs(std::string_view text);

// ---- helpers of parameter and body evaluation ----

// One step through the schema's own "$ref" (leading '#'s removed, looked up inside this
// same schema); the schema itself when there is nothing to follow or it leads nowhere.
const JsonValue& resolve_local_ref(const JsonValue& schema);

// The decoded values of every field of an urlencoded body whose decoded name is `name`,
// in body order.
std::vector<std::string> collect_form_field_values(std::string_view body, std::string_view name);

// The entry at "/type", where a Swagger 2.0 file field counts its hits; nullptr when absent.
KeywordEntry* find_type_entry(SchemaCoverageMap& map);
const KeywordEntry* find_type_entry(const SchemaCoverageMap& map);

}  // namespace vo
