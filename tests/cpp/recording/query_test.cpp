// The request query: decoding into values and deepObject keys, exploded-form objects,
// dotted keys and the objects and arrays rebuilt from them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/writer.h"
#include "recording/body_decoding.h"
#include "recording/query.h"
#include "support/json_literal.h"
#include "url/url.h"

namespace vo {
namespace {

constexpr auto& json = test_support::json_literal;

RequestQuery query_of(std::string_view url_text, bool deep_object) {
  auto url = parse_url(url_text);
  EXPECT_TRUE(url.ok()) << url_text;
  RequestQuery query = new_request_query();
  if (url.ok()) parse_query_string(query, *url, deep_object);
  return query;
}

JsonValue texts_value(std::span<const std::string> texts) {
  JsonArray out;
  for (const std::string& t : texts) out.push_back(JsonValue(t));
  return JsonValue(std::move(out));
}

// The maps as sorted JSON objects: {"key": ["v", ...]} and {"base": {"inner": [...]}}.
std::string dump_values(const RequestQuery& q) {
  JsonObject members;
  for (const auto& [key, list] : q.values) members.emplace_back(key, texts_value(list.texts()));
  return write_json(JsonValue(std::move(members)));
}

// {"base": [["[path]", "value"], ...]} with each base's keys in query order.
std::string dump_bracketed(const RequestQuery& q) {
  JsonObject members;
  for (const auto& [base, keys] : q.bracketed) {
    JsonArray list;
    for (const BracketedKey& key : keys) {
      list.push_back(JsonValue(JsonArray{JsonValue(key.path), JsonValue(key.value)}));
    }
    members.emplace_back(base, JsonValue(std::move(list)));
  }
  return write_json(JsonValue(std::move(members)));
}

TEST(ParseQueryString, DecodesEveryPairOnce) {
  struct Case {
    std::string_view url;
    bool bracketed_keys;
    const char* values;
    const char* bracketed;
  } cases[] = {
      {"http://h/p?a=1&&a=2&=3&b", false, R"({"":["3"],"a":["1","2"],"b":[""]})", "{}"},
      {"http://h/p?a+b=c%20d%2", false, R"({"a b":["c d%2"]})", "{}"},
      {"http://h/p?x=%FF", false, "{\"x\":[\"\xEF\xBF\xBD\"]}", "{}"},
      {"http://h/p?x=%2B", false, R"({"x":["+"]})", "{}"},
      {"http://h/p?%=%zz&%4&a=b=c", false, R"({"%":["%zz"],"%4":[""],"a":["b=c"]})", "{}"},
      {"http://h/p?n=%00x", false, R"({"n":["\u0000x"]})", "{}"},
      // Raw bytes that are not UTF-8 reach the query percent-encoded and come back as U+FFFD.
      {"http://h/p?k=\xC3", false, "{\"k\":[\"\xEF\xBF\xBD\"]}", "{}"},
      {"http://h/p?a=1#b=2", false, R"({"a":["1"]})", "{}"},
      {"http://h/p", false, "{}", "{}"},
      {"http://h/p?", false, "{}", "{}"},
      {"http://h/p?f[a]=1&f[a]=2&f[b]=3", true, R"({"f[a]":["1","2"],"f[b]":["3"]})",
       R"({"f":[["[a]","1"],["[a]","2"],["[b]","3"]]})"},
      // Only a non-empty base followed by whole segments up to the end is bracketed.
      {"http://h/p?[a]=1&f[a]x=1&f]=1&f[=1&f[a]b]=1&f[a[b]]=1", true,
       R"({"[a]":["1"],"f[":["1"],"f[a[b]]":["1"],"f[a]b]":["1"],"f[a]x":["1"],"f]":["1"]})",
       "{}"},
      {"http://h/p?f[]=b&g[x][]=1&f[0]=a&f[]=c", true,
       R"({"f[0]":["a"],"f[]":["b","c"],"g[x][]":["1"]})",
       R"({"f":[["[]","b"],["[0]","a"],["[]","c"]],"g":[["[x][]","1"]]})"},
      {"http://h/p?f%5Ba%5D%5B0%5D=1", true, R"({"f[a][0]":["1"]})", R"({"f":[["[a][0]","1"]]})"},
      {"http://h/p?f[a]=1", false, R"({"f[a]":["1"]})", "{}"},
  };
  for (const Case& c : cases) {
    RequestQuery q = query_of(c.url, c.bracketed_keys);
    EXPECT_EQ(dump_values(q), c.values) << c.url;
    EXPECT_EQ(dump_bracketed(q), c.bracketed) << c.url;
  }
}

TEST(ParseQueryString, KeysDeclaredWholeAreForgotten) {
  RequestQuery q = query_of("http://h/p?ids[]=1&ids[0]=2&ids[]=3&x[a]=4", true);
  forget_bracketed_key(q, "ids[]");
  forget_bracketed_key(q, "ids");
  forget_bracketed_key(q, "x[a]");
  EXPECT_EQ(dump_bracketed(q), R"({"ids":[["[0]","2"]]})");
  EXPECT_EQ(dump_values(q), R"({"ids[0]":["2"],"ids[]":["1","3"],"x[a]":["4"]})");
}

TEST(ParseQueryString, ValueListsHoldFourInPlaceAndKeepOrder) {
  RequestQuery q = query_of("http://h/p?a=1&a=2&a=3&a=4&b=1&b=2&b=3&b=4&b=5", false);
  EXPECT_TRUE(q.values.at("a").in_place());
  EXPECT_FALSE(q.values.at("b").in_place());
  EXPECT_EQ(dump_values(q), R"({"a":["1","2","3","4"],"b":["1","2","3","4","5"]})");
}

TEST(ParseQueryString, HundredThousandPairs) {
  std::string url = "http://h/p?";
  for (int i = 0; i < 100000; ++i) {
    url += "k" + std::to_string(i % 1000) + "[" + std::to_string(i) + "]=%" +
           (i % 2 ? "zz" : "FF") + "&";
  }
  RequestQuery q = query_of(url, true);
  EXPECT_EQ(q.values.size(), 100000u);
  EXPECT_EQ(q.bracketed.size(), 1000u);
  ASSERT_EQ(q.bracketed.at("k7").size(), 100u);
  EXPECT_EQ(q.bracketed.at("k7")[7].path, "[7007]");
  EXPECT_EQ(q.bracketed.at("k7")[7].value, "%zz");
  RequestQuery same_key = query_of("http://h/p?" + [] {
    std::string s;
    for (int i = 0; i < 100000; ++i) s += "a=" + std::to_string(i) + "&";
    return s;
  }(), false);
  ASSERT_EQ(same_key.values.at("a").size(), 100000u);
  EXPECT_EQ(same_key.values.at("a")[99999], "99999");
}

TEST(ObjectFromQueryProperties, NamedPropertiesFromTheirFirstValue) {
  const JsonValue properties =
      json(R"({"id": {"type": "integer"}, "name": {"type": "string"}, "t": {"type": "bogus"}})");
  struct Case {
    std::string_view url;
    const char* expected;
  } cases[] = {
      {"http://h/p?id=5&other=1", R"({"id":5})"},
      {"http://h/p?id=5&id=6&name=7", R"({"id":5,"name":"7"})"},
      {"http://h/p?t=12&t=x", R"({"t":"12"})"},  // untyped: default hints expect digits
      {"http://h/p", "{}"},
  };
  for (const Case& c : cases) {
    RequestQuery q = query_of(c.url, false);
    EXPECT_EQ(write_json(object_from_query_properties(q, properties)), c.expected) << c.url;
  }
}

TEST(CollectDottedQueryKeys, OnlyNameDotSomething) {
  RequestQuery q = query_of("http://h/p?f.b.c=2&f=0&f.=1&fx.a=3&f.a=1&f.a=9&g.a=4", false);
  auto pairs = collect_dotted_query_keys(q.values, "f");
  ASSERT_TRUE(pairs.has_value());
  ASSERT_EQ(pairs->size(), 2u);
  EXPECT_EQ((*pairs)[0].path, "a");
  EXPECT_EQ((*pairs)[0].value, "1");  // the key's first text
  EXPECT_EQ((*pairs)[1].path, "b.c");
  EXPECT_EQ((*pairs)[1].value, "2");
  EXPECT_FALSE(collect_dotted_query_keys(q.values, "h").has_value());
  EXPECT_FALSE(collect_dotted_query_keys(query_of("http://h/p?f=1&f.=2", false).values, "f")
                   .has_value());
}

TEST(BuildNestedValue, RebuildsByTheSchema) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* schema;
    Pairs pairs;
    const char* expected;
  } cases[] = {
      // Array heads order the elements; gaps are not filled; unreadable heads are dropped.
      {R"({"type": "array", "items": {"type": "string"}})",
       {{"2", "x"}, {"0", "y"}, {"a", "z"}, {"+1", "w"}},
       R"(["y","w","x"])"},
      {R"({"type": "array", "items": {"type": "integer"}})",
       {{"1", "7"}, {"01", "9"}, {"-1", "5"}, {"", "5"}, {"+", "5"}, {"4294967296", "5"},
        {"4294967295", "8"}, {"1x", "5"}},
       "[7,8]"},
      {R"({"type": "array", "items": 5})", {{"0", "5"}}, "[5]"},
      // Items through a reference are read at its target: "true" and "1" stay strings.
      {R"({"type": "array", "items": {"$ref": "#/definitions/S"},
           "definitions": {"S": {"type": "string"}}})",
       {{"0", "true"}, {"1", "1"}},
       R"(["true","1"])"},
      // The deeper pair wins over a leaf of the same head; a member without a property
      // schema is read under {}, which rebuilds nothing further: a is the value of "2".
      {R"({"type": "object"})", {{"a", "1"}, {"a.b", "2"}}, R"({"a":2})"},
      {R"({"type": "object", "properties": {"n": {"type": "integer"}, "s": {"type": "string"}}})",
       {{"s", "5"}, {"n", "5"}, {"x", "true"}, {"n", "6"}},
       R"({"n":5,"s":"5","x":true})"},
      {R"({"type": "object", "properties": {"ids": {"type": "array", "items": {"type": "integer"}}}})",
       {{"ids.1", "7"}, {"ids.0", "3"}, {"ids.01", "9"}},
       R"({"ids":[3,7]})"},
      {R"({"type": "object", "properties": {"a": {"type": "object"}}})",
       {{"a.", "1"}, {"a.b.c", "2"}},
       R"({"a":{"b":2}})"},
      // A "type" list is no object schema: the first value is coerced whole.
      {R"({"type": ["object"]})", {{"a", "1"}}, R"("1")"},
      {R"({"type": ["integer", "object"]})", {{"a", "1"}, {"b", "2"}}, "1"},
      {R"({"type": "object"})", {}, "{}"},
      {R"({"type": "array"})", {}, "[]"},
      {R"({})", {}, "null"},
      {R"(true)", {{"a", "x"}}, R"("x")"},
  };
  for (const Case& c : cases) {
    JsonValue schema = json(c.schema);
    std::vector<DottedPair> pairs;
    for (const auto& [path, value] : c.pairs) pairs.push_back({path, value});
    EXPECT_EQ(write_json(build_nested_value(pairs, schema)), c.expected) << c.schema;
  }
}

