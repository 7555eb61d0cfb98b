// Interval arithmetic for character classes, with ICU supplying Unicode property data.
#include "regex/class_ranges.h"

#include <algorithm>  // std::sort, std::lower_bound, std::upper_bound
#include <iterator>   // std::prev
#include <memory>     // std::unique_ptr

#include <unicode/uchar.h>  // UProperty values, general category masks
#include <unicode/uset.h>   // USet and its operations

namespace vo {
namespace {

struct USetCloser {
  void operator()(USet* set) const { uset_close(set); }
};
using USetPtr = std::unique_ptr<USet, USetCloser>;

// Only the code point ranges of the set are read; strings (multi-character case foldings)
// cannot be matched by a one-character class and are ignored.
std::vector<ClassRange> ranges_from_uset(const USet* set) {
  std::vector<ClassRange> out;
  const int32_t count = uset_getItemCount(set);
  out.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    UChar32 start = 0;
    UChar32 end = 0;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t string_length = uset_getItem(set, i, &start, &end, nullptr, 0, &status);
    if (string_length != 0) continue;
    if (U_FAILURE(status)) continue;
    out.push_back({static_cast<char32_t>(start), static_cast<char32_t>(end)});
  }
  canonicalize_ranges(out);
  return out;
}

std::vector<ClassRange> general_category_ranges(uint32_t mask) {
  USetPtr set(uset_openEmpty());
  UErrorCode status = U_ZERO_ERROR;
  uset_applyIntPropertyValue(set.get(), UCHAR_GENERAL_CATEGORY_MASK, static_cast<int32_t>(mask),
                             &status);
  return ranges_from_uset(set.get());
}

std::vector<ClassRange> binary_property_ranges(UProperty property) {
  USetPtr set(uset_openEmpty());
  UErrorCode status = U_ZERO_ERROR;
  uset_applyIntPropertyValue(set.get(), property, 1, &status);
  return ranges_from_uset(set.get());
}

std::vector<ClassRange> join_ranges(std::vector<ClassRange> a, const std::vector<ClassRange>& b) {
  a.insert(a.end(), b.begin(), b.end());
  canonicalize_ranges(a);
  return a;
}

std::vector<ClassRange> unicode_word_ranges() {
  std::vector<ClassRange> word = binary_property_ranges(UCHAR_ALPHABETIC);
  word = join_ranges(std::move(word), general_category_ranges(U_GC_M_MASK));
  word = join_ranges(std::move(word), general_category_ranges(U_GC_ND_MASK));
  word = join_ranges(std::move(word), general_category_ranges(U_GC_PC_MASK));
  return join_ranges(std::move(word), binary_property_ranges(UCHAR_JOIN_CONTROL));
}

// For every character that has case variants, the other members of its case-insensitive
// closure (strings left out). Built once from ICU on first use and never changed afterwards.
struct CaseOrbits {
  std::vector<char32_t> keys;     // sorted
  std::vector<uint32_t> begin;    // variants of keys[k] are variants[begin[k] .. begin[k + 1])
  std::vector<char32_t> variants;
};

CaseOrbits build_case_orbits() {
  CaseOrbits orbits;
  const std::vector<ClassRange> sensitive = binary_property_ranges(UCHAR_CASE_SENSITIVE);
  USetPtr one(uset_openEmpty());
  for (const ClassRange& r : sensitive) {
    for (char32_t c = r.first; c <= r.last; ++c) {
      uset_clear(one.get());
      uset_add(one.get(), static_cast<UChar32>(c));
      uset_closeOver(one.get(), USET_CASE_INSENSITIVE);
      uset_removeAllStrings(one.get());
      const uint32_t start = static_cast<uint32_t>(orbits.variants.size());
      for (const ClassRange& v : ranges_from_uset(one.get())) {
        for (char32_t x = v.first; x <= v.last; ++x) {
          if (x != c) orbits.variants.push_back(x);
        }
      }
      if (orbits.variants.size() == start) continue;
      orbits.keys.push_back(c);
      orbits.begin.push_back(start);
    }
  }
  orbits.begin.push_back(static_cast<uint32_t>(orbits.variants.size()));
  return orbits;
}

const CaseOrbits& case_orbits() {
  static const CaseOrbits orbits = build_case_orbits();
  return orbits;
}

bool is_property_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || c == ' ' || c == '-' || c == '.';
}

// NUL-terminated, so that even an empty text hands ICU a valid pointer.
std::vector<UChar> to_uchars(std::string_view ascii) {
  std::vector<UChar> out(ascii.begin(), ascii.end());
  out.push_back(0);
  return out;
}

}  // namespace

