// JsonValue construction, look-up, mutation and equality.
#include "json/value.h"

#include "json/decimal.h"
#include "json/writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace vo {

namespace {

// Accepts ASCII digits only, so locale-dependent digits never pass the grammar check.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks the JSON number grammar: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
bool valid_number_text(std::string_view s) {
  // One forward scan with index i. Each optional part is tried in grammar order, and the text is
  // valid only if the scan ends exactly at n. For example, "-01": the '-' and the '0' are
  // consumed, i then stops at '1', and the final check fails.
  size_t i = 0, n = s.size();
  if (i < n && s[i] == '-') ++i;
  if (i >= n) return false;
  // A leading zero takes no further integer digits, so "0" is accepted while "01" and "00" are
  // left for the final check to reject.
  if (s[i] == '0') {
    ++i;
  } else if (s[i] >= '1' && s[i] <= '9') {
    while (i < n && is_digit(s[i])) ++i;
  } else {
    return false;
  }
  if (i < n && s[i] == '.') {
    ++i;
    // A point must be followed by at least one digit: "1." and "1.e5" are rejected here.
    if (i >= n || !is_digit(s[i])) return false;
    while (i < n && is_digit(s[i])) ++i;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    // The exponent needs a digit after its optional sign, so "1e", "1e+" and "1E-" are invalid.
    if (i >= n || !is_digit(s[i])) return false;
    while (i < n && is_digit(s[i])) ++i;
  }
  // Any leftover byte, such as trailing white space or a second sign, makes the text invalid.
  return i == n;
}

// The digit loop below treats every byte after an optional '-' as a digit. It therefore relies on
// the text being a JSON number; every caller in this file supplies one. The function derives real
// from the text, and the exact 64-bit readings only from integer texts.
void fill_number(JsonNumber& n) {
  const std::string& t = n.text;
  const char* begin = t.data();
  const char* end = t.data() + t.size();
  double v = 0.0;
  auto [ptr, ec] = std::from_chars(begin, end, v);
  // On result_out_of_range, from_chars leaves v unchanged. The Decimal's digit count plus exponent
  // decides which side of the range the text fell on, and so whether it becomes an infinity or a
  // zero.
  if (ec == std::errc::result_out_of_range) {
    // Too large becomes an infinity, too small a zero, keeping the sign.
    Decimal d = decompose_decimal(t);
    bool huge = !d.digits.empty() && d.exponent + static_cast<int64_t>(d.digits.size()) > 0;
    v = huge ? std::numeric_limits<double>::infinity() : 0.0;
    if (d.negative) v = -v;
  }
  (void)ptr;
  n.real = v;
  n.fits_i64 = n.fits_u64 = false;
  // Texts with a fraction or an exponent keep both fits flags false even when they are whole
  // ("1.0", "1e2"). Only is_integral looks at their value.
  if (!n.is_integer_text()) return;
  bool negative = !t.empty() && t[0] == '-';
  size_t i = negative ? 1 : 0;
  uint64_t mag = 0;
  bool overflow = false;
  for (; i < t.size(); ++i) {
    uint64_t digit = static_cast<uint64_t>(t[i] - '0');
    // Overflow is tested before multiplying. With mag 1844674407370955161, digit 5 still fits and
    // gives the uint64 maximum 18446744073709551615, because (max - 5) / 10 equals mag. Digit 6
    // exceeds (max - 6) / 10, which is 1844674407370955160.
    if (mag > (std::numeric_limits<uint64_t>::max() - digit) / 10) {
      overflow = true;
      break;
    }
    mag = mag * 10 + digit;
  }
  // An integer beyond uint64 keeps only its double reading; compare_numbers then falls back to the
  // decimal text.
  if (overflow) return;
  if (negative) {
    constexpr uint64_t kMinMagnitude = uint64_t{1} << 63;
    // A magnitude of 2^63 is int64 min, which cannot be written as the negation of a positive
    // int64, so it is assigned directly. Every negative text leaves fits_u64 false, even "-0",
    // which gives i64 0.
    if (mag <= kMinMagnitude) {
      n.fits_i64 = true;
      n.i64 = mag == kMinMagnitude ? std::numeric_limits<int64_t>::min()
                                   : -static_cast<int64_t>(mag);
    }
  } else {
    n.fits_u64 = true;
    n.u64 = mag;
    // Both readings share one union word, so writing i64 after u64 keeps the same bits for values
    // up to int64 max.
    if (mag <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      n.fits_i64 = true;
      n.i64 = static_cast<int64_t>(mag);
    }
  }
}

// Compares bytes, as std::string's operator< does in the constructor's sort, so lower_bound sees
// the same order the members were sorted in.
bool key_less(const JsonMember& m, std::string_view key) { return std::string_view(m.first) < key; }

}  // namespace

