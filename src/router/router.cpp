// Segment trie behind Router. Each node stands for a number of whole segments matched;
// its edges are literal segments (exact text), parameter segments (prefix, parameter,
// suffix) and catch-alls (prefix, then the rest of the path).
//
// Choices the route table leaves to the router, and why:
// - Two parameter segments at one position that differ in their literal text
//   ("{id}" and "{file}.json") do not conflict: they differ later in their literal text.
//   A look-up tries the one with more literal text first, as it is the more specific;
//   equally long ones in insertion order. Backtracking reaches the other when needed.
// - Likewise a catch-all and a parameter conflict only when their prefixes in the
//   segment are equal ("x{*rest}" beside "{id}" is a literal against a catch-all).
// - A catch-all never matches an empty rest, as a parameter never matches an empty
//   segment part: "/files/{*path}" does not match "/files/", which keeps "/files" and
//   "/files/{*path}" apart as routes of different length.
// - When several earlier routes continue through the edge that a new route collides
//   with, the conflict text names the earliest of them.
#include "router/router.h"

#include <algorithm>  // std::lower_bound

namespace vo {

namespace {

constexpr uint32_t kEnd = UINT32_MAX;

// One "/"-separated piece of a route, escapes resolved.
struct Segment {
  enum Kind : uint8_t { Literal, Param, CatchAll };
  Kind kind = Literal;
  std::string prefix;  // the whole literal of a Literal segment
  std::string suffix;
  std::string name;
  uint32_t brace = 0;  // offset of the "{" in the route text
};

using Segments = std::vector<Segment>;

Result<Segments, RouteInsertErrorKind> parse_route(std::string_view route) {
  Segments segments;
  Segment cur;
  size_t params = 0;
  const size_t n = route.size();
  size_t i = 0;
  auto literal = [&cur](char c) {
    (cur.kind == Segment::Literal ? cur.prefix : cur.suffix).push_back(c);
  };
  while (i < n) {
    if (cur.kind == Segment::CatchAll) return make_err(RouteInsertErrorKind::InvalidCatchAll);
    char c = route[i];
    if (c == '/') {
      segments.push_back(std::move(cur));
      cur = Segment{};
      ++i;
    } else if (c == '{' && i + 1 < n && route[i + 1] == '{') {
      literal('{');
      i += 2;
    } else if (c == '}' && i + 1 < n && route[i + 1] == '}') {
      literal('}');
      i += 2;
    } else if (c == '}') {
      return make_err(RouteInsertErrorKind::InvalidParam);  // closes no parameter
    } else if (c == '{') {
      size_t j = i + 1;
      bool catch_all = j < n && route[j] == '*';
      if (catch_all) ++j;
      size_t name_start = j;
      while (j < n && route[j] != '}') {
        char ch = route[j];
        if (ch == '*' || ch == '/' || ch == '{') return make_err(RouteInsertErrorKind::InvalidParam);
        ++j;
      }
      if (j == n || j == name_start) return make_err(RouteInsertErrorKind::InvalidParam);
      if (cur.kind != Segment::Literal) {
        return make_err(RouteInsertErrorKind::MultipleParamsInSegment);
      }
      if (!catch_all && ++params > kMaxRouteParams) {
        return make_err(RouteInsertErrorKind::InvalidParam);
      }
      cur.kind = catch_all ? Segment::CatchAll : Segment::Param;
      cur.name.assign(route.substr(name_start, j - name_start));
      cur.brace = static_cast<uint32_t>(i);
      i = j + 1;
    } else {
      literal(c);
      ++i;
    }
  }
  segments.push_back(std::move(cur));
  return segments;
}

RouteInsertError conflict(std::string text) {
  return RouteInsertError{RouteInsertErrorKind::Conflict, std::move(text)};
}

// The new route up to its conflicting "{", then the earlier route from its own "{".
std::string spliced(std::string_view route, uint32_t brace, std::string_view earlier,
                    uint32_t earlier_brace) {
  std::string text(route.substr(0, brace));
  text.append(earlier.substr(earlier_brace));
  return text;
}

bool starts_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.compare(0, p.size(), p) == 0;
}

bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

}  // namespace

