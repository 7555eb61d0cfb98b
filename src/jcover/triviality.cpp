// Accepts-everything and accepts-nothing tests of schemas, memoised, and their variant that
// follows local references, solved as a least fixed point.
#include "jcover/triviality.h"

#include <functional>     // std::function, the question of a one-off solve
#include <vector>         // std::vector

#include "jcover/refs.h"           // resolve_local_ref
#include "jsonschema/validator.h"  // json_type_bit, json_number_is_integer, named_types

namespace vo {

namespace {

// Subschemas nested deeper than this within one schema get the conservative answer (false).
// Real schemas stay far below it; it only keeps the call stack bounded.
constexpr int kMaxDepth = 256;

bool is_restricts_table_key(std::string_view k) {
  return k == "not" || k == "items" || k == "additionalItems" || k == "unevaluatedItems" ||
         k == "additionalProperties" || k == "unevaluatedProperties" || k == "properties" ||
         k == "patternProperties";
}

// A key that no step of the accepts-everything test can pass over: with one of these the
// answer is false whatever the rest of the schema says. Testing it first keeps the tests
// from walking (and following references in) members whose answers cannot matter.
bool is_hard_key(std::string_view k) {
  return !(is_annotation_keyword(k) || is_restricts_table_key(k) || k == "anyOf" ||
           k == "allOf" || k == "oneOf" || k == "nullable");
}

bool has_hard_key(const JsonObject& o) {
  for (const auto& [k, v] : o) {
    if (is_hard_key(k)) return true;
  }
  return false;
}

bool lies_in(const JsonValue& v, uint8_t types) {
  switch (v.type()) {
    case JsonType::Null: return (types & kTypeNull) != 0;
    case JsonType::Boolean: return (types & kTypeBoolean) != 0;
    case JsonType::String: return (types & kTypeString) != 0;
    case JsonType::Array: return (types & kTypeArray) != 0;
    case JsonType::Object: return (types & kTypeObject) != 0;
    case JsonType::Number:
      return (types & kTypeNumber) != 0 ||
             ((types & kTypeInteger) != 0 && number_is_integer(v.as_number()));
  }
  return false;
}

// The tests that never follow "$ref", memoised in the cache.
class Plain {
 public:
  explicit Plain(TrivialityCache& cache) : cache_(cache) {}

  bool ae(const JsonValue& s, int depth) {
    if (s.is_bool()) return s.as_bool();
    if (!s.is_object()) return false;
    if (s.as_object().empty()) return true;
    if (has_hard_key(s.as_object())) return false;
    return memo(s, false, depth);
  }

  bool an(const JsonValue& s, int depth) {
    if (s.is_bool()) return !s.as_bool();
    if (!s.is_object() || s.as_object().empty()) return false;
    return memo(s, true, depth);
  }

  bool restricts(std::string_view k, const JsonValue& v, int depth) {
    if (k == "not") return an(v, depth);
    if (k == "items" || k == "additionalItems" || k == "unevaluatedItems" ||
        k == "additionalProperties" || k == "unevaluatedProperties") {
      return ae(v, depth);
    }
    if (k == "properties" || k == "patternProperties") {
      return v.is_object() && v.as_object().empty();
    }
    return false;
  }

  // skip == nullptr: no member is passed over.
  bool only_ignorable(const JsonValue& s, const std::string_view* skip, int depth) {
    const JsonObject& o = s.as_object();
    for (const auto& [k, v] : o) {  // keys that can never be ignorable first
      if (skip != nullptr && k == *skip) continue;
      if (!is_annotation_keyword(k) && !is_restricts_table_key(k)) return false;
    }
    for (const auto& [k, v] : o) {
      if (skip != nullptr && k == *skip) continue;
      if (!is_annotation_keyword(k) && !restricts(k, v, depth + 1)) return false;
    }
    return true;
  }

  bool covers(const JsonArray& list, int depth) {
    if (list.empty()) return false;
    static constexpr std::string_view kType = "type";
    uint8_t seen = 0;
    for (const JsonValue& e : list) {
      if (!e.is_object() || e.as_object().empty()) continue;
      const JsonValue* t = e.find("type");
      if (t == nullptr || !t->is_string()) continue;
      if (!only_ignorable(e, &kType, depth + 1)) continue;
      seen |= json_type_bits(t->as_string());
      if (nullable_admits_null_to_type(e)) seen |= kTypeNull;
    }
    return seen == kAllJsonTypes;
  }