void canonicalize_ranges(std::vector<ClassRange>& ranges) {
  if (ranges.empty()) return;
  std::sort(ranges.begin(), ranges.end(), [](const ClassRange& a, const ClassRange& b) {
    return a.first < b.first || (a.first == b.first && a.last < b.last);
  });
  size_t kept = 0;
  for (size_t i = 1; i < ranges.size(); ++i) {
    ClassRange& last = ranges[kept];
    // Touching intervals merge too: [a-c][d-f] is [a-f]. `last.last + 1` cannot overflow,
    // since code points stay far below the top of char32_t.
    if (ranges[i].first <= last.last + 1) {
      last.last = std::max(last.last, ranges[i].last);
    } else {
      ranges[++kept] = ranges[i];
    }
  }
  ranges.resize(kept + 1);
}

std::vector<ClassRange> negate_ranges(const std::vector<ClassRange>& ranges, char32_t top) {
  std::vector<ClassRange> out;
  char32_t next = 0;
  bool done = false;
  for (const ClassRange& r : ranges) {
    if (r.first > top) break;
    if (r.first > next) out.push_back({next, r.first - 1});
    if (r.last >= top) {
      done = true;
      break;
    }
    next = r.last + 1;
  }
  if (!done) out.push_back({next, top});
  return out;
}

namespace {

// Binary search in canonical ranges.
bool ranges_contain(const std::vector<ClassRange>& ranges, char32_t c) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                             [](char32_t value, const ClassRange& r) { return value < r.first; });
  return it != ranges.begin() && std::prev(it)->last >= c;
}

}  // namespace

void add_case_variants(std::vector<ClassRange>& ranges, bool ascii_only) {
  std::vector<ClassRange> extra;
  if (ascii_only) {
    for (const ClassRange& r : ranges) {
      for (char32_t c = r.first; c <= r.last && c < 0x80; ++c) {
        if (c >= 'a' && c <= 'z') extra.push_back({c - 32, c - 32});
        if (c >= 'A' && c <= 'Z') extra.push_back({c + 32, c + 32});
      }
    }
  } else {
    // Only the few thousand characters with case variants can add anything, so each range
    // looks up just the part of the orbit table it covers.
    const CaseOrbits& orbits = case_orbits();
    for (const ClassRange& r : ranges) {
      auto it = std::lower_bound(orbits.keys.begin(), orbits.keys.end(), r.first);
      for (; it != orbits.keys.end() && *it <= r.last; ++it) {
        const size_t k = static_cast<size_t>(it - orbits.keys.begin());
        for (uint32_t v = orbits.begin[k]; v < orbits.begin[k + 1]; ++v) {
          const char32_t variant = orbits.variants[v];
          if (!ranges_contain(ranges, variant)) extra.push_back({variant, variant});
        }
      }
    }
  }
  ranges.insert(ranges.end(), extra.begin(), extra.end());
  canonicalize_ranges(ranges);
}

const std::vector<ClassRange>& perl_class_ranges(PerlClass which, bool unicode) {
  // Built once on first use and never changed afterwards.
  static const std::vector<ClassRange> unicode_digit = general_category_ranges(U_GC_ND_MASK);
  static const std::vector<ClassRange> unicode_space = binary_property_ranges(UCHAR_WHITE_SPACE);
  static const std::vector<ClassRange> unicode_word = unicode_word_ranges();
  static const std::vector<ClassRange> ascii_digit = {{'0', '9'}};
  static const std::vector<ClassRange> ascii_space = {{'\t', '\r'}, {' ', ' '}};
  static const std::vector<ClassRange> ascii_word = {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
  switch (which) {
    case PerlClass::digit:
      return unicode ? unicode_digit : ascii_digit;
    case PerlClass::space:
      return unicode ? unicode_space : ascii_space;
    case PerlClass::word:
      break;
  }
  return unicode ? unicode_word : ascii_word;
}

std::optional<std::vector<ClassRange>> unicode_property_ranges(std::string_view name) {
  std::string_view property = name;
  std::string_view value;
  const size_t split = name.find_first_of("=:");
  if (split != std::string_view::npos) {
    property = name.substr(0, split);
    value = name.substr(split + 1);
  }
  if (property.empty() || (split != std::string_view::npos && value.empty())) return std::nullopt;
  for (char c : property) {
    if (!is_property_name_char(c)) return std::nullopt;
  }
  for (char c : value) {
    if (!is_property_name_char(c)) return std::nullopt;
  }
  const std::vector<UChar> property16 = to_uchars(property);
  const std::vector<UChar> value16 = to_uchars(value);
  USetPtr set(uset_openEmpty());
  UErrorCode status = U_ZERO_ERROR;
  uset_applyPropertyAlias(set.get(), property16.data(),
                          static_cast<int32_t>(property16.size() - 1), value16.data(),
                          static_cast<int32_t>(value16.size() - 1), &status);
  if (U_FAILURE(status)) return std::nullopt;
  return ranges_from_uset(set.get());
}

}  // namespace vo
