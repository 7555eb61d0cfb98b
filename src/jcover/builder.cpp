// The keyword coverage map builder: a depth-first walk over schema objects in key order,
// run on an explicit task stack so that the order of entries is that of the recursive walk
// (first entry at a location wins) while the call depth stays constant.
#include "jcover/builder.h"

#include <memory>         // std::unique_ptr
#include <string_view>    // std::string_view
#include <unordered_map>  // std::unordered_map, the keyword table and the kept walks
#include <vector>         // std::vector

#include "jcover/refs.h"        // decode_local_ref
#include "jcover/triviality.h"  // accepts_everything, accepts_nothing, ...
#include "json/pointer.h"       // join_pointer, pointer_get
#include "jsonschema/formats/formats.h"  // find_builtin_format
#include "jsonschema/validator.h"        // keyword_concerned_types
#include "regex/triviality.h"   // pattern_matches_everything, pattern_never_matches

namespace vo {

namespace {

enum class Row : uint8_t {
  WalkOnly,           // if, then, else, contains, propertyNames
  Not,
  Enum,
  Type,
  Required,
  Ref,
  Combinator,         // allOf, anyOf, oneOf
  Items,
  PrefixItems,
  Properties,         // properties, patternProperties
  Additional,         // additionalProperties, unevaluatedProperties, additionalItems, unevaluatedItems
  Dependencies,       // dependencies, dependentSchemas, dependentRequired
  FalseIsPositive,    // exclusiveMaximum, exclusiveMinimum, uniqueItems
  TrueIsPositive,     // nullable, x-nullable
  Format,
  Pattern,
  ZeroIsPositive,     // minLength, minItems, minProperties
  Content,            // contentEncoding, contentMediaType: always "Positive"
  Plain,              // always "Normal"
  Example,            // example, default
};

const std::unordered_map<std::string_view, Row>& keyword_table() {
  static const std::unordered_map<std::string_view, Row> table = {
      {"if", Row::WalkOnly},
      {"then", Row::WalkOnly},
      {"else", Row::WalkOnly},
      {"contains", Row::WalkOnly},
      {"propertyNames", Row::WalkOnly},
      {"not", Row::Not},
      {"enum", Row::Enum},
      {"type", Row::Type},
      {"required", Row::Required},
      {"$ref", Row::Ref},
      {"allOf", Row::Combinator},
      {"anyOf", Row::Combinator},
      {"oneOf", Row::Combinator},
      {"items", Row::Items},
      {"prefixItems", Row::PrefixItems},
      {"properties", Row::Properties},
      {"patternProperties", Row::Properties},
      {"additionalProperties", Row::Additional},
      {"unevaluatedProperties", Row::Additional},
      {"additionalItems", Row::Additional},
      {"unevaluatedItems", Row::Additional},
      {"dependencies", Row::Dependencies},
      {"dependentSchemas", Row::Dependencies},
      {"dependentRequired", Row::Dependencies},
      {"exclusiveMaximum", Row::FalseIsPositive},
      {"exclusiveMinimum", Row::FalseIsPositive},
      {"uniqueItems", Row::FalseIsPositive},
      {"nullable", Row::TrueIsPositive},
      {"x-nullable", Row::TrueIsPositive},
      {"format", Row::Format},
      {"pattern", Row::Pattern},
      {"minLength", Row::ZeroIsPositive},
      {"minItems", Row::ZeroIsPositive},
      {"minProperties", Row::ZeroIsPositive},
      {"const", Row::Plain},
      {"maximum", Row::Plain},
      {"minimum", Row::Plain},
      {"maxLength", Row::Plain},
      {"maxItems", Row::Plain},
      {"maxProperties", Row::Plain},
      {"multipleOf", Row::Plain},
      {"minContains", Row::Plain},
      {"maxContains", Row::Plain},
      {"contentEncoding", Row::Content},
      {"contentMediaType", Row::Content},
      {"$dynamicRef", Row::Plain},
      {"$recursiveRef", Row::Plain},
      {"example", Row::Example},
      {"default", Row::Example},
  };
  return table;
}

// A number whose text is an optional "+" and then only zeros: 0 written without fraction,
// exponent or sign (such a value always fits 64 bits).
bool reads_as_zero(const JsonValue& v) {
  if (!v.is_number()) return false;
  std::string_view t = v.as_number().text;
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return false;
  for (char c : t) {
    if (c != '0') return false;
  }
  return true;
}

// Whether `v`, the value of `key` in `object`, is a false that stands for the keyword
// itself: "additionalProperties", "unevaluatedProperties", "items" (one schema),
// "additionalItems" or "unevaluatedItems", where the draft evaluates it. The validator
// reports such a keyword once per evaluation, holding when no member or element is left to
// it and failing otherwise, and the false nothing of its own: a keyword that can hold and
// fail, not a subschema that accepts nothing.
bool refuses_the_rest(std::string_view key, const JsonValue& v, const JsonValue& object,
                      SchemaDraft draft) {
  if (!v.is_bool() || v.as_bool()) return false;
  if (key == "additionalProperties" || key == "items") return true;
  if (key == "additionalItems") {
    // No keyword of 2020-12; before it, ignored unless "items" is a list.
    const JsonValue* items = object.find("items");
    return draft < SchemaDraft::Draft2020_12 && items != nullptr && items->is_array();
  }
  return draft >= SchemaDraft::Draft2019_09;  // unevaluatedProperties, unevaluatedItems
}

// The types of the values that the object's own "type" lets through to its other keywords:
// all of them unless every element of "type" names a type. A true "nullable" adds null
// and strings, since the validator then lets the text "null" through as null too.
JsonTypeMask types_reaching_keywords(const JsonValue& object) {
  std::optional<JsonTypeMask> types = type_set(object);
  if (!types) return kAllJsonTypes;
  if (nullable_admits_null_to_type(object)) *types |= kTypeString;
  return *types;
}

std::string index_location(const std::string& base, std::string_view keyword, size_t i) {
  std::string out;
  out.reserve(base.size() + keyword.size() + 8);
  out.append(base).append("/").append(keyword).append("/").append(std::to_string(i));
  return out;
}

struct Task {
  enum class Op : uint8_t { Walk, Members, FrameEntry, Entry, Target };
  Op op = Op::Walk;
  KeywordKind kind = KeywordKind::Keyword;
  uint8_t satisfiability = 0;
  bool ref_only = false;       // Members: the "$ref" member alone hides its siblings
  uint32_t frame = 0;          // Members, FrameEntry: index of the object's location
  uint32_t index = 0;          // Members: next member to process
  const JsonValue* value = nullptr;  // Walk: the value; Members: the object; Target: it
  std::string location;        // Walk, Entry; Target: the target's pointer
};

// The system's own formats beside those of Draft 2020-12 (which judge strings): whether
// their check can fail, and the kinds of value they concern.
struct OwnFormat {
  std::string_view name;
  bool checked;
  JsonTypeMask concerned;
};
constexpr JsonTypeMask kNumbers = kTypeInteger | kTypeNumber;
constexpr OwnFormat kOwnFormats[] = {
    {"uuid4", true, kTypeString},  {"int64", true, kNumbers},      {"int32", true, kNumbers},
    {"double", true, kNumbers},    {"float", true, kNumbers},      {"binary", false, kTypeString},
    {"byte", false, kTypeString},  {"password", false, kTypeString},
};

const OwnFormat* own_format(std::string_view name) {
  for (const OwnFormat& own : kOwnFormats) {
    if (own.name == name) return &own;
  }
  return nullptr;
}

}  // namespace

bool format_is_checked(std::string_view name) {
  // The system registers the formats that Draft 2020-12 defines for every draft, so its
  // own definitions decide in every draft; the OpenAPI number formats and version-4 UUIDs
  // come on top. "binary", "byte", "password" and every other name check nothing.
  if (find_builtin_format(JsonSchemaDraft::Draft2020_12, name) != nullptr) return true;
  const OwnFormat* own = own_format(name);
  return own != nullptr && own->checked;
}

JsonTypeMask format_concerned_types(std::string_view name) {
  if (find_builtin_format(JsonSchemaDraft::Draft2020_12, name) != nullptr) return kTypeString;
  const OwnFormat* own = own_format(name);
  return own != nullptr ? own->concerned : 0;
}

// One step of a kept walk: an entry, or (target set) the place where the walk of a "$ref"
// target comes when the root has not walked that target yet. The location (the entry's, or
// the target's pointer) is a piece of the walk's text.
struct WalkStep {
  const JsonValue* target = nullptr;
  uint32_t at = 0;
  uint32_t size = 0;
  KeywordKind kind = KeywordKind::Keyword;
  uint8_t satisfiability = 0;
};

struct KeptWalk {
  std::vector<WalkStep> steps;
  std::string text;  // the locations, one after the other

