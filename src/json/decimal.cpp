// Exact decimal view of JSON number texts.
#include "json/decimal.h"

#include <algorithm>

namespace vo {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Splits the text into sign, integer part, fraction and exponent, joins the integer and fraction
// digits without leading zeros, then moves trailing zeros into the exponent. Example: "-0.0120e3"
// gives integer "0", fraction "0120", exponent 3; digits "120", exponent 3−4=−1, one trailing zero
// makes it 0 and digits "12", so the value is −12.
Decimal decompose_decimal(std::string_view s) {
  Decimal d;
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    d.negative = s[i] == '-';
    ++i;
  }
  size_t int_start = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  std::string_view int_part = s.substr(int_start, i - int_start);
  std::string_view frac_part;
  if (i < s.size() && s[i] == '.') {
    size_t f = ++i;
    while (i < s.size() && is_digit(s[i])) ++i;
    frac_part = s.substr(f, i - f);
  }
  int64_t exp = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      eneg = s[i] == '-';
      ++i;
    }
    while (i < s.size() && is_digit(s[i])) {
      // Stops adding digits once the cap is reached; since exp is below the cap before each step,
      // exp*10+9 cannot overflow.
      if (exp < kDecimalExponentCap) exp = exp * 10 + (s[i] - '0');
      ++i;
    }
    if (eneg) exp = -exp;
  }
  size_t lead = int_part.find_first_not_of('0');
  if (lead != std::string_view::npos) {
    d.digits.reserve(int_part.size() - lead + frac_part.size());
    d.digits.append(int_part.substr(lead));
    d.digits.append(frac_part);
  } else {
    lead = frac_part.find_first_not_of('0');
    if (lead != std::string_view::npos) d.digits.append(frac_part.substr(lead));
  }
  if (d.digits.empty()) {
    // Zero of any spelling, such as "-0.00e5", ends here with no digits, exponent 0 and no sign.
    d.negative = false;
    return d;
  }
  exp -= static_cast<int64_t>(frac_part.size());
  size_t last = d.digits.find_last_not_of('0');
  exp += static_cast<int64_t>(d.digits.size() - 1 - last);
  d.digits.resize(last + 1);
  d.exponent = exp;
  return d;
}

int compare_decimal_magnitude(const Decimal& a, const Decimal& b) {
  // Power of ten of the most significant digit.
  int64_t ma = a.exponent + static_cast<int64_t>(a.digits.size());
  int64_t mb = b.exponent + static_cast<int64_t>(b.digits.size());
  // The higher leading power wins; otherwise the digits are compared left to right, the shorter
  // padded with '0', so 12 against 12.5 gives -1.
  if (ma != mb) return ma < mb ? -1 : 1;
  size_t n = std::max(a.digits.size(), b.digits.size());
  for (size_t k = 0; k < n; ++k) {
    char ca = k < a.digits.size() ? a.digits[k] : '0';
    char cb = k < b.digits.size() ? b.digits[k] : '0';
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

}  // namespace vo
