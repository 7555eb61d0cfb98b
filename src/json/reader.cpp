// Hand-written JSON reader. It keeps its own stack of open containers instead of
// recursing, so the caller's nesting budget, not the machine stack, bounds the depth.
#include "json/reader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/number_fill.h"

namespace vo {

std::string JsonParseError::text() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace {

// Bytes that end the fast scan of a string: the quote, the backslash, control characters
// and every non-ASCII byte (which then goes through the UTF-8 check).
struct StopTable {
  bool stop[256] = {};
  constexpr StopTable() {
    for (int c = 0; c < 0x20; ++c) stop[c] = true;
    for (int c = 0x80; c < 0x100; ++c) stop[c] = true;
    stop[static_cast<unsigned char>('"')] = true;
    stop[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr StopTable kStop;

// Skips the bytes a string copies unchanged; 16 at a time where SSE2 is there.
inline const unsigned char* scan_plain(const unsigned char* q, const unsigned char* e) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  // Signed compare: bytes >= 0x80 are negative, so this also stops at non-ASCII.
  const __m128i space = _mm_set1_epi8(0x20);
  while (e - q >= 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                               _mm_cmplt_epi8(x, space));
    int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return q + __builtin_ctz(static_cast<unsigned>(mask));
    q += 16;
  }
#endif
  while (q < e && !kStop.stop[*q]) ++q;
  return q;
}

inline bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-8 rules here are the same as text/utf8.h's, written again on purpose: the json
// library sits below text (it depends on base only), and the sequence check runs inline on
// pointers inside the string scan, the reader's hottest loop, where an out-of-line call per
// non-ASCII character would cost. utf8_agreement_test holds the two to the same verdicts.
void append_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Length of the well-formed UTF-8 sequence at p (lead byte >= 0x80), or 0 when it is
// not one: overlong forms, surrogates and code points above U+10FFFF are refused.
size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
  unsigned char c = *p;
  size_t avail = static_cast<size_t>(end - p);
  auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) {
    return avail >= 2 && cont(p[1]) ? 2 : 0;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (avail < 3 || !cont(p[1]) || !cont(p[2])) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;  // overlong
    if (c == 0xED && p[1] > 0x9F) return 0;  // UTF-16 surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (avail < 4 || !cont(p[1]) || !cont(p[2]) || !cont(p[3])) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;  // overlong
    if (c == 0xF4 && p[1] > 0x8F) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// Skips white space; pretty-printed documents have long runs of indentation, so the run
// is scanned 16 bytes at a time where SSE2 is there.
const char* skip_ws_run(const char* q, const char* e) {
#if defined(__SSE2__)
  const __m128i sp = _mm_set1_epi8(' ');
  const __m128i nl = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i tab = _mm_set1_epi8('\t');
  while (e - q >= 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    __m128i ws = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, sp), _mm_cmpeq_epi8(x, nl)),
                              _mm_or_si128(_mm_cmpeq_epi8(x, cr), _mm_cmpeq_epi8(x, tab)));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(ws)) ^ 0xFFFFu;
    if (mask != 0) return q + __builtin_ctz(mask);
    q += 16;
  }
#endif
  while (q < e && is_ws(*q)) ++q;
  return q;
}

