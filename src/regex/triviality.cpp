// Pattern triviality: proves from the syntax tree that a pattern matches every string or none.
// Every answer is conservative: true only on proof, false when the tree cannot tell and for any
// pattern the parser refuses.
//
// The walks recurse over the tree, whose depth the parser bounds (groups and classes nest at
// most regex_nest_limit deep and repetitions cannot stack). "Can match empty" is asked of the
// same nodes again and again by the other walks, so it is memoised per node; and the
// concatenation rules, which ask about "every other child", count the children that cannot
// match empty instead of re-testing them for each child, which keeps every walk linear.
#include "regex/triviality.h"

#include <array>          // std::array
#include <unordered_map>  // std::unordered_map
#include <vector>         // std::vector

#include "regex/class_ranges.h"
#include "regex/parser.h"

namespace vo {
namespace {

// The universal patterns common enough in descriptions to be answered without a parse.
constexpr std::array<std::string_view, 9> universal_texts = {
    ".*",           "[^\\/]*",       "^[\\w\\W]*$", "^[\\W\\w]*$",       "^[\\s\\S]*$",
    "^[\\S\\s]*$",  "^[\\d\\D]*$",   "^[\\D\\d]*$", "^[\\w\\W\\s\\S]*$",
};

// Characters collected from a tree, canonicalised lazily: additions are appended and merged
// once the pending part grows, so that many large classes cost no more than sorting them once.
class SingleCharSet {
 public:
  void add(const std::vector<ClassRange>& ranges) {
    pending_ += ranges.size();
    ranges_.insert(ranges_.end(), ranges.begin(), ranges.end());
    if (pending_ > 4096 + canonical_size_) compact();
  }
  void add(char32_t c) {
    ++pending_;
    ranges_.push_back({c, c});
    if (pending_ > 4096 + canonical_size_) compact();
  }
  bool full() {
    compact();
    return ranges_.size() == 1 && ranges_.front().first == 0 &&
           ranges_.front().last == max_code_point;
  }

