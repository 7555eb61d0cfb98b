// Request paths with fragments and fallback template matching.
#include "openapi/fallback.h"

#include <utility>  // std::move

namespace vo {

// Puts request paths and template literals into one comparable form, and matches paths against the
// fallback templates the router could not hold. request_path_with_fragment rebuilds a request
// path's "#" part. is_encoded_in_request_path and append_request_path_literal percent-encode
// literal bytes, and encode_template_literals applies them to each literal piece of a parsed
// template. match_fallback_template then compares pieces byte for byte, taking parameter pieces as
// they stand.
std::string request_path_with_fragment(const Url& url) {
  std::string_view path = url.path();
  if (url.has_fragment() && !url.fragment().empty()) {
    std::string out;
    out.reserve(path.size() + 1 + url.fragment().size());
    out.append(path);
    out.push_back('#');
    out.append(url.fragment());
    return out;
  }
  std::string out;
  out.reserve(path.size());
  size_t i = 0;
  while (i < path.size()) {
    // "/a%23b" gives "/a#b"; the scan resumes after the three bytes, so "%2323" gives "#23".
    size_t hit = path.find("%23", i);
    if (hit == std::string_view::npos) {
      out.append(path.substr(i));
      break;
    }
    out.append(path.substr(i, hit - i));
    out.push_back('#');
    i = hit + 3;
  }
  return out;
}

bool match_fallback_template(const PathTemplate& tpl, std::string_view path, PathParamPairs& pairs) {
  // `pairs` may already hold earlier entries; each failure truncates back to `mark`, undoing only
  // this call's pairs.
  const size_t mark = pairs.size();
  size_t start = 0;
  bool pieces_left = true;
  for (const PathSegment& segment : tpl.segments) {
    // The path ran out before the template's segments did.
    if (!pieces_left) {
      pairs.resize(mark);
      return false;
    }
    size_t slash = path.find('/', start);
    // Pieces are split one per "/", so "a//b" yields an empty middle piece, which a Param never
    // accepts.
    std::string_view piece = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (slash == std::string_view::npos) {
      pieces_left = false;
    } else {
      start = slash + 1;
    }
    bool ok = false;
    switch (segment.kind) {
      case PathSegmentKind::Literal:
        ok = piece == segment.text;
        break;
      case PathSegmentKind::Param:
        // A Param needs at least one byte.
        ok = !piece.empty();
        if (ok) pairs.emplace_back(segment.text, piece);
        break;
      case PathSegmentKind::Mixed:
        ok = match_mixed_segment(segment.parts, piece, &pairs);
        break;
    }
    if (!ok) {
      pairs.resize(mark);
      return false;
    }
  }
  // "a/b/c" against a two-segment template leaves pieces over and fails.
  if (pieces_left) {  // pieces remain after the last segment
    pairs.resize(mark);
    return false;
  }
  return true;
}

bool is_encoded_in_request_path(unsigned char c) {
  // Controls, space, DEL and every byte from 0x80 up are encoded.
  if (c <= 0x20 || c >= 0x7F) return true;
  switch (c) {
    case '"':
    case '<':
    case '>':
    case '?':
    case '^':
    case '`':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

void append_request_path_literal(std::string& out, std::string_view literal) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : literal) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_encoded_in_request_path(c)) {
      out.push_back('%');
      // Each encoded byte becomes "%" and two uppercase hex digits: space (0x20) gives "%20", and
      // each byte of a multi-byte UTF-8 character is encoded separately.
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    } else {
      out.push_back(ch);
    }
  }
}

namespace {

void encode_literal_in_place(std::string& text) {
  bool needed = false;
  for (char ch : text) needed = needed || is_encoded_in_request_path(static_cast<unsigned char>(ch));
  // When no byte needs encoding, the text is left untouched and nothing is allocated.
  if (!needed) return;
  std::string encoded;
  encoded.reserve(text.size() + 16);
  append_request_path_literal(encoded, text);
  text = std::move(encoded);
}

}  // namespace

void encode_template_literals(PathTemplate& tpl) {
  for (PathSegment& segment : tpl.segments) {
    if (segment.kind == PathSegmentKind::Literal) {
      encode_literal_in_place(segment.text);
    } else if (segment.kind == PathSegmentKind::Mixed) {
      for (PathPart& part : segment.parts) {
        if (part.kind == PathPartKind::Literal) encode_literal_in_place(part.text);
      }
    }
  }
}

}  // namespace vo