// Byte-wise comparison of keys: -1, 0 or 1. Keys of one object mostly differ in their
// first bytes, so a plain loop beats a call to memcmp here.
inline int compare_keys(const std::string& a, const std::string& b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a.data());
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b.data());
  for (size_t i = 0; i < n; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

enum class FrameKind : uint8_t { Array, Object };

// Where a finished container goes: the document itself, an element slot of the
// enclosing array (values_), or the value of the enclosing object's member (members_).
enum class Place : uint8_t { Root, Element, Member };

struct Frame {
  FrameKind kind;
  Place place;
  size_t slot;   // index in values_ or members_ of the container's own place
  size_t start;  // index of the container's first pending element or member
};

class Parser {
 public:
  Parser(std::string_view text, size_t max_depth)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), max_depth_(max_depth) {}

  Result<JsonValue, JsonParseError> run();

 private:
  bool fail(const char* at, std::string message) {
    if (!failed_) {
      failed_ = true;
      error_at_ = at;
      error_message_ = std::move(message);
    }
    return false;
  }
  JsonParseError make_error() const;

  void skip_ws() {
    if (p_ < end_ && !is_ws(*p_)) return;
    p_ = skip_ws_run(p_, end_);
  }
  bool at_end() const { return p_ >= end_; }

  // Reads a string whose opening quote is behind p_. `out` views the input when the
  // string has no escapes, else scratch_.
  bool parse_string(std::string_view& out);
  bool parse_string_slow(std::string& out);
  bool parse_number();
  // Reads a member's key (opening quote behind p_) into a new pending member.
  bool read_key() {
    std::string_view key;
    if (!parse_string(key)) return false;
    members_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple());
    return true;
  }
  // After "{" or ",": a quoted key, then ":", with white space around; `expected` names
  // what the first byte should have been when it is no quote.
  bool read_member_head(const char* expected) {
    if (at_end() || *p_ != '"') return fail_unexpected(expected);
    ++p_;
    if (!read_key()) return false;
    skip_ws();
    if (at_end() || *p_ != ':') return fail_unexpected("':'");
    ++p_;
    skip_ws();
    return true;
  }
  bool parse_literal(const char* word, size_t len);
  bool fail_unexpected(const char* what_expected);
  bool open(FrameKind kind);
  void close_array();
  void close_object();
  void place(const Frame& f, JsonValue&& v);

  // Builds the next value straight where it belongs: the root, a new element of the
  // innermost array, or the value of the innermost object's last member.
  template <class... A>
  void emit(A&&... args) {
    if (frames_.empty()) {
      root_ = JsonValue(std::forward<A>(args)...);
    } else if (frames_.back().kind == FrameKind::Array) {
      values_.emplace_back(std::forward<A>(args)...);
    } else {
      members_.back().second = JsonValue(std::forward<A>(args)...);
    }
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  size_t max_depth_;

  std::vector<Frame> frames_;
  std::vector<JsonValue> values_;    // elements of the open arrays, innermost last
  std::vector<JsonMember> members_;  // members of the open objects, innermost last
  std::vector<uint32_t> order_;      // scratch for sorting an object's members
  std::string scratch_;              // a string with escapes, decoded
  JsonValue root_;

  bool failed_ = false;
  const char* error_at_ = nullptr;
  std::string error_message_;
};

JsonParseError Parser::make_error() const {
  JsonParseError e;
  e.message = error_message_;
  size_t line = 1;
  const char* line_start = begin_;
  for (const char* q = begin_; q < error_at_; ++q) {
    if (*q == '\n') {
      ++line;
      line_start = q + 1;
    }
  }
  e.line = line;
  e.column = static_cast<size_t>(error_at_ - line_start) + 1;
  return e;
}

bool Parser::fail_unexpected(const char* what_expected) {
  if (at_end()) return fail(p_, std::string("unexpected end of input, expected ") + what_expected);
  unsigned char c = static_cast<unsigned char>(*p_);
  std::string shown;
  if (c >= 0x21 && c < 0x7F) {
    shown = std::string("'") + static_cast<char>(c) + "'";
  } else {
    static const char kHex[] = "0123456789abcdef";
    shown = std::string("byte 0x") + kHex[c >> 4] + kHex[c & 15];
  }
  return fail(p_, "unexpected " + shown + ", expected " + what_expected);
}

bool Parser::parse_literal(const char* word, size_t len) {
  if (static_cast<size_t>(end_ - p_) >= len && std::string_view(p_, len) == std::string_view(word, len)) {
    p_ += len;
    return true;
  }
  return fail_unexpected("a value");
}

// p_ is just past the opening quote.
bool Parser::parse_string(std::string_view& out) {
  const char* start = p_;
  const unsigned char* q = reinterpret_cast<const unsigned char*>(p_);
  const unsigned char* e = reinterpret_cast<const unsigned char*>(end_);
  for (;;) {
    q = scan_plain(q, e);
    if (q >= e) {
      p_ = end_;
      return fail(end_, "unexpected end of input inside a string");
    }
    unsigned char c = *q;
    if (c == '"') {
      out = std::string_view(start, static_cast<size_t>(reinterpret_cast<const char*>(q) - start));
      p_ = reinterpret_cast<const char*>(q) + 1;
      return true;
    }
    if (c >= 0x80) {
      size_t n = utf8_sequence_length(q, e);
      if (n == 0) return fail(reinterpret_cast<const char*>(q), "invalid UTF-8 in string");
      q += n;
      continue;
    }
    // An escape or a control character: take the slow path from here.
    p_ = reinterpret_cast<const char*>(q);
    scratch_.assign(start, reinterpret_cast<const char*>(q));
    if (!parse_string_slow(scratch_)) return false;
    out = scratch_;
    return true;
  }
}