TEST(BuildNestedValue, DeepSchemaAndLongPathsStayBounded) {
  // An object schema nested 1000 levels and a key of 100,000 segments.
  JsonValue schema = json(R"({"type": "object"})");
  for (int i = 0; i < 1000; ++i) {
    JsonValue outer = json(R"({"type": "object"})");
    JsonValue properties = JsonValue::object();
    properties.set("a", std::move(schema));
    outer.set("properties", std::move(properties));
    schema = std::move(outer);
  }
  std::string path;
  for (int i = 0; i < 100000; ++i) path += i ? ".a" : "a";
  std::vector<DottedPair> pairs = {{path, "1"}};
  JsonValue value = build_nested_value(pairs, schema);
  int depth = 0;
  const JsonValue* at = &value;
  while (at->is_object() && at->find("a") != nullptr) {
    at = at->find("a");
    ++depth;
  }
  EXPECT_GT(depth, 0);
  EXPECT_LE(depth, 1001);
}


// Shapes Stripe's and OpenAI's clients send, and the schema readings they need.
constexpr char kBracketRoot[] = R"({
  "properties": {
    "metadata": {"anyOf": [{"type": "object", "additionalProperties": {"type": "string"}},
                           {"type": "string", "enum": [""]}]},
    "expand": {"type": "array", "items": {"type": "string"}},
    "items": {"type": "array", "items": {"type": "object", "properties": {
      "price": {"type": "string"}, "quantity": {"type": "integer"},
      "tax_rates": {"anyOf": [{"type": "array", "items": {"type": "string"}},
                              {"type": "string", "enum": [""]}]}}}},
    "shipping": {"$ref": "#/definitions/Shipping"},
    "created": {"anyOf": [{"type": "object", "properties": {"gte": {"type": "integer"}}},
                          {"type": "integer"}]},
    "image": {"anyOf": [{"type": "string", "format": "binary"},
                        {"type": "array", "items": {"type": "string", "format": "binary"}}]},
    "counts": {"type": "object", "properties": {"n": {"type": "integer"},
                                                 "ns": {"type": "array", "items": {"type": "integer"}}}},
    "loop": {"$ref": "#/definitions/Loop"}
  },
  "definitions": {
    "Shipping": {"anyOf": [{"$ref": "#/definitions/Address"}, {"type": "string", "enum": [""]}]},
    "Address": {"type": "object", "properties": {"address": {"$ref": "#/definitions/Lines"}}},
    "Lines": {"type": "object", "properties": {"line1": {"type": "string"}, "zip": {"type": "integer"}}},
    "Loop": {"anyOf": [{"$ref": "#/definitions/Loop"}, {"$ref": "#/definitions/Loop"}]}
  }})";

