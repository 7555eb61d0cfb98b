// The evaluator: one walk over the compiled nodes serves validation (which may stop at the
// first failure) and the trace (which evaluates everything and reports every keyword).
#include <algorithm>
#include <string>
#include <vector>

#include "jsonschema/nodes.h"
#include "jsonschema/numbers.h"

namespace vo {

using namespace schema_detail;

namespace {

// Nested schema evaluations allowed in one call. Deeper instances or reference chains end
// as invalid instead of exhausting the stack.
constexpr int kMaxEvalDepth = 1000;

// Subschema evaluations allowed in one call. Reference graphs can make the number of
// routes through a schema explode on a single value (every definition an "anyOf" of
// references to all the others); past this budget every evaluation fails at once, so one
// call ends in bounded time. Real documents stay far below it (validating a 4 MB
// description against its document schema takes about 200,000).
constexpr uint64_t kMaxEvalSteps = 20'000'000;

// Which members or items of the current instance adjacent keywords have evaluated, for
// "unevaluatedProperties" and "unevaluatedItems". Indexes are member positions in the
// (sorted) object or element positions in the array. Small instances need no allocation.
class Marks {
 public:
  explicit Marks(size_t n = 0) : n_(n) {
    if (n_ > kInline * 64) heap_.assign((n_ + 63) / 64, 0);
  }
  void set(size_t i) { words()[i / 64] |= uint64_t{1} << (i % 64); }
  void set_all() { all_ = true; }
  bool test(size_t i) const { return all_ || ((words()[i / 64] >> (i % 64)) & 1); }
  void merge(const Marks& o) {
    if (o.all_) all_ = true;
    if (all_) return;
    size_t words_n = (std::min(n_, o.n_) + 63) / 64;
    for (size_t w = 0; w < words_n; ++w) words()[w] |= o.words()[w];
  }

 private:
  static constexpr size_t kInline = 2;
  uint64_t* words() { return n_ > kInline * 64 ? heap_.data() : inline_; }
  const uint64_t* words() const { return n_ > kInline * 64 ? heap_.data() : inline_; }
  size_t n_;
  bool all_ = false;
  uint64_t inline_[kInline] = {0, 0};
  std::vector<uint64_t> heap_;
};

// The references being followed, innermost first; a reference that re-enters its target
// with the very same instance node loops forever and fails instead.
struct RefFrame {
  const Node* target;
  const JsonValue* instance;
  const RefFrame* up;
};

// The schema resources entered, innermost first, for "$dynamicRef".
struct ScopeFrame {
  uint32_t resource;
  const ScopeFrame* up;
};

// The instance-location text of a trace. Each thread reuses one buffer, so tracing
// allocates nothing once the buffer has grown; a trace started from inside a callback
// (the buffer is taken) uses a buffer of its own.
class PathBuffer {
 public:
  PathBuffer() : path_(taken_ ? own_ : shared_) {
    owner_ = !taken_;
    taken_ = true;
    path_.clear();
  }
  ~PathBuffer() {
    if (owner_) taken_ = false;
  }
  PathBuffer(const PathBuffer&) = delete;
  PathBuffer& operator=(const PathBuffer&) = delete;
  std::string& text() { return path_; }

