// Typed reading of XML text.
#include "xml/text.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "json/writer.h"

namespace vo {

namespace {

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An optional sign and digits, of any length; written without "+" and leading zeros.
std::optional<JsonValue> read_integer(std::string_view text) {
  JsonValue value;
  if (!JsonValue::integer_from_literal(text, value)) return std::nullopt;
  return value;
}

// Decimal floating point: sign, digits with at most one point (a digit on some side),
// optional exponent. Non-finite results are refused; underflow reads as zero.
std::optional<JsonValue> read_float(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  size_t mantissa_start = i;
  size_t digits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (is_digit(text[i])) {
      ++digits;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < text.size() && is_digit(text[i])) {
      ++i;
      ++exp_digits;
    }
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  std::string_view body = text.substr(mantissa_start);
  double value = 0.0;
  auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Either overflow (not finite: refused) or underflow (zero). A quick check of the
    // decimal exponent tells them apart.
    size_t e = body.find_first_of("eE");
    std::string_view mantissa = body.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
      std::string_view ex = body.substr(e + 1);
      bool eneg = !ex.empty() && ex[0] == '-';
      if (!ex.empty() && (ex[0] == '+' || ex[0] == '-')) ex.remove_prefix(1);
      for (char c : ex) {
        if (exponent < 100000) exponent = exponent * 10 + (c - '0');
      }
      if (eneg) exponent = -exponent;
    }
    size_t first = mantissa.find_first_of("123456789");
    size_t dot = mantissa.find('.');
    if (dot == std::string_view::npos) dot = mantissa.size();
    long long magnitude =
        first == std::string_view::npos
            ? 0
            : exponent + (first < dot ? static_cast<long long>(dot - first)
                                      : -static_cast<long long>(first - dot) + 1);
    if (magnitude > 0) return std::nullopt;
    value = 0.0;
  } else if (ec != std::errc() || ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  if (negative) value = -value;
  if (!std::isfinite(value)) return std::nullopt;
  JsonValue out;
  JsonValue::number_from_text(shortest_double_text(value, ExponentStyle::Signed), out);
  return out;
}

}  // namespace

JsonValue parse_xml_text(std::string_view text, JsonTypeMask mask) {
  if (mask == 0) {
    if (equals_ignoring_ascii_case(text, "true")) return JsonValue(true);
    if (equals_ignoring_ascii_case(text, "false")) return JsonValue(false);
    if (auto i = read_integer(text)) return std::move(*i);
    if (auto f = read_float(text)) return std::move(*f);
    return JsonValue(std::string(text));
  }
  if ((mask & kTypeNull) && equals_ignoring_ascii_case(text, "null")) return JsonValue();
  if (mask & kTypeBoolean) {
    if (text == "1" || equals_ignoring_ascii_case(text, "true")) return JsonValue(true);
    if (text == "0" || equals_ignoring_ascii_case(text, "false")) return JsonValue(false);
  }
  bool stringy = (mask & kTypeString) != 0;
  if ((mask & kTypeInteger) && !stringy) {
    if (auto i = read_integer(text)) return std::move(*i);
  }
  if ((mask & kTypeNumber) && !stringy) {
    // Digits are the integer they write under "number" too: as a double, 2^64 + 2 would
    // lose its last digits and with them its multipleOf.
    if (auto i = read_integer(text)) return std::move(*i);
    if (auto f = read_float(text)) return std::move(*f);
  }
  return JsonValue(std::string(text));
}

}  // namespace vo
