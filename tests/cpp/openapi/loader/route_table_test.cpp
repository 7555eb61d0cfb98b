// Method maps, the route table of an ApiSpec, request paths with fragments and fallback
// matching.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "openapi/api_spec.h"
#include "openapi/fallback.h"
#include "openapi/operations.h"
#include "url/url.h"

namespace vo {
namespace {

// Steps the cursor until method_map_next yields an empty result, collecting each method in map
// order. An error fails the test and also ends the walk, so a broken map cannot loop forever.
std::vector<HttpMethod> iterate(const PathItem& item) {
  std::vector<HttpMethod> out;
  MethodMapCursor cursor = method_map_cursor(item.method_map);
  while (true) {
    auto next = method_map_next(cursor);
    EXPECT_TRUE(next.ok());
    if (!next.ok() || !*next) break;
    out.push_back((*next)->first);
  }
  return out;
}

TEST(MethodMap, KeepsInsertionOrderAndFindsFirstDuplicate) {
  PathItem item;
  EXPECT_TRUE(iterate(item).empty());
  EXPECT_EQ(find_operation(item, HttpMethod::Get), nullptr);

  Operation* upper = operation_slot(item, HttpMethod::Get);
  upper->operation_id = "upper";
  Operation* post = operation_slot(item, HttpMethod::Post);
  // Asking for Get a second time hands out a new slot rather than the earlier one, as the pointer
  // check below shows. Both Gets then appear in iteration around the Post.
  Operation* lower = operation_slot(item, HttpMethod::Get);
  lower->operation_id = "lower";
  ASSERT_NE(post, nullptr);
  EXPECT_NE(upper, lower);
  EXPECT_EQ(iterate(item), (std::vector<HttpMethod>{HttpMethod::Get, HttpMethod::Post, HttpMethod::Get}));
  // find_operation stops at the first matching method, so the earlier "upper" operation wins over
  // "lower".
  EXPECT_EQ(find_operation(item, HttpMethod::Get)->operation_id, "upper");
  EXPECT_EQ(find_operation(item, HttpMethod::Put), nullptr);

  // A fresh operation carries nothing.
  EXPECT_TRUE(post->parameters.empty());
  EXPECT_TRUE(post->responses.empty());
  // A fresh slot also has no default response, no hits, no first-hit time, no errors and is not
  // deprecated.
  EXPECT_FALSE(post->has_default_response);
  EXPECT_EQ(post->hits, 0u);
  EXPECT_EQ(post->first_hit_at, 0.0);
  EXPECT_TRUE(post->errors.empty());
  EXPECT_FALSE(post->deprecated);
}

// Repeating one method still uses up slots: nine Gets fill the map. The tenth call, for a
// different method, returns null, and neither iteration nor lookup ever sees a Post.
TEST(MethodMap, TenthMethodIsRefusedWithoutWritingPastTheSlots) {
  PathItem item;
  for (int i = 0; i < 9; ++i) ASSERT_NE(operation_slot(item, HttpMethod::Get), nullptr);
  EXPECT_EQ(operation_slot(item, HttpMethod::Post), nullptr);
  EXPECT_EQ(iterate(item).size(), 9u);
  EXPECT_EQ(find_operation(item, HttpMethod::Post), nullptr);
}

// Each block sets the methods field by hand to a state the slot functions would not produce. The
// first cursor step must then report an error message rather than return an entry.
TEST(MethodMap, BrokenMapsReportTheirInvariant) {
  {
    PathItem item;
    item.method_map.methods = 7;  // no method has code 7
    MethodMapCursor cursor = method_map_cursor(item.method_map);
    auto next = method_map_next(cursor);
    ASSERT_FALSE(next.ok());
    EXPECT_EQ(next.error().message, "Invalid method index");
  }
  {
    PathItem item;
    item.method_map.methods = 1;  // a code without its operation
    MethodMapCursor cursor = method_map_cursor(item.method_map);
    auto next = method_map_next(cursor);
    ASSERT_FALSE(next.ok());
    EXPECT_EQ(next.error().message, "This operation was inserted");
  }
  {
    PathItem item;
    item.method_map.methods = 1;
    MethodMapCursor cursor = method_map_cursor(item.method_map);
    // With the cursor's next already at its end while a method code is still present, the step
    // finds no operation for that code.
    cursor.next = cursor.end;
    auto next = method_map_next(cursor);
    ASSERT_FALSE(next.ok());
    EXPECT_EQ(next.error().message, "Missing operation");
  }
}

// Trailing slashes are stripped repeatedly, so "///" becomes the empty string rather than "/".
// Without a base path the field stays empty and the location is kept as given.
TEST(ApiSpec, BasePathLosesTrailingSlashes) {
  EXPECT_EQ(new_api_spec(0, "/shop/", std::nullopt).base_path, "/shop");
  EXPECT_EQ(new_api_spec(0, "///", std::nullopt).base_path, "");
  EXPECT_EQ(new_api_spec(0, std::nullopt, "x.json").base_path, std::nullopt);
  EXPECT_EQ(new_api_spec(0, std::nullopt, "x.json").location, "x.json");
}

// One insertion scenario: keys are inserted in order, and only the last one is checked against the
// remaining fields.
struct RouteCase {
  std::vector<std::string> keys;
  // The last key's fate.
  std::string alias_of;  // empty: no alias
  // Expected renames, from the alias's parameter name to the canonical one; compared by count and
  // by lookup.
  std::vector<std::pair<std::string, std::string>> renames;
  // Expected UnroutableReason as an integer, compared after a cast.
  int unroutable = -1;  // -1: routable or alias
  // Whether the last key's exact text must appear among the fallback templates.
  bool fallback = false;
};

// A trailing-slash key becomes an alias of its slashless twin, with a rename when parameter names
// differ, and still gets a fallback. A literal sibling of a parameter segment is neither.
// Unroutable keys share reasons by kind: two parameters or doubled braces around one share a
// value, an empty or lone closing brace share another, and a catch-all before a further segment
// has its own. "/a/b}}" routes, and the unclosed "/a/{id" gets no fallback.
TEST(ApiSpec, InsertRouteOutcomes) {
  const RouteCase cases[] = {
      {{"/pets", "/pets/"}, "/pets", {}, -1, true},
      {{"/users/{id}", "/users/{userId}/"}, "/users/{id}", {{"userId", "id"}}, -1, true},
      {{"/users/{id}", "/users/me"}, "", {}, -1, false},
      {{"/a/{x}-{y}"}, "", {}, 0, true},
      {{"/a/{{x}}"}, "", {}, 0, true},
      {{"/a/{}"}, "", {}, 1, true},
      {{"/a/b}"}, "", {}, 1, true},
      {{"/a/b}}"}, "", {}, -1, false},
      {{"/files/{*path}/meta"}, "", {}, 2, true},
      {{"/a/{id"}, "", {}, 1, false},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.keys.back());
    ApiSpec spec = new_api_spec(c.keys.size(), std::nullopt, std::nullopt);
    for (const std::string& key : c.keys) insert_route(spec, key);
    const std::string& last = c.keys.back();
    // Aliases and unroutable keys each still take a path entry, so the count equals the number of
    // keys.
    EXPECT_EQ(spec.paths.entries.size(), c.keys.size());
    auto alias = spec.aliases.find(last);
    if (c.alias_of.empty()) {
      EXPECT_EQ(alias, spec.aliases.end());
    } else {
      ASSERT_NE(alias, spec.aliases.end());
      EXPECT_EQ(alias->second.canonical, c.alias_of);
      EXPECT_EQ(alias->second.renames.size(), c.renames.size());
      for (const auto& [from, to] : c.renames) EXPECT_EQ(alias->second.renames.at(from), to);
    }
    auto unroutable = spec.unroutable.find(last);
    if (c.unroutable < 0) {
      EXPECT_EQ(unroutable, spec.unroutable.end());
    } else {
      ASSERT_NE(unroutable, spec.unroutable.end());
      EXPECT_EQ(static_cast<int>(unroutable->second), c.unroutable);
    }
    bool has_fallback = false;
    // Comparison is by exact text, so a fallback counts only when it keeps the key as written.
    for (const auto& f : spec.fallback_templates) has_fallback |= f.template_text == last;
    EXPECT_EQ(has_fallback, c.fallback);
  }
}

// Twenty-six parameters are more than the router takes, so the key is marked InvalidParam and left
// to a fallback. That fallback still matches a 26-segment path and returns one pair per parameter.
TEST(ApiSpec, TooManyParametersForTheRouterFallBack) {
  std::string key;
  for (int i = 0; i < 26; ++i) key += "/{p" + std::to_string(i) + "}";
  ApiSpec spec = new_api_spec(1, std::nullopt, std::nullopt);
  insert_route(spec, key);
  ASSERT_TRUE(spec.unroutable.contains(key));
  EXPECT_EQ(spec.unroutable.at(key), UnroutableReason::InvalidParam);
  ASSERT_EQ(spec.fallback_templates.size(), 1u);
  std::string path;
  for (int i = 0; i < 26; ++i) path += "/v";
  PathParamPairs pairs;
  EXPECT_TRUE(match_fallback_template(spec.fallback_templates[0].segments, path, pairs));
  EXPECT_EQ(pairs.size(), 26u);
}

// Only the alias "/pets/" gets a fallback, and that fallback reports its own slash-ended text
// rather than the canonical key.
TEST(ApiSpec, FallbackOfSlashTemplateKeepsItsText) {
  ApiSpec spec = new_api_spec(2, std::nullopt, std::nullopt);
  insert_route(spec, "/pets");
  insert_route(spec, "/pets/");
  ASSERT_EQ(spec.fallback_templates.size(), 1u);
  EXPECT_EQ(spec.fallback_templates[0].template_text, "/pets/");
  EXPECT_EQ(spec.fallback_templates[0].segments.segments.size(), 2u);  // "", "pets"
}

// The base path is prepended before anything else. Lookups, alias names and unroutable keys all
// use the prefixed form, and the bare key is not found.
TEST(ApiSpec, BasePathPrefixesEveryKey) {
  ApiSpec spec = new_api_spec(3, "/api", std::nullopt);
  insert_route(spec, "/pets");
  insert_route(spec, "/pets/");
  insert_route(spec, "/a/{x}-{y}");
  EXPECT_TRUE(find_path_index(spec.paths, "/api/pets").has_value());
  EXPECT_FALSE(find_path_index(spec.paths, "/pets").has_value());
  EXPECT_EQ(spec.aliases.at("/api/pets/").canonical, "/api/pets");
  EXPECT_TRUE(spec.unroutable.contains("/api/a/{x}-{y}"));
  RouteMatch match;
  ASSERT_TRUE(spec.router.lookup("/api/pets", match));
  EXPECT_EQ(spec.paths.entries[match.value].template_text, "/api/pets");
}

// Keys differing only after '#' both strip to "/p" and are grouped under it in insertion order.
// The router still resolves the full fragment text to its own entry.
TEST(ApiSpec, FragmentTemplatesShareTheirNormalisedText) {
  ApiSpec spec = new_api_spec(2, std::nullopt, std::nullopt);
  insert_route(spec, "/p#old");
  insert_route(spec, "/p#new");
  ASSERT_EQ(spec.fragment_templates.size(), 1u);
  EXPECT_EQ(spec.fragment_templates.at("/p"), (std::vector<std::string>{"/p#old", "/p#new"}));
  RouteMatch match;
  ASSERT_TRUE(spec.router.lookup("/p#new", match));
  EXPECT_EQ(spec.paths.entries[match.value].template_text, "/p#new");
}

// A second insert of an existing key returns the very same item and adds no entry.
TEST(ApiSpec, InsertingAKeyTwiceGivesTheSameItem) {
  ApiSpec spec = new_api_spec(1, std::nullopt, std::nullopt);
  PathItem& first = insert_route(spec, "/a");
  PathItem& second = insert_route(spec, "/a");
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(spec.paths.entries.size(), 1u);
}

// A trailing fragment keeps its slash, and no '#' gives nullopt. When text follows the fragment, a
// slash before '#' is dropped too, so "/p/#old/items" and "/p#old/items" both give "/p/items".
TEST(StripPathFragment, Cases) {
  EXPECT_EQ(strip_path_fragment("/p"), std::nullopt);
  EXPECT_EQ(strip_path_fragment("/p#old"), "/p");
  EXPECT_EQ(strip_path_fragment("/p/#old"), "/p/");
  EXPECT_EQ(strip_path_fragment("/p#old/items"), "/p/items");
  EXPECT_EQ(strip_path_fragment("/p/#old/items"), "/p/items");
}

// With no real fragment, an encoded %23 is decoded to '#'. When the URL has a fragment, the path
// keeps %23 encoded and appends '#' and the fragment, and an empty fragment adds nothing.
TEST(RequestPath, Fragments) {
  struct Case {
    const char* url;
    const char* path;
  } cases[] = {
      {"http://h/pets#beta", "/pets#beta"},
      {"http://h/pets%23beta", "/pets#beta"},
      {"http://h/pets%23beta#x", "/pets%23beta#x"},
      {"http://h/pets#", "/pets"},
      {"http://h/a%23b/c%23", "/a#b/c#"},
  };
  for (const Case& c : cases) {
    auto url = parse_url(c.url);
    ASSERT_TRUE(url.ok()) << c.url;
    EXPECT_EQ(request_path_with_fragment(*url), c.path) << c.url;
  }
}

// A parameter must take a non-empty piece of exactly one segment, so a missing, empty or doubled
// segment fails.
TEST(FallbackMatch, SegmentsPiecesAndPairs) {
  auto files = parse_path_template("/files/{name}");
  ASSERT_TRUE(files);
  PathParamPairs pairs;
  EXPECT_FALSE(match_fallback_template(*files, "/files", pairs));
  EXPECT_FALSE(match_fallback_template(*files, "/files//x", pairs));
  EXPECT_FALSE(match_fallback_template(*files, "/files/", pairs));  // empty parameter
  // None of the failed attempts left a pair behind, so one vector can be reused across them.
  EXPECT_TRUE(pairs.empty());
  EXPECT_TRUE(match_fallback_template(*files, "/files/a", pairs));
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].first, "name");
  EXPECT_EQ(pairs[0].second, "a");

  auto mixed = parse_path_template("/a/{id}-{rev}");
  pairs.clear();
  // In a mixed segment the literal dash splits the values, giving id 7 and rev 3 in template
  // order.
  EXPECT_TRUE(match_fallback_template(*mixed, "/a/7-3", pairs));
  EXPECT_EQ(pairs, (PathParamPairs{{"id", "7"}, {"rev", "3"}}));

  // A template failing in its last segment leaves nothing for the next one.
  auto late = parse_path_template("/x/{a}/{b}-{c}");
  pairs.clear();
  EXPECT_FALSE(match_fallback_template(*late, "/x/1/nodash", pairs));
  EXPECT_TRUE(pairs.empty());
  // The root template matches only the bare slash.
  auto root = parse_path_template("/");
  EXPECT_TRUE(match_fallback_template(*root, "/", pairs));
  EXPECT_FALSE(match_fallback_template(*root, "/x", pairs));
}

