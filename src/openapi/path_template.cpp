// Template parsing and the mixed-segment matcher.
//
// The matcher is a backtracking search over where each parameter ends. It keeps its
// choices on an explicit stack and remembers the (part, position) states that have
// failed, so a template with many parameters in one segment can neither overflow the
// stack nor take exponential time on a long request segment: every state is expanded
// once, which bounds the work by parts x length x length.
#include "openapi/path_template.h"

#include <unordered_set>  // std::unordered_set

namespace vo {
namespace {

// The position after the character that starts at pos (UTF-8 continuation bytes skipped).
size_t next_boundary(std::string_view s, size_t pos) {
  ++pos;
  while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) ++pos;
  return pos;
}

std::optional<PathSegment> parse_piece(std::string_view piece) {
  PathSegment seg;
  if (piece.find('{') == std::string_view::npos) {
    seg.text.assign(piece);
    return seg;
  }
  std::vector<PathPart> parts;
  std::string buffer;
  size_t i = 0;
  while (i < piece.size()) {
    char c = piece[i];
    if (c != '{') {
      buffer.push_back(c);
      ++i;
      continue;
    }
    if (!buffer.empty()) {
      parts.push_back(PathPart{PathPartKind::Literal, std::move(buffer)});
      buffer.clear();
    }
    size_t close = piece.find('}', i + 1);
    if (close == std::string_view::npos) return std::nullopt;
    // A parameter right after another is dropped: the first one takes the text of both.
    if (parts.empty() || parts.back().kind != PathPartKind::Param) {
      parts.push_back(PathPart{PathPartKind::Param, std::string(piece.substr(i + 1, close - i - 1))});
    }
    i = close + 1;
  }
  if (!buffer.empty()) parts.push_back(PathPart{PathPartKind::Literal, std::move(buffer)});
  if (parts.size() == 1) {
    seg.kind = parts[0].kind == PathPartKind::Param ? PathSegmentKind::Param : PathSegmentKind::Literal;
    seg.text = std::move(parts[0].text);
  } else {
    seg.kind = PathSegmentKind::Mixed;
    seg.parts = std::move(parts);
  }
  return seg;
}

}  // namespace

std::optional<PathTemplate> parse_path_template(std::string_view text) {
  PathTemplate tpl;
  size_t start = 0;
  while (true) {
    size_t slash = text.find('/', start);
    std::string_view piece =
        text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    auto seg = parse_piece(piece);
    if (!seg) return std::nullopt;
    tpl.segments.push_back(std::move(*seg));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return tpl;
}

bool match_mixed_segment(std::span<const PathPart> parts, std::string_view text,
                         PathParamPairs* pairs) {
  // A choice made for a parameter followed by a literal: the parameter starts at
  // `start` and ends where the literal occurs, at `occurrence`.
  struct Choice {
    size_t part;
    size_t start;
    size_t occurrence;
  };
  std::vector<Choice> choices;
  std::unordered_set<uint64_t> failed;  // (part, position) states known to fail
  auto state = [&text](size_t part, size_t pos) {
    return static_cast<uint64_t>(part) * (text.size() + 1) + pos;
  };
  const size_t n = parts.size();
  size_t i = 0, p = 0;
  bool last_param = false;  // the match ended with a final parameter taking the rest

  while (true) {
    // Go forward from (i, p) as far as possible.
    bool stuck = false;
    while (!stuck) {
      if (i == n) {
        if (p == text.size()) break;
        stuck = true;
        continue;
      }
      const PathPart& part = parts[i];
      if (part.kind == PathPartKind::Literal) {
        if (text.substr(p).starts_with(part.text)) {
          p += part.text.size();
          ++i;
        } else {
          stuck = true;
        }
        continue;
      }
      if (i + 1 == n) {
        if (p < text.size()) {
          last_param = true;
          break;
        }
        stuck = true;
        continue;
      }
      const PathPart& lit = parts[i + 1];
      if (lit.kind != PathPartKind::Literal || p >= text.size() || failed.count(state(i, p))) {
        stuck = true;
        continue;
      }
      size_t occ = text.find(lit.text, next_boundary(text, p));
      if (occ == std::string_view::npos) {
        failed.insert(state(i, p));
        stuck = true;
        continue;
      }
      choices.push_back(Choice{i, p, occ});
      i += 2;
      p = occ + lit.text.size();
    }
    if (!stuck) break;
    // Backtrack: move the latest choice to its next occurrence.
    bool resumed = false;
    while (!choices.empty() && !resumed) {
      Choice& c = choices.back();
      const std::string& lit = parts[c.part + 1].text;
      size_t occ = text.find(lit, next_boundary(text, c.occurrence));
      if (occ != std::string_view::npos) {
        c.occurrence = occ;
        i = c.part + 2;
        p = occ + lit.size();
        resumed = true;
      } else {
        failed.insert(state(c.part, c.start));
        choices.pop_back();
      }
    }
    if (!resumed) return false;
  }
  if (pairs) {
    for (const Choice& c : choices) {
      pairs->emplace_back(parts[c.part].text, text.substr(c.start, c.occurrence - c.start));
    }
    if (last_param) pairs->emplace_back(parts[n - 1].text, text.substr(p));
  }
  return true;
}

}  // namespace vo