  std::string_view location(const WalkStep& step) const {
    return std::string_view(text).substr(step.at, step.size);
  }
};

namespace {

class Builder {
 public:
  Builder(const JsonValue& root, SchemaDraft draft, AddressSet& visited, KeywordEntryMap& entries)
      : root_(root),
        draft_(draft),
        visited_(&visited),
        entries_(&entries),
        cache_(own_cache_),
        target_cache_(own_cache_) {}

  // Records the walk instead of adding entries: a "$ref" target is not walked but leaves a
  // step naming it. `cache` answers for the walked nodes, `target_cache` for the targets.
  Builder(const JsonValue& root, SchemaDraft draft, KeptWalk& steps,
          TrivialityCache& cache, TrivialityCache& target_cache)
      : root_(root),
        draft_(draft),
        steps_(&steps),
        cache_(cache),
        target_cache_(target_cache) {}

  void run(const JsonValue& schema, std::string location) {
    stack_.push_back(walk(schema, std::move(location)));
    while (!stack_.empty()) {
      Task t = std::move(stack_.back());
      stack_.pop_back();
      switch (t.op) {
        case Task::Op::Walk: do_walk(t); break;
        case Task::Op::Members: do_members(t); break;
        case Task::Op::FrameEntry:
          emit(nullptr, std::move(frames_[t.frame]), t.kind, t.satisfiability);
          break;
        case Task::Op::Entry:
          emit(nullptr, std::move(t.location), t.kind, t.satisfiability);
          break;
        case Task::Op::Target:
          emit(t.value, std::move(t.location), t.kind, t.satisfiability);
          break;
      }
    }
  }

