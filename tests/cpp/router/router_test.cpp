/*
 * Tests the Router's `insert` and `lookup` together. `insert` must refuse malformed templates with
 * a specific error kind and refuse conflicts by naming the earlier route, and a refused insert
 * adds nothing. `lookup` tries literals first, then parameters, then catch-alls, backing out of a
 * branch that fails further on. The two helpers build the strings the tables compare: the expected
 * parameter text and long parameter templates.
 */
#include "router/router.h"

#include <gtest/gtest.h>

#include <string>

namespace vo {
namespace {

using Kind = RouteInsertErrorKind;

// Joins the captured parameters in match order as "name=value" pairs separated by commas, so a
// match with no parameters gives "". For example, params {id,5} and {x,1} give "id=5,x=1".
std::string params_text(const RouteMatch& m) {
  std::string out;
  for (const auto& [name, value] : m.params) {
    if (!out.empty()) out += ",";
    out.append(name).append("=").append(value);
  }
  return out;
}

// Builds a template of n parameter segments, with an optional final catch-all. For example, n=2
// with a catch-all gives "/{p0}/{p1}/{*rest}". The tables use it to probe the parameter limit: 26
// plain parameters are refused, while 25 plus a catch-all (26 names) are accepted.
std::string many_params(int n, bool catch_all) {
  std::string route;
  for (int i = 0; i < n; ++i) route += "/{p" + std::to_string(i) + "}";
  if (catch_all) route += "/{*rest}";
  return route;
}

TEST(Router, RefusesMalformedRoutes) {
  struct Case {
    std::string route;
    Kind kind;
  };
  // Each row gets a fresh router, so the expected kind comes from that route alone.
  const Case cases[] = {
      {"/a/{}", Kind::InvalidParam},
      {"/a/b}", Kind::InvalidParam},          // closes no parameter
      {"/a/{id", Kind::InvalidParam},         // never closed
      {"/a/{", Kind::InvalidParam},
      {"/a/{*}", Kind::InvalidParam},         // catch-all without a name
      {"/a/{a*b}", Kind::InvalidParam},
      {"/a/{**b}", Kind::InvalidParam},
      {"/a/{a/b}", Kind::InvalidParam},
      {"/a/{*a/b}", Kind::InvalidParam},
      {"/a/{a{b}", Kind::InvalidParam},
      {"/a/{x}-{y}", Kind::MultipleParamsInSegment},
      {"/a/{x}{y}", Kind::MultipleParamsInSegment},
      {"/a/{x}{*y}", Kind::MultipleParamsInSegment},
      {"/files/{*path}/meta", Kind::InvalidCatchAll},
      {"/files/{*path}/", Kind::InvalidCatchAll},
      {"/files/{*path}.json", Kind::InvalidCatchAll},
      {"/a/{x}{}", Kind::InvalidParam},       // the malformed one is found first
      {many_params(26, false), Kind::InvalidParam},
  };
  for (const Case& c : cases) {
    Router router;
    auto r = router.insert(c.route, 1);
    ASSERT_FALSE(r.ok()) << c.route;
    EXPECT_EQ(r.error().kind, c.kind) << c.route;
    // A refused insert must store nothing, so the size stays zero.
    EXPECT_EQ(router.size(), 0u);
  }
}

// Parameters come back in template order, and the catch-all takes every remaining segment, joined
// with "/" and without the leading slash: "/x/y" gives "x/y".
TEST(Router, TwentyFiveParametersAndACatchAllFit) {
  Router router;
  ASSERT_TRUE(router.insert(many_params(25, true), 7).ok());
  std::string path;
  for (int i = 0; i < 25; ++i) path += "/v" + std::to_string(i);
  path += "/x/y";
  RouteMatch m;
  ASSERT_TRUE(router.lookup(path, m));
  ASSERT_EQ(m.params.size(), 26u);
  EXPECT_EQ(m.params[24].first, "p24");
  EXPECT_EQ(m.params[24].second, "v24");
  EXPECT_EQ(m.params[25].first, "rest");
  EXPECT_EQ(m.params[25].second, "x/y");
}

// Each row inserts `earlier` in order, then `route`: an empty `conflict` means accepted.
TEST(Router, ConflictsNameTheEarlierRoute) {
  struct Case {
    std::vector<std::string> earlier;
    std::string route;
    std::string conflict;
  };
  // Parameter names do not tell routes apart, so "/pets/{id}" and "/pets/{petId}" conflict. A
  // literal segment and a parameter at the same place can both be kept.
  const Case cases[] = {
      {{"/pets/{id}"}, "/pets/{petId}", "/pets/{id}"},
      {{"/pets"}, "/pets", "/pets"},
      {{"/a/b}}"}, "/a/b}}", "/a/b}}"},
      {{"/a/{*rest}"}, "/a/{id}", "/a/{*rest}"},
      {{"/a/{*rest}"}, "/a/{id}/b", "/a/{*rest}"},
      {{"/a/{x}/{*r}"}, "/a/{y}/{*s}", "/a/{y}/{*r}"},  // new route up to the catch-all
      {{"/a/{x}/{*r}"}, "/a/{y}/{*r}", "/a/{x}/{*r}"},  // equal routes: the earlier text
      {{"/a/{id}/x", "/a/{k}/y"}, "/a/{*rest}", "/a/{id}/x"},
      {{"/v/x{a}"}, "/v/x{*b}", "/v/x{a}"},
      {{"/v/{a}.json"}, "/v/{*b}", "/v/{a}.json"},
      {{"/v/{a}.json"}, "/v/{b}.json", "/v/{a}.json"},
      {{"/users/me"}, "/users/{id}", ""},
      {{"/users/{id}"}, "/users/me", ""},
      {{"/a/{id}"}, "/a/{file}.json", ""},
      {{"/a/x{*r}"}, "/a/{id}", ""},
      {{"/a/{*r}"}, "/a/x{id}", ""},
      {{"/a/{*r}"}, "/a/b", ""},
      {{"/a"}, "/a/{*r}", ""},
      {{"/a/{x}/b"}, "/a/{y}/c", ""},
      {{"/a/{x}/b"}, "/a/{y}", ""},
      {{"/a/{x}/b"}, "/a/{y}/{*z}", ""},
  };
  for (const Case& c : cases) {
    Router router;
    // The earlier routes must all be accepted, or the row would test the wrong thing.
    for (const auto& e : c.earlier) ASSERT_TRUE(router.insert(e, 0).ok()) << e;
    auto r = router.insert(c.route, 1);
    if (c.conflict.empty()) {
      EXPECT_TRUE(r.ok()) << c.route << " conflicts with " << r.error().conflict;
    } else {
      ASSERT_FALSE(r.ok()) << c.route;
      EXPECT_EQ(r.error().kind, Kind::Conflict) << c.route;
      EXPECT_EQ(r.error().conflict, c.conflict) << c.route;
      // After a conflict, only the earlier routes are counted.
      EXPECT_EQ(router.size(), c.earlier.size());
    }
  }
}

// The refused route must not rename the stored parameter or replace the value: "/pets/5" still
// gives value 1 with "id=5".
TEST(Router, ConflictLeavesTheRouterAsItWas) {
  Router router;
  ASSERT_TRUE(router.insert("/pets/{id}", 1).ok());
  ASSERT_FALSE(router.insert("/pets/{petId}", 2).ok());
  RouteMatch m;
  ASSERT_TRUE(router.lookup("/pets/5", m));
  EXPECT_EQ(m.value, 1u);
  EXPECT_EQ(params_text(m), "id=5");
}

TEST(Router, LookupPrefersLiteralsThenParametersThenCatchAllsWithBacktracking) {
  Router router;
  const char* routes[] = {
      "/users/me",          // 0
      "/users/{id}",        // 1
      "/a/b/c",             // 2
      "/a/{x}/d",           // 3
      "/{*rest}",           // 4
      "/f/{id}",            // 5
      "/f/{file}.json",     // 6
      "/m/{x}/b",           // 7
      "/m/{y}/c",           // 8
      "/files/{*path}",     // 9
      "/s/x{*r}",           // 10
      "/e/b}}/{{y}}",       // 11
      "/",                  // 12
      "/v{major}/items",    // 13
      "/caf\xC3\xA9/{n}",   // 14
  };
  // Each route's value is its index in the table, so the expected values below refer to the
  // numbered comments.
  for (uint32_t i = 0; i < std::size(routes); ++i) ASSERT_TRUE(router.insert(routes[i], i).ok()) << routes[i];
  struct Case {
    const char* path;
    int value;  // -1: miss
    const char* params;
  };
  // A value of -1 means the path must miss; params are in params_text form.
  const Case cases[] = {
      {"/users/me", 0, ""},
      {"/users/you", 1, "id=you"},
      {"/a/b/c", 2, ""},
      {"/a/b/d", 3, "x=b"},              // the literal b fails later; the parameter wins
      {"/a/b/e", 4, "rest=a/b/e"},       // both fail; the catch-all takes it
      {"/f/a.json", 6, "file=a"},        // more literal text is tried first
      {"/f/a", 5, "id=a"},
      {"/f/.json", 5, "id=.json"},       // the parameter needs a character
      {"/m/1/c", 8, "y=1"},              // names of the route that matched
      {"/files/a/b", 9, "path=a/b"},
      {"/files/", 4, "rest=files/"},     // empty rest: not the files catch-all
      {"/files", 4, "rest=files"},
      {"/s/xa/b", 10, "r=a/b"},
      {"/e/b}/{y}", 11, ""},
      {"/", 12, ""},
      {"/v2/items", 13, "major=2"},
      {"/v/items", 4, "rest=v/items"},
      {"/caf\xC3\xA9/%20x", 14, "n=%20x"},  // values are raw, not decoded
      {"/users//", 4, "rest=users//"},
      {"", -1, ""},
      {"/users", 4, "rest=users"},
  };
  RouteMatch m;  // reused: every look-up starts afresh
  for (const Case& c : cases) {
    bool found = router.lookup(c.path, m);
    // Found must agree with whether a value is expected; on a miss, nothing more is checked.
    ASSERT_EQ(found, c.value >= 0) << c.path;
    if (!found) continue;
    EXPECT_EQ(m.value, static_cast<uint32_t>(c.value)) << c.path;
    EXPECT_EQ(params_text(m), c.params) << c.path;
  }
}

// A parameter needs at least one character, so "/a//b" misses "/a/{x}/b", and a trailing slash
// adds an empty segment that no route takes. The empty route "" is matched only by the empty path.
TEST(Router, EmptySegmentsNeverFillParameters) {
  Router router;
  ASSERT_TRUE(router.insert("/a/{x}/b", 1).ok());
  ASSERT_TRUE(router.insert("", 2).ok());
  RouteMatch m;
  EXPECT_FALSE(router.lookup("/a//b", m));
  EXPECT_FALSE(router.lookup("/a/x/b/", m));
  ASSERT_TRUE(router.lookup("", m));
  EXPECT_EQ(m.value, 2u);
}

TEST(Router, DeepRoutesAreSearchedWithoutRecursion) {
  // A long template from a description must not exhaust the stack in a look-up.
  Router router;
  std::string route, path;
  // 20000 literal "/s" segments, so the stored route is 20000 levels deep.
  for (int i = 0; i < 20000; ++i) {
    route += "/s";
    path += "/s";
  }
  ASSERT_TRUE(router.insert(route + "/end", 1).ok());
  ASSERT_TRUE(router.insert("/{*all}", 2).ok());
  RouteMatch m;
  ASSERT_TRUE(router.lookup(path + "/end", m));
  EXPECT_EQ(m.value, 1u);
  // The path differs only in its last segment, so the look-up must back out of every literal level
  // to reach the root catch-all, value 2.
  ASSERT_TRUE(router.lookup(path + "/other", m));
  EXPECT_EQ(m.value, 2u);
}

}  // namespace
}  // namespace vo