TEST(BuildBracketedValue, NestsByTheSchemaAndTheSegments) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* property;  // a property of kBracketRoot, or an inline schema
    Pairs pairs;
    RepeatedLeaf repeated;
    const char* expected;
  } cases[] = {
      // The object alternative of an "anyOf", its members under "additionalProperties":
      // digits stay text.
      {"metadata", {{"[order_id]", "6735"}}, RepeatedLeaf::Last, R"({"order_id":"6735"})"},
      // "[]" appends in the order sent, after the numbered elements in their order.
      {"expand", {{"[]", "b"}, {"[1]", "y"}, {"[0]", "x"}, {"[]", "a"}}, RepeatedLeaf::Last,
       R"(["x","y","b","a"])"},
      {"expand", {{"[x]", "a"}}, RepeatedLeaf::Last, "[]"},  // a name is no element
      {"items", {{"[0][price]", "p"}, {"[1][price]", "q"}, {"[0][quantity]", "2"}},
       RepeatedLeaf::Last, R"([{"price":"p","quantity":2},{"price":"q"}])"},
      {"items", {{"[0][quantity]", "abc"}}, RepeatedLeaf::Last, R"([{"quantity":"abc"}])"},
      // An array alternative takes its leaf values as items; one value of a property that
      // admits a single text too stays that text.
      {"items", {{"[0][tax_rates][0]", "t1"}, {"[1][tax_rates]", ""}}, RepeatedLeaf::Last,
       R"([{"tax_rates":["t1"]},{"tax_rates":""}])"},
      // Through a "$ref" to an "anyOf" whose object alternative is a "$ref" in turn.
      {"shipping", {{"[address][line1]", "x"}, {"[address][zip]", "12"}}, RepeatedLeaf::Last,
       R"({"address":{"line1":"x","zip":12}})"},
      {"created", {{"[gte]", "1"}}, RepeatedLeaf::Array, R"({"gte":1})"},
      {"image", {{"[]", "a"}, {"[]", "b"}}, RepeatedLeaf::Last, R"(["a","b"])"},
      // A repeated leaf: the array of its values for a query, the last for a form; the
      // items of a schema admitting an array either way.
      {"counts", {{"[n]", "1"}, {"[n]", "2"}}, RepeatedLeaf::Array, R"({"n":[1,2]})"},
      {"counts", {{"[n]", "1"}, {"[n]", "2"}}, RepeatedLeaf::Last, R"({"n":2})"},
      {"counts", {{"[ns]", "1"}}, RepeatedLeaf::Last, R"({"ns":[1]})"},
      // A deeper pair wins over a leaf of the same member.
      {"counts", {{"[n]", "1"}, {"[n][k]", "2"}}, RepeatedLeaf::Last, R"({"n":{"k":2}})"},
      // Untyped levels follow the segments: a name an object, digits an array.
      {R"({})", {{"[size][min]", "3"}}, RepeatedLeaf::Array, R"({"size":{"min":3}})"},
      {R"({})", {{"[1]", "5"}, {"[0]", "4"}}, RepeatedLeaf::Array, "[4,5]"},
      // An object schema keeps digits as member names.
      {R"({"type": "object"})", {{"[0]", "5"}}, RepeatedLeaf::Array, R"({"0":5})"},
      // A schema admitting no container: the value the segments spell, which fails it.
      {R"({"type": "string"})", {{"[x]", "5"}}, RepeatedLeaf::Array, R"({"x":5})"},
      // References that only lead to each other end, as the segments say.
      {"loop", {{"[a]", "5"}}, RepeatedLeaf::Array, R"({"a":5})"},
  };
  const JsonValue root = json(kBracketRoot);
  for (const Case& c : cases) {
    const JsonValue inline_schema = c.property[0] == '{' ? json(c.property) : JsonValue();
    const JsonValue& schema =
        c.property[0] == '{' ? inline_schema : *root.find("properties")->find(c.property);
    std::vector<PathPair> pairs;
    for (const auto& [path, value] : c.pairs) pairs.push_back({path, value});
    EXPECT_EQ(write_json(build_bracketed_value(pairs, schema, root, c.repeated)), c.expected)
        << c.property << " " << c.pairs.front().first;
  }
}