 private:
  static thread_local std::string shared_;
  static thread_local bool taken_;
  std::string own_;
  std::string& path_;
  bool owner_ = false;
};

thread_local std::string PathBuffer::shared_;
thread_local bool PathBuffer::taken_ = false;

struct Ctx {
  explicit Ctx(const SchemaValidator::Impl& impl) : v(impl), path(buffer.text()) {}
  const SchemaValidator::Impl& v;
  const TraceCallback* cb = nullptr;
  PathBuffer buffer;
  std::string& path;  // instance location, kept only while tracing
  int mute = 0;      // >0: events are not reported (other documents, "$dynamicRef")
  int depth = 0;
  uint64_t steps = 0;
  const RefFrame* refs = nullptr;
  const ScopeFrame* scope = nullptr;
  // First-error search: the instance location of the first failure that is not absorbed
  // by an applicator whose subschemas may fail ("anyOf", "not", "if", "contains", ...).
  // Evaluate "properties", "patternProperties" and "additionalProperties" each on its own
  // (a root keyword traced alone).
  bool unfused = false;
  bool want_error = false;
  int absorb = 0;
  bool have_error = false;
  std::string error_location;
};

constexpr TraceOutcome kValid = TraceOutcome::Valid;
constexpr TraceOutcome kInvalid = TraceOutcome::Invalid;
constexpr TraceOutcome kSkipped = TraceOutcome::Skipped;

inline TraceOutcome outcome(bool ok) { return ok ? kValid : kInvalid; }

// What a keyword reports for a value of a kind it does not concern: not applying, or
// holding where its schema's own "type" admits no value it concerns (the keyword can then
// never fail a value the schema admits).
inline TraceOutcome passed_over(const Keyword& k) {
  return k.excluded_by_type ? kValid : kSkipped;
}

// A failure at the current instance location, for the first-error search.
template <bool T>
inline void note_failure(Ctx& c) {
  if constexpr (T) {
    if (c.want_error && c.absorb == 0 && !c.have_error) {
      c.have_error = true;
      c.error_location = c.path;
    }
  }
}

template <bool T>
inline void report(Ctx& c, const SharedText& location, uint32_t index, TraceOutcome o) {
  if constexpr (T) {
    if (c.cb != nullptr && c.mute == 0) (*c.cb)(TraceEvent{c.path, location, o, index});
    if (o == kInvalid) note_failure<T>(c);
  }
}

template <bool T>
inline void report(Ctx& c, const Located& location, TraceOutcome o) {
  report<T>(c, location.text, location.index, o);
}

// What a keyword reports at its own location (or at `at`, a location it reports for as
// well). Some keywords are traced as holding for every value, since their failure is
// always another's: where its schema's own "type" admits no value of the keyword's kind,
// the schema fails every such value through its "type", at the same instance location,
// whatever the keyword says; an "allOf" of one subschema fails exactly when that
// subschema does, which reports it. Only the event changes: the verdict, what the keyword
// evaluates below and the failure the first-error search notes stay as they are, so
// validity, the first error and the annotations do not move.
template <bool T>
inline TraceOutcome reported(Ctx& c, const Keyword& k, TraceOutcome o) {
  if constexpr (T) {
    // Without a branch on the event's way: Invalid (1) turns Valid (0) where the keyword
    // fails elsewhere, and Skipped (2) stays.
    const auto shown = static_cast<TraceOutcome>(static_cast<uint8_t>(o) &
                                                 ~static_cast<uint8_t>(k.fails_elsewhere));
    if (shown != o) [[unlikely]] note_failure<T>(c);
    return shown;
  }
  return o;
}

template <bool T>
inline void report(Ctx& c, const Keyword& k, const Located& at, TraceOutcome o) {
  report<T>(c, at, reported<T>(c, k, o));
}

template <bool T>
inline void report(Ctx& c, const Keyword& k, TraceOutcome o) {
  report<T>(c, k.location, k.location_index, reported<T>(c, k, o));
}

// Appends one segment to the instance location for the duration of a scope.
template <bool T>
class PathSegment {
 public:
  PathSegment(Ctx& c, size_t index) : c_(c), size_(c.path.size()) {
    if constexpr (T) {
      char buf[24];
      char* end = buf + sizeof buf;
      char* p = end;
      do {
        *--p = static_cast<char>('0' + index % 10);
        index /= 10;
      } while (index != 0);
      c.path.push_back('/');
      c.path.append(p, end);
    }
  }
  PathSegment(Ctx& c, std::string_view key) : c_(c), size_(c.path.size()) {
    if constexpr (T) {
      c.path.push_back('/');
      bool plain = true;
      for (char ch : key) plain &= ch != '~' && ch != '/';
      if (plain) {
        c.path.append(key);
        return;
      }
      for (char ch : key) {
        if (ch == '~') {
          c.path.append("~0");
        } else if (ch == '/') {
          c.path.append("~1");
        } else {
          c.path.push_back(ch);
        }
      }
    }
  }
  ~PathSegment() {
    if constexpr (T) c_.path.resize(size_);
  }
  PathSegment(const PathSegment&) = delete;
  PathSegment& operator=(const PathSegment&) = delete;

 private:
  Ctx& c_;
  size_t size_;
};

class Absorb {
 public:
  explicit Absorb(Ctx& c) : c_(c) { ++c_.absorb; }
  ~Absorb() { --c_.absorb; }
  Absorb(const Absorb&) = delete;
  Absorb& operator=(const Absorb&) = delete;

 private:
  Ctx& c_;
};

bool type_matches(uint8_t mask, const JsonValue& v) {
  switch (v.type()) {
    case JsonType::Null:
      return mask & 1;
    case JsonType::Boolean:
      return mask & 2;
    case JsonType::Number:
      return (mask & 8) || ((mask & 4) && json_number_is_integer(v.as_number()));
    case JsonType::String:
      return mask & 16;
    case JsonType::Array:
      return mask & 32;
    case JsonType::Object:
      return mask & 64;
  }
  return false;
}

// Equality with the common case, two strings, decided inline.
inline bool values_equal(const JsonValue& a, const JsonValue& b) {
  if (a.type() != b.type()) return false;
  if (a.is_string()) return a.as_string() == b.as_string();
  return json_equal(a, b);
}

bool all_unique(const JsonArray& a) {
  size_t n = a.size();
  // Short arrays (the usual "required" or "enum" lists): pairwise, without allocating.
  if (n <= 32) {
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = i + 1; j < n; ++j) {
        if (values_equal(a[i], a[j])) return false;
      }
    }
    return true;
  }
  std::vector<std::pair<size_t, size_t>> hashed;
  hashed.reserve(n);
  for (size_t i = 0; i < n; ++i) hashed.emplace_back(json_value_hash(a[i]), i);
  std::sort(hashed.begin(), hashed.end());
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && hashed[j].first == hashed[i].first) ++j;
    for (size_t x = i; x < j; ++x) {
      for (size_t y = x + 1; y < j; ++y) {
        if (json_equal(a[hashed[x].second], a[hashed[y].second])) return false;
      }
    }
    i = j;
  }
  return true;
}

// Byte-wise order of two keys; most sorted neighbours differ in their first byte.
// Inline because member names are short and a library call would cost more than the loop.
inline int key_compare(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) {
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
    }
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