bool JsonNumber::is_integer_text() const {
  return text.find_first_of(".eE") == std::string::npos;
}

bool JsonNumber::is_integral() const {
  if (is_integer_text()) return true;
  // No significant digits means the value is zero, which is integral. Otherwise a non-negative
  // exponent on the digits makes it whole: "1.0" and "1e2" pass, "1.5" does not.
  Decimal d = decompose_decimal(text);
  return d.digits.empty() || d.exponent >= 0;
}

// Fast paths apply only when both numbers have the same 64-bit reading. A mixed pair such as -1
// (i64 only) against 18446744073709551615 (u64 only), or any fraction such as "1.0" against "1",
// goes through the exact decimal comparison.
int compare_numbers(const JsonNumber& a, const JsonNumber& b) {
  if (a.fits_i64 && b.fits_i64) return a.i64 < b.i64 ? -1 : (a.i64 > b.i64 ? 1 : 0);
  if (a.fits_u64 && b.fits_u64) return a.u64 < b.u64 ? -1 : (a.u64 > b.u64 ? 1 : 0);
  Decimal da = decompose_decimal(a.text);
  Decimal db = decompose_decimal(b.text);
  bool za = da.digits.empty(), zb = db.digits.empty();
  // Two zeros are equal whatever their sign or form, so "-0" equals "0.0e5".
  if (za && zb) return 0;
  int sa = za ? 0 : (da.negative ? -1 : 1);
  int sb = zb ? 0 : (db.negative ? -1 : 1);
  if (sa != sb) return sa < sb ? -1 : 1;
  int mag = compare_decimal_magnitude(da, db);
  // Among negatives a larger magnitude is the smaller number, so the magnitude order is flipped.
  return sa < 0 ? -mag : mag;
}

JsonValue::JsonValue(JsonObject o) {
  // stable_sort keeps equal keys in the order given, so the last member of each run is the last
  // one supplied. For example, [b:1, a:2, b:3] sorts to a:2, b:1, b:3, and the loop below keeps
  // a:2 and b:3.
  std::stable_sort(o.begin(), o.end(),
                   [](const JsonMember& x, const JsonMember& y) { return x.first < y.first; });
  // Keep the last of each run of equal keys.
  JsonObject out;
  out.reserve(o.size());
  for (size_t i = 0; i < o.size(); ++i) {
    // A member is dropped whenever the next one has the same key, which leaves only the last
    // member of each run.
    if (i + 1 < o.size() && o[i].first == o[i + 1].first) continue;
    out.push_back(std::move(o[i]));
  }
  v_ = std::move(out);
}

JsonValue JsonValue::from_int(int64_t v) {
  JsonNumber n;
  // to_string gives canonical digits with no leading zeros, which fill_number turns into the exact
  // readings.
  n.text = std::to_string(v);
  fill_number(n);
  return JsonValue(std::move(n));
}

JsonValue JsonValue::from_uint(uint64_t v) {
  JsonNumber n;
  n.text = std::to_string(v);
  fill_number(n);
  return JsonValue(std::move(n));
}

JsonValue JsonValue::from_double(double v) {
  if (!std::isfinite(v)) return JsonValue();
  // A whole value keeps its ".0" (1.0 is "1.0", not "1"), so the text still reads as a float.
  JsonNumber n;
  n.text = shortest_double_text(v, ExponentStyle::Signed);
  fill_number(n);
  return JsonValue(std::move(n));
}

bool JsonValue::number_from_text(std::string_view text, JsonValue& out) {
  if (!valid_number_text(text)) return false;
  JsonNumber n;
  n.text.assign(text);
  fill_number(n);
  out = JsonValue(std::move(n));
  return true;
}

