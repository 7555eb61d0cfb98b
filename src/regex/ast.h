// Syntax tree of a regular expression in the normal form the triviality analyses rely on:
// non-capturing and flag groups leave no node, sequences are flat with adjacent literal
// characters merged, alternations have two or more branches and classes are canonical.
#pragma once

#include <cstdint>      // uint32_t
#include <optional>     // std::optional
#include <string>       // std::string
#include <vector>       // std::vector

namespace vo {

// One closed interval of code points (Unicode class) or byte values (byte class).
struct ClassRange {
  char32_t first = 0;
  char32_t last = 0;
  bool operator==(const ClassRange&) const = default;
};

enum class RegexNodeKind : uint8_t {
  empty,          // the empty pattern, an empty non-capturing group
  literal,        // one or more characters
  char_class,     // a set of characters as canonical intervals
  assertion,      // zero-width test
  repetition,     // min/max over one child
  capture,        // a capturing group over one child
  concatenation,  // two or more children, none empty, none a concatenation
  alternation,    // two or more branches
};

enum class AssertionKind : uint8_t {
  start_text,
  end_text,
  start_line,  // "^" in multi-line mode
  end_line,    // "$" in multi-line mode
  word_boundary,
  not_word_boundary,
  word_start,
  word_end,
};

struct RegexNode {
  RegexNodeKind kind = RegexNodeKind::empty;

  // literal: the characters as UTF-8 text.
  std::string text;

  // char_class: sorted, neither overlapping nor touching. `unicode` false marks a byte class
  // (built with Unicode mode switched off), whose intervals are byte values.
  std::vector<ClassRange> ranges;
  bool unicode = true;

  // assertion
  AssertionKind assertion = AssertionKind::start_text;

  // repetition: max absent means unbounded.
  uint32_t min = 0;
  std::optional<uint32_t> max;
  bool greedy = true;

  // capture
  uint32_t capture_index = 0;
  std::string capture_name;

  // repetition and capture: exactly one child; concatenation and alternation: two or more.
  std::vector<RegexNode> children;
};

}  // namespace vo
