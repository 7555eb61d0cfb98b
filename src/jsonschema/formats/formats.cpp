// The built-in "format" checks: dates and times (RFC 3339), e-mail addresses (RFC 5321 and
// RFC 6531), host names (RFC 1123, IDNA2008 through ICU's UTS #46), IP addresses, URI and
// IRI references (RFC 3986, RFC 3987), URI templates (RFC 6570), JSON Pointers and regexes.
#include "jsonschema/formats/formats.h"

#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utypes.h>

#include <array>
#include <string>

#include "jsonschema/formats/ecma_regex.h"
#include "text/utf8.h"  // next_code_point

namespace vo {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_hex(char c) { return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

bool all_digits(std::string_view s, size_t pos, size_t n) {
  if (pos + n > s.size()) return false;
  for (size_t i = pos; i < pos + n; ++i) {
    if (!is_digit(s[i])) return false;
  }
  return true;
}

// Value of n digits at pos (the caller has checked they are digits).
int number_at(std::string_view s, size_t pos, size_t n) {
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

// Decodes one UTF-8 code point at i (advancing i); -1 when the bytes are not UTF-8.
int32_t code_point_at(std::string_view s, size_t& i) {
  const char32_t cp = next_code_point(s, i);
  return (cp & kInvalidUtf8Byte) != 0 ? -1 : static_cast<int32_t>(cp);
}

// ---------------------------------------------------------------------------------------
// Dates and times (RFC 3339 section 5.6).

bool is_leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap_year(y) ? 29 : kDays[m - 1];
}

// full-date: YYYY-MM-DD with a day that exists in that month.
bool check_date(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  if (!all_digits(s, 0, 4) || !all_digits(s, 5, 2) || !all_digits(s, 8, 2)) return false;
  int y = number_at(s, 0, 4), m = number_at(s, 5, 2), d = number_at(s, 8, 2);
  return m >= 1 && m <= 12 && d >= 1 && d <= days_in_month(y, m);
}

// full-time: HH:MM:SS[.frac](Z|+HH:MM|-HH:MM). A leap second (60) is accepted only where
// the time, brought to UTC, is 23:59:60.
bool check_time(std::string_view s) {
  if (s.size() < 9 || s[2] != ':' || s[5] != ':') return false;
  if (!all_digits(s, 0, 2) || !all_digits(s, 3, 2) || !all_digits(s, 6, 2)) return false;
  int h = number_at(s, 0, 2), m = number_at(s, 3, 2), sec = number_at(s, 6, 2);
  if (h > 23 || m > 59 || sec > 60) return false;
  size_t i = 8;
  if (s[i] == '.') {
    size_t start = ++i;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i == start) return false;
  }
  if (i >= s.size()) return false;
  int offset_minutes = 0;
  if (s[i] == 'Z' || s[i] == 'z') {
    if (i + 1 != s.size()) return false;
  } else if (s[i] == '+' || s[i] == '-') {
    if (s.size() - i != 6 || s[i + 3] != ':') return false;
    if (!all_digits(s, i + 1, 2) || !all_digits(s, i + 4, 2)) return false;
    int oh = number_at(s, i + 1, 2), om = number_at(s, i + 4, 2);
    if (oh > 23 || om > 59) return false;
    offset_minutes = (oh * 60 + om) * (s[i] == '+' ? 1 : -1);
  } else {
    return false;
  }
  if (sec == 60) {
    int utc = ((h * 60 + m - offset_minutes) % 1440 + 1440) % 1440;
    if (utc != 23 * 60 + 59) return false;
  }
  return true;
}

bool check_date_time(std::string_view s) {
  if (s.size() < 11 || (s[10] != 'T' && s[10] != 't')) return false;
  return check_date(s.substr(0, 10)) && check_time(s.substr(11));
}

// duration (RFC 3339 Appendix A): P followed by weeks alone, or by date units in the order
// Y M D without gaps, then optionally T and time units in the order H M S without gaps.
bool check_duration(std::string_view s) {
  if (s.size() < 3 || s[0] != 'P') return false;
  size_t i = 1;
  // Reads number-unit pairs whose units follow one another in `order`; false on a number
  // without a unit, a unit out of place, or a gap. `count` receives the number of pairs.
  auto units = [&](std::string_view order, int& count) {
    count = 0;
    size_t last = std::string_view::npos;
    while (i < s.size() && is_digit(s[i])) {
      while (i < s.size() && is_digit(s[i])) ++i;
      if (i == s.size()) return false;
      size_t k = order.find(s[i]);
      if (k == std::string_view::npos) return false;
      if (last != std::string_view::npos && k != last + 1) return false;
      last = k;
      ++i;
      ++count;
    }
    return true;
  };
  // Weeks stand alone: P<n>W and nothing else.
  size_t j = 1;
  while (j < s.size() && is_digit(s[j])) ++j;
  if (j > 1 && j + 1 == s.size() && s[j] == 'W') return true;

  int date_units = 0, time_units = 0;
  if (!units("YMD", date_units)) return false;
  if (i < s.size()) {
    if (s[i] != 'T') return false;
    ++i;
    if (!units("HMS", time_units) || time_units == 0 || i != s.size()) return false;
  }
  return date_units + time_units > 0;
}

// ---------------------------------------------------------------------------------------
// IP addresses.

// Dotted decimal, four parts, no leading zeros.
bool check_ipv4(std::string_view s) {
  int parts = 0;
  size_t i = 0;
  while (true) {
    size_t start = i;
    while (i < s.size() && is_digit(s[i]) && i - start < 4) ++i;
    size_t len = i - start;
    if (len == 0 || len > 3) return false;
    if (len > 1 && s[start] == '0') return false;
    if (number_at(s, start, len) > 255) return false;
    ++parts;
    if (i == s.size()) break;
    if (s[i] != '.' || parts == 4) return false;
    ++i;
  }
  return parts == 4;
}

// RFC 4291 section 2.2 text forms, including one "::" and a dotted IPv4 tail; no zone.
bool check_ipv6(std::string_view s) {
  if (s.size() < 2 || s.size() > 45) return false;
  size_t i = 0, n = s.size();
  int groups = 0;
  bool compressed = false;
  if (s[0] == ':') {
    if (s[1] != ':') return false;
    compressed = true;
    i = 2;
    if (i == n) return true;
  }
  while (true) {
    size_t j = i;
    while (j < n && is_hex(s[j])) ++j;
    if (j < n && s[j] == '.') {
      if (!check_ipv4(s.substr(i))) return false;
      groups += 2;
      break;
    }
    size_t len = j - i;
    if (len == 0 || len > 4) return false;
    ++groups;
    i = j;
    if (i == n) break;
    if (s[i] != ':') return false;
    ++i;
    if (i < n && s[i] == ':') {
      if (compressed) return false;
      compressed = true;
      ++i;
      if (i == n) break;
    } else if (i == n) {
      return false;
    }
  }
  return compressed ? groups <= 7 : groups == 8;
}

// ---------------------------------------------------------------------------------------
// Host names and IDNA.

// Whether a code point of a U-label may appear under IDNA2008: the derivation of RFC 5892
// section 3 (PVALID, or CONTEXTJ/CONTEXTO, whose context rules ICU checks) on the Unicode
// data ICU carries. UTS #46 alone lets through characters IDNA2008 disallows (U+00A1, the
// Arabic tatweel, the Hangul tone marks, ...).
bool is_idna2008_allowed(UChar32 cp) {
  // Exceptions (section 2.6): PVALID, CONTEXTO, then DISALLOWED.
  switch (cp) {
    case 0x00DF: case 0x03C2: case 0x06FD: case 0x06FE: case 0x0F0B: case 0x3007:
    case 0x00B7: case 0x0375: case 0x05F3: case 0x05F4: case 0x30FB:
      return true;
    case 0x0640: case 0x07FA: case 0x302E: case 0x302F: case 0x3031: case 0x3032:
    case 0x3033: case 0x3034: case 0x3035: case 0x303B:
      return false;
    default:
      break;
  }
  if (cp == 0x200C || cp == 0x200D) return true;                           // CONTEXTJ
  if ((cp >= 0x0660 && cp <= 0x0669) || (cp >= 0x06F0 && cp <= 0x06F9)) return true;  // CONTEXTO
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9') || cp == '-';
  int8_t category = u_charType(cp);
  if (category == U_UNASSIGNED) return false;
  // Unstable: changed by NFKC case folding.
  UErrorCode err = U_ZERO_ERROR;
  const UNormalizer2* nfkc_cf = unorm2_getNFKCCasefoldInstance(&err);
  if (U_FAILURE(err)) return false;
  UChar in[2], out[8];
  int32_t in_len = 0;
  U16_APPEND_UNSAFE(in, in_len, cp);
  int32_t out_len = unorm2_normalize(nfkc_cf, in, in_len, out, 8, &err);
  if (U_FAILURE(err) || out_len != in_len || u_strncmp(in, out, in_len) != 0) return false;
  if (u_hasBinaryProperty(cp, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
      u_hasBinaryProperty(cp, UCHAR_WHITE_SPACE) ||
      u_hasBinaryProperty(cp, UCHAR_NONCHARACTER_CODE_POINT)) {
    return false;
  }
  // Ignorable blocks: combining marks for symbols, musical symbols, Greek musical notation.
  if ((cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0x1D100 && cp <= 0x1D24F)) return false;
  int32_t jamo = u_getIntPropertyValue(cp, UCHAR_HANGUL_SYLLABLE_TYPE);
  if (jamo == U_HST_LEADING_JAMO || jamo == U_HST_VOWEL_JAMO || jamo == U_HST_TRAILING_JAMO) {
    return false;
  }
  switch (category) {
    case U_LOWERCASE_LETTER: case U_UPPERCASE_LETTER: case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER: case U_MODIFIER_LETTER: case U_NON_SPACING_MARK:
    case U_COMBINING_SPACING_MARK:
      return true;
    default:
      return false;
  }
}

const UIDNA* uts46() {
  // Immutable once opened; ICU allows concurrent conversions on one UIDNA.
  static const UIDNA* idna = [] {
    UErrorCode err = U_ZERO_ERROR;
    UIDNA* p = uidna_openUTS46(UIDNA_USE_STD3_RULES | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                   UIDNA_CHECK_CONTEXTO | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                   UIDNA_NONTRANSITIONAL_TO_UNICODE,
                               &err);
    return U_SUCCESS(err) ? p : nullptr;
  }();
  return idna;
}

// Longest input handed to ICU; a valid name is at most 253 ASCII characters, and even a
// generous share of characters that map to nothing keeps far below this.
constexpr size_t kMaxIdnInput = 4096;

// An LDH label of 1 to 63 characters that neither begins nor ends with "-".
bool is_ldh_label(std::string_view label) {
  if (label.empty() || label.size() > 63) return false;
  if (label.front() == '-' || label.back() == '-') return false;
  for (char c : label) {
    if (!is_alpha(c) && !is_digit(c) && c != '-') return false;
  }
  return true;
}

// Checks an ASCII name of LDH labels (1 to 253 characters, no trailing dot).
bool check_ldh_name(std::string_view s) {
  if (s.empty() || s.size() > 253) return false;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    std::string_view label = s.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (!is_ldh_label(label)) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool has_ace_prefix(std::string_view label) {
  return label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') &&
         (label[1] == 'n' || label[1] == 'N') && label[2] == '-' && label[3] == '-';
}

// An internationalised host name: UTS #46 processing with the IDNA2008 checks (STD3 rules,
// Bidi, CONTEXTJ, CONTEXTO, non-transitional), the IDNA2008 exceptions that UTS #46 lets
// through, and the ASCII result a host name of 1 to 253 characters without a trailing dot.
bool check_idn_hostname(std::string_view s) {
  if (s.empty() || s.size() > kMaxIdnInput) return false;
  const UIDNA* idna = uts46();
  if (!idna) return false;
  std::array<char, 1024> ascii;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode err = U_ZERO_ERROR;
  int32_t len = uidna_nameToASCII_UTF8(idna, s.data(), static_cast<int32_t>(s.size()),
                                       ascii.data(), static_cast<int32_t>(ascii.size()), &info,
                                       &err);
  if (U_FAILURE(err) || info.errors != 0 || len <= 0) return false;
  std::string_view a(ascii.data(), static_cast<size_t>(len));
  if (!check_ldh_name(a)) return false;

  std::array<char, 4096> unicode;
  info = UIDNA_INFO_INITIALIZER;
  err = U_ZERO_ERROR;
  len = uidna_nameToUnicodeUTF8(idna, a.data(), static_cast<int32_t>(a.size()), unicode.data(),
                                static_cast<int32_t>(unicode.size()), &info, &err);
  if (U_FAILURE(err) || info.errors != 0 || len <= 0) return false;
  std::string_view u(unicode.data(), static_cast<size_t>(len));
  for (size_t i = 0; i < u.size();) {
    int32_t cp = code_point_at(u, i);
    if (cp < 0) return false;
    if (cp != '.' && !is_idna2008_allowed(cp)) return false;
  }
  return true;
}

// RFC 1123 host names; a label with the ACE prefix must also be a valid A-label.
bool check_hostname(std::string_view s) {
  if (!check_ldh_name(s)) return false;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    size_t end = dot == std::string_view::npos ? s.size() : dot;
    std::string_view label = s.substr(start, end - start);
    if (has_ace_prefix(label) && !check_idn_hostname(label)) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// ---------------------------------------------------------------------------------------
// E-mail addresses (RFC 5321 section 4.1.2 Mailbox; with idn, RFC 6531's UTF-8 extension).

bool is_atext(char c) {
  if (is_alpha(c) || is_digit(c)) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '/': case '=': case '?': case '^': case '_': case '`': case '{':
    case '|': case '}': case '~':
      return true;
    default:
      return false;
  }
}

bool check_local_part(std::string_view local, bool idn) {
  if (local.empty() || local.size() > 64) return false;
  if (local.front() == '"') {
    if (local.size() < 2 || local.back() != '"') return false;
    for (size_t i = 1; i + 1 < local.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(local[i]);
      if (c == '\\') {
        if (i + 2 >= local.size()) return false;
        unsigned char q = static_cast<unsigned char>(local[++i]);
        if (q < 32 || q > 126) return false;
      } else if (c >= 0x80) {
        if (!idn) return false;
      } else if (c < 32 || c > 126 || c == '"') {
        return false;
      }
    }
    return true;
  }
  bool after_dot = true;  // at the start or just after a dot: an atom must follow
  for (char ch : local) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '.') {
      if (after_dot) return false;
      after_dot = true;
    } else if (is_atext(ch) || (idn && c >= 0x80)) {
      after_dot = false;
    } else {
      return false;
    }
  }
  return !after_dot;
}

bool check_email(std::string_view s, bool idn) {
  if (idn) {
    size_t i = 0;
    while (i < s.size()) {
      if (code_point_at(s, i) < 0) return false;
    }
  }
  size_t at = s.rfind('@');
  if (at == std::string_view::npos) return false;
  std::string_view local = s.substr(0, at), domain = s.substr(at + 1);
  if (!check_local_part(local, idn)) return false;
  if (domain.size() >= 2 && domain.front() == '[' && domain.back() == ']') {
    std::string_view literal = domain.substr(1, domain.size() - 2);
    if (literal.size() > 5 && (literal.substr(0, 5) == "IPv6:" || literal.substr(0, 5) == "ipv6:")) {
      return check_ipv6(literal.substr(5));
    }
    return check_ipv4(literal);
  }
  return idn ? check_idn_hostname(domain) : check_hostname(domain);
}

// ---------------------------------------------------------------------------------------
// URI and IRI references (RFC 3986 section 4.1, RFC 3987 section 2.2).

bool is_unreserved(char c) {
  return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool is_sub_delim(char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+':
    case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

bool is_ucschar(int32_t cp) {
  if (cp >= 0xA0 && cp <= 0xD7FF) return true;
  if (cp >= 0xF900 && cp <= 0xFDCF) return true;
  if (cp >= 0xFDF0 && cp <= 0xFFEF) return true;
  // Planes 1 to 14 less each plane's last two code points and the tag block E0000-E0FFF.
  if (cp >= 0xE0000 && cp <= 0xE0FFF) return false;
  if (cp >= 0x10000 && cp <= 0xEFFFD) return (cp & 0xFFFF) <= 0xFFFD;
  return false;
}

bool is_iprivate(int32_t cp) {
  return (cp >= 0xE000 && cp <= 0xF8FF) || (cp >= 0xF0000 && cp <= 0xFFFFD) ||
         (cp >= 0x100000 && cp <= 0x10FFFD);
}

class UriChecker {
 public:
  UriChecker(std::string_view s, bool iri) : s_(s), iri_(iri) {}

  bool check(bool require_scheme) {
    size_t i = 0;
    bool has_scheme = false;
    if (!s_.empty() && is_alpha(s_[0])) {
      size_t j = 1;
      while (j < s_.size() && (is_alpha(s_[j]) || is_digit(s_[j]) || s_[j] == '+' ||
                               s_[j] == '-' || s_[j] == '.')) {
        ++j;
      }
      if (j < s_.size() && s_[j] == ':') {
        has_scheme = true;
        i = j + 1;
      }
    }
    if (require_scheme && !has_scheme) return false;
    size_t end = s_.find_first_of("?#", i);
    if (end == std::string_view::npos) end = s_.size();
    std::string_view hier = s_.substr(i, end - i);
    if (hier.substr(0, 2) == "//") {
      size_t auth_end = hier.find('/', 2);
      if (auth_end == std::string_view::npos) auth_end = hier.size();
      if (!authority(hier.substr(2, auth_end - 2))) return false;
      if (!path(hier.substr(auth_end), false)) return false;
    } else {
      // Without a scheme, a first segment with ":" would read as a scheme: refused.
      if (!path(hier, !has_scheme)) return false;
    }
    i = end;
    if (i < s_.size() && s_[i] == '?') {
      size_t f = s_.find('#', i);
      if (f == std::string_view::npos) f = s_.size();
      if (!chars(s_.substr(i + 1, f - i - 1), "/?:@", true)) return false;
      i = f;
    }
    if (i < s_.size() && s_[i] == '#') {
      if (!chars(s_.substr(i + 1), "/?:@", false)) return false;
    }
    return true;
  }

 private:
  std::string_view s_;
  bool iri_;

  // Every character is unreserved, a sub-delim, one of `extra`, a percent-encoding, or (for
  // IRIs) a ucschar, or an iprivate where `private_ok`.
  bool chars(std::string_view t, std::string_view extra, bool private_ok) const {
    for (size_t i = 0; i < t.size();) {
      char c = t[i];
      if (c == '%') {
        if (i + 2 >= t.size() || !is_hex(t[i + 1]) || !is_hex(t[i + 2])) return false;
        i += 3;
        continue;
      }
      if (static_cast<unsigned char>(c) >= 0x80) {
        if (!iri_) return false;
        int32_t cp = code_point_at(t, i);
        if (cp < 0) return false;
        if (!is_ucschar(cp) && !(private_ok && is_iprivate(cp))) return false;
        continue;
      }
      if (!is_unreserved(c) && !is_sub_delim(c) && extra.find(c) == std::string_view::npos) {
        return false;
      }
      ++i;
    }
    return true;
  }

  bool path(std::string_view p, bool no_colon_in_first_segment) const {
    if (no_colon_in_first_segment && !p.empty() && p[0] != '/') {
      size_t slash = p.find('/');
      std::string_view first = p.substr(0, slash);
      if (first.find(':') != std::string_view::npos) return false;
    }
    return chars(p, "/:@", false);
  }

  bool authority(std::string_view a) const {
    size_t at = a.find('@');
    if (at != std::string_view::npos) {
      if (!chars(a.substr(0, at), ":", false)) return false;
      a = a.substr(at + 1);
    }
    std::string_view port;
    if (!a.empty() && a[0] == '[') {
      size_t close = a.find(']');
      if (close == std::string_view::npos) return false;
      if (!ip_literal(a.substr(1, close - 1))) return false;
      std::string_view rest = a.substr(close + 1);
      if (!rest.empty()) {
        if (rest[0] != ':') return false;
        port = rest.substr(1);
      }
    } else {
      size_t colon = a.find(':');
      std::string_view host = a.substr(0, colon);
      if (colon != std::string_view::npos) port = a.substr(colon + 1);
      if (!chars(host, "", false)) return false;
    }
    for (char c : port) {
      if (!is_digit(c)) return false;
    }
    return true;
  }

  static bool ip_literal(std::string_view t) {
    if (!t.empty() && (t[0] == 'v' || t[0] == 'V')) {
      size_t i = 1;
      while (i < t.size() && is_hex(t[i])) ++i;
      if (i == 1 || i >= t.size() || t[i] != '.' || i + 1 == t.size()) return false;
      for (++i; i < t.size(); ++i) {
        if (!is_unreserved(t[i]) && !is_sub_delim(t[i]) && t[i] != ':') return false;
      }
      return true;
    }
    return check_ipv6(t);
  }
};

bool check_uri(std::string_view s, bool iri, bool require_scheme) {
  return UriChecker(s, iri).check(require_scheme);
}

// ---------------------------------------------------------------------------------------
// URI templates (RFC 6570 section 2), syntax only.

bool check_uri_template(std::string_view s) {
  size_t i = 0, n = s.size();
  auto pct = [&](size_t k) { return k + 2 < n && is_hex(s[k + 1]) && is_hex(s[k + 2]); };
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '{') {
      ++i;
      if (i < n && std::string_view("+#./;?&=,!|@").find(s[i]) != std::string_view::npos) ++i;
      while (true) {
        // varname: varchars in parts joined by single dots
        bool need_char = true;
        size_t name_start = i;
        while (i < n) {
          char v = s[i];
          if (is_alpha(v) || is_digit(v) || v == '_') {
            ++i;
            need_char = false;
          } else if (v == '%' && pct(i)) {
            i += 3;
            need_char = false;
          } else if (v == '.' && !need_char) {
            ++i;
            need_char = true;
          } else {
            break;
          }
        }
        if (i == name_start || need_char) return false;
        if (i < n && s[i] == '*') {
          ++i;
        } else if (i < n && s[i] == ':') {
          ++i;
          size_t start = i;
          while (i < n && is_digit(s[i]) && i - start < 5) ++i;
          if (i == start || i - start > 4 || s[start] == '0') return false;
        }
        if (i >= n) return false;
        if (s[i] == ',') {
          ++i;
          continue;
        }
        if (s[i] != '}') return false;
        ++i;
        break;
      }
      continue;
    }
    if (c == '%') {
      if (!pct(i)) return false;
      i += 3;
      continue;
    }
    if (c >= 0x80) {
      if (code_point_at(s, i) < 0) return false;
      continue;
    }
    if (c < 0x20 || c == 0x7F) return false;
    switch (c) {
      case ' ': case '"': case '\'': case '\\': case '`': case '^': case '<': case '>':
      case '|': case '}':
        return false;
      default:
        ++i;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// JSON Pointer (RFC 6901) and Relative JSON Pointer.

bool check_json_pointer(std::string_view s) {
  if (s.empty()) return true;
  if (s[0] != '/') return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '~') {
      if (i + 1 >= s.size() || (s[i + 1] != '0' && s[i + 1] != '1')) return false;
      ++i;
    }
  }
  return true;
}

bool check_relative_json_pointer(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && is_digit(s[i])) ++i;
  if (i == 0 || (i > 1 && s[0] == '0')) return false;
  std::string_view rest = s.substr(i);
  if (rest.empty() || rest == "#") return true;
  return rest[0] == '/' && check_json_pointer(rest);
}

// ---------------------------------------------------------------------------------------

bool check_uuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < 36; ++i) {
    bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? s[i] != '-' : !is_hex(s[i])) return false;
  }
  return true;
}

