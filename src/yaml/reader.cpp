// YAML text into a JsonValue: libyaml's event parser underneath, our own tree building on
// top with the YAML 1.2 core-schema rules for plain scalars, an alias budget, a nesting
// limit and a duplicate-key check. The builder keeps an explicit stack, never recursing.
#include "yaml/reader.h"

#include <yaml.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "json/number_fill.h"

namespace vo {

std::string YamlParseError::text() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace {

// What copying for anchors and aliases may add to one document, in approximate bytes
// (every node and member counted at its size, every text at its length). A "billion
// laughs" text, or one long string repeated through many aliases, reaches it quickly and
// is refused instead of filling memory.
constexpr size_t kCopyBudget = size_t{64} << 20;
// Octal and hexadecimal integers are converted to decimal text; beyond this many digits
// the conversion would be quadratic for no plausible document.
constexpr size_t kMaxRadixDigits = 1000;

constexpr const char* kTagStr = "tag:yaml.org,2002:str";
constexpr const char* kTagNull = "tag:yaml.org,2002:null";
constexpr const char* kTagBool = "tag:yaml.org,2002:bool";
constexpr const char* kTagInt = "tag:yaml.org,2002:int";
constexpr const char* kTagFloat = "tag:yaml.org,2002:float";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits in base `radix` (8 or 16) to decimal text, most significant first.
std::string radix_to_decimal(std::string_view digits, unsigned radix) {
  // Little-endian limbs of 10^9.
  std::vector<uint32_t> limbs;
  for (char c : digits) {
    unsigned d = is_digit(c) ? static_cast<unsigned>(c - '0')
                             : static_cast<unsigned>((c | 0x20) - 'a' + 10);
    uint64_t carry = d;
    for (uint32_t& limb : limbs) {
      uint64_t x = static_cast<uint64_t>(limb) * radix + carry;
      limb = static_cast<uint32_t>(x % 1000000000u);
      carry = x / 1000000000u;
    }
    while (carry != 0) {
      limbs.push_back(static_cast<uint32_t>(carry % 1000000000u));
      carry /= 1000000000u;
    }
  }
  if (limbs.empty()) return "0";
  std::string out = std::to_string(limbs.back());
  for (size_t i = limbs.size() - 1; i-- > 0;) {
    std::string part = std::to_string(limbs[i]);
    out.append(9 - part.size(), '0');
    out += part;
  }
  return out;
}

enum class ScalarKind { Null, Bool, Int, Float, NotFinite, String };

struct Resolved {
  ScalarKind kind = ScalarKind::String;
  bool boolean = false;
  std::string number_text;  // valid JSON number text for Int and Float
};

bool resolve_null(std::string_view s) {
  return s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL";
}

bool resolve_bool(std::string_view s, bool& out) {
  if (s == "true" || s == "True" || s == "TRUE") {
    out = true;
    return true;
  }
  if (s == "false" || s == "False" || s == "FALSE") {
    out = false;
    return true;
  }
  return false;
}

// Integers: [-+]?[0-9]+, 0o[0-7]+, 0x[0-9a-fA-F]+. Returns false when the text is none;
// `too_long` is set for an octal or hexadecimal text past the digit limit.
bool resolve_int(std::string_view s, std::string& out, bool& too_long) {
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'o' || s[1] == 'x')) {
    bool hex = s[1] == 'x';
    std::string_view digits = s.substr(2);
    for (char c : digits) {
      bool ok = hex ? (is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')) : (c >= '0' && c <= '7');
      if (!ok) return false;
    }
    if (digits.size() > kMaxRadixDigits) {
      too_long = true;
      return true;
    }
    out = radix_to_decimal(digits, hex ? 16 : 8);
    return true;
  }
  size_t i = 0;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    i = 1;
  }
  if (i >= s.size()) return false;
  for (size_t k = i; k < s.size(); ++k) {
    if (!is_digit(s[k])) return false;
  }
  while (i + 1 < s.size() && s[i] == '0') ++i;  // JSON has no leading zeros
  out.clear();
  if (negative) out.push_back('-');
  out.append(s.substr(i));
  return true;
}