 private:
  bool memo(const JsonValue& s, bool nothing, int depth) {
    if (auto known = cache_.get(s, nothing)) return *known;
    if (depth > kMaxDepth) {
      truncated_ = true;
      return false;
    }
    const bool outer = truncated_;
    truncated_ = false;
    const bool answer = nothing ? an_steps(s, depth) : ae_steps(s, depth);
    // An answer cut short by the depth limit holds only for this route; keep it out.
    if (!truncated_) cache_.put(s, nothing, answer);
    truncated_ = truncated_ || outer;
    return answer;
  }

  bool ae_steps(const JsonValue& s, int depth) {
    static constexpr std::string_view kNot = "not", kAnyOf = "anyOf", kAllOf = "allOf",
                                      kOneOf = "oneOf";
    if (const JsonValue* n = s.find("not"); n != nullptr && n->is_bool() && !n->as_bool()) {
      return only_ignorable(s, &kNot, depth);
    }
    if (const JsonValue* a = s.find("anyOf"); a != nullptr && a->is_array()) {
      bool some = false;
      for (const JsonValue& e : a->as_array()) {
        if (ae(e, depth + 1)) {
          some = true;
          break;
        }
      }
      if (some || covers(a->as_array(), depth + 1)) return only_ignorable(s, &kAnyOf, depth);
    }
    if (const JsonValue* a = s.find("allOf"); a != nullptr && a->is_array()) {
      bool all = true;
      for (const JsonValue& e : a->as_array()) {
        if (!ae(e, depth + 1)) {
          all = false;
          break;
        }
      }
      if (all) return only_ignorable(s, &kAllOf, depth);
    }
    if (const JsonValue* a = s.find("oneOf"); a != nullptr && a->is_array() && !a->as_array().empty()) {
      size_t everything = 0, nothing = 0;
      for (const JsonValue& e : a->as_array()) {
        if (ae(e, depth + 1)) ++everything;
        if (an(e, depth + 1)) ++nothing;
      }
      if (everything == 1 && nothing == a->as_array().size() - 1) {
        return only_ignorable(s, &kOneOf, depth);
      }
    }
    if (nullable_only(s)) return true;
    return only_ignorable(s, nullptr, depth);
  }

  bool an_steps(const JsonValue& s, int depth) {
    static constexpr std::string_view kNot = "not";
    if (const JsonValue* n = s.find("not"); n != nullptr && ae(*n, depth + 1)) {
      return only_ignorable(s, &kNot, depth);  // final, whatever "enum" or "const" say
    }
    const std::optional<uint8_t> types = type_set(s);
    // Where a true "nullable" widens "type", the validator also takes the text "null".
    const bool null_text = types && nullable_admits_null_to_type(s);
    auto admitted = [&](const JsonValue& v) {
      return lies_in(v, *types) || (null_text && v.is_string() && v.as_string() == "null");
    };
    if (const JsonValue* e = s.find("enum"); e != nullptr && e->is_array()) {
      if (e->as_array().empty()) return true;
      if (types) {
        bool some_in = false;
        for (const JsonValue& v : e->as_array()) {
          if (admitted(v)) {
            some_in = true;
            break;
          }
        }
        if (!some_in) return true;
      }
    }
    if (const JsonValue* c = s.find("const"); c != nullptr && types) return !admitted(*c);
    return false;
  }

 public:
  // "nullable" (else "x-nullable") is true and every key is one of the two or an annotation.
  static bool nullable_only(const JsonValue& s) {
    const JsonValue* n = s.find("nullable");
    if (n == nullptr) n = s.find("x-nullable");
    if (n == nullptr || !n->is_bool() || !n->as_bool()) return false;
    for (const auto& [k, v] : s.as_object()) {
      if (k != "nullable" && k != "x-nullable" && !is_annotation_keyword(k)) return false;
    }
    return true;
  }

 private:
  TrivialityCache& cache_;
  bool truncated_ = false;
};

}  // namespace

// The variables of the least fixed point solver below: one per reference target met. The
// builder's questions all share one such set per build (see
// reference_target_accepts_everything); every other question makes its own.
struct TrivialityCache::ReferenceMemo {
  struct Var {
    const JsonValue* node = nullptr;  // nullptr: the question itself, not a target
    bool value = false;
    bool queued = false;
    std::vector<uint32_t> readers;
  };

