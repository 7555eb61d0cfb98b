// Percent-decoding: one byte loop, with the "+" rule of forms switched by a flag.
#include "text/percent.h"

namespace vo {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void decode_into(std::string_view text, bool plus_is_space, std::string& out) {
  out.reserve(out.size() + text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size()) {  // two characters follow the '%'
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(plus_is_space && c == '+' ? ' ' : c);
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
