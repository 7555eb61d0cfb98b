// The host parser: domains through ICU's UTS 46 implementation, IPv4 with its decimal,
// octal and hexadecimal parts, IPv6 with compression, and opaque hosts.
#include "url/host.h"

#include <unicode/uidna.h>  // uidna_openUTS46, uidna_nameToASCII_UTF8, UIDNA_*

#include <array>    // std::array
#include <climits>  // INT32_MAX
#include <cstdint>  // uint16_t, uint32_t, uint64_t
#include <string>   // std::string, std::to_string
#include <utility>  // std::swap

#include "url/encode.h"

namespace vo::url_detail {
namespace {

// Host code points no host may hold; a domain may not hold these, C0 controls, '%'
// and DEL either.
constexpr bool is_forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

constexpr std::array<bool, 256> make_forbidden_domain_table() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = c <= 0x1F || c == '%' || c == 0x7F ||
           is_forbidden_host_byte(static_cast<unsigned char>(c));
  }
  return t;
}

constexpr std::array<bool, 256> kForbiddenDomainByte = make_forbidden_domain_table();

bool is_forbidden_domain_byte(unsigned char c) { return kForbiddenDomainByte[c]; }

// ---- IPv4 ----

// One part of an IPv4 address: decimal, "0" then octal, or "0x" then hexadecimal.
// Values at or above 2^32 are clamped to 2^32: any such part fails the address anyway,
// and clamping keeps the arithmetic bounded for arbitrarily long parts.
bool parse_ipv4_number(std::string_view s, uint64_t& value) {
  if (s.empty()) return false;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  value = 0;
  constexpr uint64_t kClamp = uint64_t{1} << 32;
  for (char ch : s) {
    int digit;
    if (radix == 16) {
      if (!is_ascii_hex(ch)) return false;
      digit = hex_value(ch);
    } else {
      if (ch < '0' || ch >= '0' + radix) return false;
      digit = ch - '0';
    }
    if (value < kClamp) value = value * radix + digit;
    if (value > kClamp) value = kClamp;
  }
  return true;
}

// Whether the host should be read as an IPv4 address: its last label (a trailing dot
// aside) is all digits or a valid IPv4 number.
bool ends_in_number(std::string_view s) {
  if (s.empty()) return false;
  if (s.back() == '.') s.remove_suffix(1);
  // Most domains end in a letter that can be neither a digit nor part of "0x...".
  if (s.empty() || !(is_ascii_hex(s.back()) || s.back() == 'x' || s.back() == 'X')) return false;
  size_t dot = s.rfind('.');
  std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
  if (!last.empty()) {
    bool digits = true;
    for (char ch : last) digits = digits && is_ascii_digit(ch);
    if (digits) return true;
  }
  uint64_t ignored;
  return parse_ipv4_number(last, ignored);
}

bool parse_ipv4(std::string_view s, uint32_t& address) {
  if (!s.empty() && s.back() == '.' && s.size() > 1) s.remove_suffix(1);
  std::array<uint64_t, 4> numbers{};
  size_t count = 0;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    std::string_view part = s.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (count == 4) return false;
    if (!parse_ipv4_number(part, numbers[count])) return false;
    ++count;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return false;
  }
  uint64_t last = numbers[count - 1];
  if (last >= (uint64_t{1} << (8 * (5 - count)))) return false;
  uint64_t ipv4 = last;
  for (size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  address = static_cast<uint32_t>(ipv4);
  return true;
}

void serialize_ipv4(uint32_t address, std::string& out) {
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((address >> (8 * i)) & 0xFF);
    if (i != 0) out.push_back('.');
  }
}

// ---- IPv6 ----

bool parse_ipv6(std::string_view s, std::array<uint16_t, 8>& address) {
  address.fill(0);
  size_t piece = 0;
  int compress = -1;
  size_t p = 0;
  const size_t n = s.size();
  auto at = [&](size_t i) -> int { return i < n ? static_cast<unsigned char>(s[i]) : -1; };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return false;
    p += 2;
    ++piece;
    compress = static_cast<int>(piece);
  }
  while (at(p) != -1) {
    if (piece == 8) return false;
    if (at(p) == ':') {
      if (compress != -1) return false;
      ++p;
      ++piece;
      compress = static_cast<int>(piece);
      continue;
    }
    uint32_t value = 0;
    size_t length = 0;
    while (length < 4 && is_ascii_hex(at(p))) {
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return false;
      p -= length;
      if (piece > 6) return false;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return false;
          }
        }
        if (!is_ascii_digit(at(p))) return false;
        while (is_ascii_digit(at(p))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return false;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return false;
          ++p;
        }
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return false;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return false;
    } else if (at(p) != -1) {
      return false;
    }
    address[piece] = static_cast<uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    size_t swaps = piece - static_cast<size_t>(compress);
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[static_cast<size_t>(compress) + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return false;
  }
  return true;
}