Router::Router() { nodes_.emplace_back(); }

const uint32_t* Router::find_static(const Node& node, std::string_view text) const {
  const auto& s = node.statics;
  if (s.size() <= 8) {
    for (const auto& [key, child] : s) {
      if (key == text) return &child;
    }
    return nullptr;
  }
  auto it = std::lower_bound(s.begin(), s.end(), text,
                             [](const auto& e, std::string_view t) { return e.first < t; });
  if (it != s.end() && it->first == text) return &it->second;
  return nullptr;
}

Result<uint32_t, RouteInsertError> Router::insert(std::string_view route, uint32_t value) {
  if (route.size() >= kEnd) return make_err(RouteInsertError{});
  auto parsed = parse_route(route);
  if (!parsed) return make_err(RouteInsertError{parsed.error(), {}});
  const Segments& segments = *parsed;

  // First a read-only walk: a conflict must leave the trie as it was.
  uint32_t node = 0;
  bool diverged = false;
  for (const Segment& seg : segments) {
    const Node& n = nodes_[node];
    if (seg.kind == Segment::Literal) {
      const uint32_t* child = find_static(n, seg.prefix);
      if (!child) {
        diverged = true;
        break;
      }
      node = *child;
      continue;
    }
    for (const CatchAllEdge& ce : n.catch_alls) {
      if (ce.prefix != seg.prefix) continue;
      const std::string& earlier = routes_[ce.route].text;
      if (seg.kind == Segment::CatchAll && ce.name == seg.name) return make_err(conflict(earlier));
      return make_err(conflict(spliced(route, seg.brace, earlier, ce.brace)));
    }
    if (seg.kind == Segment::CatchAll) {
      const ParamEdge* first = nullptr;
      for (const ParamEdge& pe : n.params) {
        if (pe.prefix == seg.prefix && (!first || pe.first_route < first->first_route)) first = &pe;
      }
      if (first) {
        return make_err(
            conflict(spliced(route, seg.brace, routes_[first->first_route].text, first->brace)));
      }
      diverged = true;
      break;
    }
    const ParamEdge* same = nullptr;
    for (const ParamEdge& pe : n.params) {
      if (pe.prefix == seg.prefix && pe.suffix == seg.suffix) same = &pe;
    }
    if (!same) {
      diverged = true;
      break;
    }
    node = same->child;
  }
  if (!diverged && nodes_[node].route >= 0) {
    return make_err(conflict(routes_[static_cast<size_t>(nodes_[node].route)].text));
  }

  // Then enter it.
  const uint32_t index = static_cast<uint32_t>(routes_.size());
  Route r{std::string(route), {}, value};
  node = 0;
  for (const Segment& seg : segments) {
    if (seg.kind != Segment::Literal) r.names.push_back(seg.name);
    if (seg.kind == Segment::Literal) {
      if (const uint32_t* child = find_static(nodes_[node], seg.prefix)) {
        node = *child;
        continue;
      }
      uint32_t child = static_cast<uint32_t>(nodes_.size());
      nodes_.emplace_back();
      auto& statics = nodes_[node].statics;
      auto it = std::lower_bound(statics.begin(), statics.end(), seg.prefix,
                                 [](const auto& e, const std::string& t) { return e.first < t; });
      statics.emplace(it, seg.prefix, child);
      node = child;
    } else if (seg.kind == Segment::Param) {
      auto& params = nodes_[node].params;
      auto same = std::find_if(params.begin(), params.end(), [&seg](const ParamEdge& pe) {
        return pe.prefix == seg.prefix && pe.suffix == seg.suffix;
      });
      if (same != params.end()) {
        node = same->child;
        continue;
      }
      uint32_t child = static_cast<uint32_t>(nodes_.size());
      nodes_.emplace_back();
      auto& ps = nodes_[node].params;  // emplace_back may have moved the nodes
      size_t literal = seg.prefix.size() + seg.suffix.size();
      auto it = std::find_if(ps.begin(), ps.end(), [literal](const ParamEdge& pe) {
        return pe.prefix.size() + pe.suffix.size() < literal;
      });
      ps.insert(it, ParamEdge{seg.prefix, seg.suffix, child, index, seg.brace});
      node = child;
    } else {
      auto& cs = nodes_[node].catch_alls;
      auto it = std::find_if(cs.begin(), cs.end(), [&seg](const CatchAllEdge& ce) {
        return ce.prefix.size() < seg.prefix.size();
      });
      cs.insert(it, CatchAllEdge{seg.prefix, seg.name, index, seg.brace});
      routes_.push_back(std::move(r));
      return index;
    }
  }
  nodes_[node].route = index;
  routes_.push_back(std::move(r));
  return index;
}

