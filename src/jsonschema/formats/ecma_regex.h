// ECMA-262 regular expressions on PCRE2, for "pattern", "patternProperties" and the
// "regex" format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vo {

// Bounds on one search. Each bound is a base plus a share per byte of the subject, so that a
// pattern without catastrophic backtracking matches long values (several megabytes) in
// full, while a pathological one still gives up after work in proportion to its subject.
// PCRE2's JIT ignores the depth and heap limits; there each search's JIT stack bounds the
// backtracking state instead. Reaching any bound ends the search as no match.
struct RegexLimits {
  uint32_t match_limit = 10'000'000;  // PCRE2 match limit per search: the base...
  uint32_t match_limit_per_byte = 16;  // ...plus this much per subject byte
  uint32_t depth_limit = 10'000;      // PCRE2 depth (backtracking) limit per search
  uint32_t depth_limit_per_byte = 4;
  uint32_t heap_limit_kib = 20 * 1024;  // PCRE2 heap limit per search, in KiB
  uint32_t heap_bytes_per_byte = 320;   // added to the heap limit per subject byte
  // The JIT stack of a search: at least jit_stack_min bytes, else this many per subject
  // byte, never more than jit_stack_max (a bigger value may then end as no match).
  size_t jit_stack_min = 4 * 1024 * 1024;
  size_t jit_stack_bytes_per_byte = 64;
  size_t jit_stack_max = size_t{1} << 30;
  // Longest translated pattern handed to PCRE2, in bytes (the translation can be much longer
  // than the pattern: "\S" alone becomes a class of 17 ranges). Longer ones fail to compile.
  size_t program_size_limit = 128 * 1024 * 1024;
};

// The limits of one search over a subject of the given length, each saturated at its
// type's maximum.
struct SearchLimits {
  uint32_t match_limit = 0;
  uint32_t depth_limit = 0;
  uint32_t heap_limit_kib = 0;
  size_t jit_stack = 0;
};
SearchLimits search_limits(const RegexLimits& limits, size_t subject_length);

// The dialect is ECMA-262 in its Unicode mode ("\p{..}", "\u{..}", strict escapes: "\a" or
// "\Z" are errors), keeping the web-compatibility leniencies that API descriptions lean on:
// an escaped punctuation character is itself, "]", "{" and "}" that open nothing are
// literals, a lookahead may be quantified, and "-" beside a class escape in a class is a
// literal. No flags: case-sensitive, "^" and "$" at the ends of the text, "." stops at line
// terminators. Two ECMA-262 behaviours PCRE2 10.42 cannot give: a lookbehind whose
// alternatives have no fixed length does not compile, and a group inside a repeated group
// keeps its capture from an earlier repetition instead of being reset.
class EcmaRegex {
 public:
  // An empty regex that matches nothing; compile() makes usable ones.
  EcmaRegex() = default;

  // Translates where ECMA-262 and PCRE2 differ, then compiles (with JIT where available).
  // The error is a readable message naming the problem.
  static Result<EcmaRegex, std::string> compile(std::string_view pattern,
                                                const RegexLimits& limits = {});

  // Searches anywhere in the subject (the pattern is not anchored). A search that hits a
  // limit counts as no match, so a pathological pattern cannot hang the caller.
  bool search(std::string_view subject) const;
  // The same search, telling a limit apart: nullopt when a bound (or a lack of memory) ended
  // it before it had an answer.
  std::optional<bool> search_within_limits(std::string_view subject) const;

  // The pattern as given (before translation); empty for a default-constructed regex.
  const std::string& pattern() const;

 private:
  struct Impl;
  std::shared_ptr<const Impl> impl_;
};

// True when compile() would accept the pattern (the "regex" format); skips the JIT step.
bool is_ecma_regex(std::string_view pattern);

// The PCRE2 pattern that compile() hands to PCRE2, or the reason the text is not an
// ECMA-262 pattern. Exposed for tests of the translation.
Result<std::string, std::string> translate_ecma_pattern(
    std::string_view pattern, size_t size_limit = RegexLimits{}.program_size_limit);

}  // namespace vo
