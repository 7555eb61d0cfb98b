// UTF-8 validation after the Unicode "maximal subpart" rule, shared by the checker and
// the lossy decoder so both agree on where a bad sequence ends.
#include "text/utf8.h"

#include <cstdint>  // uint64_t
#include <cstring>  // std::memcpy

namespace vo {
namespace {

// Outcome of reading one sequence at pos: its length when valid, else the length of the
// maximal subpart that must be replaced (at least 1), and whether the text ended in it.
struct SeqScan {
  size_t len;
  bool valid;
  bool truncated;
};

SeqScan scan_sequence(const unsigned char* s, size_t n, size_t pos) {
  unsigned char b = s[pos];
  if (b < 0x80) return {1, true, false};
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) lo = 0xA0;  // no overlong forms
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {1, false, false};
  }
  size_t i = 1;
  for (; i <= need; ++i) {
    if (pos + i >= n) return {i, false, true};
    unsigned char c = s[pos + i];
    unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (c < l || c > h) return {i, false, false};
  }
  return {need + 1, true, false};
}

}  // namespace

std::optional<Utf8Error> check_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  size_t pos = 0;
  while (pos < n) {
    // Runs of ASCII, the bulk of most texts, are passed sixteen bytes at a time.
    while (n - pos >= 16) {
      uint64_t a, b;
      std::memcpy(&a, s + pos, 8);
      std::memcpy(&b, s + pos + 8, 8);
      if (((a | b) & 0x8080808080808080ull) != 0) break;
      pos += 16;
    }
    if (pos >= n) break;
    if (s[pos] < 0x80) {
      ++pos;
      continue;
    }
    SeqScan r = scan_sequence(s, n, pos);
    if (!r.valid) {
      Utf8Error e;
      e.valid_up_to = pos;
      if (!r.truncated) e.error_len = static_cast<uint8_t>(r.len);
      return e;
    }
    pos += r.len;
  }
  return std::nullopt;
}

void append_utf8_lossy(std::string_view bytes, std::string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  size_t pos = 0;
  size_t run = 0;  // start of the pending run of valid bytes
  while (pos < n) {
    if (s[pos] < 0x80) {
      ++pos;
      continue;
    }
    SeqScan r = scan_sequence(s, n, pos);
    if (r.valid) {
      pos += r.len;
      continue;
    }
    out.append(bytes.data() + run, pos - run);
    out.append("\xEF\xBF\xBD");
    pos += r.len;
    run = pos;
  }
  out.append(bytes.data() + run, n - run);
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_utf8_lossy(bytes, out);
  return out;
}

char32_t next_code_point(std::string_view bytes, size_t& pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  unsigned char b = s[pos];
  if (b < 0x80) {
    ++pos;
    return b;
  }
  SeqScan r = scan_sequence(s, bytes.size(), pos);
  if (!r.valid) {
    ++pos;
    return kInvalidUtf8Byte | b;
  }
  char32_t cp = r.len == 2 ? (b & 0x1F) : r.len == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t i = 1; i < r.len; ++i) cp = (cp << 6) | (s[pos + i] & 0x3F);
  pos += r.len;
  return cp;
}

void append_utf8(char32_t cp, std::string& out) {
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

}  // namespace vo
