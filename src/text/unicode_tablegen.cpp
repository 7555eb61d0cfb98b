// Build-time generator: asks ICU for Unicode full case folding and the White_Space
// property of every code point and writes them as C++ tables, so the runtime library
// needs no ICU and nobody types a Unicode table by hand.
#include <unicode/uchar.h>   // u_isUWhiteSpace
#include <unicode/ustring.h> // u_strFoldCase, U_FOLD_CASE_DEFAULT
#include <unicode/utf16.h>   // U16_APPEND_UNSAFE, U16_NEXT

#include <cstdio>   // std::fopen, std::fprintf
#include <cstdint>  // uint32_t
#include <vector>   // std::vector

namespace {

struct Fold {
  uint32_t from;
  uint32_t to[3];
};

// Full folding of one code point through ICU; false when the code point folds to itself.
bool fold_code_point(UChar32 cp, Fold& out) {
  UChar src[2];
  int32_t len = 0;
  U16_APPEND_UNSAFE(src, len, cp);
  UChar dst[16];
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = u_strFoldCase(dst, 16, src, len, U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) return false;
  out = Fold{static_cast<uint32_t>(cp), {0, 0, 0}};
  int count = 0;
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(dst, i, n, c);
    if (count == 3) return false;  // never happens for Unicode's full folding
    out.to[count++] = static_cast<uint32_t>(c);
  }
  return !(count == 1 && out.to[0] == static_cast<uint32_t>(cp));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  std::vector<Fold> folds;
  std::vector<std::pair<uint32_t, uint32_t>> spaces;  // inclusive ranges
  for (UChar32 cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    Fold f;
    if (fold_code_point(cp, f)) folds.push_back(f);
    if (u_isUWhiteSpace(cp)) {
      if (!spaces.empty() && spaces.back().second + 1 == static_cast<uint32_t>(cp)) {
        spaces.back().second = static_cast<uint32_t>(cp);
      } else {
        spaces.emplace_back(static_cast<uint32_t>(cp), static_cast<uint32_t>(cp));
      }
    }
  }
  FILE* out = std::fopen(argv[1], "w");
  if (!out) return 1;
  std::fprintf(out, "// Generated at build time from ICU %s by unicode_tablegen; do not edit.\n",
               U_ICU_VERSION);
  std::fprintf(out, "static constexpr CaseFoldEntry kCaseFold[] = {\n");
  for (const Fold& f : folds) {
    std::fprintf(out, "  {0x%X, {0x%X, 0x%X, 0x%X}},\n", f.from, f.to[0], f.to[1], f.to[2]);
  }
  std::fprintf(out, "};\n");
  std::fprintf(out, "static constexpr CodePointRange kWhiteSpace[] = {\n");
  for (const auto& r : spaces) std::fprintf(out, "  {0x%X, 0x%X},\n", r.first, r.second);
  std::fprintf(out, "};\n");
  return std::fclose(out) == 0 ? 0 : 1;
}
