// Look-ups in the generated Unicode tables, with an ASCII fast path for the common case.
#include "text/unicode.h"

#include <algorithm>  // std::lower_bound, std::upper_bound
#include <cstdint>    // uint32_t

#include "text/utf8.h"

namespace vo {
namespace {

// One row of kCaseFold: a code point and what it folds to, with unused places zero. The
// lower_bound in case_fold_code_point relies on the rows being ordered by from.
struct CaseFoldEntry {
  uint32_t from;
  uint32_t to[3];  // unused places are 0
};

struct CodePointRange {
  uint32_t first;
  uint32_t last;  // inclusive
};

#include "unicode_tables.inc"

}  // namespace

// ASCII skips the table search. For example, 'A' (0x41) writes 0x61 and returns 1. A code point
// with no row folds to itself, so at least one place is always written.
int case_fold_code_point(char32_t cp, char32_t out[3]) {
  if (cp < 0x80) {
    out[0] = (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
    return 1;
  }
  auto it = std::lower_bound(std::begin(kCaseFold), std::end(kCaseFold), cp,
                             [](const CaseFoldEntry& e, char32_t c) { return e.from < c; });
  if (it == std::end(kCaseFold) || it->from != cp) {
    out[0] = cp;
    return 1;
  }
  int n = 0;
  // The copy stops at the first zero, so a row that fills all three places gives 3.
  for (uint32_t c : it->to) {
    if (c == 0) break;
    out[n++] = c;
  }
  return n;
}

void append_case_folded(std::string_view text, std::string& out) {
  size_t pos = 0;
  while (pos < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b));
      ++pos;
      continue;
    }
    size_t start = pos;
    char32_t cp = next_code_point(text, pos);
    // An invalid byte has already advanced pos by exactly one, so copying text[start] keeps the
    // input byte for byte.
    if (cp & kInvalidUtf8Byte) {
      out.push_back(text[start]);
      continue;
    }
    char32_t folded[3];
    int n = case_fold_code_point(cp, folded);
    // A code point that folds to itself is copied from its source bytes rather than re-encoded.
    if (n == 1 && folded[0] == cp) {
      out.append(text.data() + start, pos - start);
    } else {
      for (int i = 0; i < n; ++i) append_utf8(folded[i], out);
    }
  }
}

std::string case_fold(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_case_folded(text, out);
  return out;
}

bool is_white_space(char32_t cp) {
  // The first range starting above cp is found, so only the range before it can hold cp. None
  // before it means false.
  auto it = std::upper_bound(std::begin(kWhiteSpace), std::end(kWhiteSpace), cp,
                             [](char32_t c, const CodePointRange& r) { return c < r.first; });
  if (it == std::begin(kWhiteSpace)) return false;
  --it;
  return cp <= it->last;
}

std::string_view trim_white_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t next = begin;
    char32_t cp = next_code_point(text, next);
    if ((cp & kInvalidUtf8Byte) || !is_white_space(cp)) break;
    begin = next;
  }
  size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last character: skip continuation bytes, at most 3.
    size_t start = end - 1;
    while (start > begin && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    size_t next = start;
    char32_t cp = next_code_point(text, next);
    // If decoding from start does not end exactly at end, for example at a stray continuation
    // byte, trimming stops.
    if (next != end || (cp & kInvalidUtf8Byte) || !is_white_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace vo
