// Body decoding: JSON bodies, the two form encodings with their fields coerced by hints,
// and the multipart boundary of a content type.
#include "recording/body_decoding.h"

#include <algorithm>  // std::sort
#include <cstddef>    // size_t
#include <cstdint>    // uint32_t
#include <cstring>    // std::memchr
#include <optional>   // std::optional
#include <string>     // std::string
#include <utility>    // std::move
#include <vector>     // std::vector

#include "openapi/media_keys.h"    // media_type_parts, is_json_media_type
#include "openapi/value_hints.h"   // schema_type_set, follow_refs_in, kAnyJsonType
#include "recording/coercion.h"    // coerce_value, value_list_hints, schema_value_hints, ...
#include "recording/multipart.h"   // MultipartReader, next_multipart_part
#include "recording/query.h"       // bracket_base_length, build_bracketed_value, PathPair
#include "text/percent.h"          // form_urlencoded_decode
#include "text/utf8.h"             // is_utf8, utf8_lossy

namespace vo {

namespace {

// The body schema's "properties" after one local "$ref" step, or null.
const JsonValue* form_properties(const JsonValue& schema) {
  const JsonValue& resolved = resolve_local_ref(schema);
  if (!resolved.is_object()) return nullptr;
  const JsonValue* properties = resolved.find("properties");
  return properties != nullptr && properties->is_object() ? properties : nullptr;
}

bool is_json_part(const MultipartPart& part) {
  const std::optional<std::string_view> content_type = part.content_type();
  if (!content_type) return false;
  auto media_type = parse_media_type(*content_type);
  if (!media_type) return false;
  const auto [type, subtype] = media_type_parts(*media_type);
  return is_json_media_type(type, subtype);
}

// Without '%' or '+' and already UTF-8, a form component decodes to itself and is used
// where it lies.
bool decodes_to_itself(std::string_view raw) {
  if (raw.empty()) return true;  // an empty view may hold no pointer at all
  return std::memchr(raw.data(), '%', raw.size()) == nullptr &&
         std::memchr(raw.data(), '+', raw.size()) == nullptr && is_utf8(raw);
}

// Sets the array schema of a field's coercion: the property schema (its "$ref"s followed)
// whose items the values of an array field are coerced by, with the hints of those items
// (theirs followed through the body schema too), left null when the property's types are
// known and hold no array, or are not known at all.
void find_array_property(const JsonValue& target, const JsonValue& body_schema,
                         FormFieldCoercion& coercion) {
  auto types = schema_type_set(target);
  if (!types || (*types & kTypeArray) == 0 || *types == kAnyJsonType) return;
  coercion.array_schema = &target;
  coercion.single_value_too = (*types & ~(kTypeArray | kTypeNull)) != 0;
  const ItemsHints items = value_list_hints(target, body_schema);
  coercion.item_hints = items.hints;
  coercion.item_schema = items.schema;
}

// One field as the walk met it: its name and its value, either the text to coerce (lying
// in the body, or decoded into `decoded` when it had to be) or a JSON part's parsed value.
// Coercion waits until every field of the name is known, since an array field coerces
// each of them as an item and any other field only the last.
struct FormField {
  std::string name;
  std::string_view text;  // into the body, when not decoded
  std::string decoded;
  bool is_decoded = false;
  std::optional<JsonValue> parsed;
  // The length of the name's part that names its member: the whole name, or the base of a
  // bracketed name "base[...]" whose value is a part of the property `base`.
  size_t member_length = 0;

