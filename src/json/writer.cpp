// JSON text out of a JsonValue, and the shortest texts of floating-point numbers.
#include "json/writer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace vo {

namespace {

// 0: copied unchanged; otherwise the letter of a short escape, or 'u' for \u00XX.
struct EscapeTable {
  char esc[256] = {};
  constexpr EscapeTable() {
    for (int c = 0; c < 0x20; ++c) esc[c] = 'u';
    esc[0x08] = 'b';
    esc[0x0C] = 'f';
    esc[0x0A] = 'n';
    esc[0x0D] = 'r';
    esc[0x09] = 't';
    esc[static_cast<unsigned char>('"')] = '"';
    esc[static_cast<unsigned char>('\\')] = '\\';
  }
};
constexpr EscapeTable kEscape;

void newline_indent(std::string& out, size_t depth) {
  out.push_back('\n');
  out.append(depth * 2, ' ');
}

// The writer walks its own stack so that no document, however deep, can exhaust the
// machine stack.
struct WriteFrame {
  const JsonValue* container;
  size_t next;  // index of the next element or member to write
};

void write_scalar(std::string& out, const JsonValue& v) {
  switch (v.type()) {
    case JsonType::Null: out += "null"; break;
    case JsonType::Boolean: out += v.as_bool() ? "true" : "false"; break;
    case JsonType::Number: out += v.as_number().text; break;
    case JsonType::String: write_json_string(out, v.as_string()); break;
    default: break;
  }
}

// Writes the decimal digits and exponent of a shortest round-trip form.
// digits: significant digits without point; exp10: power of ten of the first digit.
std::string format_shortest(bool negative, std::string_view digits, int exp10, int low, int high,
                            ExponentStyle style) {
  std::string out;
  out.reserve(32);
  if (negative) out.push_back('-');
  int n = static_cast<int>(digits.size());
  if (exp10 >= low && exp10 <= high) {
    if (exp10 < 0) {
      out += "0.";
      out.append(static_cast<size_t>(-exp10 - 1), '0');
      out.append(digits);
    } else if (n <= exp10 + 1) {
      out.append(digits);
      out.append(static_cast<size_t>(exp10 + 1 - n), '0');
      out += ".0";
    } else {
      out.append(digits.substr(0, static_cast<size_t>(exp10 + 1)));
      out.push_back('.');
      out.append(digits.substr(static_cast<size_t>(exp10 + 1)));
    }
    return out;
  }
  out.push_back(digits[0]);
  if (n > 1) {
    out.push_back('.');
    out.append(digits.substr(1));
  }
  out.push_back('e');
  if (exp10 < 0) {
    out.push_back('-');
  } else if (style == ExponentStyle::Signed) {
    out.push_back('+');
  }
  out += std::to_string(std::abs(exp10));
  return out;
}

// Splits to_chars' shortest scientific form ("d.ddde+XX") into digits and exponent.
template <class F>
std::string shortest_text(F v, int low, int high, ExponentStyle style) {
  if (!std::isfinite(v)) return "null";
  bool negative = std::signbit(v);
  if (v == 0) return negative ? "-0.0" : "0.0";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  size_t e = sci.find('e');
  std::string digits;
  digits.reserve(e);
  for (size_t i = 0; i < e; ++i) {
    if (sci[i] != '.') digits.push_back(sci[i]);
  }
  int exp10 = 0;
  std::string_view exp_text = sci.substr(e + 1);
  if (!exp_text.empty() && exp_text[0] == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp10);
  return format_shortest(negative, digits, exp10, low, high, style);
}

}  // namespace

void write_json_string(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  const char* p = s.data();
  const char* end = p + s.size();
  const char* run = p;
  for (; p < end; ++p) {
    char e = kEscape.esc[static_cast<unsigned char>(*p)];
    if (e == 0) continue;
    out.append(run, p);
    out.push_back('\\');
    if (e == 'u') {
      unsigned char c = static_cast<unsigned char>(*p);
      out += "u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(e);
    }
    run = p + 1;
  }
  out.append(run, end);
  out.push_back('"');
}

void write_json(std::string& out, const JsonValue& value, bool pretty) {
  if (value.size() == 0 || !(value.is_array() || value.is_object())) {
    if (value.is_array()) {
      out += "[]";
    } else if (value.is_object()) {
      out += "{}";
    } else {
      write_scalar(out, value);
    }
    return;
  }
  std::vector<WriteFrame> stack;
  stack.push_back({&value, 0});
  out.push_back(value.is_array() ? '[' : '{');
  while (!stack.empty()) {
    WriteFrame& top = stack.back();
    const JsonValue& c = *top.container;
    size_t count = c.size();
    if (top.next == count) {
      if (pretty) newline_indent(out, stack.size() - 1);
      out.push_back(c.is_array() ? ']' : '}');
      stack.pop_back();
      continue;
    }
    if (top.next > 0) out.push_back(',');
    if (pretty) newline_indent(out, stack.size());
    const JsonValue* child;
    if (c.is_array()) {
      child = &c.as_array()[top.next];
    } else {
      const JsonMember& m = c.as_object()[top.next];
      write_json_string(out, m.first);
      out += pretty ? ": " : ":";
      child = &m.second;
    }
    ++top.next;
    if ((child->is_array() || child->is_object()) && child->size() > 0) {
      out.push_back(child->is_array() ? '[' : '{');
      stack.push_back({child, 0});  // `top` is not used after this point
    } else if (child->is_array()) {
      out += "[]";
    } else if (child->is_object()) {
      out += "{}";
    } else {
      write_scalar(out, *child);
    }
  }
}

std::string write_json(const JsonValue& value, bool pretty) {
  std::string out;
  write_json(out, value, pretty);
  return out;
}

// Plain notation from 1e-5 up to below 1e16 for doubles, from 1e-6 up to below 1e13
// for floats; exponent notation outside.
std::string shortest_double_text(double v, ExponentStyle style) {
  return shortest_text(v, -5, 15, style);
}

std::string shortest_float_text(float v, ExponentStyle style) {
  return shortest_text(v, -6, 12, style);
}

}  // namespace vo