inline bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Whether the sorted object has a member with that key.
inline bool has_member(const JsonObject& obj, std::string_view key) {
  size_t lo = 0, hi = obj.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    int cmp = key_compare(obj[mid].first, key);
    if (cmp == 0) return true;
    if (cmp < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return false;
}

// Position of `key` in the sorted `names`; the size when absent.
inline size_t sorted_find(const std::vector<std::string>& names, std::string_view key) {
  size_t lo = 0, hi = names.size();
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    int cmp = key_compare(names[mid], key);
    if (cmp == 0) return mid;
    if (cmp < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return names.size();
}

inline bool sorted_contains(const std::vector<std::string>& names, std::string_view key) {
  return sorted_find(names, key) != names.size();
}

bool any_pattern_matches(const std::vector<PatternMatcher>& patterns, std::string_view key) {
  for (const PatternMatcher& r : patterns) {
    if (r.search(key)) return true;
  }
  return false;
}

template <bool T>
bool eval_node(const Node& n, const JsonValue& inst, Ctx& c, Marks* ev);
template <bool T>
bool eval_body(const Node& n, const JsonValue& inst, Ctx& c, Marks* ev);

// The subschema of "additionalProperties", "unevaluatedProperties", "items" (one schema),
// "additionalItems" or "unevaluatedItems" applied to one member or element the others
// left. A false there stands at its keyword's own location and is the keyword itself: it
// reports nothing, so that the location counts one event per evaluation of the keyword,
// not one more for every value refused; the refused value is still the first error's place.
template <bool T>
inline bool eval_rest(const Node& child, const JsonValue& inst, Ctx& c) {
  if (child.boolean == 0) {
    note_failure<T>(c);
    return false;
  }
  return eval_node<T>(child, inst, c, nullptr);
}

// Follows a reference to `target`, guarding against a loop on the same instance node.
template <bool T>
bool follow(const Node& target, const JsonValue& inst, Ctx& c, Marks* ev, bool mute) {
  for (const RefFrame* f = c.refs; f != nullptr && f->instance == &inst; f = f->up) {
    if (f->target == &target) return false;
  }
  RefFrame frame{&target, &inst, c.refs};
  c.refs = &frame;
  if (mute) ++c.mute;
  bool ok = eval_node<T>(target, inst, c, ev);
  if (mute) --c.mute;
  c.refs = frame.up;
  return ok;
}

template <bool T>
bool eval_keyword(const Keyword& k, const JsonValue& inst, Ctx& c, Marks* ev);

// First-error search through "anyOf"/"oneOf": when no branch holds, the failure is placed
// where the failing branch that got deepest into the value failed (so a bad value nested in
// an alternative is located at that value, not at the alternative's start).
bool locate_branch_failure(const Keyword& k, const JsonValue& inst, Ctx& c, Marks* ev) {
  size_t passed = 0;
  std::string deepest;
  bool have_deepest = false;
  auto segments = [](const std::string& p) { return std::count(p.begin(), p.end(), '/'); };
  for (const Node* child : k.children) {
    Marks branch(ev != nullptr ? inst.size() : 0);
    c.have_error = false;
    bool r = eval_node<true>(*child, inst, c, ev != nullptr ? &branch : nullptr);
    if (r) {
      ++passed;
      if (ev != nullptr) ev->merge(branch);
    } else {
      std::string where = c.have_error ? c.error_location : c.path;
      if (!have_deepest || segments(where) > segments(deepest)) {
        deepest = std::move(where);
        have_deepest = true;
      }
    }
  }
  c.have_error = false;
  bool ok = k.kind == Kw::AnyOf ? passed > 0 : passed == 1;
  if (!ok) {
    c.have_error = true;
    c.error_location = passed == 0 && have_deepest ? deepest : c.path;
  }
  return ok;
}

template <bool T>
inline bool kw_Type(const Keyword& k, [[maybe_unused]] const JsonValue& inst,
                    [[maybe_unused]] Ctx& c, [[maybe_unused]] Marks* ev) {
  // The text test runs only for a value of another type, and only where a caller asked.
  bool ok = type_matches(k.type_mask, inst) ||
            (k.flag && inst.is_string() && same_text(inst.as_string(), "null"));
  report<T>(c, k, outcome(ok));
  return ok;
}

template <bool T>
inline bool kw_Enum(const Keyword& k, [[maybe_unused]] const JsonValue& inst,
                    [[maybe_unused]] Ctx& c, [[maybe_unused]] Marks* ev) {
  bool ok = false;
  if (k.flag) {
    // Every value is a string: compare texts directly.
    if (inst.is_string()) {
      const std::string& text = inst.as_string();
      for (const std::string& name : k.names) {
        if (same_text(name, text)) {
          ok = true;
          break;
        }
      }
    }
  } else {
    for (const JsonValue& v : k.x->values) {
      if (json_equal(v, inst)) {
        ok = true;
        break;
      }
    }
  }
  report<T>(c, k, outcome(ok));
  return ok;
}

template <bool T>
inline bool kw_Const(const Keyword& k, [[maybe_unused]] const JsonValue& inst,
                     [[maybe_unused]] Ctx& c, [[maybe_unused]] Marks* ev) {
  bool ok = json_equal(k.x->values[0], inst);
  report<T>(c, k, outcome(ok));
  return ok;
}

template <bool T>
[[gnu::noinline]] bool kw_MultipleOf(const Keyword& k, [[maybe_unused]] const JsonValue& inst,
                                     [[maybe_unused]] Ctx& c, [[maybe_unused]] Marks* ev) {
  if (!inst.is_number()) {
    report<T>(c, k, passed_over(k));
    return true;
  }
  bool ok = is_multiple_of(inst.as_number(), k.x->number);
  report<T>(c, k, outcome(ok));
  return ok;
}

template <bool T>
inline bool kw_Maximum(const Keyword& k, [[maybe_unused]] const JsonValue& inst,
                       [[maybe_unused]] Ctx& c, [[maybe_unused]] Marks* ev) {
  if (!inst.is_number()) {
    report<T>(c, k, passed_over(k));
    if (k.x->location2) report<T>(c, k.x->location2, passed_over(k));
    return true;
  }
  int cmp = compare_number_values(inst.as_number(), k.x->number);
  if (k.kind == Kw::Minimum) cmp = -cmp;
  bool ok = k.flag ? cmp < 0 : cmp <= 0;
  report<T>(c, k, outcome(ok));
  if (k.x->location2) report<T>(c, k, k.x->location2, outcome(ok));
  return ok;
}

template <bool T>
inline bool kw_MaxLength(const Keyword& k, [[maybe_unused]] const JsonValue& inst,
                         [[maybe_unused]] Ctx& c, [[maybe_unused]] Marks* ev) {
  if (!inst.is_string()) {
    report<T>(c, k, passed_over(k));
    return true;
  }
  size_t n = count_code_points(inst.as_string());
  bool ok = k.kind == Kw::MaxLength ? n <= k.count : n >= k.count;
  report<T>(c, k, outcome(ok));
  return ok;
}

template <bool T>
inline bool kw_Pattern(const Keyword& k, [[maybe_unused]] const JsonValue& inst,
                       [[maybe_unused]] Ctx& c, [[maybe_unused]] Marks* ev) {
  if (!inst.is_string()) {
    report<T>(c, k, passed_over(k));
    return true;
  }
  bool ok = k.x->regexes[0].search(inst.as_string());
  report<T>(c, k, outcome(ok));
  return ok;
}

template <bool T>
inline bool kw_Format(const Keyword& k, [[maybe_unused]] const JsonValue& inst,
                      [[maybe_unused]] Ctx& c, [[maybe_unused]] Marks* ev) {
  if (!inst.is_string()) {
    report<T>(c, k, passed_over(k));
    return true;
  }
  bool ok = k.x->format_check(inst.as_string());
  report<T>(c, k, outcome(ok));
  return ok;
}

template <bool T>
[[gnu::noinline]] bool kw_CustomFormat(const Keyword& k, [[maybe_unused]] const JsonValue& inst,
                                       [[maybe_unused]] Ctx& c, [[maybe_unused]] Marks* ev) {
  bool ok = k.x->checker->check(inst);
  if constexpr (T) {
    report<T>(c, k, k.x->checker->applies_to(inst) ? outcome(ok) : passed_over(k));
  }
  return ok;
}

template <bool T>
inline bool kw_MaxItems(const Keyword& k, [[maybe_unused]] const JsonValue& inst,
                        [[maybe_unused]] Ctx& c, [[maybe_unused]] Marks* ev) {
  bool arrays = k.kind == Kw::MaxItems || k.kind == Kw::MinItems;
  if (arrays ? !inst.is_array() : !inst.is_object()) {
    report<T>(c, k, passed_over(k));
    return true;
  }
  size_t n = inst.size();
  bool ok = (k.kind == Kw::MaxItems || k.kind == Kw::MaxProperties) ? n <= k.count
                                                                       : n >= k.count;
  report<T>(c, k, outcome(ok));
  return ok;
}

template <bool T>
[[gnu::noinline]] bool kw_UniqueItems(const Keyword& k, [[maybe_unused]] const JsonValue& inst,
                                      [[maybe_unused]] Ctx& c, [[maybe_unused]] Marks* ev) {
  if (!inst.is_array()) {
    report<T>(c, k, passed_over(k));
    return true;
  }
  bool ok = all_unique(inst.as_array());
  report<T>(c, k, outcome(ok));
  return ok;
}

template <bool T>
inline bool kw_Required(const Keyword& k, [[maybe_unused]] const JsonValue& inst,
                        [[maybe_unused]] Ctx& c, [[maybe_unused]] Marks* ev) {
  if (!inst.is_object()) {
    report<T>(c, k, passed_over(k));
    return true;
  }
  bool ok = true;
  for (const std::string& name : k.names) {
    if (!has_member(inst.as_object(), name)) {
      ok = false;
      break;
    }
  }
  report<T>(c, k, outcome(ok));
  return ok;
}

template <bool T>
[[gnu::noinline]] bool kw_DependentRequired(const Keyword& k,
                                            [[maybe_unused]] const JsonValue& inst,
                                            [[maybe_unused]] Ctx& c, [[maybe_unused]] Marks* ev) {
  [[maybe_unused]] constexpr bool kStopEarly = !T;
  if (!inst.is_object()) {
    report<T>(c, k, passed_over(k));
    return true;
  }
  bool ok = true;
  for (size_t i = 0; i < k.names.size(); ++i) {
    if (!has_member(inst.as_object(), k.names[i])) continue;
    bool member_ok = true;
    if (k.kind != Kw::DependentRequired && k.children[i] != nullptr) {
      member_ok = eval_node<T>(*k.children[i], inst, c, ev);
    } else {
      for (const std::string& name : k.x->lists[i]) {
        if (!has_member(inst.as_object(), name)) {
          member_ok = false;
          break;
        }
      }
      report<T>(c, k.x->member_locations[i], outcome(member_ok));
    }
    if (!member_ok) {
      ok = false;
      if (kStopEarly) break;
    }
  }
  report<T>(c, k, outcome(ok));
  return ok;
}

template <bool T>
inline bool kw_Properties(const Keyword& k, [[maybe_unused]] const JsonValue& inst,
                          [[maybe_unused]] Ctx& c, [[maybe_unused]] Marks* ev) {
  [[maybe_unused]] constexpr bool kStopEarly = !T;
  // The additionalProperties pass of the same schema checks these members.
  if (k.fused && !c.unfused) return true;
  if (!inst.is_object()) {
    report<T>(c, k, passed_over(k));
    return true;
  }
  const JsonObject& obj = inst.as_object();
  bool ok = true;
  // Both lists are sorted byte-wise, so one merged walk pairs the members with their
  // subschemas; each side advances past keys the other lacks.
  size_t m = 0, i = 0;
  if (obj.size() * 4 < k.names.size()) {
    // Few members against many properties: look each member up instead.
    bool ok_few = true;
    for (; m < obj.size(); ++m) {
      auto it = std::lower_bound(k.names.begin(), k.names.end(), obj[m].first,
                                 [](const std::string& a, const std::string& b) {
                                   return key_compare(a, b) < 0;
                                 });
      if (it == k.names.end() || key_compare(*it, obj[m].first) != 0) continue;
      size_t at = static_cast<size_t>(it - k.names.begin());
      bool r;
      {
        PathSegment<T> seg(c, std::string_view(obj[m].first));
        r = eval_node<T>(*k.children[at], obj[m].second, c, nullptr);
      }
      if (ev != nullptr) ev->set(m);
      if (!r) {
        ok_few = false;
        if (kStopEarly) break;
      }
    }
    report<T>(c, k, outcome(ok_few));
    return ok_few;
  }
  while (m < obj.size() && i < k.names.size()) {
    int cmp = key_compare(obj[m].first, k.names[i]);
    if (cmp < 0) {
      ++m;
      continue;
    }
    if (cmp > 0) {
      ++i;
      continue;
    }
    bool r;
    {
      PathSegment<T> seg(c, std::string_view(k.names[i]));
      r = eval_node<T>(*k.children[i], obj[m].second, c, nullptr);
    }
    if (ev != nullptr) ev->set(m);
    ++m;
    ++i;
    if (!r) {
      ok = false;
      if (kStopEarly) break;
    }
  }
  report<T>(c, k, outcome(ok));
  return ok;
}

template <bool T>
[[gnu::noinline]] bool kw_PatternProperties(const Keyword& k,
                                            [[maybe_unused]] const JsonValue& inst,
                                            [[maybe_unused]] Ctx& c, [[maybe_unused]] Marks* ev) {
  [[maybe_unused]] constexpr bool kStopEarly = !T;
  // The additionalProperties pass of the same schema checks these members.
  if (k.fused && !c.unfused) return true;
  if (!inst.is_object()) {
    report<T>(c, k, passed_over(k));
    return true;
  }
  const JsonObject& obj = inst.as_object();
  bool ok = true;
  for (size_t m = 0; m < obj.size() && (ok || !kStopEarly); ++m) {
    for (size_t j = 0; j < k.x->regexes.size(); ++j) {
      if (!k.x->regexes[j].search(obj[m].first)) continue;
      bool r;
      {
        PathSegment<T> seg(c, std::string_view(obj[m].first));
        r = eval_node<T>(*k.children[j], obj[m].second, c, nullptr);
      }
      if (ev != nullptr) ev->set(m);
      if (!r) {
        ok = false;
        if (kStopEarly) break;
      }
    }
  }
  report<T>(c, k, outcome(ok));
  return ok;
}

template <bool T>
bool members_pass(const Keyword& k, const Node& node, const JsonValue& inst, Ctx& c, Marks* ev);

template <bool T>
inline bool kw_AdditionalProperties(const Keyword& k, [[maybe_unused]] const JsonValue& inst,
                                    [[maybe_unused]] Ctx& c, [[maybe_unused]] Marks* ev) {
  [[maybe_unused]] constexpr bool kStopEarly = !T;
  if (k.fused && !c.unfused) return members_pass<T>(k, *k.x->owner, inst, c, ev);
  if (!inst.is_object()) {
    report<T>(c, k, passed_over(k));
    return true;
  }
  const JsonObject& obj = inst.as_object();
  bool ok = true;
  for (size_t m = 0; m < obj.size(); ++m) {
    const std::string& key = obj[m].first;
    if (k.kind == Kw::AdditionalProperties) {
      if (sorted_contains(k.names, key)) continue;
      if (any_pattern_matches(k.x->regexes, key)) continue;
    } else if (ev != nullptr && ev->test(m)) {
      continue;
    }
    bool r;
    {
      PathSegment<T> seg(c, std::string_view(key));
      r = eval_rest<T>(*k.child, obj[m].second, c);
    }
    if (!r) {
      ok = false;
      if (kStopEarly) break;
    }
  }
  if (ev != nullptr && ok) ev->set_all();
  report<T>(c, k, outcome(ok));
  return ok;
}

template <bool T>
[[gnu::noinline]] bool kw_PropertyNames(const Keyword& k, [[maybe_unused]] const JsonValue& inst,
                                        [[maybe_unused]] Ctx& c, [[maybe_unused]] Marks* ev) {
  [[maybe_unused]] constexpr bool kStopEarly = !T;
  if (!inst.is_object()) {
    report<T>(c, k, passed_over(k));
    return true;
  }
  bool ok = true;
  for (const auto& member : inst.as_object()) {
    JsonValue name(member.first);
    if (!eval_node<T>(*k.child, name, c, nullptr)) {
      ok = false;
      if (kStopEarly) break;
    }
  }
  report<T>(c, k, outcome(ok));
  return ok;
}

template <bool T>
inline bool kw_Items(const Keyword& k, [[maybe_unused]] const JsonValue& inst,
                     [[maybe_unused]] Ctx& c, [[maybe_unused]] Marks* ev) {
  [[maybe_unused]] constexpr bool kStopEarly = !T;
  if (!inst.is_array()) {
    report<T>(c, k, passed_over(k));
    return true;
  }
  const JsonArray& arr = inst.as_array();
  bool ok = true;
  size_t start = k.kind == Kw::Items ? static_cast<size_t>(k.count) : 0;
  for (size_t i = start; i < arr.size(); ++i) {
    if (k.kind == Kw::UnevaluatedItems && ev != nullptr && ev->test(i)) continue;
    bool r;
    {
      PathSegment<T> seg(c, i);
      r = eval_rest<T>(*k.child, arr[i], c);
    }
    if (!r) {
      ok = false;
      if (kStopEarly) break;
    }
  }
  if (ev != nullptr && ok) ev->set_all();
  report<T>(c, k, outcome(ok));
  return ok;
}

template <bool T>
inline bool kw_PrefixItems(const Keyword& k, [[maybe_unused]] const JsonValue& inst,
                           [[maybe_unused]] Ctx& c, [[maybe_unused]] Marks* ev) {
  [[maybe_unused]] constexpr bool kStopEarly = !T;
  if (!inst.is_array()) {
    report<T>(c, k, passed_over(k));
    return true;
  }
  const JsonArray& arr = inst.as_array();
  bool ok = true;
  size_t n = std::min(arr.size(), k.children.size());
  for (size_t i = 0; i < n; ++i) {
    bool r;
    {
      PathSegment<T> seg(c, i);
      r = eval_node<T>(*k.children[i], arr[i], c, nullptr);
    }
    if (ev != nullptr) ev->set(i);
    if (!r) {
      ok = false;
      if (kStopEarly) break;
    }
  }
  report<T>(c, k, outcome(ok));
  return ok;
}

template <bool T>
[[gnu::noinline]] bool kw_Contains(const Keyword& k, [[maybe_unused]] const JsonValue& inst,
                                   [[maybe_unused]] Ctx& c, [[maybe_unused]] Marks* ev) {
  [[maybe_unused]] constexpr bool kStopEarly = !T;
  if (!inst.is_array()) {
    report<T>(c, k, passed_over(k));
    if (k.x->location2) report<T>(c, k.x->location2, passed_over(k));
    if (k.x->location3) report<T>(c, k.x->location3, passed_over(k));
    return true;
  }
  const JsonArray& arr = inst.as_array();
  uint64_t min = k.has_min ? k.count : 1;
  uint64_t found = 0;
  {
    Absorb absorb(c);
    for (size_t i = 0; i < arr.size(); ++i) {
      bool r;
      {
        PathSegment<T> seg(c, i);
        r = eval_node<T>(*k.child, arr[i], c, nullptr);
      }
      if (r) {
        ++found;
        if (ev != nullptr) ev->set(i);
      }
      if (kStopEarly && ev == nullptr) {
        if (!k.has_max && found >= min) break;
        if (k.has_max && found > k.x->count2) break;
      }
    }
  }
  bool min_ok = found >= min;
  bool max_ok = !k.has_max || found <= k.x->count2;
  if (k.x->location2) report<T>(c, k, k.x->location2, outcome(min_ok));
  if (k.x->location3) report<T>(c, k, k.x->location3, outcome(max_ok));
  report<T>(c, k, outcome(min_ok && max_ok));
  return min_ok && max_ok;
}

template <bool T>
inline bool kw_AllOf(const Keyword& k, [[maybe_unused]] const JsonValue& inst,
                     [[maybe_unused]] Ctx& c, [[maybe_unused]] Marks* ev) {
  [[maybe_unused]] constexpr bool kStopEarly = !T;
  bool ok = true;
  for (const Node* child : k.children) {
    if (!eval_node<T>(*child, inst, c, ev)) {
      ok = false;
      if (kStopEarly) break;
    }
  }
  report<T>(c, k, outcome(ok));
  return ok;
}

template <bool T>
[[gnu::noinline]] bool kw_AnyOf(const Keyword& k, [[maybe_unused]] const JsonValue& inst,
                                [[maybe_unused]] Ctx& c, [[maybe_unused]] Marks* ev) {
  [[maybe_unused]] constexpr bool kStopEarly = !T;
  if (T && c.want_error && c.absorb == 0 && !c.have_error) {
    return locate_branch_failure(k, inst, c, ev);
  }
  size_t passed = 0;
  if (!T && ev == nullptr) {
    // Plain validation without annotations to collect: stop as soon as the answer is known.
    Absorb absorb(c);
    for (const Node* child : k.children) {
      if (eval_node<T>(*child, inst, c, nullptr)) {
        ++passed;
        if (k.kind == Kw::AnyOf || passed > 1) break;
      }
    }
    return k.kind == Kw::AnyOf ? passed > 0 : passed == 1;
  }
  {
    Absorb absorb(c);
    for (const Node* child : k.children) {
      Marks branch(ev != nullptr ? inst.size() : 0);
      bool r = eval_node<T>(*child, inst, c, ev != nullptr ? &branch : nullptr);
      if (r) {
        ++passed;
        if (ev != nullptr) ev->merge(branch);
        if (kStopEarly && ev == nullptr && k.kind == Kw::AnyOf) break;
        if (kStopEarly && k.kind == Kw::OneOf && passed > 1) break;
      }
    }
  }
  bool ok = k.kind == Kw::AnyOf ? passed > 0 : passed == 1;
  report<T>(c, k, outcome(ok));
  return ok;
}

template <bool T>
inline bool kw_Not(const Keyword& k, [[maybe_unused]] const JsonValue& inst,
                   [[maybe_unused]] Ctx& c, [[maybe_unused]] Marks* ev) {
  bool r;
  {
    Absorb absorb(c);
    r = eval_node<T>(*k.child, inst, c, nullptr);
  }
  report<T>(c, k, outcome(!r));
  return !r;
}

template <bool T>
[[gnu::noinline]] bool kw_IfThenElse(const Keyword& k, [[maybe_unused]] const JsonValue& inst,
                                     [[maybe_unused]] Ctx& c, [[maybe_unused]] Marks* ev) {
  Marks cond(ev != nullptr ? inst.size() : 0);
  bool r;
  {
    Absorb absorb(c);
    r = eval_node<T>(*k.child, inst, c, ev != nullptr ? &cond : nullptr);
  }
  if (r && ev != nullptr) ev->merge(cond);
  bool ok = true;
  const Node* branch = r ? k.x->then_child : k.x->else_child;
  if (branch != nullptr) ok = eval_node<T>(*branch, inst, c, ev);
  report<T>(c, k, outcome(ok));
  return ok;
}

template <bool T>
inline bool kw_Ref(const Keyword& k, [[maybe_unused]] const JsonValue& inst,
                   [[maybe_unused]] Ctx& c, [[maybe_unused]] Marks* ev) {
  bool ok = follow<T>(*k.child, inst, c, ev, k.flag);
  report<T>(c, k, outcome(ok));
  return ok;
}

template <bool T>
[[gnu::noinline]] bool kw_DynamicRef(const Keyword& k, [[maybe_unused]] const JsonValue& inst,
                                     [[maybe_unused]] Ctx& c, [[maybe_unused]] Marks* ev) {
  const Node* target = k.child;
  if (!k.x->anchor.empty()) {
    // The outermost resource of the dynamic scope with a dynamic anchor of that name.
    for (const ScopeFrame* f = c.scope; f != nullptr; f = f->up) {
      for (const auto& [name, node] : c.v.resources[f->resource].dynamic_anchors) {
        if (name == k.x->anchor) {
          target = node;
          break;
        }
      }
    }
  }
  bool ok = follow<T>(*target, inst, c, ev, true);
  report<T>(c, k, outcome(ok));
  return ok;
}

template <bool T>
[[gnu::noinline]] bool kw_Custom(const Keyword& k, [[maybe_unused]] const JsonValue& inst,
                                 [[maybe_unused]] Ctx& c, [[maybe_unused]] Marks* ev) {
  bool ok = k.x->custom->is_valid(inst);
  if constexpr (T) {
    report<T>(c, k, outcome(ok));
    if (!c.want_error) return ok || k.x->custom->is_annotation_only();
  }
  return ok;
}

// One pass over an object's members for "properties", "patternProperties" and
// "additionalProperties" together, each member looked up once. Subschema events still come
// before the three keyword events, which are reported at the end.
template <bool T>
bool members_pass(const Keyword& k, const Node& node, const JsonValue& inst, Ctx& c, Marks* ev) {
  constexpr bool kStopEarly = !T;
  const KeywordExtra& x = *k.x;
  const Keyword* props = x.sibling_properties >= 0 ? &node.keywords[x.sibling_properties] : nullptr;
  const Keyword* pats = x.sibling_patterns >= 0 ? &node.keywords[x.sibling_patterns] : nullptr;
  if (!inst.is_object()) {
    report<T>(c, k, passed_over(k));
    if (pats != nullptr) report<T>(c, *pats, passed_over(*pats));
    if (props != nullptr) report<T>(c, *props, passed_over(*props));
    return true;
  }
  const JsonObject& obj = inst.as_object();
  bool props_ok = true, pats_ok = true, additional_ok = true;
  for (size_t m = 0; m < obj.size(); ++m) {
    const std::string& key = obj[m].first;
    const JsonValue& value = obj[m].second;
    PathSegment<T> seg(c, std::string_view(key));
    bool matched = false;
    if (props != nullptr) {
      size_t at = sorted_find(props->names, key);
      if (at != props->names.size()) {
        matched = true;
        if (!eval_node<T>(*props->children[at], value, c, nullptr)) {
          props_ok = false;
          if (kStopEarly) return false;
        }
      }
    }
    if (pats != nullptr) {
      for (size_t j = 0; j < pats->x->regexes.size(); ++j) {
        if (!pats->x->regexes[j].search(key)) continue;
        matched = true;
        if (!eval_node<T>(*pats->children[j], value, c, nullptr)) {
          pats_ok = false;
          if (kStopEarly) return false;
        }
      }
    }
    if (!matched && !eval_rest<T>(*k.child, value, c)) {
      additional_ok = false;
      if (kStopEarly) return false;
    }
  }
  report<T>(c, k, outcome(additional_ok));
  if (pats != nullptr) report<T>(c, *pats, outcome(pats_ok));
  if (props != nullptr) report<T>(c, *props, outcome(props_ok));
  bool ok = props_ok && pats_ok && additional_ok;
  if (ev != nullptr && ok) ev->set_all();
  return ok;
}

template <bool T>
bool eval_keyword(const Keyword& k, const JsonValue& inst, Ctx& c, Marks* ev) {
  switch (k.kind) {
    case Kw::Type:
      return kw_Type<T>(k, inst, c, ev);
    case Kw::Enum:
      return kw_Enum<T>(k, inst, c, ev);
    case Kw::Const:
      return kw_Const<T>(k, inst, c, ev);
    case Kw::MultipleOf:
      return kw_MultipleOf<T>(k, inst, c, ev);
    case Kw::Maximum:
    case Kw::Minimum:
      return kw_Maximum<T>(k, inst, c, ev);
    case Kw::MaxLength:
    case Kw::MinLength:
      return kw_MaxLength<T>(k, inst, c, ev);
    case Kw::Pattern:
      return kw_Pattern<T>(k, inst, c, ev);
    case Kw::Format:
      return kw_Format<T>(k, inst, c, ev);
    case Kw::CustomFormat:
      return kw_CustomFormat<T>(k, inst, c, ev);
    case Kw::MaxItems:
    case Kw::MinItems:
    case Kw::MaxProperties:
    case Kw::MinProperties:
      return kw_MaxItems<T>(k, inst, c, ev);
    case Kw::UniqueItems:
      return kw_UniqueItems<T>(k, inst, c, ev);
    case Kw::Required:
      return kw_Required<T>(k, inst, c, ev);
    case Kw::DependentRequired:
    case Kw::Dependencies:
    case Kw::DependentSchemas:
      return kw_DependentRequired<T>(k, inst, c, ev);
    case Kw::Properties:
      return kw_Properties<T>(k, inst, c, ev);
    case Kw::PatternProperties:
      return kw_PatternProperties<T>(k, inst, c, ev);
    case Kw::AdditionalProperties:
    case Kw::UnevaluatedProperties:
      return kw_AdditionalProperties<T>(k, inst, c, ev);
    case Kw::PropertyNames:
      return kw_PropertyNames<T>(k, inst, c, ev);
    case Kw::Items:
    case Kw::UnevaluatedItems:
      return kw_Items<T>(k, inst, c, ev);
    case Kw::PrefixItems:
      return kw_PrefixItems<T>(k, inst, c, ev);
    case Kw::Contains:
      return kw_Contains<T>(k, inst, c, ev);
    case Kw::AllOf:
      return kw_AllOf<T>(k, inst, c, ev);
    case Kw::AnyOf:
    case Kw::OneOf:
      return kw_AnyOf<T>(k, inst, c, ev);
    case Kw::Not:
      return kw_Not<T>(k, inst, c, ev);
    case Kw::IfThenElse:
      return kw_IfThenElse<T>(k, inst, c, ev);
    case Kw::Ref:
      return kw_Ref<T>(k, inst, c, ev);
    case Kw::DynamicRef:
      return kw_DynamicRef<T>(k, inst, c, ev);
    case Kw::Custom:
      return kw_Custom<T>(k, inst, c, ev);
  }
  return true;
}

template <bool T>
bool eval_body(const Node& n, const JsonValue& inst, Ctx& c, Marks* ev) {
  if (n.boolean >= 0) return n.boolean == 1;
  if (c.depth >= kMaxEvalDepth || ++c.steps > kMaxEvalSteps) return false;
  ++c.depth;
  ScopeFrame frame{n.resource, c.scope};
  bool push_scope =
      c.v.uses_dynamic_scope && (c.scope == nullptr || c.scope->resource != n.resource);
  if (push_scope) c.scope = &frame;

  bool ok = true;
  if (n.unevaluated) {
    Marks local(inst.is_object() || inst.is_array() ? inst.size() : 0);
    for (const Keyword& k : n.keywords) {
      if (!eval_keyword<T>(k, inst, c, &local)) {
        ok = false;
        if constexpr (!T) break;
      }
    }
    if (ok && ev != nullptr) ev->merge(local);
  } else {
    for (const Keyword& k : n.keywords) {
      if (!eval_keyword<T>(k, inst, c, ev)) {
        ok = false;
        if constexpr (!T) break;
      }
    }
  }
  if (push_scope) c.scope = frame.up;
  --c.depth;
  return ok;
}

template <bool T>
bool eval_node(const Node& n, const JsonValue& inst, Ctx& c, Marks* ev) {
  bool ok = eval_body<T>(n, inst, c, ev);
  report<T>(c, n.location, outcome(ok));
  return ok;
}

}  // namespace

bool SchemaValidator::is_valid(const JsonValue& instance) const {
  Ctx c(*impl_);
  return eval_body<false>(*impl_->root, instance, c, nullptr);
}

bool SchemaValidator::trace(const JsonValue& instance, std::string_view instance_location,
                            TraceCallback callback) const {
  Ctx c(*impl_);
  c.cb = &callback;
  c.path.assign(instance_location);
  return eval_body<true>(*impl_->root, instance, c, nullptr);
}

std::optional<std::string> SchemaValidator::first_error_location(const JsonValue& instance) const {
  Ctx c(*impl_);
  c.want_error = true;
  if (eval_body<true>(*impl_->root, instance, c, nullptr)) return std::nullopt;
  return c.have_error ? c.error_location : std::string();
}

bool KeywordValidator::trace(const JsonValue& instance, std::string_view instance_location,
                             TraceCallback callback) const {
  const auto& impl = *static_cast<const SchemaValidator::Impl*>(owner_);
  const Node& node = *static_cast<const Node*>(node_);
  Ctx c(impl);
  c.cb = &callback;
  c.path.assign(instance_location);
  c.unfused = true;
  if (node.boolean >= 0) return node.boolean == 1;
  const Keyword& k = node.keywords[index_];
  ScopeFrame frame{node.resource, nullptr};
  if (impl.uses_dynamic_scope) c.scope = &frame;
  ++c.depth;
  if (!node.unevaluated) return eval_keyword<true>(k, instance, c, nullptr);
  // The unevaluated keywords need what their siblings evaluated: replay those silently.
  Marks local(instance.is_object() || instance.is_array() ? instance.size() : 0);
  for (uint32_t i = 0; i < index_; ++i) {
    const Keyword& sibling = node.keywords[i];
    if (sibling.kind == Kw::UnevaluatedItems || sibling.kind == Kw::UnevaluatedProperties) {
      continue;
    }
    eval_keyword<false>(sibling, instance, c, &local);
  }
  return eval_keyword<true>(k, instance, c, &local);
}

const SharedText& KeywordValidator::keyword_location() const {
  const Node& node = *static_cast<const Node*>(node_);
  if (node.boolean >= 0) return node.location.text;
  return node.keywords[index_].location;
}

uint32_t KeywordValidator::keyword_index() const {
  const Node& node = *static_cast<const Node*>(node_);
  if (node.boolean >= 0) return node.location.index;
  return node.keywords[index_].location_index;
}

}  // namespace vo