// Floats: [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?, rewritten as JSON text.
bool resolve_float(std::string_view s, std::string& out) {
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    negative = s[i] == '-';
    ++i;
  }
  size_t int_start = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  std::string_view int_part = s.substr(int_start, i - int_start);
  bool has_point = false;
  std::string_view frac_part;
  if (i < s.size() && s[i] == '.') {
    has_point = true;
    size_t f = ++i;
    while (i < s.size() && is_digit(s[i])) ++i;
    frac_part = s.substr(f, i - f);
  }
  if (int_part.empty() && frac_part.empty()) return false;
  std::string_view exp_part;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t e = i++;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t d = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i == d) return false;
    exp_part = s.substr(e, i - e);
  }
  if (i != s.size()) return false;
  out.clear();
  if (negative) out.push_back('-');
  size_t lead = 0;
  while (lead + 1 < int_part.size() && int_part[lead] == '0') ++lead;
  if (int_part.empty()) {
    out.push_back('0');
  } else {
    out.append(int_part.substr(lead));
  }
  if (has_point) {
    out.push_back('.');
    if (frac_part.empty()) {
      out.push_back('0');
    } else {
      out.append(frac_part);
    }
  }
  out.append(exp_part);
  return true;
}

bool resolve_not_finite(std::string_view s) {
  if (s == ".nan" || s == ".NaN" || s == ".NAN") return true;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  return s == ".inf" || s == ".Inf" || s == ".INF";
}

// Resolves a plain scalar (or one with an explicit standard tag) to its kind.
// tag_kind: String for no usable tag. Returns false when an explicit tag does not fit.
bool resolve_scalar(std::string_view s, bool plain, std::string_view tag, Resolved& r,
                    std::string& error) {
  bool too_long = false;
  auto check_long = [&]() {
    if (too_long) error = "integer with more than " + std::to_string(kMaxRadixDigits) + " digits";
    return !too_long;
  };
  if (tag == kTagStr || tag == "!") {
    r.kind = ScalarKind::String;
    return true;
  }
  if (tag == kTagNull) {
    r.kind = ScalarKind::Null;
    if (!resolve_null(s)) error = "value does not fit the tag !!null";
    return error.empty();
  }
  if (tag == kTagBool) {
    r.kind = ScalarKind::Bool;
    if (!resolve_bool(s, r.boolean)) error = "value does not fit the tag !!bool";
    return error.empty();
  }
  if (tag == kTagInt) {
    r.kind = ScalarKind::Int;
    if (!resolve_int(s, r.number_text, too_long)) error = "value does not fit the tag !!int";
    return error.empty() && check_long();
  }
  if (tag == kTagFloat) {
    if (resolve_not_finite(s)) {
      r.kind = ScalarKind::NotFinite;
      return true;
    }
    bool int_too_long = false;
    if (resolve_float(s, r.number_text) || (resolve_int(s, r.number_text, int_too_long) && !int_too_long)) {
      r.kind = ScalarKind::Float;
      return true;
    }
    error = "value does not fit the tag !!float";
    return false;
  }
  if (!plain) {
    r.kind = ScalarKind::String;
    return true;
  }
  // Plain scalar: the core schema's resolution, in its order.
  if (s.empty()) {
    r.kind = ScalarKind::Null;
    return true;
  }
  char c = s[0];
  // Only these first characters can start a non-string: a cheap filter for the common case.
  bool maybe = is_digit(c) || c == '-' || c == '+' || c == '.' || c == '~' || c == 'n' ||
               c == 'N' || c == 't' || c == 'T' || c == 'f' || c == 'F';
  if (!maybe) {
    r.kind = ScalarKind::String;
    return true;
  }
  if (resolve_null(s)) {
    r.kind = ScalarKind::Null;
  } else if (resolve_bool(s, r.boolean)) {
    r.kind = ScalarKind::Bool;
  } else if (resolve_int(s, r.number_text, too_long)) {
    r.kind = ScalarKind::Int;
    return check_long();
  } else if (resolve_float(s, r.number_text)) {
    r.kind = ScalarKind::Float;
  } else if (resolve_not_finite(s)) {
    r.kind = ScalarKind::NotFinite;
  } else {
    r.kind = ScalarKind::String;
  }
  return true;
}

