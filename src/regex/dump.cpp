// One-line rendering of a syntax tree, compact enough for tables of expected trees in tests.
#include <cstdio>  // std::snprintf
#include <string>  // std::string

#include "regex/parser.h"

namespace vo {
namespace {

// Nodes nested deeper than this print "..." in place of their subtree, so the recursion of
// dump_node stays bounded however deep the tree is.
constexpr unsigned dump_depth_limit = 4096;

void dump_char(std::string& out, char32_t c) {
  // Only printable ASCII prints as itself, and even then not the characters that would make class
  // text ambiguous (backslash, dash, brackets and the quote). Everything else becomes "\x{HEX}": a
  // space (0x20) prints as "\x{20}" and "-" as "\x{2D}".
  const bool plain = c > 0x20 && c < 0x7F && c != '\\' && c != '-' && c != ']' && c != '[' &&
                     c != '"';
  if (plain) {
    out.push_back(static_cast<char>(c));
    return;
  }
  char buffer[16];
  // Sixteen bytes are enough: "\x{", at most eight hex digits for any char32_t, "}" and the NUL
  // make thirteen.
  std::snprintf(buffer, sizeof buffer, "\\x{%X}", static_cast<unsigned>(c));
  out += buffer;
}

const char* assertion_text(AssertionKind kind) {
  switch (kind) {
    case AssertionKind::start_text: return "^";
    case AssertionKind::end_text: return "$";
    case AssertionKind::start_line: return "^m";
    case AssertionKind::end_line: return "$m";
    case AssertionKind::word_boundary: return "\\b";
    case AssertionKind::not_word_boundary: return "\\B";
    case AssertionKind::word_start: return "\\<";
    case AssertionKind::word_end: break;
  }
  return "\\>";
}

// A repetition prints "{min,max}" with max left blank when unbounded, then "?" when lazy, then its
// child in parentheses. A lazy "a+?" prints {1,}?(lit"a"). A capture prints only "(child)",
// without its index or name.
void dump_node(std::string& out, const RegexNode& node, unsigned depth) {
  if (depth > dump_depth_limit) {
    out += "...";
    return;
  }
  auto dump_children = [&](const char* open) {
    out += open;
    for (size_t i = 0; i < node.children.size(); ++i) {
      if (i > 0) out.push_back(' ');
      dump_node(out, node.children[i], depth + 1);
    }
    out.push_back(')');
  };
  switch (node.kind) {
    case RegexNodeKind::empty:
      out += "empty";
      return;
    case RegexNodeKind::literal:
      // Literal text is copied as it stands, without the escaping dump_char applies to class
      // bounds.
      out += "lit\"";
      out += node.text;
      out.push_back('"');
      return;
    case RegexNodeKind::char_class:
      // A byte class is marked by a leading "b", so "b[a-z]" and "[a-z]" stay distinct.
      out += node.unicode ? "[" : "b[";
      for (const ClassRange& r : node.ranges) {
        dump_char(out, r.first);
        if (r.last != r.first) {
          out.push_back('-');
          dump_char(out, r.last);
        }
      }
      out.push_back(']');
      return;
    case RegexNodeKind::assertion:
      out += assertion_text(node.assertion);
      return;
    case RegexNodeKind::repetition:
      out.push_back('{');
      out += std::to_string(node.min);
      out.push_back(',');
      if (node.max) out += std::to_string(*node.max);
      out.push_back('}');
      if (!node.greedy) out.push_back('?');
      dump_children("(");
      return;
    case RegexNodeKind::capture:
      dump_children("(");
      return;
    case RegexNodeKind::concatenation:
      dump_children("cat(");
      return;
    case RegexNodeKind::alternation:
      dump_children("alt(");
      return;
  }
}

}  // namespace

std::string dump_regex(const RegexNode& node) {
  std::string out;
  dump_node(out, node, 0);
  return out;
}

}  // namespace vo
