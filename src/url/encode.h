// Percent-encode sets of the URL Standard as one byte-indexed table, and the appenders
// the parser uses. Private to the url library.
#pragma once

#include <array>        // std::array
#include <cstdint>      // uint8_t
#include <string>       // std::string
#include <string_view>  // std::string_view

namespace vo::url_detail {

// Each set is a bit; a byte is encoded when its entry has the set's bit. Every byte at
// or above 0x80 is in every set: UTF-8 input is encoded byte by byte, which is the same
// as encoding each code point's UTF-8 form.
enum EncodeSet : uint8_t {
  kC0Control = 1,
  kFragmentSet = 2,
  kQuerySet = 4,
  kSpecialQuerySet = 8,
  kPathSet = 16,
  kUserinfoSet = 32,
  // Not an encode set: the bytes that end a path segment ('\\' only for special URLs).
  kPathDelimiter = 64,
};

constexpr std::array<uint8_t, 256> make_encode_table() {
  std::array<uint8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    uint8_t bits = 0;
    if (b < 0x20 || b > 0x7E) bits |= kC0Control;
    t[b] = bits;
  }
  // Each set contains the one before it, so the membership accumulates.
  auto add = [&t](uint8_t bit, std::string_view chars, uint8_t base_bit) {
    for (int b = 0; b < 256; ++b) {
      if (t[b] & base_bit) t[b] |= bit;
    }
    for (char c : chars) t[static_cast<uint8_t>(c)] |= bit;
  };
  add(kFragmentSet, " \"<>`", kC0Control);
  add(kQuerySet, " \"#<>", kC0Control);
  add(kSpecialQuerySet, "'", kQuerySet);
  add(kPathSet, "?^`{}", kQuerySet);
  add(kUserinfoSet, "/:;=@[\\]|", kPathSet);
  for (char c : std::string_view("/?#\\")) t[static_cast<uint8_t>(c)] |= kPathDelimiter;
  return t;
}

inline constexpr std::array<uint8_t, 256> kEncodeTable = make_encode_table();

inline bool in_set(unsigned char c, EncodeSet set) { return (kEncodeTable[c] & set) != 0; }

inline void append_encoded_byte(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0xF]);
}

inline void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
  if (in_set(c, set)) {
    append_encoded_byte(out, c);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

// Runs of bytes that need no encoding are copied in one piece.
inline void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (in_set(c, set)) {
      out.append(text.data() + run, i - run);
      append_encoded_byte(out, c);
      run = i + 1;
    }
  }
  out.append(text.data() + run, text.size() - run);
}

inline bool is_ascii_alpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex(int c) {
  return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
inline int hex_value(int c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace vo::url_detail