bool Parser::parse_string_slow(std::string& out) {
  const unsigned char* e = reinterpret_cast<const unsigned char*>(end_);
  for (;;) {
    const unsigned char* q = reinterpret_cast<const unsigned char*>(p_);
    const unsigned char* run = q;
    q = scan_plain(q, e);
    out.append(reinterpret_cast<const char*>(run), reinterpret_cast<const char*>(q));
    p_ = reinterpret_cast<const char*>(q);
    if (q >= e) return fail(end_, "unexpected end of input inside a string");
    unsigned char c = *q;
    if (c == '"') {
      ++p_;
      return true;
    }
    if (c >= 0x80) {
      size_t n = utf8_sequence_length(q, e);
      if (n == 0) return fail(p_, "invalid UTF-8 in string");
      out.append(p_, n);
      p_ += n;
      continue;
    }
    if (c < 0x20) return fail(p_, "control character in string");
    // Backslash.
    const char* esc = p_;
    ++p_;
    if (at_end()) return fail(end_, "unexpected end of input inside a string");
    char k = *p_++;
    switch (k) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        auto read4 = [&](uint32_t& cp) {
          if (end_ - p_ < 4) return false;
          cp = 0;
          for (int i = 0; i < 4; ++i) {
            int h = hex_value(p_[i]);
            if (h < 0) return false;
            cp = cp * 16 + static_cast<uint32_t>(h);
          }
          p_ += 4;
          return true;
        };
        uint32_t cp = 0;
        if (!read4(cp)) return fail(esc, "invalid \\u escape in string");
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(esc, "unpaired surrogate in \\u escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          uint32_t low = 0;
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
            return fail(esc, "unpaired surrogate in \\u escape");
          }
          p_ += 2;
          if (!read4(low)) return fail(p_ - 2, "invalid \\u escape in string");
          if (low < 0xDC00 || low > 0xDFFF) return fail(esc, "unpaired surrogate in \\u escape");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default:
        return fail(esc, "invalid escape in string");
    }
  }
}

bool Parser::parse_number() {
  const char* start = p_;
  bool negative = false;
  if (*p_ == '-') {
    negative = true;
    ++p_;
  }
  if (at_end() || !is_digit(*p_)) return fail(p_, "invalid number: expected a digit");
  const char* int_start = p_;
  if (*p_ == '0') {
    ++p_;
    if (!at_end() && is_digit(*p_)) return fail(p_, "invalid number: leading zero");
  } else {
    while (!at_end() && is_digit(*p_)) ++p_;
  }
  const char* int_end = p_;
  bool integer = true;
  if (!at_end() && *p_ == '.') {
    ++p_;
    if (at_end() || !is_digit(*p_)) return fail(p_, "invalid number: expected a digit after the point");
    while (!at_end() && is_digit(*p_)) ++p_;
    integer = false;
  }
  if (!at_end() && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (!at_end() && (*p_ == '+' || *p_ == '-')) ++p_;
    if (at_end() || !is_digit(*p_)) return fail(p_, "invalid number: expected a digit in the exponent");
    while (!at_end() && is_digit(*p_)) ++p_;
    integer = false;
  }
  JsonNumber n;
  detail::fill_number(n, std::string_view(start, static_cast<size_t>(p_ - start)), negative,
                      integer, std::string_view(int_start, static_cast<size_t>(int_end - int_start)));
  emit(std::move(n));
  return true;
}

bool Parser::open(FrameKind kind) {
  if (frames_.size() >= max_depth_) {
    return fail(p_, "nesting deeper than " + std::to_string(max_depth_) + " levels");
  }
  Frame f{kind, Place::Root, 0, 0};
  if (!frames_.empty()) {
    if (frames_.back().kind == FrameKind::Array) {
      values_.emplace_back();
      f.place = Place::Element;
      f.slot = values_.size() - 1;
    } else {
      f.place = Place::Member;
      f.slot = members_.size() - 1;
    }
  }
  f.start = kind == FrameKind::Array ? values_.size() : members_.size();
  frames_.push_back(f);
  return true;
}

void Parser::place(const Frame& f, JsonValue&& v) {
  switch (f.place) {
    case Place::Root: root_ = std::move(v); break;
    case Place::Element: values_[f.slot] = std::move(v); break;
    case Place::Member: members_[f.slot].second = std::move(v); break;
  }
}

void Parser::close_array() {
  Frame f = frames_.back();
  frames_.pop_back();
  auto first = values_.begin() + static_cast<ptrdiff_t>(f.start);
  JsonArray arr(std::make_move_iterator(first), std::make_move_iterator(values_.end()));
  values_.erase(first, values_.end());
  place(f, JsonValue(std::move(arr)));
}

