// Collecting XML hints from a schema.
#include "xml/hints.h"

#include <array>
#include <unordered_set>

#include "json/pointer.h"

namespace vo {

namespace {

// A definition referenced from many places is collected once per referencing path, so a
// lattice of references could otherwise take exponential time. These bounds stop the walk
// long before that while leaving ordinary schemas untouched.
constexpr size_t kMaxVisits = 50'000;
constexpr size_t kMaxDepth = 256;

struct Walk {
  const JsonValue& root;
  XmlHints& hints;
  // References on the current chain; seeded like the hints, since the texts are the
  // description's.
  std::unordered_set<std::string, SeededTextHash, std::equal_to<>> refs;
  size_t visits = 0;
};

std::string child_path(std::string_view parent, std::string_view segment) {
  if (parent.empty()) return std::string(segment);
  std::string p;
  p.reserve(parent.size() + 1 + segment.size());
  p.append(parent).append("/").append(segment);
  return p;
}

JsonTypeMask schema_types(const JsonValue& node) {
  const JsonValue* type = node.find("type");
  if (type == nullptr) return 0;
  if (type->is_string()) return type_name_mask(type->as_string());
  JsonTypeMask mask = 0;
  if (type->is_array()) {
    for (const JsonValue& t : type->as_array()) {
      if (t.is_string()) mask |= type_name_mask(t.as_string());
    }
  }
  return mask;
}

// An unwrapped array writes each item as an element of its own, named by the items' XML
// name when they have one (<zoo><animal>1</animal><animal>2</animal></zoo> for a property
// animals): such elements are noted as items of the property, unless a property of that
// very name claims them.
void note_item_name(Walk& w, const JsonValue& properties, const std::string& parent,
                    const std::string& property) {
  const std::string path = child_path(parent, property);
  auto array = w.hints.find(path);
  if (array == w.hints.end() || (array->second.types & kTypeArray) == 0 || array->second.wrapped) {
    return;
  }
  auto items = w.hints.find(child_path(path, "[]"));
  if (items == w.hints.end() || !items->second.name ||
      properties.find(*items->second.name) != nullptr) {
    return;
  }
  XmlHint alias;
  alias.item_of = property;
  w.hints.emplace(child_path(parent, *items->second.name), std::move(alias));
}

void collect_xml_hints(Walk& w, const JsonValue& node, const std::string& path, size_t depth) {
  if (!node.is_object()) return;
  if (++w.visits > kMaxVisits || depth > kMaxDepth) return;

  if (const JsonValue* ref = node.find("$ref"); ref != nullptr && ref->is_string()) {
    const std::string& text = ref->as_string();
    if (text.empty() || text[0] != '#') return;
    std::string pointer = text.substr(1);
    if (w.refs.contains(pointer)) return;  // a cycle on the current chain
    w.refs.insert(pointer);
    if (const JsonValue* target = pointer_get(w.root, pointer); target != nullptr) {
      collect_xml_hints(w, *target, path, depth + 1);
    }
    w.refs.erase(pointer);
    return;
  }

  XmlHint hint;
  hint.types = schema_types(node);
  if (const JsonValue* xml = node.find("xml"); xml != nullptr && xml->is_object()) {
    auto text_of = [&](const char* key) -> std::optional<std::string> {
      const JsonValue* v = xml->find(key);
      if (v != nullptr && v->is_string()) return v->as_string();
      return std::nullopt;
    };
    auto flag_of = [&](const char* key) {
      const JsonValue* v = xml->find(key);
      return v != nullptr && v->is_bool() && v->as_bool();
    };
    hint.name = text_of("name");
    hint.prefix = text_of("prefix");
    hint.namespace_ = text_of("namespace");
    hint.attribute = flag_of("attribute");
    hint.wrapped = flag_of("wrapped");
  }
  if (!hint.empty()) w.hints[path] = std::move(hint);

  if (const JsonValue* props = node.find("properties"); props != nullptr && props->is_object()) {
    for (const JsonMember& m : props->as_object()) {
      collect_xml_hints(w, m.second, child_path(path, m.first), depth + 1);
    }
    for (const JsonMember& m : props->as_object()) note_item_name(w, *props, path, m.first);
  }
  if (const JsonValue* items = node.find("items"); items != nullptr) {
    collect_xml_hints(w, *items, child_path(path, "[]"), depth + 1);
  }
  if (const JsonValue* extra = node.find("additionalProperties");
      extra != nullptr && extra->is_object()) {
    collect_xml_hints(w, *extra, child_path(path, "*"), depth + 1);
  }

  static constexpr std::array<const char*, 3> kCombinators = {"allOf", "anyOf", "oneOf"};
  for (const char* keyword : kCombinators) {
    const JsonValue* list = node.find(keyword);
    if (list == nullptr || !list->is_array() || list->as_array().empty()) continue;
    JsonTypeMask from_elements = 0;
    const JsonArray& elements = list->as_array();
    for (size_t i = 0; i < elements.size(); ++i) {
      std::string element_path = child_path(path, keyword) + "/" + std::to_string(i);
      collect_xml_hints(w, elements[i], element_path, depth + 1);
      if (auto it = w.hints.find(element_path); it != w.hints.end()) {
        from_elements |= it->second.types;
      }
    }
    // The node's own "type" wins; otherwise the first combinator whose elements give types.
    auto own = w.hints.find(path);
    if ((own == w.hints.end() || own->second.types == 0) && from_elements != 0) {
      if (own == w.hints.end()) {
        XmlHint typed;
        typed.types = from_elements;
        w.hints.emplace(path, std::move(typed));
      } else {
        own->second.types = from_elements;
      }
    }
  }
}

}  // namespace

XmlHints build_xml_hints(const JsonValue& schema) {
  XmlHints hints;
  Walk w{schema, hints, {}, 0};
  collect_xml_hints(w, schema, std::string(), 0);
  return hints;
}

XmlHints copy_xml_hints(const XmlHints& hints) {
  XmlHints copy;  // a fresh hasher draws a fresh seed
  copy.reserve(hints.size());
  for (const auto& [path, hint] : hints) copy.emplace(path, hint);
  return copy;
}

}  // namespace vo
