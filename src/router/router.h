// Path router: templates with named parameters in a segment trie, looked up with
// literal > parameter > catch-all preference and backtracking.
//
// Route syntax
//   /users/{id}          a parameter takes a non-empty part of one segment
//   /files/{name}.json   ... with literal text before and after it in its segment
//   /static/{*path}      a catch-all takes the non-empty rest of the path; it ends a route
//   /a/{{b}}             "{{" and "}}" stand for literal "{" and "}"
#pragma once

#include <cstdint>      // uint8_t, uint32_t
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <utility>      // std::pair
#include <vector>       // std::vector

#include "base/result.h"

namespace vo {

// A route holds at most this many named parameters; catch-alls are not counted.
inline constexpr size_t kMaxRouteParams = 25;

enum class RouteInsertErrorKind : uint8_t {
  // A "}" that closes nothing, an empty name, a "*" or "/" inside the braces other than
  // one "*" right after "{", an unclosed "{", or more than kMaxRouteParams parameters.
  InvalidParam,
  // A second parameter (or catch-all) in the segment of a parameter.
  MultipleParamsInSegment,
  // A catch-all with anything after it.
  InvalidCatchAll,
  // The route collides with an earlier one; `conflict` names it.
  Conflict,
};

struct RouteInsertError {
  RouteInsertErrorKind kind = RouteInsertErrorKind::InvalidParam;
  std::string conflict;  // for Conflict: the route text the new one collides with
};

// A successful look-up. Reuse one RouteMatch across look-ups: its vectors keep their
// capacity, so a warm look-up allocates nothing.
struct RouteMatch {
  uint32_t value = 0;  // the value the matched route was inserted with
  // (name, raw value) in the route's order; names point into the router (valid until
  // its next insert), values into the looked-up path.
  std::vector<std::pair<std::string_view, std::string_view>> params;

  // Scratch space of the search.
  struct Frame {
    uint32_t node;
    uint32_t pos;      // start of this node's segment in the path; kEnd past the last
    uint32_t seg_end;  // end of that segment
    uint32_t next;     // next alternative to try
    uint32_t depth;    // number of values captured before this node
  };
  std::vector<Frame> frames;
  std::vector<std::string_view> values;
};

class Router {
 public:
  Router();

  // Enters a route with a value, or says why not. A refused or conflicting route leaves
  // the router unchanged.
  Result<uint32_t, RouteInsertError> insert(std::string_view route, uint32_t value);

  // Finds the route that matches the path; false on a miss (match is then unspecified).
  bool lookup(std::string_view path, RouteMatch& match) const;

  size_t size() const { return routes_.size(); }

 private:
  struct Route {
    std::string text;                // as inserted
    std::vector<std::string> names;  // parameter and catch-all names in order
    uint32_t value;
  };
  struct ParamEdge {
    std::string prefix;  // literal text before the parameter in its segment
    std::string suffix;  // literal text after it
    uint32_t child;
    uint32_t first_route;  // the earliest route through this edge, for conflict texts
    uint32_t brace;        // offset of its "{" in that route's text
  };
  struct CatchAllEdge {
    std::string prefix;
    std::string name;
    uint32_t route;
    uint32_t brace;
  };
  struct Node {
    std::vector<std::pair<std::string, uint32_t>> statics;  // sorted by text
    std::vector<ParamEdge> params;       // in look-up order
    std::vector<CatchAllEdge> catch_alls;  // in look-up order
    int64_t route = -1;                  // index of the route that ends here
  };
  const uint32_t* find_static(const Node& node, std::string_view text) const;

  std::vector<Node> nodes_;
  std::vector<Route> routes_;
};

}  // namespace vo