  explicit ReferenceMemo(const JsonValue& r) : root(&r) {}

  const JsonValue* root;
  std::vector<Var> vars;
  std::unordered_map<const void*, uint32_t> index;
  std::vector<uint32_t> work;
};

namespace {

// The resolved test as a least fixed point. Each reference target is a boolean variable;
// its value is the target's own test, reading the variables of the targets it refers to.
// Variables start false and are re-evaluated whenever a variable they read turns true, so
// each is evaluated at most once more than the number of its dependencies that change, and
// variables can be added later (values only grow, and every read is recorded).
//
// Following chains of references and answering false where one returns to a target on the
// chain gives exactly this least fixed point, because every step of the test is monotone in
// the answers for subschemas: a true answer is a finite proof tree, and the smallest proof
// never repeats a target along any branch. Nodes given as "outside" (already on the chain
// when the question starts) are read as false.
class Resolved {
 public:
  using State = TrivialityCache::ReferenceMemo;

  Resolved(const JsonValue& root, const AddressSet* outside, Plain& plain, State& state)
      : root_(root), outside_(outside), plain_(plain), state_(state) {}

  // One question, as a variable without node that reads the targets' variables.
  template <class Top>
  bool solve(Top&& top) {
    question_ = [&top](Resolved& r) { return top(r); };
    const auto id = static_cast<uint32_t>(state_.vars.size());
    state_.vars.emplace_back();
    queue(id);
    run();
    question_ = nullptr;
    return state_.vars[id].value;
  }

  // The value of a target's variable, adding it (and what it reads) to the state.
  bool value_of(const JsonValue& target) {
    const uint32_t id = variable(target);
    run();
    return state_.vars[id].value;
  }

  bool ae(const JsonValue& s, int depth) {
    if (s.is_bool()) return s.as_bool();
    if (!s.is_object()) return false;
    const JsonObject& o = s.as_object();
    if (o.empty()) return true;
    if (const JsonValue* r = s.find("$ref"); r != nullptr && r->is_string()) {
      bool only_annotations = true;
      for (const auto& [k, v] : o) {
        if (k != "$ref" && !is_annotation_keyword(k)) {
          only_annotations = false;
          break;
        }
      }
      if (only_annotations) return follow(r->as_string());
    }
    if (has_hard_key(o) || s.find("$ref") != nullptr) return false;
    if (depth > kMaxDepth) return false;
    return ae_steps(s, depth);
  }

  bool restricts(std::string_view k, const JsonValue& v, int depth) {
    if (k == "not") return plain_.an(v, depth);
    if (k == "items") {
      if (v.is_bool() || v.is_object()) return ae(v, depth);
      if (v.is_array()) {
        for (const JsonValue& e : v.as_array()) {
          if (!ae(e, depth)) return false;
        }
        return true;
      }
      return false;
    }
    if (k == "additionalItems" || k == "unevaluatedItems" || k == "additionalProperties" ||
        k == "unevaluatedProperties") {
      return ae(v, depth);
    }
    if (k == "properties" || k == "patternProperties") {
      if (!v.is_object()) return false;
      for (const auto& [name, sub] : v.as_object()) {
        if (!ae(sub, depth)) return false;
      }
      return true;
    }
    return false;
  }

  bool only_ignorable(const JsonValue& s, const std::string_view* skip, int depth) {
    const JsonObject& o = s.as_object();
    for (const auto& [k, v] : o) {
      if (skip != nullptr && k == *skip) continue;
      if (!is_annotation_keyword(k) && !is_restricts_table_key(k)) return false;
    }
    for (const auto& [k, v] : o) {
      if (skip != nullptr && k == *skip) continue;
      if (!is_annotation_keyword(k) && !restricts(k, v, depth + 1)) return false;
    }
    return true;
  }

 private:
  void run() {
    while (!state_.work.empty()) {
      const uint32_t id = state_.work.back();
      state_.work.pop_back();
      state_.vars[id].queued = false;
      current_ = id;
      const JsonValue* node = state_.vars[id].node;
      const bool v = node == nullptr ? question_(*this) : ae(*node, 0);
      if (v && !state_.vars[id].value) {
        state_.vars[id].value = true;
        // queue() touches only flags and the work list, so the reader list stays put.
        for (size_t i = 0; i < state_.vars[id].readers.size(); ++i) queue(state_.vars[id].readers[i]);
      }
    }
  }

