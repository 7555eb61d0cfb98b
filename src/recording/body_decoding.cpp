// Body decoding: JSON bodies, the two form encodings with their fields coerced by hints,
// and the multipart boundary of a content type.
#include "recording/body_decoding.h"

#include <algorithm>  // std::sort
#include <cstdint>    // uint32_t
#include <cstring>    // std::memchr
#include <string>     // std::string
#include <utility>    // std::move
#include <vector>     // std::vector

#include "openapi/responses.h"     // media_type_parts, is_json_media_type
#include "openapi/value_hints.h"   // schema_type_set, schema_expects_digits
#include "recording/coercion.h"    // coerce_value, resolve_local_ref, kDefaultValueHints
#include "recording/multipart.h"   // MultipartReader, next_multipart_part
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

JsonValue coerce_form_field(std::string_view text, const JsonValue* properties,
                            std::string_view name, const FieldHints& field_hints) {
  const FormFieldCoercion coercion = form_field_coercion(properties, name, field_hints);
  return coerce_value(text, coercion.hints, coercion.hints.explode, coercion.hints.style,
                      *coercion.schema);
}

bool is_json_part(const MultipartPart& part) {
  const std::optional<std::string_view> content_type = part.content_type();
  if (!content_type) return false;
  auto media_type = parse_media_type(*content_type);
  if (!media_type) return false;
  const auto [type, subtype] = media_type_parts(*media_type);
  return is_json_media_type(type, subtype);
}

// A form component as decoded: without '%' or '+' and already UTF-8 it decodes to
// itself and is used where it lies; otherwise it is decoded into `storage`.
std::string_view form_component(std::string_view raw, std::string& storage) {
  if (raw.empty()) return raw;  // an empty view may hold no pointer at all
  if (std::memchr(raw.data(), '%', raw.size()) == nullptr &&
      std::memchr(raw.data(), '+', raw.size()) == nullptr && is_utf8(raw)) {
    return raw;
  }
  storage = form_urlencoded_decode(raw);
  return storage;
}

// The gathered members as one object: sorted by key, the last of a repeated key kept, as
// the object constructor makes it, but sorting indexes so that each member moves once
// instead of through every pass of a merge sort and its buffer.
JsonValue object_of_members(JsonObject members) {
  const size_t count = members.size();
  std::vector<uint32_t> order(count);
  for (uint32_t i = 0; i < count; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&members](uint32_t a, uint32_t b) {
    const int c = members[a].first.compare(members[b].first);
    return c != 0 ? c < 0 : a < b;
  });
  JsonValue object = JsonValue::object();
  JsonObject& sorted = object.as_object();
  sorted.reserve(count);
  for (size_t k = 0; k < count; ++k) {
    // Of a run of equal keys, only the last (the latest in the body) is kept.
    if (k + 1 < count && members[order[k]].first == members[order[k + 1]].first) continue;
    sorted.push_back(std::move(members[order[k]]));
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

FormFieldCoercion form_field_coercion(const JsonValue* properties, std::string_view name,
                                      const FieldHints& field_hints) {
  const JsonValue* property = properties != nullptr ? properties->find(name) : nullptr;
  if (property == nullptr) return {kDefaultValueHints, &empty_schema()};
  if (auto hints = field_hints.find(name); hints != field_hints.end()) {
    return {hints->second, property};
  }
  auto types = schema_type_set(*property);
  if (!types) return {kDefaultValueHints, property};
  ValueHints hints;
  hints.expects_digits = schema_expects_digits(*property);
  hints.explode = true;
  hints.style = QueryStyle::Form;
  hints.types = *types;
  return {hints, property};
}

JsonValue multipart_body_to_object(std::string_view body, std::string_view boundary,
                                   const JsonValue& schema, const FieldHints& field_hints) {
  const JsonValue* properties = form_properties(schema);
  // Members gathered in body order; the object keeps the last value of each name.
  JsonObject members;
  MultipartReader reader{body, boundary, 0};
  // Every part moves the position forward, so the walk ends within the body's length.
  for (;;) {
    MultipartStep step = next_multipart_part(reader);
    MultipartPart* part = std::get_if<MultipartPart>(&step);
    if (part == nullptr) break;  // the end, or an error that keeps what came before
    if (!part->name) continue;
    const std::string_view name = *part->name;
    if (is_json_part(*part)) {
      auto value = parse_json_body(part->body);
      if (value) {
        members.emplace_back(std::string(name), std::move(*value));
        continue;
      }
    }
    // The content is coerced where it lies; only content that is not UTF-8 is decoded
    // into a copy.
    std::string decoded;
    std::string_view text = part->body;
    if (!is_utf8(text)) {
      decoded = utf8_lossy(text);
      text = decoded;
    }
    members.emplace_back(std::string(name),
                         coerce_form_field(text, properties, name, field_hints));
  }
  return object_of_members(std::move(members));
}

JsonValue urlencoded_body_to_object(std::string_view body, const JsonValue& schema,
                                    const FieldHints& field_hints) {
  const JsonValue* properties = form_properties(schema);
  JsonObject members;
  size_t start = 0;
  // One piece per "&": bounded by the body's length.
  while (start <= body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view piece = body.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    const size_t equals = piece.find('=');
    std::string key_storage, value_storage;
    const std::string_view key = form_component(piece.substr(0, equals), key_storage);
    const std::string_view value =
        equals == std::string_view::npos
            ? std::string_view()
            : form_component(piece.substr(equals + 1), value_storage);
    JsonValue coerced = coerce_form_field(value, properties, key, field_hints);
    members.emplace_back(std::string(key), std::move(coerced));
  }
  return object_of_members(std::move(members));
}

}  // namespace vo