  std::string_view value_text() const {
    return is_decoded ? std::string_view(decoded) : text;
  }
  std::string_view member() const { return std::string_view(name).substr(0, member_length); }
  bool is_bracketed() const { return member_length < name.size(); }
};

// How much of a field's name names its member. A name "base[...]" is a part of the
// property `base` when the body schema has that property and not one of the whole name,
// and its brackets fit the property's schema (bracketed_path_fits); any other name is a
// member named as written. Names without '[' cost one scan.
size_t member_length(std::string_view name, const JsonValue* properties,
                     const JsonValue& body_schema) {
  if (properties == nullptr || name.find('[') == std::string_view::npos) {
    return name.size();
  }
  const size_t base = bracket_base_length(name);
  if (base == 0 || properties->find(name) != nullptr) return name.size();
  const JsonValue* property = properties->find(name.substr(0, base));
  if (property == nullptr || !bracketed_path_fits(name.substr(base), *property, body_schema)) {
    return name.size();
  }
  return base;
}

// A JSON part is the value it writes only where json_part_fits: a file uploaded as
// application/json under a binary string property is the file's text.
bool takes_json_part(const FormField& field, const JsonValue& schema, const JsonValue& root) {
  return field.parsed && json_part_fits(*field.parsed, schema, root);
}

JsonValue coerce_field(FormField& field, ValueHints hints, const JsonValue& schema,
                       const JsonValue& root) {
  if (takes_json_part(field, schema, root)) return std::move(*field.parsed);
  return coerce_value(field.value_text(), hints, hints.explode, hints.style, schema, root);
}

// The value of one name from its fields (`first`..`last` of `order`, in body order).
JsonValue field_value(std::vector<FormField>& fields, const uint32_t* first,
                      const uint32_t* last, const FormFieldCoercion& coercion,
                      const JsonValue& root) {
  if (coercion.array_schema == nullptr) {
    return coerce_field(fields[*(last - 1)], coercion.hints, *coercion.schema, root);
  }
  FormField& only = fields[*first];
  // A property that admits a single value as well (a string or an array: Stripe clears a
  // list with one empty value) takes one value as that value; only several are an array.
  if (last - first == 1 && coercion.single_value_too) {
    return coerce_field(only, coercion.hints, *coercion.schema, root);
  }
  // A client may send the whole array as one JSON part instead of a part per item.
  if (last - first == 1 && only.parsed && only.parsed->is_array() &&
      takes_json_part(only, *coercion.schema, root)) {
    return std::move(*only.parsed);
  }
  JsonArray array;
  array.reserve(static_cast<size_t>(last - first));
  for (const uint32_t* at = first; at != last; ++at) {
    array.push_back(coerce_field(fields[*at], coercion.item_hints, *coercion.item_schema, root));
  }
  return JsonValue(std::move(array));
}

// The value of a property sent as bracketed names: their paths nested under the property's
// schema. Fields of the bare name beside them are left out: the bracketed ones spell the
// structure the value has.
JsonValue bracketed_field_value(const std::vector<FormField>& fields, const uint32_t* first,
                                const uint32_t* last, const JsonValue& property,
                                const JsonValue& body_schema) {
  std::vector<PathPair> pairs;
  pairs.reserve(static_cast<size_t>(last - first));
  for (const uint32_t* at = first; at != last; ++at) {
    const FormField& field = fields[*at];
    if (!field.is_bracketed()) continue;
    pairs.push_back({std::string_view(field.name).substr(field.member_length), field.value_text(),
                     field.parsed ? &*field.parsed : nullptr});
  }
  return build_bracketed_value(pairs, property, body_schema, RepeatedLeaf::Last);
}

// The gathered fields as one object, sorted by member name, each member's fields made into
// one value. Sorting indexes lets each field move once instead of through every pass of a
// merge sort and its buffer; ties keep body order, which an array field's items follow.
JsonValue object_of_fields(std::vector<FormField> fields, const JsonValue& body_schema,
                           const JsonValue* properties, const FieldHints& field_hints) {
  const size_t count = fields.size();
  for (FormField& field : fields) field.member_length = member_length(field.name, properties, body_schema);
  std::vector<uint32_t> order(count);
  for (uint32_t i = 0; i < count; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&fields](uint32_t a, uint32_t b) {
    const int c = fields[a].member().compare(fields[b].member());
    return c != 0 ? c < 0 : a < b;
  });
  JsonValue object = JsonValue::object();
  JsonObject& sorted = object.as_object();
  sorted.reserve(count);
  // One turn per run of equal member names: bounded by the number of fields.
  for (size_t k = 0; k < count;) {
    const FormField& head = fields[order[k]];
    size_t run_end = k + 1;
    bool bracketed = head.is_bracketed();
    while (run_end < count && fields[order[run_end]].member() == head.member()) {
      bracketed = bracketed || fields[order[run_end]].is_bracketed();
      ++run_end;
    }
    const uint32_t* first = order.data() + k;
    const uint32_t* last = order.data() + run_end;
    if (bracketed) {
      // The base names a property: member_length made sure of it.
      const JsonValue& property = *properties->find(head.member());
      JsonValue value = bracketed_field_value(fields, first, last, property, body_schema);
      sorted.emplace_back(std::string(head.member()), std::move(value));
    } else {
      std::string& name = fields[order[k]].name;
      const FormFieldCoercion coercion =
          form_field_coercion(body_schema, properties, name, field_hints);
      JsonValue value = field_value(fields, first, last, coercion, body_schema);
      sorted.emplace_back(std::move(name), std::move(value));
    }
    k = run_end;
  }
  return object;
}

}  // namespace

