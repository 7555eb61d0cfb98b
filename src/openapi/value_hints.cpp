// Type sets, digit expectations and field hints of schemas, and the plain-text media types.
#include "openapi/value_hints.h"

#include <cstdint>  // uint64_t
#include <string>   // std::string

#include "json/pointer.h"  // pointer_get
#include "json/writer.h"   // write_json

namespace vo {

namespace {

// Nested "anyOf"/"oneOf"/"allOf" levels read before the answer becomes "any type". The
// readers' own nesting limits keep real documents far below it.
constexpr unsigned kMaxCombinatorDepth = 256;

// Follows "$ref"s beginning "#" inside the schema at hand (the first schema, then each
// target in turn). A pointer that finds nothing leaves the schema at hand, its other keys
// read as if "$ref" were absent. Every non-empty pointer leads into a strictly smaller
// part; the empty one ("#") would lead back to the schema itself and is treated the same
// way as one that finds nothing, so the loop always ends.
const JsonValue& follow_local_refs(const JsonValue& schema) {
  const JsonValue* at = &schema;
  while (at->is_object()) {
    const JsonValue* ref = at->find("$ref");
    if (ref == nullptr || !ref->is_string()) break;
    const std::string& text = ref->as_string();
    if (text.empty() || text[0] != '#') break;
    const JsonValue* target = pointer_get(*at, std::string_view(text).substr(1));
    if (target == nullptr || target == at) break;
    at = target;
  }
  return *at;
}

// "$ref" steps follow_refs_in takes before it stops where it stands: real descriptions
// chain one or two, and a cycle of references must not hold a request up.
constexpr int kMaxRefStepsInRoot = 32;

ParseError invalid_type(std::string text) {
  return ParseError(InvalidValue{std::move(text), "type"});
}

Result<JsonTypeMask, ParseError> type_set_at(const JsonValue& given, unsigned depth);

// Union ("anyOf", "oneOf") or intersection ("allOf") of the elements' type sets.
Result<JsonTypeMask, ParseError> combine(const JsonArray& elements, bool intersect,
                                         unsigned depth) {
  JsonTypeMask acc = intersect ? kAnyJsonType : 0;
  for (const JsonValue& element : elements) {
    auto bits = type_set_at(element, depth + 1);
    if (!bits) return make_err(std::move(bits).error());
    acc = intersect ? (acc & *bits) : (acc | *bits);
  }
  return acc;
}

Result<JsonTypeMask, ParseError> type_set_at(const JsonValue& given, unsigned depth) {
  const JsonValue& schema = follow_local_refs(given);
  if (!schema.is_object() || depth >= kMaxCombinatorDepth) return kAnyJsonType;

  if (const JsonValue* type = schema.find("type")) {
    if (type->is_string()) {
      const std::string& name = type->as_string();
      if (name == "file") return kAnyJsonType;
      JsonTypeMask bit = type_name_mask(name);
      if (bit == 0) return make_err(invalid_type(name));
      return bit;
    }
    if (type->is_array()) {
      JsonTypeMask acc = 0;
      for (const JsonValue& element : type->as_array()) {
        if (!element.is_string()) return make_err(invalid_type(write_json(element)));
        const std::string& name = element.as_string();
        if (name == "file") return kAnyJsonType;
        JsonTypeMask bit = type_name_mask(name);
        if (bit == 0) return make_err(invalid_type(name));
        acc |= bit;
      }
      return acc;
    }
    return make_err(ParseError(WrongType{"type", kTypeString}));
  }
  if (const JsonValue* any_of = schema.find("anyOf")) {
    if (!any_of->is_array()) return kAnyJsonType;
    return combine(any_of->as_array(), false, depth);
  }
  if (const JsonValue* one_of = schema.find("oneOf")) {
    if (!one_of->is_array()) return kAnyJsonType;
    return combine(one_of->as_array(), false, depth);
  }
  if (const JsonValue* all_of = schema.find("allOf"); all_of != nullptr && all_of->is_array()) {
    return combine(all_of->as_array(), true, depth);
  }
  if (const JsonValue* values = schema.find("enum"); values != nullptr && values->is_array()) {
    JsonTypeMask acc = 0;
    for (const JsonValue& v : values->as_array()) acc |= value_kind(v);
    return acc;
  }
  if (const JsonValue* value = schema.find("const")) return value_kind(*value);
  return kAnyJsonType;
}

// An optional sign and one or more ASCII digits (leading zeros allowed) whose value fits a
// signed 64-bit integer, or without "-" an unsigned one.
bool is_integer_text(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  const uint64_t limit = negative ? (uint64_t{1} << 63) : UINT64_MAX;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return true;
}

}  // namespace

JsonTypeMask value_kind(const JsonValue& value) {
  switch (value.type()) {
    case JsonType::Null: return kTypeNull;
    case JsonType::Boolean: return kTypeBoolean;
    case JsonType::Number: return kTypeNumber;
    case JsonType::String: return kTypeString;
    case JsonType::Array: return kTypeArray;
    case JsonType::Object: return kTypeObject;
  }
  return 0;
}

const JsonValue& follow_refs_in(const JsonValue& schema, const JsonValue& root) {
  const JsonValue* at = &schema;
  for (int step = 0; step < kMaxRefStepsInRoot && at->is_object(); ++step) {
    const JsonValue* ref = at->find("$ref");
    if (ref == nullptr || !ref->is_string()) break;
    const std::string& text = ref->as_string();
    if (text.empty() || text[0] != '#') break;
    const JsonValue* target = pointer_get(root, std::string_view(text).substr(1));
    if (target == nullptr || target == at) break;
    at = target;
  }
  return *at;
}

Result<JsonTypeMask, ParseError> schema_type_set(const JsonValue& schema) {
  return type_set_at(schema, 0);
}

bool schema_admits_only_strings(const JsonValue& schema) {
  auto types = schema_type_set(schema);
  return types.ok() && (*types & ~kTypeNull) == kTypeString;
}

bool schema_expects_digits(const JsonValue& given) {
  const JsonValue& schema = follow_local_refs(given);
  if (!schema.is_object()) return false;
  if (const JsonValue* pattern = schema.find("pattern"); pattern != nullptr && pattern->is_string()) {
    const std::string& p = pattern->as_string();
    return p.find("\\d") != std::string::npos || p.find("[0-9]") != std::string::npos;
  }
  if (const JsonValue* values = schema.find("enum"); values != nullptr && values->is_array()) {
    for (const JsonValue& v : values->as_array()) {
      if (v.is_number()) return true;
      if (v.is_string() && is_integer_text(v.as_string())) return true;
    }
    return false;
  }
  const JsonValue* value = schema.find("const");
  return value != nullptr && value->is_number();
}

FieldHints build_field_hints(const JsonValue& schema, const JsonValue* encoding) {
  FieldHints hints;
  if (!schema.is_object()) return hints;
  const JsonValue* properties = schema.find("properties");
  if (properties == nullptr || !properties->is_object()) return hints;
  for (const auto& [name, written] : properties->as_object()) {  // byte-wise key order
    const JsonValue* entry = encoding != nullptr ? encoding->find(name) : nullptr;
    // A property that is only a reference (every enum of Twilio's descriptions is one)
    // finds its target in the body schema; read alone, it would admit every type and send
    // "on" or "1" of a string enum to a boolean.
    const JsonValue& property = follow_refs_in(written, schema);
    auto types = schema_type_set(property);
    if (!types) continue;
    ValueHints h;
    h.types = *types;
    h.expects_digits = schema_expects_digits(property);
    h.style = QueryStyle::Form;
    h.explode = true;
    if (entry != nullptr && entry->is_object()) {
      if (const JsonValue* style = entry->find("style"); style != nullptr && style->is_string()) {
        auto parsed = query_style_from_text(style->as_string());
        if (!parsed) continue;
        h.style = *parsed;
      }
      const JsonValue* explode = entry->find("explode");
      h.explode = explode != nullptr && explode->is_bool() ? explode->as_bool()
                                                           : h.style == QueryStyle::Form;
    }
    hints.emplace(name, h);
  }
  return hints;
}

bool is_plain_text_media_type(std::string_view text) {
  if (text.size() < 5 || text.substr(0, 5) != "text/") return false;
  if (text == "text/json" || text == "text/yaml" || text == "text/xml") return false;
  for (std::string_view suffix : {"+json", "+yaml", "+xml"}) {
    if (text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix) {
      return false;
    }
  }
  return true;
}

}  // namespace vo
