// Valid-only pre-marks. Both walks run on explicit stacks in the order of the recursive
// definitions: mark_string_typed reads entries that its own earlier steps wrote (a "$ref"
// is marked after its target's walk), so that order is part of the result.
#include "jcover/premarks.h"

#include <cstdint>        // SIZE_MAX
#include <optional>       // std::optional
#include <unordered_map>  // std::unordered_map
#include <utility>        // std::as_const
#include <vector>         // std::vector

#include "jcover/builder.h"     // format_is_checked
#include "jcover/refs.h"        // decode_local_ref, resolve_local_ref
#include "jcover/triviality.h"  // is_annotation_keyword, json_type_bits
#include "json/pointer.h"       // join_pointer, pointer_get
#include "json/type_mask.h"     // JsonTypeMask, kTypeArray, kTypeObject

namespace vo {

namespace {

void set_positive(KeywordEntryMap& entries, std::string location, KeywordKind kind) {
  (void)set_keyword_entry(entries, std::move(location),
                          make_keyword_entry(kind, Satisfiability::Positive));
}

bool is_string_text(const JsonValue& v) { return v.is_string() && v.as_string() == "string"; }

// "type" is "string", or a list holding "string" among elements of any kind.
bool type_admits_string(const JsonValue& type) {
  if (is_string_text(type)) return true;
  if (!type.is_array()) return false;
  for (const JsonValue& e : type.as_array()) {
    if (is_string_text(e)) return true;
  }
  return false;
}

// Every key of the object is `key` or an annotation.
bool only_key_and_annotations(const JsonValue& schema, std::string_view key) {
  for (const auto& [k, v] : schema.as_object()) {
    if (k != key && !is_annotation_keyword(k)) return false;
  }
  return true;
}

// One branch of "anyOf"/"oneOf" lets every string through: `true`, or an object whose keys
// are annotations, a "type" admitting strings, a "format" the system does not check and a
// boolean "nullable" (which only widens the type). Any other keyword ("enum", "pattern",
// "maxLength", ...) turns some string away, and the list can then fail on text.
bool branch_admits_every_string(const JsonValue& e) {
  if (e.is_bool()) return e.as_bool();
  if (!e.is_object()) return false;
  for (const auto& [k, v] : e.as_object()) {
    if (is_annotation_keyword(k)) continue;
    if (k == "type" && type_admits_string(v)) continue;
    if (k == "format" && v.is_string() && !format_is_checked(v.as_string())) continue;
    if (k == "nullable" && v.is_bool()) continue;
    return false;
  }
  return true;
}

constexpr JsonTypeMask kContainers = kTypeArray | kTypeObject;

JsonTypeMask container_of_value(const JsonValue& v) {
  if (v.is_array()) return kTypeArray;
  if (v.is_object()) return kTypeObject;
  return 0;
}

// The containers (object, array) that a request may build at a value position, read from
// the schema there the way the recording reads it when it decides whether bracketed names,
// repeated fields or exploded keys make one: the "type" decides, else "anyOf", else
// "oneOf" (any branch), else "allOf" (every branch), else "enum" or "const"; references are
// followed. Wherever the schema says nothing clear (no such keyword, an unknown type name,
// a reference that does not resolve or comes back on itself) both may arrive.
class ContainerKinds {
 public:
  explicit ContainerKinds(const JsonValue& root) : root_(root) {}

  bool admits_container(const JsonValue& schema) { return kinds(schema, 0) != 0; }

 private:
  static constexpr unsigned kMaxDepth = 64;
  static constexpr JsonTypeMask kWorking = 0xFF;

  static JsonTypeMask named(const JsonValue& name) {
    if (!name.is_string()) return kContainers;
    const JsonTypeMask bits = json_type_bits(name.as_string());
    return bits == 0 ? kContainers : (bits & kContainers);
  }

