// Decoding and look-up of local "$ref" texts.
#include "jcover/refs.h"

#include "base/utf8.h"     // is_valid_utf8
#include "json/pointer.h"  // pointer_get

namespace vo {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> decode_local_ref(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && text[start] == '#') ++start;
  std::string_view rest = text.substr(start);
  if (rest.find('%') == std::string_view::npos) {
    // Without escapes the text came out of a UTF-8 document and stays UTF-8.
    return std::string(rest);
  }
  std::string out;
  out.reserve(rest.size());
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size()) {
      int hi = hex_value(rest[i + 1]);
      int lo = hex_value(rest[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(rest[i]);
  }
  if (!is_valid_utf8(out)) return std::nullopt;
  return out;
}

const JsonValue* resolve_local_ref(const JsonValue& root, std::string_view text,
                                   std::string* decoded) {
  auto pointer = decode_local_ref(text);
  if (!pointer) return nullptr;
  const JsonValue* target = pointer_get(root, *pointer);
  if (decoded != nullptr) *decoded = std::move(*pointer);
  return target;
}

}  // namespace vo
