// Parsed path templates ("/pets/{petId}", "/files/{name}.json") and the matcher for a
// segment that mixes literal text and parameters; used for the templates the router
// does not hold.
#pragma once

#include <cstdint>      // uint8_t
#include <optional>     // std::optional
#include <span>         // std::span
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <utility>      // std::pair
#include <vector>       // std::vector

namespace vo {

// (parameter name, value) pairs; names point into a template, values into a request path.
using PathParamPairs = std::vector<std::pair<std::string_view, std::string_view>>;

enum class PathPartKind : uint8_t { Literal = 0, Param = 1 };

struct PathPart {
  PathPartKind kind = PathPartKind::Literal;
  std::string text;  // a Literal's text (never empty) or a Param's name
};

enum class PathSegmentKind : uint8_t { Literal = 0, Param = 1, Mixed = 2 };

struct PathSegment {
  PathSegmentKind kind = PathSegmentKind::Literal;
  std::string text;             // Literal: the piece as written (may hold "}"); Param: the name
  std::vector<PathPart> parts;  // Mixed: at least two parts, literals and parameters alternating
};

// One segment for every piece between "/" characters, empty pieces included.
struct PathTemplate {
  std::vector<PathSegment> segments;
};

// Parses a template exactly as given (a trailing "/" gives an empty last segment).
// Fails, without detail, when a "{" is never closed within its piece.
std::optional<PathTemplate> parse_path_template(std::string_view text);

// Matches one request segment against the parts of a Mixed segment. Earlier parameters
// take the shortest values that let the rest match ("{name}.{ext}" on "a.b.c" gives
// name "a", ext "b.c"); every parameter takes at least one character. On a match the
// pairs, in part order, are appended to `pairs` when given; on a miss nothing is.
bool match_mixed_segment(std::span<const PathPart> parts, std::string_view segment,
                         PathParamPairs* pairs);

}  // namespace vo