  void queue(uint32_t id) {
    if (state_.vars[id].queued) return;
    state_.vars[id].queued = true;
    state_.work.push_back(id);
  }

  uint32_t variable(const JsonValue& target) {
    auto [it, added] =
        state_.index.try_emplace(target.identity(), static_cast<uint32_t>(state_.vars.size()));
    const uint32_t id = it->second;
    if (added) {
      state_.vars.emplace_back();
      state_.vars.back().node = &target;
      queue(id);
    }
    return id;
  }

  bool follow(const std::string& text) {
    const JsonValue* target = resolve_local_ref(root_, text);
    if (target == nullptr || (outside_ != nullptr && outside_->contains(*target))) return false;
    const uint32_t id = variable(*target);
    std::vector<uint32_t>& readers = state_.vars[id].readers;
    if (readers.empty() || readers.back() != current_) readers.push_back(current_);
    return state_.vars[id].value;
  }

  bool ae_steps(const JsonValue& s, int depth) {
    static constexpr std::string_view kNot = "not", kAnyOf = "anyOf", kAllOf = "allOf",
                                      kOneOf = "oneOf";
    if (const JsonValue* n = s.find("not"); n != nullptr && n->is_bool() && !n->as_bool()) {
      return only_ignorable(s, &kNot, depth);
    }
    if (const JsonValue* a = s.find("anyOf"); a != nullptr && a->is_array()) {
      bool some = false;
      for (const JsonValue& e : a->as_array()) {
        if (ae(e, depth + 1)) {
          some = true;
          break;
        }
      }
      if (some || plain_.covers(a->as_array(), depth + 1)) return only_ignorable(s, &kAnyOf, depth);
    }
    if (const JsonValue* a = s.find("allOf"); a != nullptr && a->is_array()) {
      bool all = true;
      for (const JsonValue& e : a->as_array()) {
        if (!ae(e, depth + 1)) {
          all = false;
          break;
        }
      }
      if (all) return only_ignorable(s, &kAllOf, depth);
    }
    if (const JsonValue* a = s.find("oneOf"); a != nullptr && a->is_array() && !a->as_array().empty()) {
      size_t everything = 0, nothing = 0;
      for (const JsonValue& e : a->as_array()) {
        if (ae(e, depth + 1)) ++everything;
        if (plain_.an(e, depth + 1)) ++nothing;
      }
      if (everything == 1 && nothing == a->as_array().size() - 1) {
        return only_ignorable(s, &kOneOf, depth);
      }
    }
    if (Plain::nullable_only(s)) return true;
    return only_ignorable(s, nullptr, depth);
  }