// What an anchor stands for: the finished node, plus what aliases need to know.
struct Anchored {
  JsonValue value;
  bool is_scalar = false;
  std::string key_text;  // the scalar's text, for an alias used as a mapping key
  size_t weight = 0;     // what one copy of the value costs
  size_t height = 0;     // container levels inside the value
};

struct Mark {
  size_t line = 0;    // 1-based
  size_t column = 0;  // 1-based
};

Mark to_mark(const yaml_mark_t& m) { return {m.line + 1, m.column + 1}; }

enum class FrameKind : uint8_t { Sequence, Mapping };

struct Frame {
  FrameKind kind;
  size_t start;          // first pending element (values_) or member (members_)
  std::string anchor;    // empty: none
  size_t weight = sizeof(JsonValue);  // approximate bytes so far, the container included
  size_t height = 1;     // container levels so far
  bool expect_key = true;  // mappings only
};

class Builder {
 public:
  Builder(std::string_view text, size_t max_depth) : text_(text), max_depth_(max_depth) {
    initialized_ = yaml_parser_initialize(&parser_) != 0;
    if (!initialized_) return;
    // libyaml insists on a non-null input pointer, even for an empty text.
    const char* data = text.empty() ? "" : text.data();
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(data), text.size());
  }
  ~Builder() {
    if (initialized_) yaml_parser_delete(&parser_);
  }
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  Result<JsonValue, YamlParseError> run();

 private:
  bool fail(Mark at, std::string message) {
    error_.message = std::move(message);
    error_.line = at.line;
    error_.column = at.column;
    return false;
  }
  bool fail_parser();
  bool on_event(const yaml_event_t& ev);
  bool on_scalar(const yaml_event_t& ev);
  // The value of a scalar event by its tag or the core schema; false (message in
  // scratch_error_) when an explicit tag does not fit the text.
  bool scalar_value(const yaml_event_t& ev, JsonValue& v);
  bool on_alias(const yaml_event_t& ev);
  bool open(const yaml_event_t& ev, FrameKind kind, const yaml_char_t* anchor);
  bool close(const yaml_event_t& ev);
  // Hands a finished node to the open container, or makes it the document.
  bool add_node(JsonValue value, size_t weight, size_t height, Mark at);
  bool add_key(std::string key, Mark at);
  bool remember(const std::string& anchor, const JsonValue& value, bool is_scalar,
                std::string_view key_text, size_t weight, size_t height, Mark at);
  bool charge(size_t weight, Mark at);

  std::string_view text_;
  size_t max_depth_;
  yaml_parser_t parser_;
  bool initialized_ = false;
  YamlParseError error_;

  std::vector<Frame> frames_;
  std::vector<JsonValue> values_;
  std::vector<JsonMember> members_;
  std::vector<Mark> key_marks_;  // parallel to members_
  std::unordered_map<std::string, Anchored> anchors_;
  size_t copied_ = 0;  // weight of every anchor and alias copy so far
  size_t documents_ = 0;
  JsonValue root_;
  std::string scratch_error_;
};

bool Builder::fail_parser() {
  std::string message = parser_.problem != nullptr ? parser_.problem : "invalid YAML";
  if (parser_.context != nullptr) {
    message += " ";
    message += parser_.context;
  }
  if (parser_.error == YAML_READER_ERROR) {
    // The reader reports a byte offset rather than a mark.
    size_t offset = std::min(parser_.problem_offset, text_.size());
    Mark m{1, 1};
    size_t line_start = 0;
    for (size_t i = 0; i < offset; ++i) {
      if (text_[i] == '\n') {
        ++m.line;
        line_start = i + 1;
      }
    }
    m.column = offset - line_start + 1;
    return fail(m, message);
  }
  return fail(to_mark(parser_.problem_mark), message);
}

bool Builder::charge(size_t weight, Mark at) {
  copied_ += weight;
  if (copied_ > kCopyBudget) {
    return fail(at, "anchors and aliases expand the document beyond " +
                        std::to_string(kCopyBudget >> 20) + " MiB");
  }
  return true;
}

