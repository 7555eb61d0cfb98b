// Number helpers of the validator.
#include "jsonschema/numbers.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

#include "json/decimal.h"

namespace vo::schema_detail {

namespace {

__extension__ typedef unsigned __int128 u128;

uint64_t digits_mod(std::string_view digits, uint64_t m) {
  u128 r = 0;
  for (char c : digits) r = (r * 10 + static_cast<unsigned>(c - '0')) % m;
  return static_cast<uint64_t>(r);
}

uint64_t pow10_mod(int64_t k, uint64_t m) {
  u128 result = 1 % m, base = 10 % m;
  while (k > 0) {
    if (k & 1) result = (result * base) % m;
    base = (base * base) % m;
    k >>= 1;
  }
  return static_cast<uint64_t>(result);
}

}  // namespace

int compare_number_values(const JsonNumber& a, const JsonNumber& b) {
  if (a.fits_i64 && b.fits_i64) return (a.i64 > b.i64) - (a.i64 < b.i64);
  // Rounding to the nearest double is monotone, so different doubles decide the order.
  if (std::isfinite(a.real) && std::isfinite(b.real) && a.real != b.real) {
    return a.real < b.real ? -1 : 1;
  }
  return compare_numbers(a, b);
}

// Reads a short decimal text as mantissa * 10^exponent without allocating; false when it
// has more than 18 significant digits or an exponent beyond +-300.
static bool small_decimal(std::string_view s, uint64_t& mantissa, int& exponent) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  uint64_t m = 0;
  int digits = 0, frac = 0;
  bool in_fraction = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '.') {
      in_fraction = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    if (m == 0 && c == '0') {
      if (in_fraction) ++frac;
      continue;
    }
    if (++digits > 18) return false;
    m = m * 10 + static_cast<uint64_t>(c - '0');
    if (in_fraction) ++frac;
  }
  int e = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    for (; i < s.size(); ++i) {
      if (e > 1000) return false;
      e = e * 10 + (s[i] - '0');
    }
    if (neg) e = -e;
  }
  e -= frac;
  if (e < -300 || e > 300) return false;
  while (m != 0 && m % 10 == 0) {
    m /= 10;
    ++e;
  }
  mantissa = m;
  exponent = e;
  return true;
}

bool is_multiple_of(const JsonNumber& value, const JsonNumber& divisor) {
  if (value.fits_i64 && divisor.fits_i64 && divisor.i64 != 0) {
    if (divisor.i64 == -1) return true;
    return value.i64 % divisor.i64 == 0;
  }
  // Common case: both short decimals ("19.75" and "0.25"): scale both to the smaller
  // exponent within 64 bits.
  uint64_t am = 0, bm = 0;
  int ae = 0, be = 0;
  if (small_decimal(value.text, am, ae) && small_decimal(divisor.text, bm, be) && bm != 0) {
    if (am == 0) return true;
    int e = std::min(ae, be);
    uint64_t a = am, b = bm;
    bool fits = true;
    for (int k = e; k < ae && fits; ++k) fits = !__builtin_mul_overflow(a, 10, &a);
    for (int k = e; k < be && fits; ++k) fits = !__builtin_mul_overflow(b, 10, &b);
    if (fits) return a % b == 0;
  }
  Decimal a = decompose_decimal(value.text);
  Decimal b = decompose_decimal(divisor.text);
  if (b.digits.empty()) return false;
  if (a.digits.empty()) return true;
  // a = A * 10^ea, b = B * 10^eb. With e = min(ea, eb), a/b is an integer exactly when
  // B * 10^(eb-e) divides A * 10^(ea-e).
  int64_t e = std::min(a.exponent, b.exponent);
  int64_t shift_b = b.exponent - e;
  // The scaled divisor must fit 63 bits for the modular arithmetic below.
  if (b.digits.size() + static_cast<size_t>(shift_b) <= 18) {
    uint64_t m = 0;
    for (char c : b.digits) m = m * 10 + static_cast<uint64_t>(c - '0');
    for (int64_t i = 0; i < shift_b; ++i) m *= 10;
    uint64_t r = digits_mod(a.digits, m);
    u128 total = (static_cast<u128>(r) * pow10_mod(a.exponent - e, m)) % m;
    return total == 0;
  }
  // Huge divisors: fall back on floating point, which is exact enough at that scale.
  double q = value.real / divisor.real;
  if (!std::isfinite(q)) return false;
  return q == std::floor(q);
}