  JsonTypeMask kinds(const JsonValue& s, unsigned depth) {
    if (depth > kMaxDepth || !s.is_object()) return kContainers;
    if (const JsonValue* ref = s.find("$ref"); ref != nullptr && ref->is_string()) {
      const JsonValue* target = resolve_local_ref(root_, ref->as_string());
      if (target == nullptr) return kContainers;
      auto [it, added] = targets_.try_emplace(target->identity(), kWorking);
      if (!added) return it->second == kWorking ? kContainers : it->second;
      const JsonTypeMask found = kinds(*target, depth + 1);
      targets_[target->identity()] = found;
      return found;
    }
    if (const JsonValue* type = s.find("type")) {
      if (!type->is_array()) return named(*type);
      JsonTypeMask acc = 0;
      for (const JsonValue& e : type->as_array()) acc |= named(e);
      return acc;
    }
    for (std::string_view kw : {std::string_view("anyOf"), std::string_view("oneOf")}) {
      const JsonValue* list = s.find(kw);
      if (list == nullptr) continue;
      if (!list->is_array()) return kContainers;
      JsonTypeMask acc = 0;
      for (const JsonValue& e : list->as_array()) acc |= kinds(e, depth + 1);
      return acc;
    }
    if (const JsonValue* all = s.find("allOf"); all != nullptr && all->is_array()) {
      JsonTypeMask acc = kContainers;
      for (const JsonValue& e : all->as_array()) acc &= kinds(e, depth + 1);
      return acc;
    }
    if (const JsonValue* values = s.find("enum"); values != nullptr && values->is_array()) {
      JsonTypeMask acc = 0;
      for (const JsonValue& v : values->as_array()) acc |= container_of_value(v);
      return acc;
    }
    if (const JsonValue* value = s.find("const")) return container_of_value(*value);
    return kContainers;
  }

  const JsonValue& root_;
  std::unordered_map<const void*, JsonTypeMask> targets_;  // by reference target
};

std::string index_location(const std::string& base, std::string_view keyword, size_t i) {
  std::string out = base;
  out.append("/").append(keyword).append("/").append(std::to_string(i));
  return out;
}

struct MarkTask {
  enum class Op : uint8_t { Mark, Set, CheckRef };
  Op op = Op::Mark;
  KeywordKind kind = KeywordKind::Keyword;  // Set
  bool container = false;                   // Mark: an object or array may arrive here
  const JsonValue* schema = nullptr;        // Mark
  std::string location;                     // Mark, Set; CheckRef: L
  std::string target;                       // CheckRef: the target's location
};

// The reference targets that a value position admitting an object or array reaches along
// the edges on which that same value flows on (references, "anyOf", "oneOf", "allOf"
// elements); "items" start positions of their own. A target is marked once, at its own
// location, for every place that reaches it, so one such place is enough to keep it unmarked.
AddressSet container_targets(const JsonValue& root, std::span<const FieldValuePosition> positions,
                             ContainerKinds& kinds) {
  AddressSet containers = new_address_set();
  AddressSet text = new_address_set();
  struct Item {
    const JsonValue* node;
    bool container;
  };
  std::vector<Item> stack;
  for (const FieldValuePosition& p : positions) {
    stack.push_back(Item{p.schema, kinds.admits_container(*p.schema)});
  }
  while (!stack.empty()) {
    const Item it = stack.back();
    stack.pop_back();
    const JsonValue& s = *it.node;
    if (!s.is_object() || s.as_object().empty()) continue;
    if (const JsonValue* ref = s.find("$ref"); ref != nullptr && ref->is_string()) {
      std::optional<std::string> pointer = decode_local_ref(ref->as_string());
      const JsonValue* target = pointer ? pointer_get(root, *pointer) : nullptr;
      if (target != nullptr && !address_set_insert(it.container ? containers : text, *target)) {
        stack.push_back(Item{target, it.container});
      }
      continue;
    }
    if (const JsonValue* items = s.find("items")) {
      stack.push_back(Item{items, kinds.admits_container(*items)});
    }
    for (std::string_view kw :
         {std::string_view("anyOf"), std::string_view("oneOf"), std::string_view("allOf")}) {
      const JsonValue* list = s.find(kw);
      if (list == nullptr || !list->is_array()) continue;
      for (const JsonValue& e : list->as_array()) stack.push_back(Item{&e, it.container});
    }
  }
  return containers;
}

class StringMarker {
 public:
  // Text only: every value is one string.
  StringMarker(const JsonValue& root, KeywordEntryMap& entries, AddressSet& walked)
      : root_(root), entries_(entries), walked_(walked) {}
  // Field values: `kinds` judges where an object or array may arrive, `containers` holds
  // the reference targets such a value reaches (container_targets).
  StringMarker(const JsonValue& root, KeywordEntryMap& entries, AddressSet& walked,
               ContainerKinds& kinds, const AddressSet& containers)
      : root_(root), entries_(entries), walked_(walked), kinds_(&kinds),
        containers_(&containers) {}

