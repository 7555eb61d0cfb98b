// Percent-decoding: runs between escapes copied whole; the "+" rule of forms is a flag.
#include "text/percent.h"

#include <cstring>  // std::memchr

namespace vo {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The first `c` in [from, end), or end.
const char* find_byte(const char* from, const char* end, char c) {
  if (from == end) return end;  // an empty view may hold no pointer at all
  const void* hit = std::memchr(from, c, static_cast<size_t>(end - from));
  return hit != nullptr ? static_cast<const char*>(hit) : end;
}

void decode_into(std::string_view text, bool plus_is_space, std::string& out) {
  out.reserve(out.size() + text.size());
  const char* p = text.data();
  const char* const end = p + text.size();
  // The bytes between escapes are copied as whole runs: bodies and queries are mostly
  // plain text, and a byte-at-a-time copy was the cost of reading them.
  const char* next_percent = find_byte(p, end, '%');
  const char* next_plus = plus_is_space ? find_byte(p, end, '+') : end;
  while (p < end) {
    if (next_percent < p) next_percent = find_byte(p, end, '%');
    if (next_plus < p) next_plus = find_byte(p, end, '+');
    const char* stop = next_percent < next_plus ? next_percent : next_plus;
    out.append(p, static_cast<size_t>(stop - p));
    p = stop;
    if (p == end) break;
    if (*p == '%' && end - p > 2) {  // two characters follow the '%'
      int hi = hex_value(p[1]);
      int lo = hex_value(p[2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        p += 3;
        continue;
      }
    }
    out.push_back(*p == '+' ? ' ' : *p);  // a '+' stops a run only in a form
    ++p;
  }
}

}  // namespace

std::string percent_decode_bytes(std::string_view text) {
  std::string out;
  decode_into(text, false, out);
  return out;
}

Result<std::string, Utf8Error> percent_decode_utf8(std::string_view text) {
  std::string out;
  decode_into(text, false, out);
  if (auto err = check_utf8(out)) return make_err(*err);
  return out;
}

std::string form_urlencoded_decode(std::string_view text) {
  std::string bytes;
  decode_into(text, true, bytes);
  if (is_utf8(bytes)) return bytes;
  return utf8_lossy(bytes);
}

}  // namespace vo