 private:
  static Task walk(const JsonValue& v, std::string location) {
    Task t;
    t.op = Task::Op::Walk;
    t.value = &v;
    t.location = std::move(location);
    return t;
  }

  static Task entry(std::string location, KeywordKind kind, Satisfiability s) {
    Task t;
    t.op = Task::Op::Entry;
    t.kind = kind;
    t.satisfiability = static_cast<uint8_t>(s);
    t.location = std::move(location);
    return t;
  }

  void emit(const JsonValue* target, std::string location, KeywordKind kind, uint8_t s) {
    if (steps_ != nullptr) {
      steps_->steps.push_back(WalkStep{target, static_cast<uint32_t>(steps_->text.size()),
                                       static_cast<uint32_t>(location.size()), kind, s});
      steps_->text.append(location);
    } else {
      add_keyword_entry(*entries_, std::move(location), kind, s);
    }
  }

  Satisfiability schema_verdict(const JsonValue& v) {
    if (accepts_everything(v, cache_)) return Satisfiability::Positive;
    if (accepts_nothing(v, cache_)) return Satisfiability::Negative;
    return Satisfiability::Normal;
  }

  void do_walk(Task& t) {
    const JsonValue& v = *t.value;
    const Satisfiability verdict = schema_verdict(v);
    if (!v.is_object() || v.as_object().empty()) {
      emit(nullptr, std::move(t.location), KeywordKind::Schema, static_cast<uint8_t>(verdict));
      return;
    }
    const auto frame = static_cast<uint32_t>(frames_.size());
    frames_.push_back(std::move(t.location));
    Task own;
    own.op = Task::Op::FrameEntry;
    own.frame = frame;
    own.kind = KeywordKind::Schema;
    own.satisfiability = static_cast<uint8_t>(verdict);
    stack_.push_back(std::move(own));
    Task members;
    members.op = Task::Op::Members;
    members.value = &v;
    members.frame = frame;
    // Before 2019-09 a "$ref" replaces the whole schema object it stands in.
    members.ref_only = draft_ < SchemaDraft::Draft2019_09 && v.find("$ref") != nullptr;
    stack_.push_back(std::move(members));
  }

