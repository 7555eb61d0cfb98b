// A recursive-descent parser from pattern text to the normal-form syntax tree. Recursion goes
// one level per group, and groups and classes are refused beyond the nest limit, so the stack
// stays small; repetition operators cannot stack, so the tree is at most a few levels deeper
// than the group nesting.
//
// Where regex dialects read the same class text differently (ECMA-262, which the validator
// follows, against Perl-like syntaxes), the text is refused rather than guessed at: a nested
// "[" inside a class, "&&", "--" and "~~" inside a class, and a class that opens with "]"
// ("[]" is an empty class in one dialect and a literal "]" in another). A refusal only makes
// the analyses answer "cannot tell".
#include "regex/parser.h"

#include <map>       // std::map
#include <optional>  // std::optional
#include <string>    // std::string
#include <utility>   // std::move
#include <vector>    // std::vector

#include "regex/class_ranges.h"
#include "text/utf8.h"  // next_code_point, append_utf8

namespace vo {
namespace {

// Each group parses with its own copy of these flags, so a change inside a group ends at its ")".
// The u flag starts on and the others start off.
struct Flags {
  bool case_insensitive = false;  // i
  bool multi_line = false;        // m
  bool dot_all = false;           // s
  bool crlf = false;              // R
  bool swap_greed = false;        // U
  bool unicode = true;            // u
  bool extended = false;          // x
};

// Decodes strict UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF). Gives false on
// the first bad sequence, with `bad_offset` set to its byte offset.
bool decode_utf8(std::string_view text, std::vector<char32_t>& cps, std::vector<size_t>& offsets,
                 size_t& bad_offset) {
  // cps and offsets run in parallel. offsets gets one extra trailing entry, the text length, so an
  // error at the end of the pattern still has a byte offset to report. A bad sequence is
  // recognised by the kInvalidUtf8Byte bit that next_code_point sets in its result.
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    const char32_t cp = next_code_point(text, i);
    if (cp & kInvalidUtf8Byte) {
      bad_offset = start;
      return false;
    }
    cps.push_back(cp);
    offsets.push_back(start);
  }
  offsets.push_back(text.size());
  return true;
}

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// Space plus tab, line feed, vertical tab, form feed and carriage return; only the x flag makes
// these insignificant.
bool is_pattern_space(char32_t c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

RegexNode make_literal(char32_t c) {
  RegexNode node;
  node.kind = RegexNodeKind::literal;
  append_utf8(c, node.text);
  return node;
}

RegexNode make_class(std::vector<ClassRange> ranges, bool unicode) {
  RegexNode node;
  node.kind = RegexNodeKind::char_class;
  node.ranges = std::move(ranges);
  node.unicode = unicode;
  return node;
}

RegexNode make_assertion(AssertionKind kind) {
  RegexNode node;
  node.kind = RegexNodeKind::assertion;
  node.assertion = kind;
  return node;
}

// Appends one element to a sequence being normalised: empties vanish, concatenations are
// spliced in, and a literal after a literal joins it.
void append_to_sequence(std::vector<RegexNode>& out, RegexNode&& node) {
  if (node.kind == RegexNodeKind::empty) return;
  if (node.kind == RegexNodeKind::concatenation) {
    for (RegexNode& child : node.children) append_to_sequence(out, std::move(child));
    return;
  }
  if (node.kind == RegexNodeKind::literal && !out.empty() &&
      out.back().kind == RegexNodeKind::literal) {
    out.back().text += node.text;
    return;
  }
  out.push_back(std::move(node));
}

// Merging is left until the sequence ends. If it happened on each push, a repetition after "ab"
// would take the whole literal, but the items stay separate until then, so "ab+" repeats only "b".
// An empty result becomes the empty node, and a single item is returned unwrapped.
RegexNode finish_sequence(std::vector<RegexNode>&& items) {
  std::vector<RegexNode> out;
  for (RegexNode& item : items) append_to_sequence(out, std::move(item));
  if (out.empty()) return RegexNode{};
  if (out.size() == 1) return std::move(out.front());
  RegexNode node;
  node.kind = RegexNodeKind::concatenation;
  node.children = std::move(out);
  return node;
}

// What an escape stands for.
struct Escape {
  enum class Kind { character, char_set, assertion } kind = Kind::character;
  char32_t character = 0;
  std::vector<ClassRange> ranges;
  bool unicode = true;
  AssertionKind assertion = AssertionKind::start_text;
};

// The elements of one alternation branch, and what the last one was, which decides whether a
// repetition operator may follow.
struct Sequence {
  // flag_group is kept apart from nothing so that "(?i)*" fails as repetition_missing, the same as
  // "*" at the start of a branch.
  enum class Last { nothing, atom, flag_group, repetition };
  std::vector<RegexNode> items;
  Last last = Last::nothing;
};

class Parser {
 public:
  Parser(std::vector<char32_t> cps, std::vector<size_t> offsets)
      : cps_(std::move(cps)), offsets_(std::move(offsets)) {}

  // Every failing path records error_ before returning nullopt, so dereferencing it here is sound.
  // The top level stops only at the end or at a ")", so input that remains means an unmatched ")",
  // and the error reports its offset.
  Result<RegexNode, RegexError> run() {
    Flags flags;
    std::optional<RegexNode> tree = parse_alternation(flags, 0);
    if (!tree) return make_err(*error_);
    if (!at_end()) return make_err(RegexError{RegexErrorKind::unopened_group, offsets_[pos_]});
    return std::move(*tree);
  }

 private:
  bool at_end() const { return pos_ >= cps_.size(); }
  // Past the end this returns NUL, which is also a valid pattern character. Callers test at_end or
  // has first whenever that difference matters.
  char32_t peek(size_t ahead = 0) const {
    return pos_ + ahead < cps_.size() ? cps_[pos_ + ahead] : char32_t{0};
  }
  bool has(size_t ahead) const { return pos_ + ahead < cps_.size(); }
  bool accept(char32_t c) {
    if (!at_end() && cps_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // Records the first error only; callers unwind by returning false or nullopt.
  bool fail(RegexErrorKind kind, size_t at) {
    // at is clamped to the code point count. Because offsets_ carries one more entry, an error at
    // the end maps to the text's length.
    if (!error_) error_ = RegexError{kind, offsets_[at < cps_.size() ? at : cps_.size()]};
    return false;
  }
  bool fail(RegexErrorKind kind) { return fail(kind, pos_); }

  // A "#" comment runs up to the newline but not past it. The next pass of the loop consumes the
  // newline as space.
  void skip_extended_space(const Flags& flags) {
    if (!flags.extended) return;
    while (!at_end()) {
      if (is_pattern_space(peek())) {
        ++pos_;
      } else if (peek() == '#') {
        while (!at_end() && peek() != '\n') ++pos_;
      } else {
        return;
      }
    }
  }

  // The closing ")" is left in place for parse_group to check. An empty branch gives the empty
  // node, so "a|" becomes alt(lit"a" empty).
  std::optional<RegexNode> parse_alternation(Flags& flags, unsigned depth) {
    std::vector<RegexNode> branches;
    Sequence seq;
    while (true) {
      skip_extended_space(flags);
      if (at_end() || peek() == ')') break;
      const char32_t c = peek();
      if (c == '|') {
        ++pos_;
        branches.push_back(finish_sequence(std::move(seq.items)));
        seq = Sequence{};
        continue;
      }
      // "*", "+", "?" and "{" are always read as operators. A "{" that does not start a valid
      // count is therefore an error and never a literal.
      const bool ok = (c == '*' || c == '+' || c == '?' || c == '{') ? parse_repetition(seq, flags)
                                                                      : parse_atom(seq, flags, depth);
      if (!ok) return std::nullopt;
    }
    branches.push_back(finish_sequence(std::move(seq.items)));
    if (branches.size() == 1) return std::move(branches.front());
    RegexNode node;
    node.kind = RegexNodeKind::alternation;
    node.children = std::move(branches);
    return node;
  }

  // The whole operator, including its lazy "?", is read before the preceding item is checked, so
  // both errors point at the operator's start. "*" keeps min 0 with no max. "a{2,5}?" gives min 2,
  // max 5 and greedy false. Under the U flag the meaning flips: "a*" is lazy and "a*?" greedy.
  bool parse_repetition(Sequence& seq, const Flags& flags) {
    const size_t start = pos_;
    uint32_t min = 0;
    std::optional<uint32_t> max;
    const char32_t op = cps_[pos_++];
    if (op == '+') {
      min = 1;
    } else if (op == '?') {
      max = 1;
    } else if (op == '{') {
      if (!parse_counted(min, max)) return false;
    }
    bool greedy = !accept('?');
    if (flags.swap_greed) greedy = !greedy;
    // "a**" fails here. "a+?" does not, because the "?" was already taken as laziness.
    if (seq.last == Sequence::Last::repetition) return fail(RegexErrorKind::repetition_stacked, start);
    if (seq.last != Sequence::Last::atom) return fail(RegexErrorKind::repetition_missing, start);
    RegexNode node;
    node.kind = RegexNodeKind::repetition;
    node.min = min;
    node.max = max;
    node.greedy = greedy;
    // The repetition takes the place of the last item, which is a single atom because literals are
    // not merged until finish_sequence.
    node.children.push_back(std::move(seq.items.back()));
    seq.items.back() = std::move(node);
    seq.last = Sequence::Last::repetition;
    return true;
  }

  // After "{": n "}", n ",}" or n "," m "}", decimal numbers that fit in 32 bits.
  bool parse_counted(uint32_t& min, std::optional<uint32_t>& max) {
    if (!parse_count(min)) return false;
    if (accept('}')) {
      max = min;
      return true;
    }
    if (!accept(',')) return fail(RegexErrorKind::invalid_repetition);
    if (accept('}')) return true;
    uint32_t upper = 0;
    if (!parse_count(upper)) return false;
    if (upper < min) return fail(RegexErrorKind::invalid_repetition);
    if (!accept('}')) return fail(RegexErrorKind::invalid_repetition);
    max = upper;
    return true;
  }

  bool parse_count(uint32_t& out) {
    if (at_end() || !is_ascii_digit(peek())) return fail(RegexErrorKind::invalid_repetition);
    uint64_t value = 0;
    while (!at_end() && is_ascii_digit(peek())) {
      value = value * 10 + (peek() - '0');
      // The check runs after every digit on a 64-bit value, so the value cannot wrap before it is
      // caught.
      if (value > UINT32_MAX) return fail(RegexErrorKind::invalid_repetition);
      ++pos_;
    }
    out = static_cast<uint32_t>(value);
    return true;
  }

  bool push_atom(Sequence& seq, RegexNode&& node) {
    seq.items.push_back(std::move(node));
    seq.last = Sequence::Last::atom;
    return true;
  }

  // Any character without a case here, including "]" and "}", is pushed as a literal. "|" and ")"
  // never reach this point.
  bool parse_atom(Sequence& seq, Flags& flags, unsigned depth) {
    const char32_t c = peek();
    switch (c) {
      case '(':
        return parse_group(seq, flags, depth);
      case '[': {
        std::optional<RegexNode> node = parse_class(flags, depth);
        return node && push_atom(seq, std::move(*node));
      }
      case '.':
        ++pos_;
        return parse_dot(seq, flags);
      case '^':
        ++pos_;
        // "^" and "$" take their meaning from the m flag in force where they appear. "\A" and "\z"
        // always refer to the text.
        return push_atom(seq, make_assertion(flags.multi_line ? AssertionKind::start_line
                                                              : AssertionKind::start_text));
      case '$':
        ++pos_;
        return push_atom(seq, make_assertion(flags.multi_line ? AssertionKind::end_line
                                                              : AssertionKind::end_text));
      case '\\': {
        const size_t start = pos_;
        std::optional<Escape> escape = parse_escape(flags, false);
        if (!escape) return false;
        switch (escape->kind) {
          case Escape::Kind::character:
            return push_character(seq, escape->character, flags);
          case Escape::Kind::char_set:
            return push_set(seq, std::move(escape->ranges), escape->unicode, flags, start);
          case Escape::Kind::assertion:
            return push_atom(seq, make_assertion(escape->assertion));
        }
        return false;
      }
      default:
        ++pos_;
        return push_character(seq, c, flags);
    }
  }

  bool parse_dot(Sequence& seq, const Flags& flags) {
    // Like "\p" and "\B", "." is refused when the u flag is off. The error points at the "."
    // itself, which was already consumed, hence pos_ - 1.
    if (!flags.unicode) return fail(RegexErrorKind::not_utf8, pos_ - 1);
    std::vector<ClassRange> ranges;
    if (flags.dot_all) {
      ranges.push_back({0, max_code_point});
    } else if (flags.crlf) {
      // With the R flag both line ends are excluded: [0-9], [11-12] and [14-10FFFF].
      ranges = {{0, '\n' - 1}, {'\n' + 1, '\r' - 1}, {'\r' + 1, max_code_point}};
    } else {
      ranges = {{0, '\n' - 1}, {'\n' + 1, max_code_point}};
    }
    return push_atom(seq, make_class(std::move(ranges), true));
  }

  // Under the i flag a character with case variants becomes a class, while one without stays a
  // literal. "(?i)1" stays lit"1"; "(?i)k" in ASCII mode becomes [Kk]. The class takes the u flag
  // in force, so without it the class is a byte class.
  bool push_character(Sequence& seq, char32_t c, const Flags& flags) {
    if (flags.case_insensitive) {
      std::vector<ClassRange> ranges{{c, c}};
      add_case_variants(ranges, !flags.unicode);
      if (ranges.size() > 1 || ranges.front().first != ranges.front().last) {
        return push_atom(seq, make_class(std::move(ranges), flags.unicode));
      }
    }
    return push_atom(seq, make_literal(c));
  }

  // A negated Perl or property class under the i flag is the complement of the folded class,
  // as with a negated bracket class: (?i)\W matches neither "k" nor the Kelvin sign.
  static void fold_then_negate(std::vector<ClassRange>& ranges, const Flags& flags, bool negated) {
    if (flags.case_insensitive) add_case_variants(ranges, !flags.unicode);
    // A byte class is complemented within 0..0xFF and a Unicode class within all code points.
    if (negated) ranges = negate_ranges(ranges, flags.unicode ? max_code_point : 0xFF);
  }

  // A Perl or property class outside brackets, already folded by parse_escape.
  bool push_set(Sequence& seq, std::vector<ClassRange> ranges, bool unicode, const Flags&,
                size_t start) {
    // Canonical ranges are sorted, so the last interval holds the maximum. A byte class that
    // reaches past ASCII is refused: "(?-u)\W" complements the ASCII word set up to 0xFF and fails
    // here.
    if (!unicode && !ranges.empty() && ranges.back().last > 0x7F) {
      return fail(RegexErrorKind::not_utf8, start);
    }
    return push_atom(seq, make_class(std::move(ranges), unicode));
  }

  // The nesting depth is checked before anything inside the group is read. A capture index is
  // taken before the body is parsed, so groups are numbered in the order of their "(": "((a)(b))"
  // gives 1, 2 and 3.
  bool parse_group(Sequence& seq, Flags& flags, unsigned depth) {
    const size_t open = pos_;
    ++pos_;  // "("
    if (depth + 1 > regex_nest_limit) return fail(RegexErrorKind::nest_limit, open);
    Flags inner = flags;
    bool capturing = true;
    std::string name;
    if (accept('?')) {
      capturing = false;
      const char32_t c = peek();
      // Look-around and named back-references are refused outright.
      if (c == '=' || c == '!') return fail(RegexErrorKind::look_around, open);
      if (c == '<' && (peek(1) == '=' || peek(1) == '!')) {
        return fail(RegexErrorKind::look_around, open);
      }
      if (c == 'P' && peek(1) == '=') return fail(RegexErrorKind::back_reference, open);
      if (c == '<' || (c == 'P' && peek(1) == '<')) {
        // This skips "<" or "P<", so parse_group_name starts at the first character of the name.
        pos_ += c == 'P' ? 2 : 1;
        if (!parse_group_name(name)) return false;
        capturing = true;
      } else {
        bool has_colon = false;
        if (!parse_flags(inner, has_colon)) return false;
        if (!has_colon) {
          // "(?flags)" switches the flags for the rest of the enclosing group and leaves no
          // node; a repetition operator cannot follow it.
          flags = inner;
          seq.last = Sequence::Last::flag_group;
          return true;
        }
      }
    }
    uint32_t index = 0;
    if (capturing) index = ++capture_count_;
    std::optional<RegexNode> body = parse_alternation(inner, depth + 1);
    if (!body) return false;
    if (!accept(')')) return fail(RegexErrorKind::unclosed_group, open);
    // A non-capturing group leaves only its body, which the enclosing sequence then merges or
    // splices. "a(?:bc)d" becomes lit"abcd".
    if (!capturing) return push_atom(seq, std::move(*body));
    RegexNode node;
    node.kind = RegexNodeKind::capture;
    node.capture_index = index;
    node.capture_name = std::move(name);
    node.children.push_back(std::move(*body));
    return push_atom(seq, std::move(node));
  }

  // After "(?<" or "(?P<": a name of ASCII letters, digits and "_", not starting with a digit.
  bool parse_group_name(std::string& name) {
    const size_t start = pos_;
    while (!at_end() && peek() != '>') {
      const char32_t c = peek();
      const bool allowed = is_ascii_alpha(c) || c == '_' || (is_ascii_digit(c) && pos_ > start);
      if (!allowed) return fail(RegexErrorKind::invalid_group_name);
      name.push_back(static_cast<char>(c));
      ++pos_;
    }
    if (at_end() || name.empty()) return fail(RegexErrorKind::invalid_group_name, start);
    ++pos_;  // ">"
    for (const std::string& seen : names_) {
      if (seen == name) return fail(RegexErrorKind::duplicate_group_name, start);
    }
    names_.push_back(name);
    return true;
  }

  // After "(?": flag letters with at most one "-", ending at ")" (a flag group) or ":" (a
  // non-capturing group, possibly with no flags at all).
  bool parse_flags(Flags& flags, bool& has_colon) {
    const size_t start = pos_;
    bool negate = false;
    bool any_flag = false;
    bool flag_after_negation = false;
    unsigned seen = 0;
    while (true) {
      if (at_end()) return fail(RegexErrorKind::unclosed_group, start);
      const char32_t c = cps_[pos_];
      if (c == ')' || c == ':') {
        if (negate && !flag_after_negation) return fail(RegexErrorKind::invalid_flags);
        if (c == ')' && !any_flag) return fail(RegexErrorKind::invalid_flags);
        has_colon = c == ':';
        ++pos_;
        return true;
      }
      if (c == '-') {
        if (negate) return fail(RegexErrorKind::invalid_flags);
        negate = true;
        ++pos_;
        continue;
      }
      bool* target = nullptr;
      unsigned bit = 0;
      switch (c) {
        case 'i': target = &flags.case_insensitive; bit = 1; break;
        case 'm': target = &flags.multi_line; bit = 2; break;
        case 's': target = &flags.dot_all; bit = 4; break;
        case 'R': target = &flags.crlf; bit = 8; break;
        case 'U': target = &flags.swap_greed; bit = 16; break;
        case 'u': target = &flags.unicode; bit = 32; break;
        case 'x': target = &flags.extended; bit = 64; break;
        default:
          return fail(RegexErrorKind::invalid_group, start - 2);
      }
      if (seen & bit) return fail(RegexErrorKind::invalid_flags);
      seen |= bit;
      *target = !negate;
      any_flag = true;
      flag_after_negation = negate;
      ++pos_;
    }
  }

  // The order matters. Ranges are canonicalised, then folded, then negated, so "(?i)[^k]" excludes
  // "K" as well. The byte check comes last, so "(?-u)[^a]", whose complement reaches 0xFF, is
  // refused.
  std::optional<RegexNode> parse_class(const Flags& flags, unsigned depth) {
    const size_t open = pos_;
    ++pos_;  // "["
    if (depth + 1 > regex_nest_limit) {
      fail(RegexErrorKind::nest_limit, open);
      return std::nullopt;
    }
    const bool negated = accept('^');
    // "[]" and "[^]" are refused; see the dialect note at the top of the file.
    if (peek() == ']') {
      fail(RegexErrorKind::unsupported_class, open);
      return std::nullopt;
    }
    std::vector<ClassRange> ranges;
    while (true) {
      if (flags.extended) {
        while (!at_end() && is_pattern_space(peek())) ++pos_;
      }
      if (at_end()) {
        fail(RegexErrorKind::unclosed_class, open);
        return std::nullopt;
      }
      const char32_t c = peek();
      if (c == ']') {
        ++pos_;
        break;
      }
      // This catches "[a&&b]", "[a--b]" and "[~~]". has(1) keeps the NUL that peek returns past
      // the end from being compared.
      if (c == '[' || ((c == '&' || c == '~' || c == '-') && has(1) && peek(1) == c)) {
        fail(RegexErrorKind::unsupported_class);
        return std::nullopt;
      }
      std::optional<Escape> item = parse_class_item(flags);
      if (!item) return std::nullopt;
      // A range needs a single character before a "-" that is not followed by "]", so "[a-]" holds
      // "a" and "-". Its end must also be a single character no lower than the start: "[z-a]" and
      // "[a-\d]" fail at the dash.
      if (item->kind == Escape::Kind::character && peek() == '-' && has(1) && peek(1) != ']') {
        const size_t dash = pos_;
        ++pos_;
        std::optional<Escape> end = parse_class_item(flags);
        if (!end) return std::nullopt;
        if (end->kind != Escape::Kind::character || end->character < item->character) {
          fail(RegexErrorKind::invalid_class_range, dash);
          return std::nullopt;
        }
        ranges.push_back({item->character, end->character});
      } else if (item->kind == Escape::Kind::character) {
        ranges.push_back({item->character, item->character});
      } else {
        ranges.insert(ranges.end(), item->ranges.begin(), item->ranges.end());
      }
    }
    canonicalize_ranges(ranges);
    if (flags.case_insensitive) add_case_variants(ranges, !flags.unicode);
    if (negated) ranges = negate_ranges(ranges, flags.unicode ? max_code_point : 0xFF);
    if (!flags.unicode && !ranges.empty() && ranges.back().last > 0x7F) {
      fail(RegexErrorKind::not_utf8, open);
      return std::nullopt;
    }
    return make_class(std::move(ranges), flags.unicode);
  }

  std::optional<Escape> parse_class_item(const Flags& flags) {
    if (at_end()) {
      fail(RegexErrorKind::unclosed_class);
      return std::nullopt;
    }
    // Escapes here are read with in_class set, so "\b" and the other assertions are refused inside
    // brackets.
    if (peek() == '\\') return parse_escape(flags, true);
    Escape item;
    item.character = cps_[pos_++];
    return item;
  }

  // At "\": reads the escape. Inside a class, assertions are refused.
  std::optional<Escape> parse_escape(const Flags& flags, bool in_class) {
    const size_t start = pos_;
    ++pos_;  // "\"
    if (at_end()) {
      fail(RegexErrorKind::invalid_escape, start);
      return std::nullopt;
    }
    // Both lambdas fill and return the same out, whose kind defaults to character.
    const char32_t c = cps_[pos_++];
    Escape out;
    auto assertion = [&](AssertionKind kind) -> std::optional<Escape> {
      if (in_class) {
        fail(RegexErrorKind::invalid_escape, start);
        return std::nullopt;
      }
      out.kind = Escape::Kind::assertion;
      out.assertion = kind;
      return out;
    };
    auto character = [&](char32_t value) -> std::optional<Escape> {
      out.character = value;
      return out;
    };
    switch (c) {
      case 'a': return character(0x07);
      case 'f': return character(0x0C);
      case 't': return character('\t');
      case 'n': return character('\n');
      case 'r': return character('\r');
      case 'v': return character(0x0B);
      case 'x': return parse_hex_escape(start, flags, 2);
      case 'u': return parse_hex_escape(start, flags, 4);
      case 'U': return parse_hex_escape(start, flags, 8);
      case 'd': case 'D': case 's': case 'S': case 'w': case 'W': {
        const PerlClass which = (c == 'd' || c == 'D') ? PerlClass::digit
                                : (c == 's' || c == 'S') ? PerlClass::space
                                                         : PerlClass::word;
        out.kind = Escape::Kind::char_set;
        out.unicode = flags.unicode;
        // This copies the shared set so that folding and negation under the current flags leave
        // the original unchanged. The upper-case letters negate.
        out.ranges = perl_class_ranges(which, flags.unicode);
        fold_then_negate(out.ranges, flags, c == 'D' || c == 'S' || c == 'W');
        return out;
      }
      case 'p': case 'P':
        return parse_property(start, flags, c == 'P');
      case 'A': return assertion(AssertionKind::start_text);
      case 'z': return assertion(AssertionKind::end_text);
      case 'b': return assertion(AssertionKind::word_boundary);
      case '<': return assertion(AssertionKind::word_start);
      case '>': return assertion(AssertionKind::word_end);
      case 'B':
        // Outside Unicode mode "\B" can hold between the bytes of one character.
        if (!flags.unicode) {
          fail(RegexErrorKind::not_utf8, start);
          return std::nullopt;
        }
        return assertion(AssertionKind::not_word_boundary);
      case 'c':
        // A control character, "\cJ" being "\n".
        if (!at_end() && is_ascii_alpha(peek())) return character(cps_[pos_++] % 32);
        fail(RegexErrorKind::invalid_escape, start);
        return std::nullopt;
      case 'k':
        fail(RegexErrorKind::back_reference, start);
        return std::nullopt;
      default:
        break;
    }
    // This covers "\0" as well: any digit after a backslash is refused as a back-reference.
    if (is_ascii_digit(c)) {
      // No octal escapes: every "\<digit>" would be a back-reference.
      fail(RegexErrorKind::back_reference, start);
      return std::nullopt;
    }
    // What remains escapes as itself only if it is printable ASCII and not a letter, as with "\."
    // or "\\". Letters not handled above, control characters and non-ASCII fail.
    if (c < 0x80 && !is_ascii_alpha(c) && c >= 0x20 && c != 0x7F) return character(c);
    fail(RegexErrorKind::invalid_escape, start);
    return std::nullopt;
  }

  // After "\x", "\u" or "\U": exactly `digits` hex digits, or 1 to 8 of them in braces.
  std::optional<Escape> parse_hex_escape(size_t start, const Flags& flags, unsigned digits) {
    uint32_t value = 0;
    if (accept('{')) {
      unsigned count = 0;
      while (!at_end() && peek() != '}') {
        const int d = hex_value(peek());
        if (d < 0 || ++count > 8) {
          fail(RegexErrorKind::invalid_escape, start);
          return std::nullopt;
        }
        value = value * 16 + static_cast<uint32_t>(d);
        ++pos_;
      }
      if (count == 0 || !accept('}')) {
        fail(RegexErrorKind::invalid_escape, start);
        return std::nullopt;
      }
    } else {
      for (unsigned i = 0; i < digits; ++i) {
        const int d = at_end() ? -1 : hex_value(peek());
        if (d < 0) {
          fail(RegexErrorKind::invalid_escape, start);
          return std::nullopt;
        }
        value = value * 16 + static_cast<uint32_t>(d);
        ++pos_;
      }
    }
    // Surrogate halves and values above U+10FFFF are refused.
    if (value > max_code_point || (value >= 0xD800 && value <= 0xDFFF)) {
      fail(RegexErrorKind::invalid_code_point, start);
      return std::nullopt;
    }
    // Outside Unicode mode a value above 0x7F would be a lone byte.
    if (!flags.unicode && value > 0x7F) {
      fail(RegexErrorKind::not_utf8, start);
      return std::nullopt;
    }
    Escape out;
    out.character = static_cast<char32_t>(value);
    return out;
  }

  // After "\p" or "\P": one letter, or a name in braces, optionally negated by a leading "^".
  std::optional<Escape> parse_property(size_t start, const Flags& flags, bool negated) {
    if (!flags.unicode) {
      fail(RegexErrorKind::not_utf8, start);
      return std::nullopt;
    }
    std::string name;
    if (accept('{')) {
      if (accept('^')) negated = !negated;
      while (!at_end() && peek() != '}') {
        if (peek() >= 0x80 || name.size() >= 64) {
          fail(RegexErrorKind::invalid_property, start);
          return std::nullopt;
        }
        name.push_back(static_cast<char>(cps_[pos_++]));
      }
      if (!accept('}')) {
        fail(RegexErrorKind::invalid_escape, start);
        return std::nullopt;
      }
    } else if (!at_end() && is_ascii_alpha(peek())) {
      name.push_back(static_cast<char>(cps_[pos_++]));
    } else {
      fail(RegexErrorKind::invalid_escape, start);
      return std::nullopt;
    }
    // ICU's look-up is far dearer than a copy, and patterns tend to repeat one property.
    auto cached = property_cache_.find(name);
    if (cached == property_cache_.end()) {
      std::optional<std::vector<ClassRange>> ranges = unicode_property_ranges(name);
      if (!ranges) {
        fail(RegexErrorKind::invalid_property, start);
        return std::nullopt;
      }
      cached = property_cache_.emplace(name, std::move(*ranges)).first;
    }
    Escape out;
    out.kind = Escape::Kind::char_set;
    out.ranges = cached->second;
    fold_then_negate(out.ranges, flags, negated);
    return out;
  }

  std::vector<char32_t> cps_;
  std::vector<size_t> offsets_;  // byte offset of each code point, then the text's length
  size_t pos_ = 0;
  // Each capturing group, named or not, increments this, and the new value becomes its index.
  uint32_t capture_count_ = 0;
  std::vector<std::string> names_;
  // This lives only as long as one parse_regex call.
  std::map<std::string, std::vector<ClassRange>> property_cache_;
  // The first error only; fail never overwrites it.
  std::optional<RegexError> error_;
};

}  // namespace

Result<RegexNode, RegexError> parse_regex(std::string_view pattern) {
  std::vector<char32_t> cps;
  std::vector<size_t> offsets;
  size_t bad_offset = 0;
  // Invalid UTF-8 is reported at its byte offset before any parsing begins. Every later error
  // offset is also a byte offset, taken from offsets_.
  if (!decode_utf8(pattern, cps, offsets, bad_offset)) {
    return make_err(RegexError{RegexErrorKind::invalid_utf8, bad_offset});
  }
  return Parser(std::move(cps), std::move(offsets)).run();
}

}  // namespace vo
