// Pre-marks of parameter and body schemas.
#include "openapi/parameter_premarks.h"

#include <algorithm>  // std::sort, std::unique
#include <string>   // std::string
#include <utility>  // std::as_const
#include <vector>   // std::vector

#include "jcover/premarks.h"      // mark_field_values
#include "jcover/refs.h"          // resolve_local_ref
#include "json/pointer.h"         // pointer_get
#include "json/type_mask.h"       // kTypeString, kAllJsonTypes
#include "openapi/value_hints.h"  // is_plain_text_media_type, schema_type_set, follow_refs_in

namespace vo {

namespace {

void set_positive(KeywordEntryMap& entries, std::string location, KeywordKind kind) {
  (void)set_keyword_entry(entries, std::move(location),
                          make_keyword_entry(kind, Satisfiability::Positive));
}

bool is_nonempty_object(const JsonValue& v) { return v.is_object() && !v.as_object().empty(); }

// A number written as the value 1: at most one leading "+", then digits only ("1", "+1",
// "001"; not "1.0", "1e0", "-1").
bool is_number_one(const JsonValue& v) {
  if (!v.is_number()) return false;
  std::string_view text = v.as_number().text;
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  size_t first = text.find_first_not_of('0');
  return first != std::string_view::npos && text.substr(first) == "1";
}

bool is_text(const JsonValue& v, std::string_view text) {
  return v.is_string() && v.as_string() == text;
}

// The kinds of value coercion makes of one text under the hints of `schema`: null, a
// boolean and numbers where its types admit them (a number reading also gives null for
// "NaN" or "inf", and no number is read where a string that expects digits is admitted);
// an array or object where it admits one, as `reading` says they are built; and a string
// where it admits strings, or where a text may stay one: where no container step follows
// the readings, or where the container step leaves the text whole.
JsonTypeMask value_kinds(const JsonValue& schema, const ContainerReading& reading) {
  auto types = schema_type_set(schema);
  const JsonTypeMask t = types.ok() ? *types : kAllJsonTypes;
  constexpr JsonTypeMask kContainers = kTypeArray | kTypeObject;
  JsonTypeMask kinds = static_cast<JsonTypeMask>(t & (kTypeNull | kTypeBoolean | kTypeString));
  if ((t & kTypeString) == 0 || !schema_expects_digits(schema)) {
    if ((t & kTypeInteger) != 0) kinds |= kTypeInteger;
    if ((t & kTypeNumber) != 0) kinds |= kTypeInteger | kTypeNumber | kTypeNull;
  }
  bool whole = false;
  switch (reading.whole_text) {
    case WholeText::Never: break;
    case WholeText::WithoutArrays: whole = (t & kTypeArray) == 0; break;
    case WholeText::WithScalars: whole = (t & ~kContainers) != 0; break;
    case WholeText::Always: whole = true; break;
  }
  if ((t & kContainers) == 0 || whole) kinds |= kTypeString;
  if ((t & kTypeArray) != 0) kinds |= kTypeArray;
  if ((t & kTypeObject) != 0) kinds |= reading.objects_as_arrays ? kContainers : kTypeObject;
  if (reading.json_values) {
    kinds |= t;
    if ((t & kTypeNumber) != 0) kinds |= kTypeInteger;
  }
  return kinds;
}

// Steps into nested alternatives and references while gathering element schemas; past it
// the elements may be anything.
constexpr int kMaxElementSearch = 16;

// The schemas by which coercion may read the elements of an array at `schema`, whichever
// way the array arrives: split from one text, repeated or exploded values, dotted or
// bracketed names. Those readers take the schema's own "items", or the "items" of an
// "anyOf"/"oneOf" alternative that admits arrays, a reference in them followed through the
// root (each reader is handed the schema that holds the definitions: a parameter's own, a
// form field's body schema); where one of them finds none (a reference it does not follow,
// a typed schema or alternative without "items") it reads the elements under the empty
// schema, and `any` is set.
void element_schemas(const JsonValue& schema, const JsonValue& root, int depth,
                     std::vector<const JsonValue*>& out, bool& any) {
  if (depth > kMaxElementSearch || !schema.is_object()) {
    any = true;
    return;
  }
  if (const JsonValue* ref = schema.find("$ref"); ref != nullptr && ref->is_string()) {
    any = true;
    const JsonValue& target = follow_refs_in(schema, root);
    if (&target != &schema) element_schemas(target, root, depth + 1, out, any);
    return;
  }
  if ((value_kinds(schema, ContainerReading{}) & kTypeArray) == 0) return;  // no array arrives here
  const JsonValue* items = schema.find("items");
  if (items != nullptr) out.push_back(&follow_refs_in(*items, root));
  bool alternatives = false;
  for (std::string_view keyword : {"anyOf", "oneOf"}) {
    const JsonValue* list = schema.find(keyword);
    if (list == nullptr || !list->is_array()) continue;
    alternatives = true;
    for (const JsonValue& alternative : list->as_array()) {
      element_schemas(alternative, root, depth + 1, out, any);
    }
  }
  if (items == nullptr && (!alternatives || schema.find("type") != nullptr)) any = true;
}

// Elements are read as any form field is: their own readings say nothing of the style.
void fill_kinds(const JsonValue& schema, const JsonValue& root, size_t level,
                const ContainerReading& reading, ArrivingKinds& kinds) {
  ContainerReading elements_reading;
  elements_reading.json_values = reading.json_values;
  kinds[level] |= value_kinds(schema, level == 0 ? reading : elements_reading);
  if (level + 1 == kArrivalLevels) return;
  std::vector<const JsonValue*> elements;
  bool any = false;
  element_schemas(schema, root, 0, elements, any);
  if (any) {
    for (size_t deeper = level + 1; deeper < kArrivalLevels; ++deeper) {
      kinds[deeper] = kAllJsonTypes;
    }
    return;
  }
  std::sort(elements.begin(), elements.end());
  elements.erase(std::unique(elements.begin(), elements.end()), elements.end());
  for (const JsonValue* element : elements) fill_kinds(*element, root, level + 1, reading, kinds);
}

}  // namespace

ArrivingKinds coerced_kinds(const JsonValue& schema, const JsonValue& root,
                            const ContainerReading& reading) {
  ArrivingKinds kinds{};
  fill_kinds(schema, root, 0, reading, kinds);
  return kinds;
}

void mark_path_min_length(const JsonValue& schema, KeywordEntryMap& entries) {
  const JsonValue* current = &schema;
  std::string prefix;
  // Hydration keeps each target at its own pointer, so references are looked up in the
  // schema handed in. The pointer is percent-decoded as the coverage map builder decodes
  // it, so the mark lands on the location of the builder's "minLength" entry.
  AddressSet seen;
  seen.insert(schema);
  unsigned hops = 0;
  while (is_nonempty_object(*current)) {
    const JsonValue* ref = current->find("$ref");
    if (ref == nullptr || !ref->is_string()) break;
    std::string decoded;
    const JsonValue* target = resolve_local_ref(schema, ref->as_string(), &decoded);
    if (target == nullptr) return;
    // A chain that comes back to a schema already seen never reaches one without "$ref".
    if (++hops > kMaxRefChain || seen.insert(*target)) return;
    prefix = std::move(decoded);
    current = target;
  }
  if (!is_nonempty_object(*current)) return;
  const JsonValue* min_length = current->find("minLength");
  if (min_length == nullptr || !is_number_one(*min_length)) return;
  set_positive(entries, prefix + "/minLength", KeywordKind::Keyword);
}

void mark_container_type(const JsonValue& schema, KeywordEntryMap& entries,
                         JsonTypeMask arriving, bool arrays_may_be_empty) {
  if (!is_nonempty_object(schema)) return;
  const JsonValue* type = schema.find("type");
  if (type == nullptr) return;
  bool container = false;
  bool array = false;
  if (type->is_string()) {
    array = is_text(*type, "array");
    container = array || is_text(*type, "object");
  } else if (type->is_array()) {
    for (const JsonValue& element : type->as_array()) {
      if (is_text(element, "array")) array = true;
      if (is_text(element, "array") || is_text(element, "object")) container = true;
    }
  }
  if (!container) return;
  // A text left whole, a split object read as an array, or a scalar reading beside the
  // container types can fail a "type" that names a container.
  if ((type_admitted_kinds(*type) & arriving) == arriving) {
    set_positive(entries, "/type", KeywordKind::Keyword);
  }
  if (!array || arrays_may_be_empty) return;
  const JsonValue* min_items = schema.find("minItems");
  if (min_items != nullptr && is_number_one(*min_items)) {
    set_positive(entries, "/minItems", KeywordKind::Keyword);
  }
}

bool is_transport_header(std::string_view name) {
  auto equals_folded = [name](std::string_view lower) {
    if (name.size() != lower.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
      char c = name[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != lower[i]) return false;
    }
    return true;
  };
  return equals_folded("host") || equals_folded("transfer-encoding") ||
         equals_folded("content-length");
}

void mark_transport_header_entries(KeywordEntryMap& entries) {
  for (uint32_t i = 0; i < entries.size(); ++i) {
    const KeywordKind kind = std::as_const(entries).entry_at(i).kind;
    if (kind == KeywordKind::Keyword || kind == KeywordKind::Value ||
        kind == KeywordKind::Schema) {
      entries.set_verdict(i, kind, static_cast<uint8_t>(Satisfiability::Positive));
    }
  }
}

void mark_form_body_entries(const JsonValue& schema, KeywordEntryMap& entries, bool json_parts) {
  const JsonValue* target = &schema;
  std::string prefix;
  if (schema.is_object()) {
    if (const JsonValue* ref = schema.find("$ref"); ref != nullptr && ref->is_string()) {
      std::string_view text = ref->as_string();
      while (!text.empty() && text[0] == '#') text.remove_prefix(1);
      prefix = std::string(text);
      if (const JsonValue* found = pointer_get(schema, prefix)) {
        if (!found->is_object()) return;
        target = found;
      }
    }
  }
  if (!target->is_object()) return;
  if (const JsonValue* type = target->find("type"); type != nullptr && is_text(*type, "object")) {
    set_positive(entries, prefix + "/type", KeywordKind::Keyword);
  }
  const JsonValue* properties = target->find("properties");
  if (properties == nullptr || !properties->is_object()) return;
  std::vector<FieldValuePosition> positions;
  positions.reserve(properties->as_object().size());
  ContainerReading reading;
  reading.json_values = json_parts;
  for (const auto& [name, property] : properties->as_object()) {
    // The name goes into the location as written, not pointer-escaped.
    positions.push_back(FieldValuePosition{
        &property, prefix + "/properties/" + name,
        coerced_kinds(follow_refs_in(property, schema), schema, reading)});
  }
  mark_field_values(schema, positions, entries);
}

FormClass form_class_of(std::optional<std::string_view> form_media_type) {
  if (!form_media_type) return FormClass::Other;
  std::string_view text = *form_media_type;
  if (text == "application/x-www-form-urlencoded") return FormClass::Urlencoded;
  if (text.size() >= 10 && text.substr(0, 10) == "multipart/") return FormClass::Multipart;
  if (is_plain_text_media_type(text)) return FormClass::PlainText;
  return FormClass::Other;
}

}  // namespace vo