// The anchor table keeps its own copy of the node, which counts against the budget too.
bool Builder::remember(const std::string& anchor, const JsonValue& value, bool is_scalar,
                       std::string_view key_text, size_t weight, size_t height, Mark at) {
  if (!charge(weight, at)) return false;
  Anchored& a = anchors_[anchor];
  a.value = value;
  a.is_scalar = is_scalar;
  a.key_text.assign(key_text);
  a.weight = weight;
  a.height = height;
  return true;
}

bool Builder::add_key(std::string key, Mark at) {
  frames_.back().weight += sizeof(JsonMember) + key.size();
  // Built in place: a moved-from temporary value trips g++ -O3's uninitialised-read
  // warning, and clang with libstdc++ 12 refuses to default-construct the pair.
  members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(key)),
                        std::forward_as_tuple());
  key_marks_.push_back(at);
  frames_.back().expect_key = false;
  return true;
}

bool Builder::add_node(JsonValue value, size_t weight, size_t height, Mark at) {
  if (frames_.empty()) {
    root_ = std::move(value);
    return true;
  }
  Frame& top = frames_.back();
  top.weight += weight;
  top.height = std::max(top.height, height + 1);
  if (top.kind == FrameKind::Sequence) {
    values_.push_back(std::move(value));
  } else {
    if (top.expect_key) return fail(at, "a mapping key must be a scalar");
    members_.back().second = std::move(value);
    top.expect_key = true;
  }
  return true;
}

bool Builder::on_scalar(const yaml_event_t& ev) {
  const auto& sc = ev.data.scalar;
  std::string_view s(reinterpret_cast<const char*>(sc.value), sc.length);
  Mark at = to_mark(ev.start_mark);
  size_t weight = sizeof(JsonValue) + s.size();
  if (!frames_.empty() && frames_.back().kind == FrameKind::Mapping && frames_.back().expect_key) {
    // Keys are taken as the scalar's text, whatever it would resolve to; an anchor on a
    // key still stands for the resolved value where an alias uses it as a value.
    if (sc.anchor != nullptr) {
      JsonValue v;
      if (!scalar_value(ev, v)) v = JsonValue(std::string(s));
      if (!remember(reinterpret_cast<const char*>(sc.anchor), v, true, s, weight, 0, at)) return false;
    }
    return add_key(std::string(s), at);
  }
  JsonValue v;
  if (!scalar_value(ev, v)) return fail(at, scratch_error_);
  if (sc.anchor != nullptr &&
      !remember(reinterpret_cast<const char*>(sc.anchor), v, true, s, weight, 0, at)) {
    return false;
  }
  return add_node(std::move(v), weight, 0, at);
}

bool Builder::scalar_value(const yaml_event_t& ev, JsonValue& v) {
  const auto& sc = ev.data.scalar;
  std::string_view s(reinterpret_cast<const char*>(sc.value), sc.length);
  std::string_view tag = sc.tag != nullptr ? reinterpret_cast<const char*>(sc.tag) : "";
  Resolved r;
  scratch_error_.clear();
  if (!resolve_scalar(s, sc.style == YAML_PLAIN_SCALAR_STYLE, tag, r, scratch_error_)) return false;
  switch (r.kind) {
    case ScalarKind::Null:
    case ScalarKind::NotFinite:  // JSON has no infinities or NaN
      break;
    case ScalarKind::Bool:
      v = JsonValue(r.boolean);
      break;
    case ScalarKind::Int:
    case ScalarKind::Float: {
      JsonNumber n;
      detail::fill_number_from_text(n, r.number_text);
      v = JsonValue(std::move(n));
      break;
    }
    case ScalarKind::String:
      v = JsonValue(std::string(s));
      break;
  }
  return true;
}

bool Builder::on_alias(const yaml_event_t& ev) {
  Mark at = to_mark(ev.start_mark);
  const char* name = reinterpret_cast<const char*>(ev.data.alias.anchor);
  auto it = anchors_.find(name);
  if (it == anchors_.end()) return fail(at, std::string("unknown anchor '") + name + "'");
  const Anchored& a = it->second;
  if (!frames_.empty() && frames_.back().kind == FrameKind::Mapping && frames_.back().expect_key) {
    if (!a.is_scalar) return fail(at, "a mapping key must be a scalar");
    if (!charge(a.key_text.size(), at)) return false;
    return add_key(a.key_text, at);
  }
  if (frames_.size() + a.height > max_depth_) {
    return fail(at, "nesting deeper than " + std::to_string(max_depth_) + " levels");
  }
  if (!charge(a.weight, at)) return false;
  return add_node(a.value, a.weight, a.height, at);
}