void serialize_ipv6(const std::array<uint16_t, 8>& address, std::string& out) {
  // The first longest run of two or more zero pieces is written as "::".
  int compress = -1;
  size_t best = 1;
  for (size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = static_cast<int>(i);
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('[');
  bool ignore0 = false;
  for (size_t i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == static_cast<int>(i)) {
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    uint16_t v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int digit = (v >> shift) & 0xF;
      if (digit != 0 || started || shift == 0) {
        out.push_back(kHex[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
}

// ---- domains ----

// The process-wide UTS 46 converter. ICU's UIDNA objects are immutable after opening
// and safe to share between threads.
const UIDNA* uts46() {
  struct Holder {
    UIDNA* idna = nullptr;
    Holder() {
      UErrorCode status = U_ZERO_ERROR;
      // CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off: ICU has no switch for
      // the hyphen and length checks, so their errors are masked below instead.
      idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                 UIDNA_NONTRANSITIONAL_TO_ASCII |
                                 UIDNA_NONTRANSITIONAL_TO_UNICODE,
                             &status);
      if (U_FAILURE(status)) idna = nullptr;
    }
    ~Holder() {
      if (idna != nullptr) uidna_close(idna);
    }
  };
  static const Holder holder;
  return holder.idna;
}

constexpr uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// An all-ASCII domain comes out lower-cased and otherwise unchanged, even when one of
// its labels is a Punycode label that would not decode: only domains holding non-ASCII
// code points go through ICU.
bool is_ascii(std::string_view domain) {
  for (char ch : domain) {
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  }
  return true;
}

}  // namespace

bool domain_to_ascii(std::string_view domain, std::string& out) {
  if (is_ascii(domain)) {
    if (domain.empty()) return false;
    const size_t start = out.size();
    out.resize(start + domain.size());
    char* dest = out.data() + start;
    for (size_t i = 0; i < domain.size(); ++i) dest[i] = ascii_lower(domain[i]);
    return true;
  }
  const UIDNA* idna = uts46();
  if (idna == nullptr || domain.size() > static_cast<size_t>(INT32_MAX)) return false;
  const int32_t length = static_cast<int32_t>(domain.size());
  std::array<char, 256> stack_buffer;
  std::string heap_buffer;
  char* dest = stack_buffer.data();
  int32_t capacity = static_cast<int32_t>(stack_buffer.size());
  // At most two rounds: the first reports the needed size when the stack buffer is short.
  for (int round = 0; round < 2; ++round) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t written =
        uidna_nameToASCII_UTF8(idna, domain.data(), length, dest, capacity, &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && round == 0) {
      heap_buffer.resize(static_cast<size_t>(written));
      dest = heap_buffer.data();
      capacity = written;
      continue;
    }
    if (U_FAILURE(status)) return false;
    if ((info.errors & ~kIgnoredIdnaErrors) != 0) return false;
    if (written == 0) return false;
    out.append(dest, static_cast<size_t>(written));
    return true;
  }
  return false;
}

std::optional<UrlFailure> parse_host(std::string_view input, bool is_opaque, std::string& out) {
  if (!input.empty() && input[0] == '[') {
    if (input.back() != ']' || input.size() < 2) return UrlFailure::InvalidIpv6;
    std::array<uint16_t, 8> address;
    if (!parse_ipv6(input.substr(1, input.size() - 2), address)) return UrlFailure::InvalidIpv6;
    serialize_ipv6(address, out);
    return std::nullopt;
  }
  if (is_opaque) {
    for (char ch : input) {
      if (is_forbidden_host_byte(static_cast<unsigned char>(ch))) {
        return UrlFailure::InvalidDomainCharacter;
      }
    }
    append_encoded(out, input, kC0Control);
    return std::nullopt;
  }
  // Percent-decode first: "%41" in a domain is the letter A.
  std::string decoded;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    decoded.reserve(input.size());
    for (size_t i = 0; i < input.size(); ++i) {
      if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex(input[i + 1]) &&
          is_ascii_hex(input[i + 2])) {
        decoded.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
        i += 2;
      } else {
        decoded.push_back(input[i]);
      }
    }
    domain = decoded;
  }
  const size_t start = out.size();
  if (!domain_to_ascii(domain, out)) {
    out.resize(start);
    return UrlFailure::InvalidDomain;
  }
  std::string_view ascii = std::string_view(out).substr(start);
  for (char ch : ascii) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(ch))) {
      out.resize(start);
      return UrlFailure::InvalidDomainCharacter;
    }
  }
  if (ends_in_number(ascii)) {
    uint32_t address;
    if (!parse_ipv4(ascii, address)) {
      out.resize(start);
      return UrlFailure::InvalidIpv4;
    }
    out.resize(start);
    serialize_ipv4(address, out);
  }
  return std::nullopt;
}

}  // namespace vo::url_detail