// Where a request URL lands: the router, else the first fallback that matches; with the
// path parameters found on the way.
struct Landing {
  std::string template_text;  // empty: nowhere
  // Name and value pairs in the order the router or fallback reported them.
  std::vector<std::pair<std::string, std::string>> params;
};

// Drops one trailing slash unless the path is just "/", then tries the router first and returns
// its entry's text and parameters. Fallbacks are tried only after a router miss, in insertion
// order, and the first match wins. An unparsable URL or a path nothing matches yields empty text.
Landing land(const ApiSpec& spec, std::string_view url_text) {
  auto url = parse_url(url_text);
  EXPECT_TRUE(url.ok()) << url_text;
  if (!url.ok()) return {};
  std::string_view path = url->path();
  if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  Landing out;
  RouteMatch match;
  if (spec.router.lookup(path, match)) {
    out.template_text = spec.paths.entries[match.value].template_text;
    for (const auto& [name, value] : match.params) out.params.emplace_back(name, value);
    return out;
  }
  PathParamPairs pairs;
  for (const FallbackTemplate& f : spec.fallback_templates) {
    if (!match_fallback_template(f.segments, path, pairs)) continue;
    out.template_text = f.template_text;
    for (const auto& [name, value] : pairs) out.params.emplace_back(name, value);
    return out;
  }
  return out;
}

