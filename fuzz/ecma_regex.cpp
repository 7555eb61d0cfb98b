// Fuzz target: ECMA-262 patterns, translated for PCRE2 and compiled. Input: the pattern, then
// optionally a NUL byte and a subject to search. The "regex" format check and compile()
// must agree, a search must end (its limits stop a pathological pattern), and where both
// dialects read a pattern alike and the search ended within its limits, a pattern the
// analyses call trivial must behave so.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzz_support.h"
#include "jsonschema/formats/ecma_regex.h"
#include "regex/triviality.h"
#include "text/utf8.h"

namespace {

// The triviality analyses read patterns in a dialect of their own, on purpose: every
// assertion counts as able to match the empty text ("\b" and "$^" match everything there),
// "." excludes only "\n", and escapes such as "\<" mean other things than in ECMA-262.
// Their answers are compared with the engine only on patterns without escapes and "."
// whose "^" opens the pattern or a class and whose "$" ends the pattern.
bool same_in_both_dialects(std::string_view pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '\\' || c == '.') return false;
    if (c == '^' && i != 0 && pattern[i - 1] != '[') return false;
    if (c == '$' && i + 1 != pattern.size()) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vo;
  fuzz::FuzzInput in(data, size);
  std::string_view pattern = in.until('\0');
  std::string_view subject = in.rest();

  // Small translation budget, so that a pattern which grows a lot is refused quickly.
  auto translated = translate_ecma_pattern(pattern, 1 << 20);
  if (!translated.ok()) VO_FUZZ_CHECK(!translated.error().empty());

  bool valid = is_ecma_regex(pattern);
  auto regex = EcmaRegex::compile(pattern);
  VO_FUZZ_CHECK(valid == regex.ok());
  if (!regex.ok()) return 0;
  VO_FUZZ_CHECK(regex.value().pattern() == pattern);

  // A search that reached a bound has no answer to compare: it counts as no match by
  // design, even for a pattern whose last alternative is empty, when an earlier alternative
  // backtracks past the match limit first.
  std::optional<bool> found = regex.value().search_within_limits(subject);
  if (found && is_utf8(subject) && same_in_both_dialects(pattern)) {
    if (pattern_matches_everything(pattern)) VO_FUZZ_CHECK(*found);
    if (pattern_never_matches(pattern)) VO_FUZZ_CHECK(!*found);
  }
  return 0;
}