TEST(BuildBracketedValue, BracketedPairsOfAQueryInOrder) {
  RequestQuery q = query_of("http://h/p?expand%5B1%5D=b&expand[]=c&expand%5B0%5D=a&x[y]=1", true);
  const JsonValue schema = json(R"({"type": "array", "items": {"type": "string"}})");
  std::vector<PathPair> pairs = bracketed_pairs(q, "expand", schema);
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].path, "[1]");
  EXPECT_EQ(pairs[1].path, "[]");
  EXPECT_TRUE(bracketed_pairs(q, "nothing", schema).empty());
  // A key whose brackets the schema cannot hold is not the parameter's.
  RequestQuery deeper = query_of("http://h/p?expand[0][x]=a&expand[1]=b", true);
  ASSERT_EQ(bracketed_pairs(deeper, "expand", schema).size(), 1u);
  EXPECT_EQ(write_json(build_bracketed_value(pairs, schema, schema, RepeatedLeaf::Array)),
            R"(["a","b","c"])");
}

// The same fields sent as a query (its bracketed keys, as a query parameter reads them)
// and as a form body: an element number sent again names one element, whose last value it
// keeps in both, at any depth and however the brackets are written; a named member sent
// again stays the array of its values in a query alone.
TEST(BuildBracketedValue, ARepeatedElementNumberKeepsItsLastValue) {
  constexpr char kStrings[] = R"({"type": "array", "items": {"type": "string"}})";
  constexpr char kGrid[] =
      R"({"type": "array", "items": {"type": "array", "items": {"type": "string"}}})";
  constexpr char kRows[] = R"({"type": "array", "items": {"type": "object",)"
                           R"( "properties": {"tag": {"type": "string"}}}})";
  constexpr char kFilter[] = R"({"type": "object", "properties": {"tag": {"type": "string"}}})";
  const struct {
    const char* fields;  // "a[...]=v&...", with a the schema's name
    const char* schema;
    const char* query_value;
    const char* form_value;
  } cases[] = {
      {"a[0]=x&a[0]=y", kStrings, R"(["y"])", R"(["y"])"},
      {"a%5B0%5D=x&a[0]=y", kStrings, R"(["y"])", R"(["y"])"},
      {"a%5b0%5d=x&a%5B0%5D=y", kStrings, R"(["y"])", R"(["y"])"},
      {"a[1]=z&a[0]=x&a[]=w&a[0]=y", kStrings, R"(["y","z","w"])", R"(["y","z","w"])"},
      {"a[0][0]=x&a[0][0]=y", kGrid, R"([["y"]])", R"([["y"]])"},
      {"a%5B0%5D%5B0%5D=x&a[0][0]=y&a[0][1]=z", kGrid, R"([["y","z"]])", R"([["y","z"]])"},
      // An element whose schema admits an array takes the values as its items.
      {"a[0]=x&a[0]=y", kGrid, R"([["x","y"]])", R"([["x","y"]])"},
      // "[]" still appends each value.
      {"a[]=x&a[]=y", kStrings, R"(["x","y"])", R"(["x","y"])"},
      // A named member, at the top or below an element.
      {"a[tag]=x&a[tag]=y", kFilter, R"({"tag":["x","y"]})", R"({"tag":"y"})"},
      {"a[0][tag]=x&a[0][tag]=y", kRows, R"([{"tag":["x","y"]}])", R"([{"tag":"y"}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    const JsonValue schema = json(c.schema);
    const RequestQuery q = query_of(std::string("http://h/p?") + c.fields, true);
    const std::vector<PathPair> pairs = bracketed_pairs(q, "a", schema);
    EXPECT_EQ(write_json(build_bracketed_value(pairs, schema, schema, RepeatedLeaf::Array)),
              c.query_value);
    const JsonValue body_schema =
        json(std::string(R"({"type": "object", "properties": {"a": )") + c.schema + "}}");
    const JsonValue form = urlencoded_body_to_object(c.fields, body_schema, {});
    ASSERT_NE(form.find("a"), nullptr);
    EXPECT_EQ(write_json(*form.find("a")), c.form_value);
  }
}

TEST(BuildBracketedValue, LongPathsStayBounded) {
  std::string path;
  for (int i = 0; i < 100000; ++i) path += (i % 3 == 0) ? "[]" : "[a]";
  std::vector<PathPair> pairs = {{path, "1"}};
  const JsonValue schema = json("{}");
  JsonValue value = build_bracketed_value(pairs, schema, schema, RepeatedLeaf::Array);
  int depth = 0;
  const JsonValue* at = &value;
  while (at->is_array() || at->is_object()) {
    if (at->size() == 0) break;
    at = at->is_array() ? &at->as_array().front() : &at->as_object().front().second;
    ++depth;
  }
  EXPECT_GT(depth, 0);
  EXPECT_LE(depth, 129);
}

TEST(BracketedPathFits, OnlyWhereTheSchemaAdmitsTheContainer) {
  const JsonValue root = json(R"({
    "properties": {
      "description": {"type": "string"},
      "metadata": {"anyOf": [{"type": "object", "additionalProperties": {"type": "string"}},
                             {"type": "string", "enum": [""]}]},
      "expand": {"type": "array", "items": {"type": "string"}},
      "items": {"type": "array", "items": {"$ref": "#/components/schemas/item"}},
      "anything": {},
      "pair": {"type": ["object", "array"]}
    },
    "components": {"schemas": {"item": {"type": "object",
                                        "properties": {"quantity": {"type": "integer"}}}}}
  })");
  const struct {
    const char* property;
    const char* path;
    bool fits;
  } cases[] = {
      {"description", "[x]", false},       {"description", "[]", false},
      {"metadata", "[order_id]", true},    {"metadata", "[0]", true},
      {"metadata", "[]", false},           {"metadata", "[a][b]", false},
      {"expand", "[]", true},              {"expand", "[0]", true},
      {"expand", "[x]", false},            {"expand", "[0][x]", false},
      {"items", "[0][quantity]", true},    {"items", "[0][price]", true},
      {"items", "[0][quantity][x]", false}, {"anything", "[a][0][]", true},
      {"pair", "[0]", true},               {"pair", "[a]", true},
  };
  const JsonValue& properties = *root.find("properties");
  for (const auto& c : cases) {
    EXPECT_EQ(bracketed_path_fits(c.path, *properties.find(c.property), root), c.fits)
        << c.property << c.path;
  }
}

}  // namespace
}  // namespace vo
