// Build-time generator: asks ICU how many terminal columns every code point takes and writes
// the ranges that are not one column wide as a C++ table, so the runtime needs no ICU.
#include <unicode/uchar.h>  // u_charType, u_getIntPropertyValue, UCHAR_EAST_ASIAN_WIDTH

#include <cstdint>  // uint32_t
#include <cstdio>   // std::fopen, std::fprintf
#include <vector>   // std::vector

namespace {

// Zero for what draws nothing of its own (combining marks, format characters, controls,
// the Hangul vowels and finals that join the syllable before them), two for East Asian
// wide and fullwidth characters, one for the rest.
int width_of(UChar32 cp) {
  const int8_t type = u_charType(cp);
  if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_FORMAT_CHAR ||
      type == U_CONTROL_CHAR) {
    return 0;
  }
  if (cp >= 0x1160 && cp <= 0x11FF) return 0;
  const int eaw = u_getIntPropertyValue(cp, UCHAR_EAST_ASIAN_WIDTH);
  if (eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH) return 2;
  return 1;
}

struct Range {
  uint32_t first;
  uint32_t last;  // inclusive
  int width;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  std::vector<Range> ranges;
  for (UChar32 cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const int width = width_of(cp);
    if (width == 1) continue;
    const auto u = static_cast<uint32_t>(cp);
    if (!ranges.empty() && ranges.back().last + 1 == u && ranges.back().width == width) {
      ranges.back().last = u;
    } else {
      ranges.push_back({u, u, width});
    }
  }
  FILE* out = std::fopen(argv[1], "w");
  if (!out) return 1;
  std::fprintf(out, "// Generated at build time from ICU %s by display_width_tablegen; do not edit.\n",
               U_ICU_VERSION);
  std::fprintf(out, "static constexpr WidthRange kWidthRanges[] = {\n");
  for (const Range& r : ranges) std::fprintf(out, "  {0x%X, 0x%X, %d},\n", r.first, r.last, r.width);
  std::fprintf(out, "};\n");
  return std::fclose(out) == 0 ? 0 : 1;
}