// "-0042" becomes "-42" and "+7" becomes "7". A lone sign and any non-digit byte are rejected.
// Digit strings of any length are kept as text, so values beyond 64 bits stay exact.
bool JsonValue::integer_from_literal(std::string_view text, JsonValue& out) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const size_t significant = text.find_first_not_of('0');
  // All-zero texts, signed or not, become from_int(0), so "-000" gives "0" and never "-0".
  if (significant == std::string_view::npos) {
    out = from_int(0);
    return true;
  }
  JsonNumber n;
  // The extra byte is room for a '-' sign.
  n.text.reserve(text.size() - significant + 1);
  if (negative) n.text.push_back('-');
  n.text.append(text.substr(significant));
  fill_number(n);
  out = JsonValue(std::move(n));
  return true;
}

const JsonValue* JsonValue::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const JsonObject& o = as_object();
  // The binary search relies on the members being sorted with unique keys, which the object
  // constructor, set and erase maintain.
  auto it = std::lower_bound(o.begin(), o.end(), key, key_less);
  if (it != o.end() && it->first == key) return &it->second;
  return nullptr;
}

JsonValue* JsonValue::find(std::string_view key) {
  // The const_cast is sound because this overload is only reached through a non-const object.
  return const_cast<JsonValue*>(static_cast<const JsonValue*>(this)->find(key));
}

JsonValue& JsonValue::set(std::string key, JsonValue value) {
  // as_object goes through std::get, so calling set on a non-object throws instead of converting
  // the value.
  JsonObject& o = as_object();
  auto it = std::lower_bound(o.begin(), o.end(), std::string_view(key), key_less);
  if (it != o.end() && it->first == key) {
    it->second = std::move(value);
    return it->second;
  }
  // Inserting at the lower_bound position keeps the order. The vector may reallocate, so pointers
  // that find or set returned earlier can dangle after this call.
  it = o.emplace(it, std::move(key), std::move(value));
  return it->second;
}

bool JsonValue::erase(std::string_view key, JsonValue* removed) {
  if (!is_object()) return false;
  JsonObject& o = as_object();
  auto it = std::lower_bound(o.begin(), o.end(), key, key_less);
  if (it == o.end() || it->first != key) return false;
  // The value is moved out before the member is erased, since erase destroys it.
  if (removed != nullptr) *removed = std::move(it->second);
  o.erase(it);
  return true;
}

size_t JsonValue::size() const {
  if (is_array()) return as_array().size();
  if (is_object()) return as_object().size();
  return 0;
}

namespace {

// Recurses once per level of nesting. kExactNumbers chooses between textual and mathematical
// number equality, and the choice is passed down to every nested value.
template <bool kExactNumbers>
bool equal_values(const JsonValue& a, const JsonValue& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case JsonType::Null:
      return true;
    case JsonType::Boolean:
      return a.as_bool() == b.as_bool();
    case JsonType::Number:
      if constexpr (kExactNumbers) {
        // In exact mode "1.0" and "1" differ even though they are equal in value.
        return a.as_number().text == b.as_number().text;
      } else {
        return compare_numbers(a.as_number(), b.as_number()) == 0;
      }
    case JsonType::String:
      return a.as_string() == b.as_string();
    case JsonType::Array: {
      const JsonArray& x = a.as_array();
      const JsonArray& y = b.as_array();
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        if (!equal_values<kExactNumbers>(x[i], y[i])) return false;
      }
      return true;
    }
    case JsonType::Object: {
      const JsonObject& x = a.as_object();
      const JsonObject& y = b.as_object();
      if (x.size() != y.size()) return false;
      // Members are compared position by position. This is only correct because both objects are
      // sorted with unique keys, so equal objects line up member for member.
      for (size_t i = 0; i < x.size(); ++i) {
        if (x[i].first != y[i].first) return false;
        if (!equal_values<kExactNumbers>(x[i].second, y[i].second)) return false;
      }
      return true;
    }
  }
  // Reached only for a type value outside the enumerators.
  return false;
}

}  // namespace

bool operator==(const JsonValue& a, const JsonValue& b) { return equal_values<false>(a, b); }

bool JsonValue::identical(const JsonValue& a, const JsonValue& b) {
  return equal_values<true>(a, b);
}

const char* json_type_name(JsonType t) {
  switch (t) {
    case JsonType::Null:
      return "null";
    case JsonType::Boolean:
      return "boolean";
    case JsonType::Number:
      return "number";
    case JsonType::String:
      return "string";
    case JsonType::Array:
      return "array";
    case JsonType::Object:
      return "object";
  }
  // Same fallback as equal_values for an out-of-range type value.
  return "null";
}

}  // namespace vo