  void run(const JsonValue& schema, std::string location) {
    stack_.push_back(mark(schema, std::move(location), may_hold_container(schema)));
    while (!stack_.empty()) {
      MarkTask t = std::move(stack_.back());
      stack_.pop_back();
      switch (t.op) {
        case MarkTask::Op::Mark: expand(*t.schema, std::move(t.location), t.container); break;
        case MarkTask::Op::Set: set_positive(entries_, std::move(t.location), t.kind); break;
        case MarkTask::Op::CheckRef: check_ref(t.target, std::move(t.location)); break;
      }
    }
  }

 private:
  static MarkTask mark(const JsonValue& schema, std::string location, bool container) {
    MarkTask t;
    t.op = MarkTask::Op::Mark;
    t.container = container;
    t.schema = &schema;
    t.location = std::move(location);
    return t;
  }

  // A fresh value position: only field values can be objects or arrays.
  bool may_hold_container(const JsonValue& schema) {
    return kinds_ != nullptr && kinds_->admits_container(schema);
  }

  static MarkTask set(std::string location, KeywordKind kind) {
    MarkTask t;
    t.op = MarkTask::Op::Set;
    t.kind = kind;
    t.location = std::move(location);
    return t;
  }

  void check_ref(const std::string& target, std::string location) {
    const KeywordEntry* e = std::as_const(entries_).find(target);
    if (e != nullptr && e->kind == KeywordKind::Schema &&
        e->satisfiability == static_cast<uint8_t>(Satisfiability::Positive)) {
      location += "/$ref";
      set_positive(entries_, std::move(location), KeywordKind::Keyword);
    }
  }

  // `container`: an object or array may arrive at this node. Then nothing here is sure to
  // hold (a string "type" fails it, and so may every "anyOf"/"oneOf" branch), and the
  // same value flows on into the references and combinator elements below.
  void expand(const JsonValue& s, std::string loc, bool container) {
    if (!s.is_object() || s.as_object().empty()) return;

    if (const JsonValue* ref = s.find("$ref"); ref != nullptr && ref->is_string()) {
      std::optional<std::string> pointer = decode_local_ref(ref->as_string());
      const JsonValue* target = pointer ? pointer_get(root_, *pointer) : nullptr;
      if (target == nullptr) return;
      if (!address_set_insert(walked_, *target)) {
        if (!container) {
          MarkTask check;
          check.op = MarkTask::Op::CheckRef;
          check.target = *pointer;
          check.location = std::move(loc);
          stack_.push_back(std::move(check));
        }
        // Marked at its own location, shared by every place that reaches it.
        const bool shared = containers_ != nullptr && containers_->contains(*target);
        stack_.push_back(mark(*target, std::move(*pointer), shared));
      } else if (!container) {
        check_ref(*pointer, std::move(loc));
      }
      return;  // the siblings of a reference are not looked at
    }

    if (const JsonValue* type = s.find("type");
        !container && type != nullptr && type_admits_string(*type)) {
      set_positive(entries_, loc + "/type", KeywordKind::Keyword);
      if (only_key_and_annotations(s, "type")) set_positive(entries_, loc, KeywordKind::Schema);
    }

    std::vector<MarkTask> seq;  // in the order they must run
    if (const JsonValue* items = s.find("items")) {
      seq.push_back(mark(*items, loc + "/items", may_hold_container(*items)));
    }
    for (std::string_view kw : {std::string_view("anyOf"), std::string_view("oneOf")}) {
      const JsonValue* list = s.find(kw);
      if (list == nullptr || !list->is_array() || list->as_array().empty()) continue;
      bool admits = false;
      for (const JsonValue& e : list->as_array()) {
        if (branch_admits_every_string(e)) {
          admits = true;
          break;
        }
      }
      if (admits && !container) {
        seq.push_back(set(loc + "/" + std::string(kw), KeywordKind::Keyword));
        if (only_key_and_annotations(s, kw)) seq.push_back(set(loc, KeywordKind::Schema));
      }
      for (size_t i = 0; i < list->as_array().size(); ++i) {
        seq.push_back(mark(list->as_array()[i], index_location(loc, kw, i), container));
      }
    }
    if (const JsonValue* all = s.find("allOf"); all != nullptr && all->is_array()) {
      for (size_t i = 0; i < all->as_array().size(); ++i) {
        seq.push_back(mark(all->as_array()[i], index_location(loc, "allOf", i), container));
      }
    }
    for (size_t i = seq.size(); i-- > 0;) stack_.push_back(std::move(seq[i]));
  }

