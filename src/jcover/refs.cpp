// Decoding and look-up of local "$ref" texts.
#include "jcover/refs.h"

#include "json/pointer.h"  // pointer_get
#include "text/percent.h"  // percent_decode_utf8

namespace vo {

std::optional<std::string> decode_local_ref(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && text[start] == '#') ++start;
  std::string_view rest = text.substr(start);
  if (rest.find('%') == std::string_view::npos) {
    // Without escapes the text came out of a UTF-8 document and stays UTF-8.
    return std::string(rest);
  }
  auto decoded = percent_decode_utf8(rest);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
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