bool Router::lookup(std::string_view path, RouteMatch& match) const {
  using Frame = RouteMatch::Frame;
  if (path.size() >= kEnd) return false;
  const uint32_t size = static_cast<uint32_t>(path.size());
  auto segment_end = [&path, size](uint32_t pos) {
    size_t slash = path.find('/', pos);
    return slash == std::string_view::npos ? size : static_cast<uint32_t>(slash);
  };
  auto after = [size](uint32_t seg_end) { return seg_end == size ? kEnd : seg_end + 1; };
  auto finish = [this, &match](uint32_t route_index) {
    const Route& r = routes_[route_index];
    match.value = r.value;
    match.params.clear();
    for (size_t i = 0; i < r.names.size(); ++i) match.params.emplace_back(r.names[i], match.values[i]);
    return true;
  };

  auto& frames = match.frames;
  auto& values = match.values;
  frames.clear();
  values.clear();
  frames.push_back(Frame{0, 0, segment_end(0), 0, 0});
  while (!frames.empty()) {
    const Frame f = frames.back();
    const Node& node = nodes_[f.node];
    if (f.pos == kEnd) {
      if (node.route >= 0) {
        values.resize(f.depth);
        return finish(static_cast<uint32_t>(node.route));
      }
      frames.pop_back();
      continue;
    }
    const std::string_view seg = path.substr(f.pos, f.seg_end - f.pos);
    const uint32_t n_params = static_cast<uint32_t>(node.params.size());
    const uint32_t n_catch = static_cast<uint32_t>(node.catch_alls.size());
    uint32_t alt = f.next;
    bool descended = false;
    // Alternatives in order of preference: the literal segment, the parameters, the
    // catch-alls. `next` remembers where to go on when the search comes back here.
    for (; alt <= n_params + n_catch && !descended; ++alt) {
      if (alt == 0) {
        if (const uint32_t* child = find_static(node, seg)) {
          frames.back().next = alt + 1;
          uint32_t pos = after(f.seg_end);
          frames.push_back(Frame{*child, pos, pos == kEnd ? 0 : segment_end(pos), 0, f.depth});
          descended = true;
        }
      } else if (alt <= n_params) {
        const ParamEdge& pe = node.params[alt - 1];
        if (seg.size() > pe.prefix.size() + pe.suffix.size() && starts_with(seg, pe.prefix) &&
            ends_with(seg, pe.suffix)) {
          values.resize(f.depth);
          values.push_back(
              seg.substr(pe.prefix.size(), seg.size() - pe.prefix.size() - pe.suffix.size()));
          frames.back().next = alt + 1;
          uint32_t pos = after(f.seg_end);
          frames.push_back(
              Frame{pe.child, pos, pos == kEnd ? 0 : segment_end(pos), 0, f.depth + 1});
          descended = true;
        }
      } else {
        const CatchAllEdge& ce = node.catch_alls[alt - 1 - n_params];
        std::string_view rest = path.substr(f.pos);
        if (rest.size() > ce.prefix.size() && starts_with(rest, ce.prefix)) {
          values.resize(f.depth);
          values.push_back(rest.substr(ce.prefix.size()));
          return finish(ce.route);
        }
      }
    }
    if (!descended) frames.pop_back();
  }
  return false;
}

}  // namespace vo