  const JsonValue& root_;
  KeywordEntryMap& entries_;
  AddressSet& walked_;
  ContainerKinds* kinds_ = nullptr;
  const AddressSet* containers_ = nullptr;
  std::vector<MarkTask> stack_;
};

// The subschemas the property-name walk enters from one schema object, in walk order:
// visit(subschema, keyword, member name inside "properties"/"patternProperties" or null,
// index inside a combinator list or kNotListed).
constexpr size_t kNotListed = SIZE_MAX;

template <class Visit>
void for_each_walked_subschema(const JsonValue& node, Visit&& visit) {
  for (std::string_view kw : {std::string_view("properties"), std::string_view("patternProperties")}) {
    const JsonValue* props = node.find(kw);
    if (props == nullptr || !props->is_object()) continue;
    for (const auto& [name, sub] : props->as_object()) visit(sub, kw, &name, kNotListed);
  }
  if (const JsonValue* add = node.find("additionalProperties"); add != nullptr && add->is_object()) {
    visit(*add, std::string_view("additionalProperties"), nullptr, kNotListed);
  }
  if (const JsonValue* items = node.find("items")) {
    visit(*items, std::string_view("items"), nullptr, kNotListed);
  }
  for (std::string_view kw :
       {std::string_view("anyOf"), std::string_view("oneOf"), std::string_view("allOf")}) {
    const JsonValue* list = node.find(kw);
    if (list == nullptr || !list->is_array()) continue;
    for (size_t i = 0; i < list->as_array().size(); ++i) {
      visit(list->as_array()[i], kw, nullptr, i);
    }
  }
}

}  // namespace

bool is_binary_string_schema(const JsonValue& schema) {
  if (!schema.is_object() || schema.as_object().empty()) return false;
  const JsonValue* format = schema.find("format");
  if (format == nullptr || !format->is_string() || format->as_string() != "binary") return false;
  const JsonValue* type = schema.find("type");
  if (type == nullptr || !is_string_text(*type)) return false;
  for (const auto& [k, v] : schema.as_object()) {
    if (k != "type" && k != "format" && !is_annotation_keyword(k)) return false;
  }
  return true;
}

bool mark_binary_string(const JsonValue& schema, KeywordEntryMap& entries) {
  if (!is_binary_string_schema(schema)) return false;
  set_positive(entries, "", KeywordKind::Schema);
  set_positive(entries, "/type", KeywordKind::Keyword);
  set_positive(entries, "/format", KeywordKind::Keyword);
  return true;
}

void mark_string_typed(const JsonValue& root, const JsonValue& schema, KeywordEntryMap& entries,
                       std::string location, AddressSet& walked) {
  StringMarker marker(root, entries, walked);
  marker.run(schema, std::move(location));
}

void mark_string_typed(const JsonValue& root, const JsonValue& schema, KeywordEntryMap& entries,
                       std::string location) {
  AddressSet walked = new_address_set();
  mark_string_typed(root, schema, entries, std::move(location), walked);
}

void mark_field_values(const JsonValue& root, std::span<const FieldValuePosition> positions,
                       KeywordEntryMap& entries) {
  ContainerKinds kinds(root);
  // Every position first: a target that one of them reaches with an object or array stays
  // unmarked for the others too.
  const AddressSet containers = container_targets(root, positions, kinds);
  for (const FieldValuePosition& p : positions) {
    AddressSet walked = new_address_set();
    StringMarker marker(root, entries, walked, kinds, containers);
    marker.run(*p.schema, p.location);
  }
}

void mark_field_value(const JsonValue& root, const JsonValue& schema, KeywordEntryMap& entries,
                      std::string location) {
  const FieldValuePosition position{&schema, std::move(location)};
  mark_field_values(root, std::span<const FieldValuePosition>(&position, 1), entries);
}

void walk_subschemas(const JsonValue& root, const JsonValue& schema, KeywordEntryMap& entries,
                     std::string location, AddressSet& visited) {
  struct Item {
    const JsonValue* node;
    std::string location;
  };
  std::vector<Item> stack;
  stack.push_back(Item{&schema, std::move(location)});
  while (!stack.empty()) {
    Item it = std::move(stack.back());
    stack.pop_back();
    const JsonValue* node = it.node;
    std::string loc = std::move(it.location);
    // A reference continues the same branch at its target; following a chain of
    // references loops here instead of growing the stack.
    bool stop = false;
    for (;;) {
      if (address_set_insert(visited, *node) || !node->is_object() || node->as_object().empty()) {
        stop = true;
        break;
      }
      const JsonValue* ref = node->find("$ref");
      if (ref == nullptr || !ref->is_string()) break;
      std::optional<std::string> pointer = decode_local_ref(ref->as_string());
      const JsonValue* target = pointer ? pointer_get(root, *pointer) : nullptr;
      if (target == nullptr) {
        stop = true;
        break;
      }
      node = target;
      loc = std::move(*pointer);
    }
    if (stop) continue;

    if (const JsonValue* names = node->find("propertyNames")) {
      AddressSet walked = new_address_set();
      mark_string_typed(root, *names, entries, loc + "/propertyNames", walked);
    }

    std::vector<Item> children;  // in walk order
    for_each_walked_subschema(*node, [&](const JsonValue& sub, std::string_view kw,
                                         const std::string* name, size_t index) {
      std::string at = index != kNotListed ? index_location(loc, kw, index)
                                           : loc + "/" + std::string(kw);
      if (name != nullptr) at = join_pointer(at, *name);
      children.push_back(Item{&sub, std::move(at)});
    });
    for (size_t i = children.size(); i-- > 0;) stack.push_back(std::move(children[i]));
  }
}

void mark_property_names(const JsonValue& schema, KeywordEntryMap& entries) {
  AddressSet visited = new_address_set();
  walk_subschemas(schema, schema, entries, "", visited);
}

// What one reference target's own nodes hold, along the edges of walk_subschemas and up to
// the "$ref"s met: a "propertyNames", and the targets those "$ref"s lead to.
struct PropertyNamesReach::Target {
  bool own = false;
  std::vector<const JsonValue*> next;
  enum class Reach : uint8_t { Unknown, None, Some } reach = Reach::Unknown;
};

PropertyNamesReach::PropertyNamesReach(const JsonValue& definitions) : definitions_(definitions) {}
PropertyNamesReach::~PropertyNamesReach() = default;

namespace {

// The nodes walk_subschemas visits from `start` until a "$ref" (whose target goes into
// `next`): true when one of them holds "propertyNames".
bool own_property_names(const JsonValue& start, const JsonValue& definitions,
                        std::vector<const JsonValue*>& next) {
  std::vector<const JsonValue*> stack{&start};
  bool found = false;
  while (!stack.empty()) {
    const JsonValue* node = stack.back();
    stack.pop_back();
    if (!node->is_object() || node->as_object().empty()) continue;
    if (const JsonValue* ref = node->find("$ref"); ref != nullptr && ref->is_string()) {
      std::optional<std::string> pointer = decode_local_ref(ref->as_string());
      const JsonValue* target = pointer ? pointer_get(definitions, *pointer) : nullptr;
      if (target != nullptr) next.push_back(target);
      continue;
    }
    if (node->find("propertyNames") != nullptr) found = true;
    for_each_walked_subschema(*node, [&](const JsonValue& sub, std::string_view, const std::string*,
                                         size_t) { stack.push_back(&sub); });
  }
  return found;
}

}  // namespace

PropertyNamesReach::Target& PropertyNamesReach::target(const JsonValue& node) {
  auto [it, added] = targets_.try_emplace(node.identity());
  if (added) {
    it->second = std::make_unique<Target>();
    it->second->own = own_property_names(node, definitions_, it->second->next);
  }
  return *it->second;
}

bool PropertyNamesReach::reaches_any(const JsonValue& schema) {
  std::vector<const JsonValue*> pending;
  if (own_property_names(schema, definitions_, pending)) return true;
  // Every target the schema reaches, each once; a target known to reach none is not opened.
  AddressSet seen = new_address_set();
  std::vector<Target*> opened;
  while (!pending.empty()) {
    const JsonValue* node = pending.back();
    pending.pop_back();
    if (address_set_insert(seen, *node)) continue;
    Target& t = target(*node);
    if (t.reach == Target::Reach::None) continue;
    if (t.own || t.reach == Target::Reach::Some) {
      t.reach = Target::Reach::Some;
      return true;
    }
    opened.push_back(&t);
    pending.insert(pending.end(), t.next.begin(), t.next.end());
  }
  // Nothing found: what each opened target reaches lies within what was searched.
  for (Target* t : opened) t->reach = Target::Reach::None;
  return false;
}

void mark_property_names(const JsonValue& schema, PropertyNamesReach& reach,
                         KeywordEntryMap& entries) {
  if (!reach.reaches_any(schema)) return;
  AddressSet visited = new_address_set();
  walk_subschemas(reach.definitions(), schema, entries, "", visited);
}

}  // namespace vo
