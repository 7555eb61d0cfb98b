// Display widths from the generated ICU table, with an ASCII fast path.
#include "text/display_width.h"

#include <algorithm>  // std::upper_bound
#include <cstdint>    // uint32_t

#include "text/utf8.h"

namespace vo {
namespace {

struct WidthRange {
  uint32_t first;
  uint32_t last;  // inclusive
  int width;
};

#include "display_width_tables.inc"

}  // namespace

int code_point_width(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return 1;
  auto it = std::upper_bound(std::begin(kWidthRanges), std::end(kWidthRanges), cp,
                             [](char32_t c, const WidthRange& r) { return c < r.first; });
  if (it == std::begin(kWidthRanges)) return 1;
  --it;
  return cp <= it->last ? it->width : 1;
}

size_t display_width(std::string_view text) {
  size_t width = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b >= 0x20 && b < 0x7F) {
      ++width;
      ++pos;
      continue;
    }
    const char32_t cp = next_code_point(text, pos);
    width += (cp & kInvalidUtf8Byte) ? 1 : static_cast<size_t>(code_point_width(cp));
  }
  return width;
}

size_t next_cluster(std::string_view text, size_t pos, size_t& width) {
  const size_t start = pos;
  const char32_t first = next_code_point(text, pos);
  width = (first & kInvalidUtf8Byte) ? 1 : static_cast<size_t>(code_point_width(first));
  // Zero-width code points join the character before them; an invalid byte ends the
  // cluster, as it draws on its own.
  while (pos < text.size()) {
    size_t after = pos;
    const char32_t cp = next_code_point(text, after);
    if ((cp & kInvalidUtf8Byte) || code_point_width(cp) != 0 || cp < 0x20 ||
        (cp >= 0x7F && cp < 0xA0)) {
      break;
    }
    pos = after;
  }
  return pos - start;
}

}  // namespace vo