// Sorts the members by key; of equal keys the last one written stays. Members are
// moved once: the sort runs over their indexes.
void Parser::close_object() {
  Frame f = frames_.back();
  frames_.pop_back();
  size_t n = members_.size() - f.start;
  auto first = members_.begin() + static_cast<ptrdiff_t>(f.start);
  bool sorted = true;
  for (size_t i = f.start + 1; i < members_.size(); ++i) {
    if (compare_keys(members_[i - 1].first, members_[i].first) >= 0) {
      sorted = false;
      break;
    }
  }
  JsonObject obj;
  if (sorted) {
    obj.assign(std::make_move_iterator(first), std::make_move_iterator(members_.end()));
  } else {
    order_.resize(n);
    for (size_t i = 0; i < n; ++i) order_[i] = static_cast<uint32_t>(f.start + i);
    std::sort(order_.begin(), order_.end(), [this](uint32_t a, uint32_t b) {
      int c = compare_keys(members_[a].first, members_[b].first);
      return c < 0 || (c == 0 && a < b);
    });
    obj.reserve(n);
    for (size_t k = 0; k < n; ++k) {
      if (k + 1 < n && compare_keys(members_[order_[k]].first, members_[order_[k + 1]].first) == 0) {
        continue;
      }
      obj.push_back(std::move(members_[order_[k]]));
    }
  }
  members_.erase(first, members_.end());
  JsonValue v = JsonValue::object();
  v.as_object() = std::move(obj);  // sorted, keys unique
  place(f, std::move(v));
}

Result<JsonValue, JsonParseError> Parser::run() {
  skip_ws();
  for (;;) {
    // Read one value; a non-empty container opens a frame and goes on with its first
    // element or member.
    if (at_end()) {
      fail_unexpected("a value");
      return make_err(make_error());
    }
    bool complete = true;
    switch (*p_) {
      case '{': {
        if (!open(FrameKind::Object)) return make_err(make_error());
        ++p_;
        skip_ws();
        if (!at_end() && *p_ == '}') {
          ++p_;
          close_object();
          break;
        }
        if (!read_member_head("a string key or '}'")) return make_err(make_error());
        complete = false;
        break;
      }
      case '[': {
        if (!open(FrameKind::Array)) return make_err(make_error());
        ++p_;
        skip_ws();
        if (!at_end() && *p_ == ']') {
          ++p_;
          close_array();
          break;
        }
        complete = false;
        break;
      }
      case '"': {
        ++p_;
        std::string_view s;
        if (!parse_string(s)) return make_err(make_error());
        emit(std::string(s));
        break;
      }
      case 't':
        if (!parse_literal("true", 4)) return make_err(make_error());
        emit(true);
        break;
      case 'f':
        if (!parse_literal("false", 5)) return make_err(make_error());
        emit(false);
        break;
      case 'n':
        if (!parse_literal("null", 4)) return make_err(make_error());
        emit(nullptr);
        break;
      default:
        if (*p_ == '-' || is_digit(*p_)) {
          if (!parse_number()) return make_err(make_error());
        } else {
          fail_unexpected("a value");
          return make_err(make_error());
        }
    }
    if (!complete) continue;

    // A value is complete: go on in the innermost open container, closing every
    // container that ends right after it.
    for (;;) {
      if (frames_.empty()) {
        skip_ws();
        if (!at_end()) {
          fail_unexpected("end of input after the value");
          return make_err(make_error());
        }
        return std::move(root_);
      }
      skip_ws();
      if (frames_.back().kind == FrameKind::Array) {
        if (!at_end() && *p_ == ',') {
          ++p_;
          skip_ws();
          break;  // next element
        }
        if (!at_end() && *p_ == ']') {
          ++p_;
          close_array();
          continue;
        }
        fail_unexpected("',' or ']'");
        return make_err(make_error());
      }
      if (!at_end() && *p_ == ',') {
        ++p_;
        skip_ws();
        if (!read_member_head("a string key")) return make_err(make_error());
        break;  // next member's value
      }
      if (!at_end() && *p_ == '}') {
        ++p_;
        close_object();
        continue;
      }
      fail_unexpected("',' or '}'");
      return make_err(make_error());
    }
  }
}

}  // namespace

Result<JsonValue, JsonParseError> parse_json(std::string_view text, size_t max_depth) {
  Parser parser(text, max_depth);
  return parser.run();
}

}  // namespace vo