// Templates whose literal text the URL parser would percent-encode in a request path
// are reached by the requests written for them, through the router and through fallbacks.
TEST(ApiSpec, TemplatesWithEncodedCharactersAreReached) {
  // keys are inserted in order; reached and params say where land must put the URL.
  struct Case {
    std::vector<std::string> keys;
    const char* url;
    const char* reached;  // "" for nowhere
    std::vector<std::pair<std::string, std::string>> params;
  } cases[] = {
      {{"/café/{id}"}, "http://h/café/7", "/café/{id}", {{"id", "7"}}},
      {{"/café/{id}"}, "http://h/caf%C3%A9/7", "/café/{id}", {{"id", "7"}}},
      {{"/a b/{x}"}, "http://h/a b/1", "/a b/{x}", {{"x", "1"}}},
      {{"/a b/{x}"}, "http://h/a%20b/1", "/a b/{x}", {{"x", "1"}}},
      // Mixed segment with a non-ASCII suffix, through the router.
      {{"/files/{name}.ä"}, "http://h/files/r.ä", "/files/{name}.ä", {{"name", "r"}}},
      // Two parameters in one segment with literal text the parser encodes: a fallback.
      {{"/é/{a}-{b} c"}, "http://h/é/1-2 c", "/é/{a}-{b} c", {{"a", "1"}, {"b", "2"}}},
      // The router's "}}" is one literal "}", which a request path carries as "%7D".
      {{"/a/b}}"}, "http://h/a/b}", "/a/b}}", {}},
      // A lone "}" is refused by the router; its fallback literal is encoded as well.
      {{"/a/b}"}, "http://h/a/b}", "/a/b}", {}},
      {{"/x`y^z/{id}"}, "http://h/x`y^z/3", "/x`y^z/{id}", {{"id", "3"}}},
      // Parameter names are syntax, never encoded; "%" in a template stays as written.
      {{"/p/{naïve}"}, "http://h/p/1", "/p/{naïve}", {{"naïve", "1"}}},
      {{"/a%20b"}, "http://h/a b", "/a%20b", {}},
      // The encoded and the written form of one path are one route: the later is an alias.
      {{"/a b", "/a%20b"}, "http://h/a%20b", "/a b", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    ApiSpec spec = new_api_spec(c.keys.size(), std::nullopt, std::nullopt);
    for (const std::string& key : c.keys) insert_route(spec, key);
    // Reports keep the templates as written.
    for (size_t i = 0; i < c.keys.size(); ++i) EXPECT_EQ(spec.paths.entries[i].template_text, c.keys[i]);
    // The URL may spell the literal part raw or percent-encoded, and either way it must reach the
    // listed template with exactly the listed parameters.
    Landing landed = land(spec, c.url);
    EXPECT_EQ(landed.template_text, c.reached);
    EXPECT_EQ(landed.params, c.params);
  }
}

// The slash alias of the non-ASCII template names its canonical key as written and maps other to
// id. The percent-written key likewise names the raw-spelled one as its canonical.
TEST(ApiSpec, AliasOfAnEncodedTemplateNamesItAsWritten) {
  ApiSpec spec = new_api_spec(3, std::nullopt, std::nullopt);
  insert_route(spec, "/café/{id}");
  insert_route(spec, "/café/{other}/");
  insert_route(spec, "/a b");
  insert_route(spec, "/a%20b");
  ASSERT_TRUE(spec.aliases.contains("/café/{other}/"));
  const RouteAlias& alias = spec.aliases.at("/café/{other}/");
  EXPECT_EQ(alias.canonical, "/café/{id}");
  EXPECT_EQ(alias.renames.at("other"), "id");
  ASSERT_TRUE(spec.aliases.contains("/a%20b"));
  EXPECT_EQ(spec.aliases.at("/a%20b").canonical, "/a b");
  // The alias's fallback keeps its text as written.
  ASSERT_EQ(spec.fallback_templates.size(), 2u);
  EXPECT_EQ(spec.fallback_templates[0].template_text, "/café/{other}/");
}

}  // namespace
}  // namespace vo