  const JsonValue& root_;
  const AddressSet* outside_;
  Plain& plain_;
  State& state_;
  std::function<bool(Resolved&)> question_;
  uint32_t current_ = 0;
};

}  // namespace

// The validator's own look-up and integer test, so that "type" means the same here as in
// the checks whose coverage these verdicts describe.
JsonTypeMask json_type_bits(std::string_view name) { return json_type_bit(name); }

std::optional<JsonTypeMask> type_set(const JsonValue& schema) {
  std::optional<uint8_t> bits = named_types(schema);
  if (bits && nullable_admits_null_to_type(schema)) *bits |= kTypeNull;
  return bits;
}

bool number_is_integer(const JsonNumber& number) { return json_number_is_integer(number); }

bool nullable_admits_null_to_type(const JsonValue& schema) {
  if (!schema.is_object()) return false;
  for (std::string_view key : {std::string_view("nullable"), std::string_view("x-nullable")}) {
    const JsonValue* n = schema.find(key);
    if (n != nullptr && n->is_bool() && n->as_bool()) return true;
  }
  return false;
}

bool is_annotation_keyword(std::string_view key) {
  if (key.size() >= 2 && key[0] == 'x' && key[1] == '-') return true;
  static constexpr std::string_view kKeys[] = {
      "$id",      "title",     "$defs",      "example",     "default",
      "$schema",  "$anchor",   "$comment",   "examples",    "readOnly",
      "writeOnly", "deprecated", "description", "definitions", "$vocabulary"};
  for (std::string_view k : kKeys) {
    if (key == k) return true;
  }
  return false;
}

TrivialityCache::TrivialityCache() = default;
TrivialityCache::~TrivialityCache() = default;
TrivialityCache::TrivialityCache(TrivialityCache&&) noexcept = default;
TrivialityCache& TrivialityCache::operator=(TrivialityCache&&) noexcept = default;

TrivialityCache::ReferenceMemo& TrivialityCache::reference_memo(const JsonValue& root) {
  if (!references_ || references_->root != &root) references_ = std::make_unique<ReferenceMemo>(root);
  return *references_;
}

std::optional<bool> TrivialityCache::get(const JsonValue& node, bool nothing) const {
  auto it = answers_.find(node.identity());
  if (it == answers_.end()) return std::nullopt;
  const uint8_t bits = nothing ? static_cast<uint8_t>(it->second >> 2) : it->second;
  if ((bits & 1) == 0) return std::nullopt;
  return (bits & 2) != 0;
}

void TrivialityCache::put(const JsonValue& node, bool nothing, bool answer) {
  uint8_t bits = static_cast<uint8_t>(1 | (answer ? 2 : 0));
  if (nothing) bits = static_cast<uint8_t>(bits << 2);
  answers_[node.identity()] |= bits;
}

bool accepts_everything(const JsonValue& schema, TrivialityCache& cache) {
  Plain plain(cache);
  return plain.ae(schema, 0);
}

bool accepts_everything(const JsonValue& schema) {
  TrivialityCache cache;
  return accepts_everything(schema, cache);
}

bool accepts_nothing(const JsonValue& schema, TrivialityCache& cache) {
  Plain plain(cache);
  return plain.an(schema, 0);
}

bool accepts_nothing(const JsonValue& schema) {
  TrivialityCache cache;
  return accepts_nothing(schema, cache);
}

bool any_of_covers_all_types(const JsonArray& branches, TrivialityCache& cache) {
  Plain plain(cache);
  return plain.covers(branches, 0);
}

bool any_of_covers_all_types(const JsonArray& branches) {
  TrivialityCache cache;
  return any_of_covers_all_types(branches, cache);
}

bool accepts_everything_resolved(const JsonValue& schema, const JsonValue& root,
                                 const AddressSet& set, TrivialityCache& cache) {
  Plain plain(cache);
  TrivialityCache::ReferenceMemo state(root);
  Resolved solver(root, &set, plain, state);
  return solver.solve([&schema](Resolved& r) { return r.ae(schema, 0); });
}

bool accepts_everything_resolved(const JsonValue& schema, const JsonValue& root,
                                 const AddressSet& set) {
  TrivialityCache cache;
  return accepts_everything_resolved(schema, root, set, cache);
}

bool reference_target_accepts_everything(const JsonValue& target, const JsonValue& root,
                                         TrivialityCache& cache) {
  // With the target itself on the chain, the answer is still the target's least fixed point
  // value: the smallest proof that the target accepts everything never passes through the
  // target again. So every question of a build is a look-up in one shared solve.
  Plain plain(cache);
  Resolved solver(root, nullptr, plain, cache.reference_memo(root));
  return solver.value_of(target);
}

bool restricts_nothing(std::string_view key, const JsonValue& value) {
  TrivialityCache cache;
  Plain plain(cache);
  return plain.restricts(key, value, 0);
}

bool restricts_nothing_resolved(std::string_view key, const JsonValue& value,
                                const JsonValue& root, const AddressSet& set) {
  TrivialityCache cache;
  Plain plain(cache);
  TrivialityCache::ReferenceMemo state(root);
  Resolved solver(root, &set, plain, state);
  return solver.solve([&](Resolved& r) { return r.restricts(key, value, 0); });
}

bool only_ignorable_members_besides(const JsonValue& schema, std::string_view key) {
  if (!schema.is_object()) return false;
  TrivialityCache cache;
  Plain plain(cache);
  return plain.only_ignorable(schema, &key, 0);
}

bool only_ignorable_members_besides_resolved(const JsonValue& schema, std::string_view key,
                                             const JsonValue& root, const AddressSet& set) {
  if (!schema.is_object()) return false;
  TrivialityCache cache;
  Plain plain(cache);
  TrivialityCache::ReferenceMemo state(root);
  Resolved solver(root, &set, plain, state);
  return solver.solve([&](Resolved& r) { return r.only_ignorable(schema, &key, 0); });
}

}  // namespace vo