bool check_regex(std::string_view s) { return is_ecma_regex(s); }

}  // namespace

namespace {

bool check_email_ascii(std::string_view s) { return check_email(s, false); }
bool check_idn_email(std::string_view s) { return check_email(s, true); }
bool check_uri_absolute(std::string_view s) { return check_uri(s, false, true); }
bool check_uri_reference(std::string_view s) { return check_uri(s, false, false); }
bool check_iri(std::string_view s) { return check_uri(s, true, true); }
bool check_iri_reference(std::string_view s) { return check_uri(s, true, false); }

struct FormatEntry {
  std::string_view name;
  BuiltinFormatCheck check;
  bool draft4;  // Draft 4 defines six of these; its meta-schema also asserts "regex"
};

constexpr FormatEntry kFormats[] = {
    {"date-time", check_date_time, true},
    {"email", check_email_ascii, true},
    {"hostname", check_hostname, true},
    {"ipv4", check_ipv4, true},
    {"ipv6", check_ipv6, true},
    {"uri", check_uri_absolute, true},
    {"regex", check_regex, true},
    {"date", check_date, false},
    {"time", check_time, false},
    {"duration", check_duration, false},
    {"idn-email", check_idn_email, false},
    {"idn-hostname", check_idn_hostname, false},
    {"uri-reference", check_uri_reference, false},
    {"iri", check_iri, false},
    {"iri-reference", check_iri_reference, false},
    {"uuid", check_uuid, false},
    {"uri-template", check_uri_template, false},
    {"json-pointer", check_json_pointer, false},
    {"relative-json-pointer", check_relative_json_pointer, false},
};

}  // namespace

BuiltinFormatCheck find_builtin_format(JsonSchemaDraft draft, std::string_view format) {
  for (const auto& entry : kFormats) {
    if (entry.name == format) {
      return entry.draft4 || draft != JsonSchemaDraft::Draft4 ? entry.check : nullptr;
    }
  }
  return nullptr;
}

std::optional<bool> check_builtin_format(JsonSchemaDraft draft, std::string_view format,
                                         std::string_view value) {
  BuiltinFormatCheck check = find_builtin_format(draft, format);
  if (!check) return std::nullopt;
  return check(value);
}

}  // namespace vo
