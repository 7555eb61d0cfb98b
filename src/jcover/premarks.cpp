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
#include "jcover/triviality.h"  // is_annotation_keyword, json_type_bits, nullable_admits_null_to_type
#include "json/pointer.h"       // join_pointer, pointer_get
#include "json/type_mask.h"     // JsonTypeMask, kTypeString, kAllJsonTypes

namespace vo {

namespace {

void set_positive(KeywordEntryMap& entries, std::string location, KeywordKind kind) {
  (void)set_keyword_entry(entries, std::move(location),
                          make_keyword_entry(kind, Satisfiability::Positive));
}

bool is_string_text(const JsonValue& v) { return v.is_string() && v.as_string() == "string"; }

// An annotation that no value fails. "x-nullable" is an annotation by its prefix, but the
// validator checks it as "nullable": a false one turns away null and the text "null".
bool is_inert_key(std::string_view k, const JsonValue& v) {
  if (k == "x-nullable") return !v.is_bool() || v.as_bool();
  return is_annotation_keyword(k);
}

// Every key of the object is `key` or an inert annotation.
bool only_key_and_annotations(const JsonValue& schema, std::string_view key) {
  for (const auto& [k, v] : schema.as_object()) {
    if (k != key && !is_inert_key(k, v)) return false;
  }
  return true;
}

JsonTypeMask type_admits(const JsonValue& type) {
  auto bits = [](const JsonValue& name) -> JsonTypeMask {
    if (!name.is_string()) return 0;
    const JsonTypeMask b = json_type_bits(name.as_string());
    return (b & kTypeNumber) != 0 ? static_cast<JsonTypeMask>(b | kTypeInteger) : b;
  };
  if (!type.is_array()) return bits(type);
  JsonTypeMask acc = 0;
  for (const JsonValue& e : type.as_array()) acc |= bits(e);
  return acc;
}

// The kinds every value of which one branch of "anyOf"/"oneOf" lets through: all of them
// for `true`, or an object whose keys are annotations, a "type" (which narrows to what it
// admits), a "format" the system does not check and a true "nullable" (which only widens
// the type). A checked "format" turns some strings away and nothing else; a false
// "nullable" turns away null and the text "null"; any other keyword ("enum", "pattern",
// "maxLength", "$ref", ...) may turn some value of every kind away.
JsonTypeMask branch_admits(const JsonValue& e) {
  if (e.is_bool()) return e.as_bool() ? kAllJsonTypes : 0;
  if (!e.is_object()) return 0;
  JsonTypeMask admitted = kAllJsonTypes;
  for (const auto& [k, v] : e.as_object()) {
    if (is_inert_key(k, v)) continue;
    if (k == "type") {
      admitted &= type_admits(v);
    } else if (k == "format" && v.is_string()) {
      if (format_is_checked(v.as_string())) admitted &= static_cast<JsonTypeMask>(~kTypeString);
    } else if ((k == "nullable" || k == "x-nullable") && v.is_bool()) {
      if (!v.as_bool()) admitted &= static_cast<JsonTypeMask>(~(kTypeString | kTypeNull));
    } else {
      return 0;
    }
  }
  return admitted;
}

// The kinds no value of which one branch lets through: none for `true`, every kind for
// `false`, and for an object the kinds its "type" names none of (a true "nullable" beside
// it may let null through). Whatever else the branch holds can only turn more away.
JsonTypeMask branch_refuses(const JsonValue& e) {
  if (e.is_bool()) return e.as_bool() ? 0 : kAllJsonTypes;
  if (!e.is_object()) return 0;
  const JsonValue* type = e.find("type");
  if (type == nullptr) return 0;
  if (type->is_array()) {
    for (const JsonValue& name : type->as_array()) {
      if (!name.is_string() || json_type_bits(name.as_string()) == 0) return 0;
    }
  } else if (!type->is_string() || json_type_bits(type->as_string()) == 0) {
    return 0;
  }
  JsonTypeMask refused = static_cast<JsonTypeMask>(kAllJsonTypes & ~type_admits(*type));
  if (nullable_admits_null_to_type(e)) refused &= static_cast<JsonTypeMask>(~kTypeNull);
  return refused;
}

// Every value of the kinds `arriving` passes the list: for "anyOf" each kind is wholly
// admitted by some branch; for "oneOf" each kind is wholly admitted by one branch and wholly
// refused by every other, so that exactly one holds.
bool list_holds_for(const JsonArray& list, bool one_of, JsonTypeMask arriving) {
  for (JsonTypeMask kind = 1; kind != 0 && kind <= kAllJsonTypes; kind = static_cast<JsonTypeMask>(kind << 1)) {
    if ((arriving & kind) == 0) continue;
    size_t admitting = 0;
    size_t refusing = 0;
    for (const JsonValue& e : list) {
      if ((branch_admits(e) & kind) != 0) {
        ++admitting;
      } else if ((branch_refuses(e) & kind) != 0) {
        ++refusing;
      }
    }
    if (admitting == 0) return false;
    if (one_of && (admitting != 1 || admitting + refusing != list.size())) return false;
  }
  return true;
}

std::string index_location(const std::string& base, std::string_view keyword, size_t i) {
  std::string out = base;
  out.append("/").append(keyword).append("/").append(std::to_string(i));
  return out;
}

ArrivingKinds element_kinds(const ArrivingKinds& kinds) {
  ArrivingKinds next;
  for (size_t i = 0; i + 1 < kArrivalLevels; ++i) next[i] = kinds[i + 1];
  next[kArrivalLevels - 1] = kAllJsonTypes;
  return next;
}

// Adds `more` into `into`; true when that widened it.
bool widen(ArrivingKinds& into, const ArrivingKinds& more) {
  bool grew = false;
  for (size_t i = 0; i < kArrivalLevels; ++i) {
    const JsonTypeMask merged = static_cast<JsonTypeMask>(into[i] | more[i]);
    grew = grew || merged != into[i];
    into[i] = merged;
  }
  return grew;
}

// What arrives at each reference target: the kinds of every value position that reaches it
// along the edges on which the same value flows on (references, "anyOf", "oneOf", "allOf"
// elements), or through "items" a level deeper. A target is marked once, at its own
// location, for every place that reaches it. Kinds only grow, so the walk ends.
using TargetKinds = std::unordered_map<const void*, ArrivingKinds>;

TargetKinds target_kinds(const JsonValue& root, std::span<const FieldValuePosition> positions) {
  TargetKinds targets;
  struct Item {
    const JsonValue* node;
    ArrivingKinds kinds;
  };
  std::vector<Item> stack;
  for (const FieldValuePosition& p : positions) stack.push_back(Item{p.schema, p.arriving});
  while (!stack.empty()) {
    const Item it = stack.back();
    stack.pop_back();
    const JsonValue& s = *it.node;
    if (!s.is_object() || s.as_object().empty()) continue;
    if (const JsonValue* ref = s.find("$ref"); ref != nullptr && ref->is_string()) {
      std::optional<std::string> pointer = decode_local_ref(ref->as_string());
      const JsonValue* target = pointer ? pointer_get(root, *pointer) : nullptr;
      if (target == nullptr) continue;
      auto [at, added] = targets.try_emplace(target->identity(), it.kinds);
      if (added || widen(at->second, it.kinds)) stack.push_back(Item{target, at->second});
      continue;
    }
    if (const JsonValue* items = s.find("items")) {
      stack.push_back(Item{items, element_kinds(it.kinds)});
    }
    for (std::string_view kw :
         {std::string_view("anyOf"), std::string_view("oneOf"), std::string_view("allOf")}) {
      const JsonValue* list = s.find(kw);
      if (list == nullptr || !list->is_array()) continue;
      for (const JsonValue& e : list->as_array()) stack.push_back(Item{&e, it.kinds});
    }
  }
  return targets;
}

struct MarkTask {
  enum class Op : uint8_t { Mark, Set, CheckRef };
  Op op = Op::Mark;
  KeywordKind kind = KeywordKind::Keyword;  // Set
  ArrivingKinds arriving = kTextOnly;       // Mark: what may arrive here
  const JsonValue* schema = nullptr;        // Mark
  std::string location;                     // Mark, Set; CheckRef: L
  std::string target;                       // CheckRef: the target's location
};

class StringMarker {
 public:
  // Text only: every value is one string.
  StringMarker(const JsonValue& root, KeywordEntryMap& entries, AddressSet& walked)
      : root_(root), entries_(entries), walked_(walked) {}
  // Field values: `targets` holds what arrives at each reference target (target_kinds).
  StringMarker(const JsonValue& root, KeywordEntryMap& entries, AddressSet& walked,
               const TargetKinds& targets)
      : root_(root), entries_(entries), walked_(walked), targets_(&targets) {}

