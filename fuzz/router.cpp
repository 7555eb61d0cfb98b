// Fuzz target: path-template parsing and the router. Input: templates one a line, an empty
// line, then request paths one a line. Every template is parsed and offered to a router;
// every path is looked up. A match must name an inserted route, and that route's text with
// its parameters replaced by the captured values must give back the path; a mixed segment
// that matches must likewise give back its request segment.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "openapi/path_template.h"
#include "router/router.h"

namespace {

constexpr size_t kMaxLines = 64;

// The route text with "{{" and "}}" read as braces and each "{name}" or "{*name}" replaced
// by the next captured value; false when the captures run out or some are left over.
bool rebuild(std::string_view route, const vo::RouteMatch& match, std::string& out) {
  out.clear();
  size_t next = 0;
  for (size_t i = 0; i < route.size(); ++i) {
    if (route.compare(i, 2, "{{") == 0 || route.compare(i, 2, "}}") == 0) {
      out.push_back(route[i]);
      ++i;
    } else if (route[i] == '{') {
      size_t close = route.find('}', i);
      if (close == std::string_view::npos || next >= match.params.size()) return false;
      std::string_view name = route.substr(i + 1, close - i - 1);
      if (!name.empty() && name.front() == '*') name.remove_prefix(1);
      VO_FUZZ_CHECK(match.params[next].first == name);
      out.append(match.params[next].second);
      ++next;
      i = close;
    } else {
      out.push_back(route[i]);
    }
  }
  return next == match.params.size();
}

std::vector<std::string_view> split(std::string_view path, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t at = path.find(sep, start);
    parts.push_back(path.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vo;
  fuzz::FuzzInput in(data, size);
  std::vector<std::string_view> templates;
  while (!in.empty() && templates.size() < kMaxLines) {
    std::string_view line = in.until('\n');
    if (line.empty()) break;
    templates.push_back(line);
  }
  std::vector<std::string_view> paths;
  while (!in.empty() && paths.size() < kMaxLines) paths.push_back(in.until('\n'));

  Router router;
  std::vector<std::string_view> inserted;  // by value
  std::vector<PathTemplate> parsed;
  for (std::string_view t : templates) {
    if (auto tpl = parse_path_template(t)) parsed.push_back(std::move(*tpl));
    size_t before = router.size();
    auto result = router.insert(t, static_cast<uint32_t>(inserted.size()));
    if (result.ok()) {
      VO_FUZZ_CHECK(router.size() == before + 1);
      inserted.push_back(t);
    } else {
      VO_FUZZ_CHECK(router.size() == before);
      if (result.error().kind == RouteInsertErrorKind::Conflict)
        VO_FUZZ_CHECK(!result.error().conflict.empty());
    }
  }

  RouteMatch match;
  std::string rebuilt;
  for (std::string_view path : paths) {
    if (router.lookup(path, match)) {
      VO_FUZZ_CHECK(match.value < inserted.size());
      for (const auto& [name, value] : match.params) {
        VO_FUZZ_CHECK(value.data() >= path.data() && value.data() + value.size() <= path.data() + path.size());
      }
      VO_FUZZ_CHECK(rebuild(inserted[match.value], match, rebuilt));
      VO_FUZZ_CHECK(rebuilt == path);
    }
    // Mixed segments of the parsed templates against the path's segments at their place.
    std::vector<std::string_view> segments = split(path, '/');
    for (const PathTemplate& tpl : parsed) {
      if (tpl.segments.size() != segments.size()) continue;
      for (size_t i = 0; i < segments.size(); ++i) {
        if (tpl.segments[i].kind != PathSegmentKind::Mixed) continue;
        PathParamPairs pairs;
        if (!match_mixed_segment(tpl.segments[i].parts, segments[i], &pairs)) {
          VO_FUZZ_CHECK(pairs.empty());
          continue;
        }
        std::string seg;
        size_t next = 0;
        for (const PathPart& part : tpl.segments[i].parts) {
          if (part.kind == PathPartKind::Literal) {
            seg += part.text;
          } else {
            VO_FUZZ_CHECK(next < pairs.size() && pairs[next].first == part.text);
            VO_FUZZ_CHECK(!pairs[next].second.empty());
            seg += pairs[next].second;
            ++next;
          }
        }
        VO_FUZZ_CHECK(next == pairs.size());
        VO_FUZZ_CHECK(seg == segments[i]);
      }
    }
  }
  // A route without parameters or escapes is a literal path: looking it up finds a route.
  for (size_t v = 0; v < inserted.size(); ++v) {
    std::string_view t = inserted[v];
    if (t.find('{') != std::string_view::npos || t.find('}') != std::string_view::npos) continue;
    VO_FUZZ_CHECK(router.lookup(t, match));
  }
  return 0;
}