  void do_members(Task& t) {
    const JsonObject& o = t.value->as_object();
    if (t.ref_only) {
      process(t.frame, *t.value, "$ref", *t.value->find("$ref"));
      return;
    }
    if (t.index >= o.size()) return;
    const JsonMember& m = o[t.index];
    Task next = std::move(t);
    next.index += 1;
    stack_.push_back(std::move(next));
    process(stack_.back().frame, *stack_.back().value, m.first, m.second);
  }

  // Pushes the row's tasks so that they run in the order given.
  void schedule(std::vector<Task>& seq) {
    for (size_t i = seq.size(); i-- > 0;) stack_.push_back(std::move(seq[i]));
    seq.clear();
  }

  // One member (key, v) of the object schema `object`.
  void process(uint32_t frame, const JsonValue& object, std::string_view key,
               const JsonValue& v) {
    const auto& table = keyword_table();
    auto it = table.find(key);
    if (it == table.end()) return;
    const std::string& base = frames_[frame];
    std::string own = join_pointer(base, key);
    std::vector<Task>& seq = seq_;  // reused: no allocation per member once it has grown
    seq.clear();
    constexpr auto kKeyword = KeywordKind::Keyword;
    constexpr auto kNormal = Satisfiability::Normal;
    constexpr auto kPositive = Satisfiability::Positive;
    constexpr auto kNegative = Satisfiability::Negative;

    switch (it->second) {
      case Row::WalkOnly:
        seq.push_back(walk(v, std::move(own)));
        break;
      case Row::Not:
        if ((v.is_bool() && v.as_bool()) || (v.is_object() && v.as_object().empty())) {
          seq.push_back(entry(std::move(own), kKeyword, kNegative));
        } else {
          seq.push_back(walk(v, std::move(own)));
        }
        break;
      case Row::Enum:
      case Row::Required:
        if (v.is_array()) {
          const bool is_enum = it->second == Row::Enum;
          for (size_t i = 0; i < v.as_array().size(); ++i) {
            seq.push_back(entry(index_location(base, key, i), KeywordKind::Value,
                                is_enum ? kPositive : kNormal));
          }
        }
        seq.push_back(entry(std::move(own), kKeyword, kNormal));
        break;
      case Row::Type: {
        Satisfiability s = kNormal;
        if (v.is_array()) {
          uint8_t bits = 0;
          for (size_t i = 0; i < v.as_array().size(); ++i) {
            const JsonValue& e = v.as_array()[i];
            if (e.is_string()) bits |= json_type_bits(e.as_string());
            seq.push_back(entry(index_location(base, key, i), KeywordKind::Value, kPositive));
          }
          // A true "nullable" beside it makes the validator admit null too.
          if (nullable_admits_null_to_type(object)) bits |= kTypeNull;
          if (bits == kAllJsonTypes) s = kPositive;
        }
        seq.push_back(entry(std::move(own), kKeyword, s));
        break;
      }
      case Row::Ref:
        reference(v, std::move(own), seq);
        break;
      case Row::Combinator:
        if (v.is_array()) {
          const JsonArray& list = v.as_array();
          for (size_t i = 0; i < list.size(); ++i) {
            seq.push_back(walk(list[i], index_location(base, key, i)));
          }
          seq.push_back(entry(std::move(own), kKeyword, combinator_verdict(key, list)));
        } else {
          seq.push_back(entry(std::move(own), kKeyword, kNormal));
        }
        break;
      case Row::Items:
      case Row::PrefixItems:
        if (v.is_array()) {
          const JsonArray& list = v.as_array();
          for (size_t i = 0; i < list.size(); ++i) {
            seq.push_back(walk(list[i], index_location(base, key, i)));
          }
          seq.push_back(entry(std::move(own), kKeyword, kNormal));
        } else if (it->second == Row::Items) {
          if (refuses_the_rest(key, v, object, draft_)) {
            seq.push_back(entry(std::move(own), kKeyword, kNormal));
          } else {
            seq.push_back(walk(v, std::move(own)));
          }
        } else {
          seq.push_back(entry(std::move(own), kKeyword, kNormal));
        }
        break;
      case Row::Properties:
        if (v.is_object()) {
          bool all = true;
          for (const auto& [name, sub] : v.as_object()) {
            seq.push_back(walk(sub, join_pointer(own, name)));
            if (all && !accepts_everything(sub, cache_)) all = false;
          }
          seq.push_back(entry(std::move(own), kKeyword, all ? kPositive : kNormal));
        } else {
          seq.push_back(entry(std::move(own), kKeyword, kNormal));
        }
        break;
      case Row::Additional:
        if (refuses_the_rest(key, v, object, draft_)) {
          seq.push_back(entry(std::move(own), kKeyword, kNormal));
        } else if (!accepts_everything(v, cache_)) {
          seq.push_back(walk(v, std::move(own)));
        } else {
          // The walk's kind-3 entry comes first and keeps the location.
          if (v.is_object() && !v.as_object().empty()) seq.push_back(walk(v, own));
          seq.push_back(entry(std::move(own), kKeyword, kPositive));
        }
        break;
      case Row::Dependencies:
        if (v.is_object() && !v.as_object().empty()) {
          for (const auto& [name, sub] : v.as_object()) {
            std::string m = join_pointer(own, name);
            if (sub.is_array()) {
              for (size_t i = 0; i < sub.as_array().size(); ++i) {
                seq.push_back(entry(m + "/" + std::to_string(i), KeywordKind::Value, kNormal));
              }
              seq.push_back(entry(std::move(m), KeywordKind::Value, kNormal));
            } else {
              seq.push_back(walk(sub, std::move(m)));
            }
          }
        }
        seq.push_back(entry(std::move(own), kKeyword, kNormal));
        break;
      case Row::FalseIsPositive:
        seq.push_back(entry(std::move(own), kKeyword,
                            v.is_bool() && !v.as_bool() ? kPositive : kNormal));
        break;
      case Row::TrueIsPositive:
        seq.push_back(entry(std::move(own), kKeyword,
                            v.is_bool() && v.as_bool() ? kPositive : kNormal));
        break;
      case Row::Format: {
        // Only a name that some check judges can fail; any other text passes every value.
        const bool checked = !v.is_string() || format_is_checked(v.as_string());
        seq.push_back(entry(std::move(own), kKeyword, checked ? kNormal : kPositive));
        break;
      }
      case Row::Pattern: {
        Satisfiability s = kNormal;
        if (v.is_string()) {
          if (pattern_matches_everything(v.as_string())) {
            s = kPositive;
          } else if (pattern_never_matches(v.as_string())) {
            s = kNegative;
          }
        }
        seq.push_back(entry(std::move(own), kKeyword, s));
        break;
      }
      case Row::ZeroIsPositive:
        seq.push_back(entry(std::move(own), kKeyword, reads_as_zero(v) ? kPositive : kNormal));
        break;
      case Row::Content:
        // The validator decodes no content: the keyword holds for every value it is traced
        // with, as the pass-through formats do.
        seq.push_back(entry(std::move(own), kKeyword, kPositive));
        break;
      case Row::Plain:
        seq.push_back(entry(std::move(own), kKeyword, kNormal));
        break;
      case Row::Example: {
        Task t = entry(std::move(own), KeywordKind::Example, kNormal);
        seq.push_back(std::move(t));
        break;
      }
    }
    // A keyword for one kind of value beside a "type" that admits none of that kind never
    // meets a value it could fail among those the schema admits, and the validator traces
    // it as holding for the others: its own entry (the row's only kind-0 entry) is
    // valid-only. What it walks keeps its verdicts.
    const JsonTypeMask concerned = key == "format" && v.is_string()
                                       ? format_concerned_types(v.as_string())
                                       : keyword_concerned_types(key);
    if (concerned != 0 && (concerned & types_reaching_keywords(object)) == 0) {
      for (Task& t : seq) {
        if (t.op == Task::Op::Entry && t.kind == kKeyword) {
          t.satisfiability = static_cast<uint8_t>(kPositive);
        }
      }
    }
    schedule(seq);
  }

