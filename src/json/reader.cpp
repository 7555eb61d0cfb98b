// Hand-written JSON reader. It keeps its own stack of open containers instead of
// recursing, so the caller's nesting budget, not the machine stack, bounds the depth.
#include "json/reader.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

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

inline bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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

enum class FrameKind : uint8_t { Array, Object };

struct Frame {
  FrameKind kind;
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
    while (p_ < end_ && is_ws(*p_)) ++p_;
  }
  bool at_end() const { return p_ >= end_; }

  bool parse_string(std::string& out);
  bool parse_string_slow(const char* start, std::string& out);
  bool parse_number(JsonValue& out);
  bool parse_literal(const char* word, size_t len);
  bool fail_unexpected(const char* what_expected);

  const char* begin_;
  const char* p_;
  const char* end_;
  size_t max_depth_;

  std::vector<Frame> frames_;
  std::vector<JsonValue> values_;    // elements of the open arrays, innermost last
  std::vector<JsonMember> members_;  // members of the open objects, innermost last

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
bool Parser::parse_string(std::string& out) {
  const char* start = p_;
  const unsigned char* q = reinterpret_cast<const unsigned char*>(p_);
  const unsigned char* e = reinterpret_cast<const unsigned char*>(end_);
  for (;;) {
    while (q < e && !kStop.stop[*q]) ++q;
    if (q >= e) {
      p_ = end_;
      return fail(end_, "unexpected end of input inside a string");
    }
    unsigned char c = *q;
    if (c == '"') {
      out.assign(start, reinterpret_cast<const char*>(q));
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
    out.assign(start, reinterpret_cast<const char*>(q));
    return parse_string_slow(start, out);
  }
}

bool Parser::parse_string_slow(const char* /*start*/, std::string& out) {
  const unsigned char* e = reinterpret_cast<const unsigned char*>(end_);
  for (;;) {
    const unsigned char* q = reinterpret_cast<const unsigned char*>(p_);
    const unsigned char* run = q;
    while (q < e && !kStop.stop[*q]) ++q;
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

bool Parser::parse_number(JsonValue& out) {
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
  out = JsonValue(std::move(n));
  return true;
}

Result<JsonValue, JsonParseError> Parser::run() {
  JsonValue value;
  skip_ws();
  for (;;) {
    // Read one value; containers push a frame and continue with their first element.
    if (at_end()) {
      fail_unexpected("a value");
      return make_err(make_error());
    }
    bool have_value = true;
    switch (*p_) {
      case '{': {
        if (frames_.size() >= max_depth_) {
          fail(p_, "nesting deeper than " + std::to_string(max_depth_) + " levels");
          return make_err(make_error());
        }
        ++p_;
        skip_ws();
        if (!at_end() && *p_ == '}') {
          ++p_;
          value = JsonValue::object();
          break;
        }
        if (at_end() || *p_ != '"') {
          fail_unexpected("a string key or '}'");
          return make_err(make_error());
        }
        ++p_;
        frames_.push_back({FrameKind::Object, members_.size()});
        members_.emplace_back();
        if (!parse_string(members_.back().first)) return make_err(make_error());
        skip_ws();
        if (at_end() || *p_ != ':') {
          fail_unexpected("':'");
          return make_err(make_error());
        }
        ++p_;
        skip_ws();
        have_value = false;
        break;
      }
      case '[': {
        if (frames_.size() >= max_depth_) {
          fail(p_, "nesting deeper than " + std::to_string(max_depth_) + " levels");
          return make_err(make_error());
        }
        ++p_;
        skip_ws();
        if (!at_end() && *p_ == ']') {
          ++p_;
          value = JsonValue::array();
          break;
        }
        frames_.push_back({FrameKind::Array, values_.size()});
        have_value = false;
        break;
      }
      case '"': {
        ++p_;
        std::string s;
        if (!parse_string(s)) return make_err(make_error());
        value = JsonValue(std::move(s));
        break;
      }
      case 't':
        if (!parse_literal("true", 4)) return make_err(make_error());
        value = JsonValue(true);
        break;
      case 'f':
        if (!parse_literal("false", 5)) return make_err(make_error());
        value = JsonValue(false);
        break;
      case 'n':
        if (!parse_literal("null", 4)) return make_err(make_error());
        value = JsonValue();
        break;
      default:
        if (*p_ == '-' || is_digit(*p_)) {
          if (!parse_number(value)) return make_err(make_error());
        } else {
          fail_unexpected("a value");
          return make_err(make_error());
        }
    }
    if (!have_value) continue;

    // A value is complete: hand it to the innermost open container, closing every
    // container that ends right after it.
    for (;;) {
      if (frames_.empty()) {
        skip_ws();
        if (!at_end()) {
          fail_unexpected("end of input after the value");
          return make_err(make_error());
        }
        return value;
      }
      Frame& top = frames_.back();
      if (top.kind == FrameKind::Array) {
        values_.push_back(std::move(value));
        skip_ws();
        if (!at_end() && *p_ == ',') {
          ++p_;
          skip_ws();
          break;  // next element
        }
        if (!at_end() && *p_ == ']') {
          ++p_;
          JsonArray arr(std::make_move_iterator(values_.begin() + static_cast<ptrdiff_t>(top.start)),
                        std::make_move_iterator(values_.end()));
          values_.resize(top.start);
          frames_.pop_back();
          value = JsonValue(std::move(arr));
          continue;
        }
        fail_unexpected("',' or ']'");
        return make_err(make_error());
      }
      members_.back().second = std::move(value);
      skip_ws();
      if (!at_end() && *p_ == ',') {
        ++p_;
        skip_ws();
        if (at_end() || *p_ != '"') {
          fail_unexpected("a string key");
          return make_err(make_error());
        }
        ++p_;
        members_.emplace_back();
        if (!parse_string(members_.back().first)) return make_err(make_error());
        skip_ws();
        if (at_end() || *p_ != ':') {
          fail_unexpected("':'");
          return make_err(make_error());
        }
        ++p_;
        skip_ws();
        break;  // next member's value
      }
      if (!at_end() && *p_ == '}') {
        ++p_;
        JsonObject obj(std::make_move_iterator(members_.begin() + static_cast<ptrdiff_t>(top.start)),
                       std::make_move_iterator(members_.end()));
        members_.resize(top.start);
        frames_.pop_back();
        value = JsonValue(std::move(obj));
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
