// Valid-only pre-marks. Both walks run on explicit stacks in the order of the recursive
// definitions: mark_string_typed reads entries that its own earlier steps wrote (a "$ref"
// is marked after its target's walk), so that order is part of the result.
#include "jcover/premarks.h"

#include <cstdint>   // SIZE_MAX
#include <optional>  // std::optional
#include <utility>   // std::as_const
#include <vector>    // std::vector

#include "jcover/refs.h"        // decode_local_ref
#include "jcover/triviality.h"  // is_annotation_keyword
#include "json/pointer.h"       // join_pointer, pointer_get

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

// One branch of "anyOf"/"oneOf" lets every string through.
bool branch_admits_every_string(const JsonValue& e) {
  if (e.is_bool()) return e.as_bool();
  if (!e.is_object()) return false;
  if (e.as_object().empty()) return true;
  if (const JsonValue* t = e.find("type")) return type_admits_string(*t);
  for (const auto& [k, v] : e.as_object()) {
    if (!is_annotation_keyword(k)) return false;
  }
  return true;
}

std::string index_location(const std::string& base, std::string_view keyword, size_t i) {
  std::string out = base;
  out.append("/").append(keyword).append("/").append(std::to_string(i));
  return out;
}

struct MarkTask {
  enum class Op : uint8_t { Mark, Set, CheckRef };
  Op op = Op::Mark;
  KeywordKind kind = KeywordKind::Keyword;  // Set
  const JsonValue* schema = nullptr;        // Mark
  std::string location;                     // Mark, Set; CheckRef: L
  std::string target;                       // CheckRef: the target's location
};

class StringMarker {
 public:
  StringMarker(const JsonValue& root, KeywordEntryMap& entries, AddressSet& walked)
      : root_(root), entries_(entries), walked_(walked) {}

  void run(const JsonValue& schema, std::string location) {
    stack_.push_back(mark(schema, std::move(location)));
    while (!stack_.empty()) {
      MarkTask t = std::move(stack_.back());
      stack_.pop_back();
      switch (t.op) {
        case MarkTask::Op::Mark: expand(*t.schema, std::move(t.location)); break;
        case MarkTask::Op::Set: set_positive(entries_, std::move(t.location), t.kind); break;
        case MarkTask::Op::CheckRef: check_ref(t.target, std::move(t.location)); break;
      }
    }
  }

 private:
  static MarkTask mark(const JsonValue& schema, std::string location) {
    MarkTask t;
    t.op = MarkTask::Op::Mark;
    t.schema = &schema;
    t.location = std::move(location);
    return t;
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

  void expand(const JsonValue& s, std::string loc) {
    if (!s.is_object() || s.as_object().empty()) return;

    if (const JsonValue* ref = s.find("$ref"); ref != nullptr && ref->is_string()) {
      std::optional<std::string> pointer = decode_local_ref(ref->as_string());
      const JsonValue* target = pointer ? pointer_get(root_, *pointer) : nullptr;
      if (target == nullptr) return;
      if (!address_set_insert(walked_, *target)) {
        MarkTask check;
        check.op = MarkTask::Op::CheckRef;
        check.target = *pointer;
        check.location = std::move(loc);
        stack_.push_back(std::move(check));
        stack_.push_back(mark(*target, std::move(*pointer)));
      } else {
        check_ref(*pointer, std::move(loc));
      }
      return;  // the siblings of a reference are not looked at
    }

    if (const JsonValue* type = s.find("type"); type != nullptr && type_admits_string(*type)) {
      set_positive(entries_, loc + "/type", KeywordKind::Keyword);
      if (only_key_and_annotations(s, "type")) set_positive(entries_, loc, KeywordKind::Schema);
    }

    std::vector<MarkTask> seq;  // in the order they must run
    if (const JsonValue* items = s.find("items")) seq.push_back(mark(*items, loc + "/items"));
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
      if (admits) {
        seq.push_back(set(loc + "/" + std::string(kw), KeywordKind::Keyword));
        if (only_key_and_annotations(s, kw)) seq.push_back(set(loc, KeywordKind::Schema));
      }
      for (size_t i = 0; i < list->as_array().size(); ++i) {
        seq.push_back(mark(list->as_array()[i], index_location(loc, kw, i)));
      }
    }
    if (const JsonValue* all = s.find("allOf"); all != nullptr && all->is_array()) {
      for (size_t i = 0; i < all->as_array().size(); ++i) {
        seq.push_back(mark(all->as_array()[i], index_location(loc, "allOf", i)));
      }
    }
    for (size_t i = seq.size(); i-- > 0;) stack_.push_back(std::move(seq[i]));
  }

  const JsonValue& root_;
  KeywordEntryMap& entries_;
  AddressSet& walked_;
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