 private:
  void compact() {
    canonicalize_ranges(ranges_);
    canonical_size_ = ranges_.size();
    pending_ = 0;
  }
  std::vector<ClassRange> ranges_;
  size_t canonical_size_ = 0;
  size_t pending_ = 0;
};

bool is_assertion(const RegexNode& node, AssertionKind kind) {
  return node.kind == RegexNodeKind::assertion && node.assertion == kind;
}

// Number of code points of UTF-8 text (the parser gives only valid UTF-8).
size_t code_point_count(const std::string& text) {
  size_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

char32_t first_code_point(const std::string& text) {
  const auto b0 = static_cast<unsigned char>(text[0]);
  size_t length = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  char32_t cp = length == 1 ? b0 : length == 2 ? (b0 & 0x1F) : length == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (size_t i = 1; i < length && i < text.size(); ++i) {
    cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  }
  return cp;
}

class Analysis {
 public:
  bool node_can_match_empty(const RegexNode& node) {
    const auto found = empty_memo_.find(&node);
    if (found != empty_memo_.end()) return found->second;
    const bool answer = compute_can_match_empty(node);
    empty_memo_.emplace(&node, answer);
    return answer;
  }

  // Does the node, standing between a start-of-text and an end-of-text assertion, match every
  // string whole?
  bool node_matches_every_text(const RegexNode& node) {
    const RegexNode* current = &node;
    while (current->kind == RegexNodeKind::capture) current = &current->children.front();
    switch (current->kind) {
      case RegexNodeKind::alternation:
        for (const RegexNode& branch : current->children) {
          if (node_matches_every_text(branch)) return true;
        }
        return false;
      case RegexNodeKind::concatenation:
        for (const RegexNode& child : current->children) {
          if (!node_matches_every_text(child)) return false;
        }
        return true;
      case RegexNodeKind::repetition: {
        if (current->max) return false;
        const RegexNode& repeated = current->children.front();
        if (current->min == 0 && repeated.kind == RegexNodeKind::char_class &&
            covers_everything(repeated)) {
          return true;
        }
        if (current->min >= 1 && !node_can_match_empty(repeated)) return false;
        SingleCharSet set;
        collect_single_chars(repeated, set);
        return set.full();
      }
      default:
        return false;
    }
  }

  // Adds the characters c for which the node can match the one-character text c.
  void collect_single_chars(const RegexNode& node, SingleCharSet& set) {
    switch (node.kind) {
      case RegexNodeKind::literal:
        if (code_point_count(node.text) == 1) set.add(first_code_point(node.text));
        return;
      case RegexNodeKind::char_class:
        if (node.unicode) set.add(node.ranges);
        return;
      case RegexNodeKind::repetition: {
        const RegexNode& repeated = node.children.front();
        if (node.max && *node.max == 0) return;
        if (node.min >= 2 && !node_can_match_empty(repeated)) return;
        collect_single_chars(repeated, set);
        return;
      }
      case RegexNodeKind::capture:
        collect_single_chars(node.children.front(), set);
        return;
      case RegexNodeKind::concatenation: {
        // A child contributes when every other child can match empty: with no child that
        // cannot, all contribute; with exactly one, only that one; with more, none.
        const RegexNode* only_nonempty = nullptr;
        size_t nonempty = 0;
        for (const RegexNode& child : node.children) {
          if (!node_can_match_empty(child)) {
            ++nonempty;
            only_nonempty = &child;
          }
        }
        if (nonempty == 1) {
          collect_single_chars(*only_nonempty, set);
        } else if (nonempty == 0) {
          for (const RegexNode& child : node.children) collect_single_chars(child, set);
        }
        return;
      }
      case RegexNodeKind::alternation:
        for (const RegexNode& branch : node.children) collect_single_chars(branch, set);
        return;
      case RegexNodeKind::empty:
      case RegexNodeKind::assertion:
        return;
    }
  }

  bool node_never_matches(const RegexNode& node) {
    switch (node.kind) {
      case RegexNodeKind::repetition:
        return node.min != 0 && node_never_matches(node.children.front());
      case RegexNodeKind::capture:
        return node_never_matches(node.children.front());
      case RegexNodeKind::concatenation:
        return concatenation_never_matches(node);
      case RegexNodeKind::alternation:
        for (const RegexNode& branch : node.children) {
          if (!node_never_matches(branch)) return false;
        }
        return true;
      default:
        return false;
    }
  }

 private:
  static bool covers_everything(const RegexNode& cls) {
    const char32_t top = cls.unicode ? max_code_point : 0xFF;
    return cls.ranges.size() == 1 && cls.ranges.front().first == 0 &&
           cls.ranges.front().last == top;
  }

  bool compute_can_match_empty(const RegexNode& node) {
    switch (node.kind) {
      case RegexNodeKind::empty:
      case RegexNodeKind::assertion:
        return true;
      case RegexNodeKind::literal:
        return node.text.empty();
      case RegexNodeKind::char_class:
        return false;
      case RegexNodeKind::repetition:
        return node.min == 0 || node_can_match_empty(node.children.front());
      case RegexNodeKind::capture:
        return node_can_match_empty(node.children.front());
      case RegexNodeKind::concatenation:
        for (const RegexNode& child : node.children) {
          if (!node_can_match_empty(child)) return false;
        }
        return true;
      case RegexNodeKind::alternation:
        for (const RegexNode& branch : node.children) {
          if (node_can_match_empty(branch)) return true;
        }
        return false;
    }
    return false;
  }

  // An anchor at the start of text after something that must consume a character, or at the
  // end of text before one, can never hold; otherwise a child that never matches sinks the
  // whole sequence. Only direct children count.
  bool concatenation_never_matches(const RegexNode& node) {
    const std::vector<RegexNode>& children = node.children;
    bool consumed_before = false;
    for (const RegexNode& child : children) {
      if (consumed_before && is_assertion(child, AssertionKind::start_text)) return true;
      if (!node_can_match_empty(child)) consumed_before = true;
    }
    bool consumed_after = false;
    for (size_t i = children.size(); i-- > 0;) {
      if (consumed_after && is_assertion(children[i], AssertionKind::end_text)) return true;
      if (!node_can_match_empty(children[i])) consumed_after = true;
    }
    for (const RegexNode& child : children) {
      if (node_never_matches(child)) return true;
    }
    return false;
  }

  std::unordered_map<const RegexNode*, bool> empty_memo_;
};

}  // namespace

bool pattern_matches_everything(std::string_view pattern) {
  for (std::string_view text : universal_texts) {
    if (pattern == text) return true;
  }
  Result<RegexNode, RegexError> parsed = parse_regex(pattern);
  if (!parsed) return false;
  const RegexNode& tree = *parsed;
  Analysis analysis;
  if (tree.kind == RegexNodeKind::concatenation && !tree.children.empty()) {
    const std::vector<RegexNode>& children = tree.children;
    const bool anchored_start = is_assertion(children.front(), AssertionKind::start_text);
    const bool anchored_end = is_assertion(children.back(), AssertionKind::end_text);
    if (anchored_start && anchored_end) {
      if (children.size() == 2) return false;
      for (size_t i = 1; i + 1 < children.size(); ++i) {
        if (!analysis.node_matches_every_text(children[i])) return false;
      }
      return true;
    }
    if (anchored_start || anchored_end) return false;
  }
  return analysis.node_can_match_empty(tree);
}

bool pattern_never_matches(std::string_view pattern) {
  Result<RegexNode, RegexError> parsed = parse_regex(pattern);
  if (!parsed) return false;
  Analysis analysis;
  return analysis.node_never_matches(*parsed);
}

}  // namespace vo