  Satisfiability combinator_verdict(std::string_view key, const JsonArray& list) {
    if (key == "allOf") {
      if (list.size() == 1) return Satisfiability::Positive;
      for (const JsonValue& e : list) {
        if (!accepts_everything(e, cache_)) return Satisfiability::Normal;
      }
      return Satisfiability::Positive;
    }
    if (key == "anyOf") {
      for (const JsonValue& e : list) {
        if (accepts_everything(e, cache_)) return Satisfiability::Positive;
      }
      return any_of_covers_all_types(list, cache_) ? Satisfiability::Positive
                                                   : Satisfiability::Normal;
    }
    return Satisfiability::Normal;  // oneOf
  }

  void reference(const JsonValue& v, std::string own, std::vector<Task>& seq) {
    if (!v.is_string()) {
      seq.push_back(entry(std::move(own), KeywordKind::Keyword, Satisfiability::Normal));
      return;
    }
    std::optional<std::string> pointer = decode_local_ref(v.as_string());
    const JsonValue* target = pointer ? pointer_get(root_, *pointer) : nullptr;
    if (target == nullptr) {
      // Left unresolved (hydration does not look beside a reference to an enclosing
      // definition): the entry stays "Normal" and nothing is followed.
      seq.push_back(entry(std::move(own), KeywordKind::Keyword, Satisfiability::Normal));
      return;
    }
    // The target counts as already on the chain of references, so a reference leading back
    // to it is a cycle for the analysis.
    Satisfiability s = Satisfiability::Normal;
    if (reference_target_accepts_everything(*target, root_, target_cache_)) {
      s = Satisfiability::Positive;
    } else if (accepts_nothing(*target, target_cache_)) {
      s = Satisfiability::Negative;
    }
    if (steps_ != nullptr) {
      Task t;
      t.op = Task::Op::Target;
      t.value = target;
      t.location = std::move(*pointer);
      seq.push_back(std::move(t));
    } else if (!address_set_insert(*visited_, *target)) {
      seq.push_back(walk(*target, std::move(*pointer)));
    }
    seq.push_back(entry(std::move(own), KeywordKind::Keyword, s));
  }