Result<JsonValue, JsonParseError> parse_json_body(std::string_view body) {
  // The reader's limit counts the levels it allows; the body budget counts the level
  // that fails as well.
  return parse_json(body, kBodyJsonDepthBudget - 1);
}

std::optional<std::string_view> multipart_boundary(const MediaType& media_type) {
  const std::string* boundary = media_type.parameter("boundary");
  if (boundary == nullptr) return std::nullopt;
  return std::string_view(*boundary);
}

FormFieldCoercion form_field_coercion(const JsonValue& body_schema, const JsonValue* properties,
                                      std::string_view name, const FieldHints& field_hints) {
  const JsonValue* written = properties != nullptr ? properties->find(name) : nullptr;
  if (written == nullptr) return {kDefaultValueHints, &empty_schema()};
  // The body schema holds the definitions its properties reach, so a property that is a
  // reference is coerced as its target would be, written in its place.
  const JsonValue& property = follow_refs_in(*written, body_schema);
  FormFieldCoercion coercion;
  coercion.schema = &property;
  auto hints = field_hints.find(name);
  coercion.hints = hints != field_hints.end() ? hints->second : schema_value_hints(property);
  // An unexploded array arrives as one delimited value, which the single coercion splits.
  // An exploded one is a field per item, deepObject too (Stripe declares it on its array
  // fields): no other form of an array is defined for that style, and a client that sends
  // a list as repeated fields (requests' data={"expand": [...]}) sends exactly that.
  if (coercion.hints.explode) {
    find_array_property(property, body_schema, coercion);
  }
  return coercion;
}

JsonValue multipart_body_to_object(std::string_view body, std::string_view boundary,
                                   const JsonValue& schema, const FieldHints& field_hints) {
  const JsonValue* properties = form_properties(schema);
  std::vector<FormField> fields;
  MultipartReader reader{body, boundary, 0};
  // Every part moves the position forward, so the walk ends within the body's length.
  for (;;) {
    MultipartStep step = next_multipart_part(reader);
    MultipartPart* part = std::get_if<MultipartPart>(&step);
    if (part == nullptr) break;  // the end, or an error that keeps what came before
    if (!part->name) continue;
    FormField& field = fields.emplace_back();
    field.name = std::string(*part->name);
    if (is_json_part(*part)) {
      auto value = parse_json_body(part->body);
      if (value) field.parsed = std::move(*value);
    }
    // The content is coerced where it lies; only content that is not UTF-8 is decoded
    // into a copy. A JSON part keeps its text too, for a property that takes only text.
    if (is_utf8(part->body)) {
      field.text = part->body;
    } else {
      field.decoded = utf8_lossy(part->body);
      field.is_decoded = true;
    }
  }
  return object_of_fields(std::move(fields), schema, properties, field_hints);
}

JsonValue urlencoded_body_to_object(std::string_view body, const JsonValue& schema,
                                    const FieldHints& field_hints) {
  const JsonValue* properties = form_properties(schema);
  std::vector<FormField> fields;
  size_t start = 0;
  // One piece per "&": bounded by the body's length.
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view piece = body.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    const size_t equals = piece.find('=');
    FormField& field = fields.emplace_back();
    const std::string_view key = piece.substr(0, equals);
    field.name = decodes_to_itself(key) ? std::string(key) : form_urlencoded_decode(key);
    if (equals != std::string_view::npos) {
      const std::string_view value = piece.substr(equals + 1);
      if (decodes_to_itself(value)) {
        field.text = value;
      } else {
        field.decoded = form_urlencoded_decode(value);
        field.is_decoded = true;
      }
    }
  }
  return object_of_fields(std::move(fields), schema, properties, field_hints);
}

}  // namespace vo
