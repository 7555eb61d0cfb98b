// Interval sets of code points: the canonical form of character classes, and the Unicode
// sets (properties, Perl classes, case closure) that the parser takes from ICU.
#pragma once

#include <optional>     // std::optional
#include <string_view>  // std::string_view
#include <vector>       // std::vector

#include "regex/ast.h"

namespace vo {

inline constexpr char32_t max_code_point = 0x10FFFF;

// Sorts the intervals and merges those that overlap or touch.
void canonicalize_ranges(std::vector<ClassRange>& ranges);

// The complement of canonical `ranges` within [0, top].
std::vector<ClassRange> negate_ranges(const std::vector<ClassRange>& ranges, char32_t top);

// Adds every simple case variant of the characters of canonical `ranges` and keeps them
// canonical. With `ascii_only`, only the ASCII letters are folded.
void add_case_variants(std::vector<ClassRange>& ranges, bool ascii_only);

enum class PerlClass : unsigned char { digit, space, word };

// \d, \s, \w: in Unicode mode the Unicode definitions (decimal numbers, White_Space, and
// alphabetic plus marks, decimal numbers, connector punctuation and join controls); otherwise
// their ASCII sets.
const std::vector<ClassRange>& perl_class_ranges(PerlClass which, bool unicode);

// The code points of a Unicode property written inside \p{...}: a general category, a script,
// a binary property, "name=value" or "name:value". Absent when ICU knows no such property.
std::optional<std::vector<ClassRange>> unicode_property_ranges(std::string_view name);

}  // namespace vo
