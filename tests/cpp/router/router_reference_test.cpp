// Differential test: the trie look-up against a plain reference that checks every route
// on its own and then picks the preferred one, on random small routes and paths.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "router/router.h"

namespace vo {
namespace {

// A literal keeps its text in prefix; a parameter is written prefix{name}suffix; a catch-all is
// prefix{*name} and takes no suffix.
struct Seg {
  int kind;  // 0 literal, 1 parameter, 2 catch-all
  std::string prefix, suffix, name;
};

// Segments are joined by "/", so the empty first literal gives the leading slash: {"", parameter
// "a"/".b" named n} becomes "/a{n}.b".
std::string route_text(const std::vector<Seg>& segs) {
  std::string t;
  for (size_t i = 0; i < segs.size(); ++i) {
    if (i) t += "/";
    const Seg& s = segs[i];
    t += s.prefix;
    if (s.kind == 1) t += "{" + s.name + "}" + s.suffix;
    if (s.kind == 2) t += "{*" + s.name + "}";
  }
  return t;
}

// "/a/b" splits to {"", "a", "b"} and "/a/" to {"", "a", ""}; the leading empty piece lines up
// with the empty first segment.
std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    out.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) return out;
    start = slash + 1;
  }
}

bool starts(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0 && s.size() >= p.size(); }
bool ends(const std::string& s, const std::string& p) {
  return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

// The values a route alone gives for the path, or nothing.
std::optional<std::vector<std::string>> reference_match(const std::vector<Seg>& segs,
                                                        const std::string& path) {
  std::vector<std::string> pieces = split(path);
  std::vector<std::string> values;
  for (size_t i = 0; i < segs.size(); ++i) {
    const Seg& s = segs[i];
    if (s.kind == 2) {
      size_t offset = 0;  // where piece i starts in the path
      // Piece i begins after the earlier pieces and one slash each: for "/a/bc" and i = 2, offset
      // is 1 + 2 = 3, giving rest "bc".
      for (size_t k = 0; k < i && k < pieces.size(); ++k) offset += pieces[k].size() + 1;
      if (i >= pieces.size()) return std::nullopt;
      std::string rest = path.substr(offset);
      // The value must be non-empty and may hold slashes, since it is the whole rest of the path
      // after the prefix.
      if (rest.size() <= s.prefix.size() || !starts(rest, s.prefix)) return std::nullopt;
      values.push_back(rest.substr(s.prefix.size()));
      return values;
    }
    if (i >= pieces.size()) return std::nullopt;
    const std::string& p = pieces[i];
    if (s.kind == 0) {
      if (p != s.prefix) return std::nullopt;
    } else {
      // The piece must be strictly longer than prefix plus suffix, so a parameter never takes an
      // empty value.
      if (p.size() <= s.prefix.size() + s.suffix.size() || !starts(p, s.prefix) || !ends(p, s.suffix)) {
        return std::nullopt;
      }
      values.push_back(p.substr(s.prefix.size(), p.size() - s.prefix.size() - s.suffix.size()));
    }
  }
  // Without a catch-all, the path needs exactly one piece per segment.
  if (pieces.size() != segs.size()) return std::nullopt;
  return values;
}

TEST(RouterReference, RandomRoutesAgreeWithThePlainReference) {
  // The fixed seed makes every run draw the same routes and paths.
  std::mt19937 rng(12345);
  auto pick = [&rng](std::initializer_list<const char*> options) {
    std::uniform_int_distribution<size_t> d(0, options.size() - 1);
    return std::string(options.begin()[d(rng)]);
  };
  auto coin = [&rng](int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; };
  size_t compared = 0, matched = 0;
  for (int trial = 0; trial < 300; ++trial) {
    Router router;
    std::vector<std::vector<Seg>> accepted;
    for (int r = 0; r < 25; ++r) {
      std::vector<Seg> segs{{0, "", "", ""}};  // routes begin with "/"
      int n = 1 + static_cast<int>(rng() % 3);
      for (int i = 0; i < n; ++i) {
        Seg s;
        int roll = static_cast<int>(rng() % 10);
        // Rolls 0-4 give a literal, 5-8 a parameter, 9 a catch-all, but only on the last segment;
        // elsewhere a 9 gives a parameter.
        s.kind = roll < 5 ? 0 : (roll < 9 || i + 1 < n ? 1 : 2);
        s.name = "n" + std::to_string(r) + "_" + std::to_string(i);
        if (s.kind == 0) {
          s.prefix = pick({"a", "b", "ab"});
        } else {
          s.prefix = coin(30) ? pick({"a", "b"}) : "";
          if (s.kind == 1 && coin(30)) s.suffix = pick({"a", ".b"});
        }
        segs.push_back(s);
      }
      // Routes the router refuses are left out, so an accepted route's index is the value it was
      // inserted with.
      if (router.insert(route_text(segs), static_cast<uint32_t>(accepted.size())).ok()) {
        accepted.push_back(segs);
      }
    }
    // Where an edge sits in the look-up order: the first accepted route that has the
    // same shape (kinds and literal text, names aside) up to and including the segment.
    std::map<std::string, size_t> first_with_shape;
    std::vector<std::vector<std::tuple<int, int, size_t>>> keys(accepted.size());
    for (size_t r = 0; r < accepted.size(); ++r) {
      std::string shape;
      for (const Seg& s : accepted[r]) {
        shape += std::to_string(s.kind) + "|" + s.prefix + "|" + s.suffix + "/";
        size_t first = first_with_shape.emplace(shape, r).first->second;
        // Negated so that more literal characters around a parameter sort first.
        int literal = -static_cast<int>(s.prefix.size() + s.suffix.size());
        // Tuples compare kind first (literal, then parameter, then catch-all), then literal
        // length, then the shape's first route.
        keys[r].emplace_back(s.kind, s.kind == 0 ? 0 : literal, s.kind == 0 ? 0 : first);
      }
    }
    RouteMatch m;
    for (int q = 0; q < 200; ++q) {
      std::string path;
      int n = 1 + static_cast<int>(rng() % 4);
      // Empty pieces give paths such as "/" or "/a//b".
      for (int i = 0; i < n; ++i) path += "/" + pick({"a", "b", "ab", "ba", "aab", "a.b", ""});
      std::optional<size_t> best;
      std::vector<std::string> best_values;
      for (size_t r = 0; r < accepted.size(); ++r) {
        auto values = reference_match(accepted[r], path);
        if (!values) continue;
        // Strict less-than keeps the lower route index when two keys are equal.
        if (!best || keys[r] < keys[*best]) {
          best = r;
          best_values = *values;
        }
      }
      bool found = router.lookup(path, m);
      ++compared;
      ASSERT_EQ(found, best.has_value()) << path;
      if (!found) continue;
      ++matched;
      ASSERT_EQ(m.value, *best) << path << " took " << route_text(accepted[m.value])
                                << " instead of " << route_text(accepted[*best]);
      ASSERT_EQ(m.params.size(), best_values.size());
      // Values are compared by position, in segment order.
      for (size_t i = 0; i < best_values.size(); ++i) EXPECT_EQ(m.params[i].second, best_values[i]);
    }
  }
  // Both bounds check that the random routes and paths give a mix of hits and misses rather than
  // nearly all of one.
  EXPECT_GT(matched, compared / 10) << matched << " of " << compared;
  EXPECT_LT(matched, compared * 3 / 4) << matched << " of " << compared;
}

}  // namespace
}  // namespace vo