  void run(const JsonValue& schema, std::string location, const ArrivingKinds& arriving) {
    stack_.push_back(mark(schema, std::move(location), arriving));
    while (!stack_.empty()) {
      MarkTask t = std::move(stack_.back());
      stack_.pop_back();
      switch (t.op) {
        case MarkTask::Op::Mark: expand(*t.schema, std::move(t.location), t.arriving); break;
        case MarkTask::Op::Set: set_positive(entries_, std::move(t.location), t.kind); break;
        case MarkTask::Op::CheckRef: check_ref(t.target, std::move(t.location)); break;
      }
    }
  }

 private:
  static MarkTask mark(const JsonValue& schema, std::string location,
                       const ArrivingKinds& arriving) {
    MarkTask t;
    t.op = MarkTask::Op::Mark;
    t.arriving = arriving;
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

  // `arriving[0]`: the kinds of value that may reach this node. A "type" or list that one
  // of them can fail is left alone; the same value flows on into the references and
  // combinator elements below, the elements of an array into "items".
  void expand(const JsonValue& s, std::string loc, const ArrivingKinds& arriving) {
    if (!s.is_object() || s.as_object().empty()) return;
    const JsonTypeMask here = arriving[0];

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
        // Marked at its own location, by what every place that reaches it sends.
        ArrivingKinds at_target = arriving;
        if (targets_ != nullptr) {
          if (auto found = targets_->find(target->identity()); found != targets_->end()) {
            at_target = found->second;
          }
        }
        stack_.push_back(mark(*target, std::move(*pointer), at_target));
      } else {
        check_ref(*pointer, std::move(loc));
      }
      return;  // the siblings of a reference are not looked at
    }