  const JsonValue& root_;
  SchemaDraft draft_;
  AddressSet* visited_ = nullptr;
  KeywordEntryMap* entries_ = nullptr;
  KeptWalk* steps_ = nullptr;
  TrivialityCache own_cache_;
  TrivialityCache& cache_;
  TrivialityCache& target_cache_;
  std::vector<Task> stack_;
  std::vector<Task> seq_;
  std::vector<std::string> frames_;
};

}  // namespace

void build_keyword_coverage_map(const JsonValue& root, const JsonValue& schema, SchemaDraft draft,
                                AddressSet& visited, std::string location,
                                KeywordEntryMap& entries) {
  Builder builder(root, draft, visited, entries);
  builder.run(schema, std::move(location));
}

struct SharedDefinitionWalks::Impl {
  std::shared_ptr<const JsonValue> definitions;
  SchemaDraft draft;
  // Answers about the definitions' nodes, which live as long as this.
  TrivialityCache cache;
  // By the target's pointer text: the location of its entries, and a node is reached by one
  // text only (two texts for one node walk it under different locations).
  std::unordered_map<std::string, std::unique_ptr<KeptWalk>> walks;

  const KeptWalk& walk_of(const JsonValue& target, std::string_view pointer) {
    auto [it, added] = walks.try_emplace(std::string(pointer));
    if (added) {
      it->second = std::make_unique<KeptWalk>();
      Builder recorder(*definitions, draft, *it->second, cache, cache);
      recorder.run(target, it->first);
      it->second->steps.shrink_to_fit();
      it->second->text.shrink_to_fit();
    }
    return *it->second;
  }
};

SharedDefinitionWalks::SharedDefinitionWalks(std::shared_ptr<const JsonValue> definitions,
                                             SchemaDraft draft)
    : impl_(std::make_unique<Impl>()) {
  impl_->definitions = std::move(definitions);
  impl_->draft = draft;
}

SharedDefinitionWalks::~SharedDefinitionWalks() = default;

const JsonValue& SharedDefinitionWalks::definitions() const { return *impl_->definitions; }

SchemaDraft SharedDefinitionWalks::draft() const { return impl_->draft; }

size_t SharedDefinitionWalks::kept_walks() const { return impl_->walks.size(); }

void build_keyword_coverage_map_shared(SharedDefinitionWalks& walks, const JsonValue& schema,
                                       KeywordEntryMap& entries) {
  SharedDefinitionWalks::Impl& shared = *walks.impl_;
  KeptWalk top;
  {
    // The schema's own nodes die with the preparation: their answers are not kept.
    TrivialityCache own;
    Builder recorder(*shared.definitions, shared.draft, top, own, shared.cache);
    recorder.run(schema, std::string());
  }
  // Replays the steps depth first, a target's walk in place of its step the first time the
  // root meets it: the entries and order of walking the root with its targets inline. The
  // entries are listed first, so that the map is sized once before they go in.
  AddressSet visited = new_address_set();
  struct Cursor {
    const KeptWalk* walk;
    size_t next;
  };
  struct Entry {
    std::string_view location;
    KeywordKind kind;
    uint8_t satisfiability;
  };
  std::vector<Entry> order;
  size_t text_bytes = 0;
  std::vector<Cursor> stack{Cursor{&top, 0}};
  while (!stack.empty()) {
    Cursor& c = stack.back();
    if (c.next == c.walk->steps.size()) {
      stack.pop_back();
      continue;
    }
    const KeptWalk& walk = *c.walk;
    const WalkStep& step = walk.steps[c.next++];
    if (step.target == nullptr) {
      order.push_back(Entry{walk.location(step), step.kind, step.satisfiability});
      text_bytes += step.size;
    } else if (!address_set_insert(visited, *step.target)) {
      const KeptWalk& inner = shared.walk_of(*step.target, walk.location(step));
      stack.push_back(Cursor{&inner, 0});  // `c` is not used past this point
    }
  }
  // The pre-marks already there are few and short; their texts are counted roughly.
  entries.reserve_capacity(entries.size() + order.size(), text_bytes + 64 * entries.size());
  for (const Entry& e : order) add_keyword_entry(entries, e.location, e.kind, e.satisfiability);
}

}  // namespace vo