size_t count_code_points(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

namespace {

// Compares two values that are not arrays or objects (or of different types).
bool scalar_equal(const JsonValue& a, const JsonValue& b) {
  switch (a.type()) {
    case JsonType::Null:
      return true;
    case JsonType::Boolean:
      return a.as_bool() == b.as_bool();
    case JsonType::Number: {
      const JsonNumber& x = a.as_number();
      const JsonNumber& y = b.as_number();
      if (x.fits_i64 && y.fits_i64) return x.i64 == y.i64;
      return compare_number_values(x, y) == 0;
    }
    case JsonType::String:
      return a.as_string() == b.as_string();
    default:
      return false;
  }
}

}  // namespace

bool json_equal(const JsonValue& a, const JsonValue& b) {
  if (a.type() != b.type()) return false;
  if (!a.is_array() && !a.is_object()) return scalar_equal(a, b);
  // Most unequal containers differ in size or in a key: decide those without the stack.
  if (a.size() != b.size()) return false;
  if (a.is_object()) {
    const JsonObject& xs = a.as_object();
    const JsonObject& ys = b.as_object();
    for (size_t i = 0; i < xs.size(); ++i) {
      if (xs[i].first != ys[i].first) return false;
    }
  }
  // Pairs still to compare: a small stack in place, spilling to the heap when deep or wide.
  constexpr size_t kInline = 32;
  std::pair<const JsonValue*, const JsonValue*> inline_pairs[kInline];
  size_t inline_used = 0;
  std::vector<std::pair<const JsonValue*, const JsonValue*>> spilled;
  auto push = [&](const JsonValue* x, const JsonValue* y) {
    if (spilled.empty() && inline_used < kInline) {
      inline_pairs[inline_used++] = {x, y};
    } else {
      spilled.emplace_back(x, y);
    }
  };
  push(&a, &b);
  while (inline_used != 0 || !spilled.empty()) {
    const JsonValue* x;
    const JsonValue* y;
    if (!spilled.empty()) {
      std::tie(x, y) = spilled.back();
      spilled.pop_back();
    } else {
      std::tie(x, y) = inline_pairs[--inline_used];
    }
    if (x->type() != y->type()) return false;
    if (x->is_array()) {
      const JsonArray& xs = x->as_array();
      const JsonArray& ys = y->as_array();
      if (xs.size() != ys.size()) return false;
      for (size_t i = 0; i < xs.size(); ++i) push(&xs[i], &ys[i]);
    } else if (x->is_object()) {
      const JsonObject& xs = x->as_object();
      const JsonObject& ys = y->as_object();
      if (xs.size() != ys.size()) return false;
      for (size_t i = 0; i < xs.size(); ++i) {
        if (xs[i].first != ys[i].first) return false;
        push(&xs[i].second, &ys[i].second);
      }
    } else if (!scalar_equal(*x, *y)) {
      return false;
    }
  }
  return true;
}

size_t json_value_hash(const JsonValue& v, size_t depth_budget) {
  constexpr size_t kMix = 0x9e3779b97f4a7c15ULL;
  size_t h = static_cast<size_t>(v.type()) * kMix;
  switch (v.type()) {
    case JsonType::Null:
      return h;
    case JsonType::Boolean:
      return h ^ (v.as_bool() ? 1 : 2);
    case JsonType::Number: {
      Decimal d = decompose_decimal(v.as_number().text);
      return h ^ (std::hash<std::string>()(d.digits) * 31 + std::hash<int64_t>()(d.exponent) * 7 +
                  (d.negative ? 1 : 0));
    }
    case JsonType::String:
      return h ^ std::hash<std::string>()(v.as_string());
    case JsonType::Array:
      h ^= v.size();
      if (depth_budget == 0) return h;
      for (const JsonValue& e : v.as_array()) h = h * kMix + json_value_hash(e, depth_budget - 1);
      return h;
    case JsonType::Object:
      h ^= v.size();
      if (depth_budget == 0) return h;
      for (const auto& [k, e] : v.as_object()) {
        h = h * kMix + std::hash<std::string>()(k);
        h = h * kMix + json_value_hash(e, depth_budget - 1);
      }
      return h;
  }
  return h;
}

}  // namespace vo::schema_detail