    if (const JsonValue* type = s.find("type");
        type != nullptr && (type_admits(*type) & here) == here) {
      set_positive(entries_, loc + "/type", KeywordKind::Keyword);
      if (only_key_and_annotations(s, "type")) set_positive(entries_, loc, KeywordKind::Schema);
    }

    std::vector<MarkTask> seq;  // in the order they must run
    if (const JsonValue* items = s.find("items")) {
      seq.push_back(mark(*items, loc + "/items", element_kinds(arriving)));
    }
    for (std::string_view kw : {std::string_view("anyOf"), std::string_view("oneOf")}) {
      const JsonValue* list = s.find(kw);
      if (list == nullptr || !list->is_array() || list->as_array().empty()) continue;
      if (list_holds_for(list->as_array(), kw == "oneOf", here)) {
        seq.push_back(set(loc + "/" + std::string(kw), KeywordKind::Keyword));
        if (only_key_and_annotations(s, kw)) seq.push_back(set(loc, KeywordKind::Schema));
      }
      for (size_t i = 0; i < list->as_array().size(); ++i) {
        seq.push_back(mark(list->as_array()[i], index_location(loc, kw, i), arriving));
      }
    }
    if (const JsonValue* all = s.find("allOf"); all != nullptr && all->is_array()) {
      for (size_t i = 0; i < all->as_array().size(); ++i) {
        seq.push_back(mark(all->as_array()[i], index_location(loc, "allOf", i), arriving));
      }
    }
    for (size_t i = seq.size(); i-- > 0;) stack_.push_back(std::move(seq[i]));
  }

  const JsonValue& root_;
  KeywordEntryMap& entries_;
  AddressSet& walked_;
  const TargetKinds* targets_ = nullptr;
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

JsonTypeMask type_admitted_kinds(const JsonValue& type) { return type_admits(type); }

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
  marker.run(schema, std::move(location), kTextOnly);
}

void mark_string_typed(const JsonValue& root, const JsonValue& schema, KeywordEntryMap& entries,
                       std::string location) {
  AddressSet walked = new_address_set();
  mark_string_typed(root, schema, entries, std::move(location), walked);
}

void mark_field_values(const JsonValue& root, std::span<const FieldValuePosition> positions,
                       KeywordEntryMap& entries) {
  // Every position first: a target that one of them reaches with a value it can fail stays
  // unmarked for the others too.
  const TargetKinds targets = target_kinds(root, positions);
  for (const FieldValuePosition& p : positions) {
    AddressSet walked = new_address_set();
    StringMarker marker(root, entries, walked, targets);
    marker.run(*p.schema, p.location, p.arriving);
  }
}

void mark_field_value(const JsonValue& root, const JsonValue& schema, KeywordEntryMap& entries,
                      std::string location, const ArrivingKinds& arriving) {
  const FieldValuePosition position{&schema, std::move(location), arriving};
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