bool Builder::open(const yaml_event_t& ev, FrameKind kind, const yaml_char_t* anchor) {
  Mark at = to_mark(ev.start_mark);
  if (!frames_.empty() && frames_.back().kind == FrameKind::Mapping && frames_.back().expect_key) {
    return fail(at, "a mapping key must be a scalar");
  }
  if (frames_.size() >= max_depth_) {
    return fail(at, "nesting deeper than " + std::to_string(max_depth_) + " levels");
  }
  Frame f{kind, kind == FrameKind::Sequence ? values_.size() : members_.size(), {}};
  if (anchor != nullptr) f.anchor = reinterpret_cast<const char*>(anchor);
  frames_.push_back(std::move(f));
  return true;
}

bool Builder::close(const yaml_event_t& ev) {
  Frame f = std::move(frames_.back());
  frames_.pop_back();
  JsonValue v;
  if (f.kind == FrameKind::Sequence) {
    JsonArray arr(std::make_move_iterator(values_.begin() + static_cast<ptrdiff_t>(f.start)),
                  std::make_move_iterator(values_.end()));
    values_.resize(f.start);
    v = JsonValue(std::move(arr));
  } else {
    size_t n = members_.size() - f.start;
    // Order the members by key, keeping the written order among equal keys so that the
    // second of a pair is the one reported.
    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(f.start + i);
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return members_[a].first < members_[b].first; });
    for (size_t i = 1; i < n; ++i) {
      if (members_[order[i]].first == members_[order[i - 1]].first) {
        return fail(key_marks_[order[i]], "duplicate key '" + members_[order[i]].first + "'");
      }
    }
    JsonObject obj;
    obj.reserve(n);
    for (uint32_t i : order) obj.push_back(std::move(members_[i]));
    members_.erase(members_.begin() + static_cast<ptrdiff_t>(f.start), members_.end());
    key_marks_.resize(f.start);
    v = JsonValue::object();
    v.as_object() = std::move(obj);  // already sorted with unique keys
  }
  Mark at = to_mark(ev.start_mark);
  if (!f.anchor.empty() && !remember(f.anchor, v, false, {}, f.weight, f.height, at)) return false;
  return add_node(std::move(v), f.weight, f.height, at);
}

bool Builder::on_event(const yaml_event_t& ev) {
  switch (ev.type) {
    case YAML_DOCUMENT_START_EVENT:
      if (++documents_ > 1) return fail(to_mark(ev.start_mark), "more than one document in the text");
      return true;
    case YAML_SCALAR_EVENT:
      return on_scalar(ev);
    case YAML_ALIAS_EVENT:
      return on_alias(ev);
    case YAML_SEQUENCE_START_EVENT:
      return open(ev, FrameKind::Sequence, ev.data.sequence_start.anchor);
    case YAML_MAPPING_START_EVENT:
      return open(ev, FrameKind::Mapping, ev.data.mapping_start.anchor);
    case YAML_SEQUENCE_END_EVENT:
    case YAML_MAPPING_END_EVENT:
      return close(ev);
    default:
      return true;
  }
}

Result<JsonValue, YamlParseError> Builder::run() {
  if (!initialized_) {
    fail({1, 1}, "out of memory");
    return make_err(error_);
  }
  // Each event consumes input, so the loop ends with the text.
  for (;;) {
    yaml_event_t ev;
    if (!yaml_parser_parse(&parser_, &ev)) {
      fail_parser();
      return make_err(error_);
    }
    bool ok = on_event(ev);
    bool end = ev.type == YAML_STREAM_END_EVENT;
    yaml_event_delete(&ev);
    if (!ok) return make_err(error_);
    if (end) break;
  }
  // A text without any document (empty, or only comments) reads as null.
  return std::move(root_);
}

}  // namespace

Result<JsonValue, YamlParseError> parse_yaml(std::string_view text, size_t max_depth) {
  Builder b(text, max_depth);
  return b.run();
}

}  // namespace vo
