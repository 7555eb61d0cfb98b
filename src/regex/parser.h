// Parser of regular-expression texts into the syntax tree of regex/ast.h.
//
// Settings are fixed: case-sensitive, not multi-line, "." excludes "\n", no extended mode, no
// octal escapes, Unicode mode, groups and classes nested at most 250 deep. Inline flags
// (i, m, s, R, U, u, x) switch these for the part of the pattern they govern. Look-around,
// back-references and anything that could match text that is not UTF-8 are refused, and so is
// class syntax whose meaning differs between regex dialects (see parser.cpp).
#pragma once

#include <cstddef>      // size_t
#include <cstdint>      // uint8_t
#include <string_view>  // std::string_view

#include "base/result.h"
#include "regex/ast.h"

namespace vo {

inline constexpr unsigned regex_nest_limit = 250;

enum class RegexErrorKind : uint8_t {
  invalid_utf8,             // the pattern text itself is not UTF-8
  unclosed_group,           // "(" without ")"
  unopened_group,           // ")" without "("
  unclosed_class,           // "[" without "]"
  unsupported_class,        // nested class, set operation, or a class opening with "]"
  invalid_class_range,      // a range whose end is before its start or is not one character
  invalid_escape,           // an escape the syntax does not know, or a trailing backslash
  invalid_code_point,       // a surrogate or a value above U+10FFFF
  invalid_property,         // \p{...} naming no Unicode property
  look_around,              // (?=...), (?!...), (?<=...), (?<!...)
  back_reference,           // \1, \k<name>, (?P=name)
  invalid_group,            // "(?" followed by nothing known
  invalid_group_name,       // empty or malformed capture name
  duplicate_group_name,     // two captures with one name
  invalid_flags,            // empty, repeated or unknown inline flags
  repetition_missing,       // a repetition operator with nothing before it
  repetition_stacked,       // a repetition operator right after another
  invalid_repetition,       // a malformed or out-of-range counted repetition
  nest_limit,               // groups and classes nested deeper than the limit
  not_utf8,                 // a construct that could match bytes that are not UTF-8
};

struct RegexError {
  RegexErrorKind kind;
  size_t offset;  // byte offset in the pattern where the fault was seen
};

Result<RegexNode, RegexError> parse_regex(std::string_view pattern);

// A one-line rendering of a tree, for tests and debugging. Literals print as lit"..",
// classes as [..] (byte classes as b[..]), repetitions as {min,max}(..), captures as (..),
// concatenations as cat(..), alternations as alt(..), assertions as ^ $ ^m $m \b \B \< \>.
std::string dump_regex(const RegexNode& node);

}  // namespace vo
