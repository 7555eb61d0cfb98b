// Fuzz target: the regex parser into its syntax tree, the tree's rendering and the
// triviality analyses. An accepted pattern's tree must be in the normal form the analyses
// rely on, and no pattern may be found to match every string and none at once.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "regex/parser.h"
#include "regex/triviality.h"

namespace {

void check_normal_form(const vo::RegexNode& node, unsigned depth) {
  using vo::RegexNodeKind;
  VO_FUZZ_CHECK(depth < 4 * vo::regex_nest_limit);
  switch (node.kind) {
    case RegexNodeKind::literal:
      VO_FUZZ_CHECK(!node.text.empty());
      break;
    case RegexNodeKind::char_class:
      for (size_t i = 0; i < node.ranges.size(); ++i) {
        VO_FUZZ_CHECK(node.ranges[i].first <= node.ranges[i].last);
        if (i > 0) VO_FUZZ_CHECK(node.ranges[i - 1].last + 1 < node.ranges[i].first);
      }
      break;
    case RegexNodeKind::repetition:
      VO_FUZZ_CHECK(node.children.size() == 1);
      if (node.max) VO_FUZZ_CHECK(node.min <= *node.max);
      break;
    case RegexNodeKind::capture:
      VO_FUZZ_CHECK(node.children.size() == 1);
      break;
    case RegexNodeKind::concatenation:
      VO_FUZZ_CHECK(node.children.size() >= 2);
      for (size_t i = 0; i < node.children.size(); ++i) {
        const vo::RegexNode& c = node.children[i];
        VO_FUZZ_CHECK(c.kind != RegexNodeKind::empty && c.kind != RegexNodeKind::concatenation);
        if (i > 0) VO_FUZZ_CHECK(!(c.kind == RegexNodeKind::literal &&
                                   node.children[i - 1].kind == RegexNodeKind::literal));
      }
      break;
    case RegexNodeKind::alternation:
      VO_FUZZ_CHECK(node.children.size() >= 2);
      break;
    default:
      break;
  }
  for (const vo::RegexNode& c : node.children) check_normal_form(c, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view pattern = vo::fuzz::as_text(data, size);
  auto tree = vo::parse_regex(pattern);
  if (tree.ok()) {
    check_normal_form(tree.value(), 0);
    VO_FUZZ_CHECK(!vo::dump_regex(tree.value()).empty());
  } else {
    VO_FUZZ_CHECK(tree.error().offset <= pattern.size());
  }
  bool all = vo::pattern_matches_everything(pattern);
  bool none = vo::pattern_never_matches(pattern);
  VO_FUZZ_CHECK(!(all && none));
  if (!tree.ok()) VO_FUZZ_CHECK(!all && !none);
  return 0;
}
