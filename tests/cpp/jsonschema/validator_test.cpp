// Behaviour of the validator beyond the conformance suite: trace locations and order,
// compile errors, custom formats and keywords, numbers, and hostile input.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <tuple>

#include "jsonschema/uri.h"
#include "jsonschema/validator.h"
#include "support/json_literal.h"

namespace vo {
namespace {

constexpr auto& json = test_support::json_literal;

SchemaValidator compile_ok(std::string_view schema, JsonSchemaDraft draft,
                           CompileOptions options = {}) {
  options.draft = draft;
  auto compiled = compile_schema_validator(json(schema), options);
  EXPECT_TRUE(compiled.ok()) << schema << ": " << compiled.error().message;
  if (!compiled.ok()) std::abort();
  return std::move(compiled.value());
}

SchemaCompileError compile_error(std::string_view schema, JsonSchemaDraft draft,
                                 CompileOptions options = {}) {
  options.draft = draft;
  auto compiled = compile_schema_validator(json(schema), options);
  EXPECT_FALSE(compiled.ok()) << schema;
  return compiled.ok() ? SchemaCompileError{} : compiled.error();
}

using Event = std::tuple<std::string, std::string, int>;  // instance, keyword, outcome

std::vector<Event> trace_events(const SchemaValidator& v, const JsonValue& instance,
                                bool* valid = nullptr, std::string_view prefix = "") {
  std::vector<Event> events;
  auto record = [&](const TraceEvent& e) {
    events.emplace_back(std::string(e.instance_location), *e.keyword_location,
                        static_cast<int>(e.outcome));
  };
  bool result = v.trace(instance, prefix, record);
  if (valid != nullptr) *valid = result;
  return events;
}

// The last outcome traced at one keyword location (-1 when none), and in `valid` the
// trace's verdict.
int outcome_at(const SchemaValidator& v, const JsonValue& instance, std::string_view location,
               bool& valid) {
  int outcome = -1;
  for (const auto& [at, keyword, o] : trace_events(v, instance, &valid)) {
    if (keyword == location) outcome = o;
  }
  return outcome;
}

constexpr auto kD4 = JsonSchemaDraft::Draft4;
constexpr auto kD2020 = JsonSchemaDraft::Draft2020_12;

// Subschemas report before the keyword that applies them, a "$ref" target reports under
// its own location, and every subschema but the root reports at its own location.
TEST(Trace, EventsInOrderWithTargetLocations) {
  SchemaValidator v = compile_ok(R"({
    "definitions": {"Pet": {"type": "object", "required": ["name"],
                            "properties": {"name": {"type": "string"}}}},
    "type": "object",
    "properties": {"pet": {"$ref": "#/definitions/Pet"},
                   "tags": {"type": "array", "items": {"type": "string", "maxLength": 3}}}})",
                                 kD4);
  JsonValue instance = json(R"({"pet": {"name": "x"}, "tags": ["ab", 5]})");
  bool valid = true;
  std::vector<Event> events = trace_events(v, instance, &valid);
  // Within a schema the checks of the value itself come first, then the applicators.
  std::vector<Event> expected = {
      {"", "/type", 0},
      {"/pet", "/definitions/Pet/required", 0},
      {"/pet", "/definitions/Pet/type", 0},
      {"/pet/name", "/definitions/Pet/properties/name/type", 0},
      {"/pet/name", "/definitions/Pet/properties/name", 0},
      {"/pet", "/definitions/Pet/properties", 0},
      {"/pet", "/definitions/Pet", 0},
      {"/pet", "/properties/pet/$ref", 0},
      {"/pet", "/properties/pet", 0},
      {"/tags", "/properties/tags/type", 0},
      {"/tags/0", "/properties/tags/items/maxLength", 0},
      {"/tags/0", "/properties/tags/items/type", 0},
      {"/tags/0", "/properties/tags/items", 0},
      {"/tags/1", "/properties/tags/items/maxLength", 2},
      {"/tags/1", "/properties/tags/items/type", 1},
      {"/tags/1", "/properties/tags/items", 1},
      {"/tags", "/properties/tags/items", 1},
      {"/tags", "/properties/tags", 1},
      {"", "/properties", 1},
  };
  EXPECT_EQ(events, expected);
  EXPECT_FALSE(valid);
  EXPECT_FALSE(v.is_valid(instance));
}

TEST(Trace, InstanceLocationPrefixAndEscapes) {
  SchemaValidator v = compile_ok(R"({"properties": {"a/b~c": {"type": "integer"}}})", kD2020);
  std::vector<Event> events = trace_events(v, json(R"({"a/b~c": 1})"), nullptr, "/body");
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], Event("/body/a~1b~0c", "/properties/a~1b~0c/type", 0));
  EXPECT_EQ(events[2], Event("/body", "/properties", 0));
}

// A trace started from inside another trace's callback keeps both location texts apart.
TEST(Trace, NestedTraceFromACallback) {
  SchemaValidator v = compile_ok(R"({"items": {"properties": {"a": {"type": "integer"}}}})", kD2020);
  JsonValue outer = json(R"([{"a": 1}])");
  JsonValue inner = json(R"([{}, {"a": "x"}])");
  std::vector<Event> outer_events, inner_events;
  bool nested = false;
  auto on_inner = [&](const TraceEvent& e) {
    inner_events.emplace_back(std::string(e.instance_location), *e.keyword_location, static_cast<int>(e.outcome));
  };
  auto on_outer = [&](const TraceEvent& e) {
    outer_events.emplace_back(std::string(e.instance_location), *e.keyword_location, static_cast<int>(e.outcome));
    if (!nested) {
      nested = true;
      EXPECT_FALSE(v.trace(inner, "/in", on_inner));
    }
  };
  EXPECT_TRUE(v.trace(outer, "/out", on_outer));
  EXPECT_EQ(outer_events, trace_events(v, outer, nullptr, "/out"));
  EXPECT_EQ(inner_events, trace_events(v, inner, nullptr, "/in"));
  EXPECT_EQ(outer_events.front(), Event("/out/0/a", "/items/properties/a/type", 0));
}

// Draft 4 ignores the siblings of "$ref"; its exclusive flags report beside their limit.
TEST(Trace, Draft4RefSiblingsAndExclusiveLimits) {
  SchemaValidator v = compile_ok(
      R"({"properties": {"a": {"$ref": "#/definitions/n", "type": "string"}},
          "definitions": {"n": {"maximum": 5, "exclusiveMaximum": true}}})",
      kD4);
  bool valid = false;
  std::vector<Event> events = trace_events(v, json(R"({"a": 5})"), &valid);
  std::vector<Event> expected = {
      {"/a", "/definitions/n/maximum", 1},  {"/a", "/definitions/n/exclusiveMaximum", 1},
      {"/a", "/definitions/n", 1},          {"/a", "/properties/a/$ref", 1},
      {"/a", "/properties/a", 1},           {"", "/properties", 1},
  };
  EXPECT_EQ(events, expected);
  EXPECT_FALSE(valid);
  EXPECT_TRUE(v.is_valid(json(R"({"a": 4})")));
}

// Documents other than the schema and the targets of "$dynamicRef" report nothing: their
// locations would not point into the schema.
TEST(Trace, RemoteAndDynamicTargetsAreMuted) {
  auto registry = std::make_shared<SchemaRegistry>();
  registry->add("http://example.com/int.json", json(R"({"type": "integer"})"));
  CompileOptions options;
  options.registry = registry;
  SchemaValidator v = compile_ok(R"({"$ref": "http://example.com/int.json"})", kD2020, options);
  EXPECT_EQ(trace_events(v, json("1.5")), (std::vector<Event>{{"", "/$ref", 1}}));

  SchemaValidator d = compile_ok(
      R"({"$dynamicAnchor": "n", "$defs": {"s": {"$dynamicAnchor": "n", "type": "string"}},
          "properties": {"x": {"$dynamicRef": "#n"}}})",
      kD2020);
  std::vector<Event> events = trace_events(d, json(R"({"x": 1})"));
  for (const Event& e : events) EXPECT_EQ(std::get<1>(e).find("/$defs/"), std::string::npos);
  EXPECT_EQ(events.front(), Event("/x", "/properties/x/$dynamicRef", 0));
}

// "properties", "patternProperties" and "additionalProperties" share one pass over the
// members; each still reports its own event after the subschemas it applied, in a trace and
// when traced alone as a root keyword.
TEST(Trace, MemberKeywordsOfOneSchema) {
  SchemaValidator v = compile_ok(R"({"properties": {"a": {"type": "string"}},
                                     "patternProperties": {"^x-": {"type": "integer"}},
                                     "additionalProperties": false})",
                                 kD4);
  JsonValue instance = json(R"({"a": "s", "b": 1, "x-n": "no"})");
  bool valid = true;
  std::vector<Event> events = trace_events(v, instance, &valid);
  std::vector<Event> expected = {
      {"/a", "/properties/a/type", 0},          {"/a", "/properties/a", 0},
      {"/x-n", "/patternProperties/^x-/type", 1}, {"/x-n", "/patternProperties/^x-", 1},
      {"", "/additionalProperties", 1},         {"", "/patternProperties", 1},
      {"", "/properties", 0},
  };
  EXPECT_EQ(events, expected);
  EXPECT_FALSE(valid);
  EXPECT_FALSE(v.is_valid(instance));
  EXPECT_TRUE(v.is_valid(json(R"({"a": "s", "x-n": 2})")));
  EXPECT_EQ(v.first_error_location(instance), std::optional<std::string>("/b"));

  std::vector<std::pair<std::string, bool>> alone;
  auto ignore = [](const TraceEvent&) {};
  for (const KeywordValidator& k : v.root_keywords()) {
    alone.emplace_back(*k.keyword_location(), k.trace(instance, "", ignore));
  }
  EXPECT_EQ(alone, (std::vector<std::pair<std::string, bool>>{
                       {"/additionalProperties", false}, {"/patternProperties", false}, {"/properties", true}}));
}

// A false in place of the keywords that apply one schema to the members or elements the
// others leave has no event of its own: the keyword's one event per evaluation is all its
// location reports, in a trace and traced alone. The first error still names the first
// member or element refused. A false anywhere else reports as any subschema does.
TEST(Trace, FalseInPlaceOfAKeywordReportsOnlyTheKeyword) {
  struct Case {
    const char* schema;
    JsonSchemaDraft draft;
    const char* instance;
    const char* location;
    std::vector<Event> at_location;
    const char* first_error;
  };
  const Case cases[] = {
      {R"({"additionalProperties": false})", kD4, R"({"a": 1, "b": 2})", "/additionalProperties",
       {{"", "/additionalProperties", 1}}, "/a"},
      {R"({"properties": {"a": {}}, "additionalProperties": false})", kD2020,
       R"({"a": 1, "b": 2, "c": 3})", "/additionalProperties", {{"", "/additionalProperties", 1}},
       "/b"},
      {R"({"additionalProperties": false})", kD4, "{}", "/additionalProperties",
       {{"", "/additionalProperties", 0}}, nullptr},
      {R"({"additionalProperties": false})", kD4, "[1]", "/additionalProperties",
       {{"", "/additionalProperties", 2}}, nullptr},
      {R"({"items": [{}], "additionalItems": false})", kD4, "[1, 2, 3]", "/additionalItems",
       {{"", "/additionalItems", 1}}, "/1"},
      {R"({"prefixItems": [{}], "items": false})", kD2020, "[1, 2, 3]", "/items",
       {{"", "/items", 1}}, "/1"},
      {R"({"properties": {"a": {}}, "unevaluatedProperties": false})", kD2020,
       R"({"a": 1, "b": 2, "c": 3})", "/unevaluatedProperties",
       {{"", "/unevaluatedProperties", 1}}, "/b"},
      {R"({"prefixItems": [{}], "unevaluatedItems": false})", kD2020, "[1, 2, 3]",
       "/unevaluatedItems", {{"", "/unevaluatedItems", 1}}, "/1"},
      {R"({"items": {"additionalProperties": false}})", kD4, R"([{}, {"a": 1}])",
       "/items/additionalProperties",
       {{"/0", "/items/additionalProperties", 0}, {"/1", "/items/additionalProperties", 1}},
       "/1/a"},
      // Subschemas of their own: each refused value reports.
      {R"({"properties": {"a": false}})", kD2020, R"({"a": 1})", "/properties/a",
       {{"/a", "/properties/a", 1}}, "/a"},
      {R"({"items": {"contains": false}})", kD2020, "[[1, 2]]", "/items/contains",
       {{"/0/0", "/items/contains", 1}, {"/0/1", "/items/contains", 1},
        {"/0", "/items/contains", 1}}, "/0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.schema) + " " + c.instance);
    SchemaValidator v = compile_ok(c.schema, c.draft);
    const JsonValue instance = json(c.instance);
    std::vector<Event> at_location;
    for (const Event& e : trace_events(v, instance)) {
      if (std::get<1>(e) == c.location) at_location.push_back(e);
    }
    EXPECT_EQ(at_location, c.at_location);
    EXPECT_EQ(v.first_error_location(instance),
              c.first_error ? std::optional<std::string>(c.first_error) : std::nullopt);
    EXPECT_EQ(v.is_valid(instance), c.first_error == nullptr);
    for (const KeywordValidator& k : v.root_keywords()) {
      if (*k.keyword_location() != c.location) continue;
      std::vector<Event> alone;
      k.trace(instance, "", [&](const TraceEvent& e) {
        alone.emplace_back(std::string(e.instance_location), *e.keyword_location,
                           static_cast<int>(e.outcome));
      });
      EXPECT_EQ(alone, c.at_location);
    }
  }
}

TEST(Trace, RootKeywordValidators) {
  EXPECT_TRUE(compile_ok("{}", kD2020).root_keywords().empty());
  EXPECT_TRUE(compile_ok("true", kD2020).root_keywords().empty());
  SchemaValidator no = compile_ok("false", kD2020);
  ASSERT_EQ(no.root_keywords().size(), 1u);
  auto ignore = [](const TraceEvent&) {};
  EXPECT_FALSE(no.root_keywords()[0].trace(json("1"), "", ignore));

  SchemaValidator v = compile_ok(
      R"({"type": "object", "properties": {"a": true}, "unevaluatedProperties": false})", kD2020);
  const auto& keywords = v.root_keywords();
  ASSERT_EQ(keywords.size(), 3u);
  EXPECT_EQ(*keywords[0].keyword_location(), "/type");
  EXPECT_EQ(*keywords[1].keyword_location(), "/properties");
  EXPECT_EQ(*keywords[2].keyword_location(), "/unevaluatedProperties");
  // The unevaluated keyword sees what its siblings evaluated, also when traced alone.
  std::vector<std::string> seen;
  auto record = [&](const TraceEvent& e) { seen.push_back(*e.keyword_location); };
  EXPECT_TRUE(keywords[2].trace(json(R"({"a": 1})"), "", record));
  EXPECT_FALSE(keywords[2].trace(json(R"({"a": 1, "b": 2})"), "", record));
  EXPECT_EQ(seen.back(), "/unevaluatedProperties");
}

// Each event's index names its own location text; a text that several nodes report (a
// keyword and its subschema, two references to one target, a recursive reference to the
// root, a custom keyword beside the Draft 4 flag of the same name) keeps one index; a root
// keyword traced alone and a copy of the validator carry the same indexes.
TEST(Trace, KeywordIndexes) {
  struct Flag : CustomKeyword {
    bool is_valid(const JsonValue&) const override { return true; }
    bool is_annotation_only() const override { return false; }
  };
  struct FlagFactory : CustomKeywordFactory {
    Result<std::unique_ptr<CustomKeyword>, std::string> create_keyword(
        const JsonValue&, std::string_view, const JsonValue&) const override {
      return std::unique_ptr<CustomKeyword>(std::make_unique<Flag>());
    }
  };
  CompileOptions custom;
  custom.keywords["exclusiveMaximum"] = std::make_shared<FlagFactory>();
  custom.keywords["minContains"] = std::make_shared<FlagFactory>();
  struct Case {
    const char* schema;
    JsonSchemaDraft draft;
    const char* instance;
    const char* shared;  // a location reported by two nodes
    CompileOptions options;
  };
  const Case cases[] = {
      {R"({"properties": {"a": {"$ref": "#/definitions/n"}, "b": {"$ref": "#/definitions/n"},
                          "self": {"$ref": "#"}},
           "definitions": {"n": {"enum": [1, "x"], "type": ["integer", "string"]}}})",
       kD4, R"({"a": 1, "b": "x", "self": {"a": 2, "self": {}}})", "/definitions/n", {}},
      {R"({"additionalProperties": {"type": "integer"},
           "dependencies": {"a": {"required": ["b"]}, "c": ["d"]},
           "items": [{"type": "string"}], "additionalItems": false})",
       kD4, R"({"a": 1, "c": 2, "e": "x"})", "/additionalProperties", {}},
      {R"({"maximum": 5, "exclusiveMaximum": true})", kD4, "5", "/exclusiveMaximum", custom},
      {R"({"$id": "http://example.com/root", "$dynamicAnchor": "t",
           "$defs": {"a": {"$id": "a", "type": "integer"},
                     "t": {"$dynamicAnchor": "t", "type": "string"}},
           "properties": {"p": {"$ref": "a"}, "q": {"$ref": "#/$defs/a"},
                          "r": {"$dynamicRef": "#t"}, "s": {"$ref": "#"}},
           "contains": {"const": 1}, "minContains": 1, "maxContains": 2,
           "dependentRequired": {"p": ["q"]}, "dependentSchemas": {"q": {"minProperties": 9}},
           "if": {"required": ["p"]}, "then": {"maxProperties": 3}, "else": false,
           "unevaluatedProperties": {"not": {}}})",
       kD2020, R"({"p": 1, "q": 2, "r": {}, "s": {"p": "no"}, "z": 3})", "/$defs/a", {}},
      {R"({"prefixItems": [{"type": "integer"}], "items": {"type": "string"},
           "contains": {"type": "integer"}, "minContains": 1, "unevaluatedItems": false})",
       kD2020, R"([1, "a", 2])", "/minContains", custom},
  };
  for (const Case& c : cases) {
    SchemaValidator v = compile_ok(c.schema, c.draft, c.options);
    const std::vector<SharedText>& texts = v.keyword_locations();
    ASSERT_EQ(texts.size(), v.keyword_count()) << c.schema;
    EXPECT_EQ(*texts.at(0), "") << c.schema;
    using Numbered = std::vector<std::pair<std::string, uint32_t>>;
    auto numbered = [&](const JsonValue& instance, auto&& traced) {
      Numbered events;
      traced(instance, [&](const TraceEvent& e) {
        ASSERT_LT(e.keyword_index, v.keyword_count()) << *e.keyword_location;
        EXPECT_EQ(texts[e.keyword_index], e.keyword_location) << *e.keyword_location;
        events.emplace_back(*e.keyword_location, e.keyword_index);
      });
      return events;
    };
    JsonValue instance = json(c.instance);
    Numbered whole = numbered(instance, [&](const JsonValue& i, auto&& cb) { v.trace(i, "", cb); });
    std::map<std::string, std::set<uint32_t>> indexes;
    std::map<std::string, int> reports;
    for (const auto& [text, index] : whole) {
      indexes[text].insert(index);
      ++reports[text];
    }
    for (const auto& [text, found] : indexes) EXPECT_EQ(found.size(), 1u) << text;
    EXPECT_GE(reports[c.shared], 2) << c.schema;
    std::set<std::string> distinct;
    for (const SharedText& t : texts) EXPECT_TRUE(distinct.insert(*t).second) << *t;

    SchemaValidator copy = v;
    EXPECT_EQ(numbered(instance, [&](const JsonValue& i, auto&& cb) { copy.trace(i, "", cb); }),
              whole);
    for (const KeywordValidator& k : v.root_keywords()) {
      EXPECT_EQ(texts.at(k.keyword_index()), k.keyword_location());
      Numbered alone =
          numbered(instance, [&](const JsonValue& i, auto&& cb) { k.trace(i, "", cb); });
      for (const auto& [text, index] : alone) {
        EXPECT_EQ(indexes.count(text) ? *indexes[text].begin() : index, index) << text;
      }
    }
  }
}

// A custom format reports skipped when it does not apply, yet its check decides validity;
// it takes the place of a built-in format of the same name.
TEST(Trace, CustomFormatsAndKeywords) {
  struct Int32 : FormatChecker {
    bool check(const JsonValue& v) const override {
      return v.is_number() && v.as_number().fits_i64 && v.as_number().i64 < (int64_t{1} << 31);
    }
    bool applies_to(const JsonValue&) const override { return true; }
  };
  struct Date : FormatChecker {  // replaces the built-in "date"
    bool check(const JsonValue& v) const override { return !v.is_string() || v.as_string() == "today"; }
    bool applies_to(const JsonValue& v) const override { return v.is_string(); }
  };
  struct Example : CustomKeyword {
    explicit Example(JsonValue v) : value(std::move(v)) {}
    bool is_valid(const JsonValue& i) const override { return i == value; }
    bool is_annotation_only() const override { return true; }
    JsonValue value;
  };
  struct ExampleFactory : CustomKeywordFactory {
    Result<std::unique_ptr<CustomKeyword>, std::string> create_keyword(
        const JsonValue& v, std::string_view, const JsonValue&) const override {
      return std::unique_ptr<CustomKeyword>(std::make_unique<Example>(v));
    }
  };
  struct Refuse : CustomKeywordFactory {
    Result<std::unique_ptr<CustomKeyword>, std::string> create_keyword(
        const JsonValue& v, std::string_view, const JsonValue&) const override {
      if (!v.is_bool()) return make_err(std::string("`nullable` value should be boolean"));
      return std::unique_ptr<CustomKeyword>(std::make_unique<Example>(JsonValue()));
    }
  };
  CompileOptions options;
  options.assert_format = true;
  options.formats["int32"] = std::make_shared<Int32>();
  options.formats["date"] = std::make_shared<Date>();
  options.keywords["example"] = std::make_shared<ExampleFactory>();
  options.keywords["nullable"] = std::make_shared<Refuse>();
  SchemaValidator v = compile_ok(
      R"({"properties": {"n": {"format": "int32"}, "d": {"format": "date"},
                         "e": {"example": 1}, "p": {"format": "phone"}}})",
      kD4, options);
  struct Case {
    const char* instance;
    std::vector<Event> events;
    bool traced;
    bool valid;
  };
  const Case cases[] = {
      {R"({"n": "5"})", {{"/n", "/properties/n/format", 1}, {"/n", "/properties/n", 1}}, false, false},
      {R"({"d": 3})", {{"/d", "/properties/d/format", 2}, {"/d", "/properties/d", 0}}, true, true},
      {R"({"d": "2020-01-01"})", {{"/d", "/properties/d/format", 1}, {"/d", "/properties/d", 1}}, false, false},
      {R"({"e": 1.0})", {{"/e", "/properties/e/example", 0}, {"/e", "/properties/e", 0}}, true, true},
      // An annotation-only keyword reports its answer but never fails a trace.
      {R"({"e": "1"})", {{"/e", "/properties/e/example", 1}, {"/e", "/properties/e", 0}}, true, false},
      // A format nobody knows gets no node and no event.
      {R"({"p": "x"})", {{"/p", "/properties/p", 0}}, true, true},
  };
  for (const Case& c : cases) {
    JsonValue instance = json(c.instance);
    bool traced = false;
    std::vector<Event> events = trace_events(v, instance, &traced);
    events.pop_back();  // "/properties"
    EXPECT_EQ(events, c.events) << c.instance;
    EXPECT_EQ(traced, c.traced) << c.instance;
    EXPECT_EQ(v.is_valid(instance), c.valid) << c.instance;
  }
  SchemaCompileError refused = compile_error(R"({"properties": {"id": {"nullable": "true"}}})", kD4, options);
  EXPECT_EQ(refused.kind, SchemaCompileErrorKind::Build);
  EXPECT_EQ(refused.keyword_location, "/properties/id/nullable");
  EXPECT_EQ(refused.message, "`nullable` value should be boolean");
  EXPECT_EQ(refused.instance_location, "");

  options.ignore_unknown_formats = false;
  EXPECT_EQ(compile_error(R"({"format": "phone"})", kD4, options).kind, SchemaCompileErrorKind::Build);
}

// A caller's keyword may let the "type" of its own schema object admit null (OpenAPI's
// "nullable": true), and the text "null" too when it asks; without such a keyword "type"
// keeps its draft meaning.
TEST(Trace, KeywordWideningTheTypeBesideIt) {
  struct Holds : CustomKeyword {
    bool is_valid(const JsonValue&) const override { return true; }
    bool is_annotation_only() const override { return false; }
  };
  struct Nullable : CustomKeywordFactory {
    explicit Nullable(TypeWidening w) : widening(w) {}
    Result<std::unique_ptr<CustomKeyword>, std::string> create_keyword(
        const JsonValue&, std::string_view, const JsonValue&) const override {
      return std::unique_ptr<CustomKeyword>(std::make_unique<Holds>());
    }
    TypeWidening type_widening(const JsonValue& v) const override {
      return v.is_bool() && v.as_bool() ? widening : TypeWidening::None;
    }
    TypeWidening widening;
  };
  CompileOptions options[3];  // nothing registered; null; null and the text "null"
  options[1].keywords["nullable"] = std::make_shared<Nullable>(TypeWidening::Null);
  options[2].keywords["nullable"] = std::make_shared<Nullable>(TypeWidening::NullAndNullText);
  struct Case {
    const char* schema;
    const char* instance;
    const char* type_location;  // the "type" whose event is checked
    const char* valid;          // validity under each of the three options, as "0"/"1"
    JsonSchemaDraft draft = kD4;
  };
  const Case cases[] = {
      {R"({"type": "string", "nullable": true})", "null", "/type", "011"},
      {R"({"type": ["integer", "boolean"], "nullable": true})", "null", "/type", "011"},
      {R"({"type": "string", "nullable": true, "enum": ["a", null]})", "null", "/type", "011"},
      {R"({"type": "integer", "nullable": true})", R"("null")", "/type", "001"},
      {R"({"type": "integer", "nullable": true})", R"("NULL")", "/type", "000"},
      {R"({"type": "string", "nullable": true})", R"("null")", "/type", "111"},
      {R"({"type": "string", "nullable": true})", "1", "/type", "000"},
      {R"({"type": "string", "nullable": false})", "null", "/type", "000"},
      {R"({"type": "integer", "nullable": false})", R"("null")", "/type", "000"},
      {R"({"type": "string", "nullable": "true"})", "null", "/type", "000"},
      {R"({"type": "null", "nullable": true})", "null", "/type", "111"},
      // Only the object holding the keyword: not a parent's, not beside a reference.
      {R"({"nullable": true, "properties": {"a": {"type": "string"}}})", R"({"a": null})",
       "/properties/a/type", "000"},
      {R"({"properties": {"a": {"$ref": "#/$defs/S", "nullable": true}},
          "$defs": {"S": {"type": "string"}}})",
       R"({"a": null})", "/$defs/S/type", "000", kD2020},
      {R"({"properties": {"a": {"$ref": "#/$defs/S"}},
          "$defs": {"S": {"type": "string", "nullable": true}}})",
       R"({"a": null})", "/$defs/S/type", "011", kD2020},
  };
  for (const Case& c : cases) {
    for (int o = 0; o < 3; ++o) {
      const bool expected = c.valid[o] == '1';
      SchemaValidator v = compile_ok(c.schema, c.draft, options[o]);
      JsonValue instance = json(c.instance);
      EXPECT_EQ(v.is_valid(instance), expected) << c.schema << " " << c.instance << " " << o;
      bool traced = false;
      std::vector<Event> events = trace_events(v, instance, &traced);
      EXPECT_EQ(traced, expected) << c.schema << " " << c.instance << " " << o;
      int type_outcome = -1;
      for (const auto& [at, keyword, outcome] : events) {
        if (keyword == c.type_location) type_outcome = outcome;
      }
      EXPECT_EQ(type_outcome, expected ? 0 : 1) << c.schema << " " << c.instance << " " << o;
    }
  }
}

// With a check for unknown names, a format nobody defines gets a node like any other: its
// check decides validity and its event is reported; known names keep their own checks.
TEST(Trace, UnknownFormatNamesThroughTheCallersCheck) {
  struct Anything : FormatChecker {
    bool check(const JsonValue&) const override { return true; }
    bool applies_to(const JsonValue&) const override { return true; }
  };
  CompileOptions options;
  options.assert_format = true;
  options.unknown_format = std::make_shared<Anything>();
  options.check_meta_schema = false;  // lets a "format" that is no text through
  struct Case {
    const char* schema;
    const char* instance;
    std::vector<Event> events;
    bool valid;
    JsonSchemaDraft draft = kD4;
  };
  const Case cases[] = {
      {R"({"format": "phone"})", R"("x")", {{"", "/format", 0}}, true},
      {R"({"format": "unix-time"})", "5", {{"", "/format", 0}}, true},
      {R"({"format": "uri-map"})", "{}", {{"", "/format", 0}}, true, kD2020},
      {R"({"format": "date-time"})", R"("x")", {{"", "/format", 1}}, false},
      {R"({"format": "date-time"})", "5", {{"", "/format", 2}}, true},
      // No text, no format: nothing to evaluate.
      {R"({"format": 5})", R"("x")", {}, true, kD2020},
  };
  for (const Case& c : cases) {
    SchemaValidator v = compile_ok(c.schema, c.draft, options);
    bool traced = false;
    EXPECT_EQ(trace_events(v, json(c.instance), &traced), c.events) << c.schema << " " << c.instance;
    EXPECT_EQ(traced, c.valid) << c.schema << " " << c.instance;
    EXPECT_EQ(v.is_valid(json(c.instance)), c.valid) << c.schema << " " << c.instance;
  }
  // Not asserting formats at all leaves unknown names unevaluated too.
  options.assert_format = false;
  SchemaValidator quiet = compile_ok(R"({"format": "phone"})", kD2020, options);
  EXPECT_TRUE(trace_events(quiet, json(R"("x")")).empty());
}

// A keyword for one kind of value reports holding, not skipped, for values of other kinds
// when the schema's own "type" admits none of its kind, and holding too for the values of
// its kind that it rejects, which that "type" fails; validity, the first error and every
// other schema's events stay as they were.
TEST(Trace, KeywordsTheTypeBesideThemExcludes) {
  struct Holds : CustomKeyword {
    bool is_valid(const JsonValue&) const override { return true; }
    bool is_annotation_only() const override { return false; }
  };
  struct NullableText : CustomKeywordFactory {
    Result<std::unique_ptr<CustomKeyword>, std::string> create_keyword(
        const JsonValue&, std::string_view, const JsonValue&) const override {
      return std::unique_ptr<CustomKeyword>(std::make_unique<Holds>());
    }
    TypeWidening type_widening(const JsonValue& v) const override {
      return v.is_bool() && v.as_bool() ? TypeWidening::NullAndNullText : TypeWidening::None;
    }
  };
  CompileOptions on;
  on.type_excluded_keywords_hold = true;
  on.check_meta_schema = false;  // lets "file" through, as Swagger 2.0 spells a type
  on.keywords["nullable"] = std::make_shared<NullableText>();
  CompileOptions off = on;
  off.type_excluded_keywords_hold = false;
  struct Case {
    const char* schema;
    const char* instance;
    const char* location;
    int on;   // the outcome at `location` with the option, -1 for no event
    int off;  // and without it
    JsonSchemaDraft draft = kD4;
  };
  const Case cases[] = {
      {R"({"type": "string", "uniqueItems": true})", R"("a")", "/uniqueItems", 0, 2},
      {R"({"type": "boolean", "minItems": 2, "maxItems": 3})", "true", "/minItems", 0, 2},
      {R"({"type": "integer", "minLength": 1})", "5", "/minLength", 0, 2},
      {R"({"type": "integer", "pattern": "^a"})", "5", "/pattern", 0, 2},
      {R"({"type": "string", "minimum": 1, "exclusiveMinimum": true})", R"("a")",
       "/exclusiveMinimum", 0, 2},
      {R"({"type": "string", "multipleOf": 2})", R"("a")", "/multipleOf", 0, 2},
      {R"({"type": "array", "required": ["a"]})", "[]", "/required", 0, 2},
      {R"({"type": "array", "properties": {"a": {}}, "additionalProperties": false})", "[]",
       "/additionalProperties", 0, 2},
      {R"({"type": "array", "properties": {"a": {}}, "additionalProperties": false})", "[]",
       "/properties", 0, 2},
      {R"({"type": ["string", "null"], "items": [{}], "maxProperties": 1})", "null", "/items",
       0, 2},
      {R"({"type": ["string", "null"], "items": [{}], "maxProperties": 1})", "null",
       "/maxProperties", 0, 2},
      {R"({"type": "string", "contains": {}, "minContains": 2})", R"("a")", "/minContains", 0, 2,
       kD2020},
      {R"({"type": "string", "dependentRequired": {"a": ["b"]}})", R"("a")",
       "/dependentRequired", 0, 2, kD2020},
      // A value of the keyword's own kind fails "type" whatever the keyword says.
      {R"({"type": "string", "uniqueItems": true})", "[1, 1]", "/uniqueItems", 0, 1},
      {R"({"type": "string", "uniqueItems": true})", "[1, 1]", "/type", 1, 1},
      {R"({"type": "string", "uniqueItems": true})", "[1, 2]", "/uniqueItems", 0, 0},
      {R"({"type": "integer", "minLength": 2})", R"("a")", "/minLength", 0, 1},
      {R"({"type": "string", "maximum": 1, "exclusiveMaximum": true})", "1", "/exclusiveMaximum",
       0, 1},
      {R"({"type": "string", "contains": {"const": 1}, "maxContains": 1})", "[1, 1]",
       "/maxContains", 0, 1, kD2020},
      {R"({"type": "string", "dependentRequired": {"a": ["b"]}})", R"({"a": 1})",
       "/dependentRequired", 0, 1, kD2020},
      {R"({"type": "boolean", "required": ["a"]})", "{}", "/required", 0, 1},
      // What the keyword evaluates below keeps its own outcomes.
      {R"({"type": "string", "items": {"type": "string"}, "uniqueItems": true})", "[1, 1]",
       "/items/type", 1, 1},
      {R"({"type": "string", "uniqueItems": true, "items": {"type": "string"}})", "[1, 1]",
       "/items", 0, 1},
      // "contains" fails before "items" meets the element that fails below it: the first
      // error stays at the array.
      {R"({"type": "string", "contains": {"const": 5}, "items": {"type": "string"}})", "[1]",
       "/contains", 0, 1, kD2020},
      // "integer" admits numbers to the numeric keywords.
      {R"({"type": "integer", "minimum": 1})", R"("a")", "/minimum", 2, 2},
      {R"({"type": ["null", "number"], "maxLength": 1})", "null", "/maxLength", 0, 2},
      {R"({"type": ["string", "integer"], "minLength": 1})", "5", "/minLength", 2, 2},
      // The text "null" that a widening lets through is a string for the string keywords.
      {R"({"type": "integer", "nullable": true, "maxLength": 3})", "null", "/maxLength", 2, 2},
      {R"({"type": "integer", "nullable": true, "minItems": 3})", "null", "/minItems", 0, 2},
      // Without a "type" of type names, nothing is excluded.
      {R"({"uniqueItems": true})", R"("a")", "/uniqueItems", 2, 2},
      {R"({"type": ["string", "file"], "uniqueItems": true})", R"("a")", "/uniqueItems", 2, 2,
       kD2020},
      {R"({"allOf": [{"type": "string"}], "uniqueItems": true})", R"("a")", "/uniqueItems", 2, 2},
      // Only the schema object holding the "type".
      {R"({"type": "string", "not": {"minItems": 1}})", R"("a")", "/not/minItems", 2, 2},
  };
  for (const Case& c : cases) {
    for (bool with : {true, false}) {
      SchemaValidator v = compile_ok(c.schema, c.draft, with ? on : off);
      JsonValue instance = json(c.instance);
      bool traced = false;
      const int outcome = outcome_at(v, instance, c.location, traced);
      EXPECT_EQ(outcome, with ? c.on : c.off) << c.schema << " " << c.instance << " " << with;
      // Validity and the first error never depend on the option.
      EXPECT_EQ(traced, v.is_valid(instance)) << c.schema << " " << c.instance;
      const SchemaValidator plain = compile_ok(c.schema, c.draft, off);
      EXPECT_EQ(traced, plain.is_valid(instance)) << c.schema;
      EXPECT_EQ(v.first_error_location(instance), plain.first_error_location(instance))
          << c.schema << " " << c.instance;
    }
  }
}

// An "allOf" of one subschema reports holding when asked: the subschema's own event and
// keywords report the failure; validity and the first error stay as they were.
TEST(Trace, LoneAllOfHolds) {
  CompileOptions on;
  on.lone_all_of_holds = true;
  const CompileOptions off;
  struct Case {
    const char* schema;
    const char* instance;
    const char* location;
    int on;
    int off;
  };
  const Case cases[] = {
      {R"({"allOf": [{"type": "string"}]})", "5", "/allOf", 0, 1},
      {R"({"allOf": [{"type": "string"}]})", "5", "/allOf/0/type", 1, 1},
      {R"({"allOf": [{"type": "string"}]})", "5", "/allOf/0", 1, 1},
      {R"({"allOf": [{"type": "string"}]})", R"("a")", "/allOf", 0, 0},
      {R"({"allOf": [{"not": {}}]})", "5", "/allOf", 0, 1},
      // Two subschemas: the "allOf" is judged as ever.
      {R"({"allOf": [{"type": "string"}, {}]})", "5", "/allOf", 1, 1},
      {R"({"properties": {"a": {"allOf": [{"minimum": 2}]}}})", R"({"a": 1})",
       "/properties/a/allOf", 0, 1},
  };
  for (const Case& c : cases) {
    for (bool with : {true, false}) {
      SchemaValidator v = compile_ok(c.schema, kD4, with ? on : off);
      JsonValue instance = json(c.instance);
      bool traced = false;
      const int outcome = outcome_at(v, instance, c.location, traced);
      EXPECT_EQ(outcome, with ? c.on : c.off) << c.schema << " " << c.instance << " " << with;
      const SchemaValidator plain = compile_ok(c.schema, kD4, off);
      EXPECT_EQ(traced, plain.is_valid(instance)) << c.schema;
      EXPECT_EQ(v.is_valid(instance), plain.is_valid(instance)) << c.schema;
      EXPECT_EQ(v.first_error_location(instance), plain.first_error_location(instance)) << c.schema;
    }
  }
}

TEST(Formats, DraftDefaults) {
  // 2020-12 formats only annotate unless assertion is switched on; Draft 4 asserts.
  EXPECT_TRUE(compile_ok(R"({"format": "date"})", kD2020).is_valid(json(R"("x")")));
  EXPECT_FALSE(compile_ok(R"({"format": "date-time"})", kD4).is_valid(json(R"("x")")));
  CompileOptions on;
  on.assert_format = true;
  SchemaValidator v = compile_ok(R"({"format": "date"})", kD2020, on);
  EXPECT_FALSE(v.is_valid(json(R"("x")")));
  EXPECT_EQ(trace_events(v, json("1")), (std::vector<Event>{{"", "/format", 2}}));
}

// Meta-schema errors point at the offending value inside the schema; other errors carry an
// empty instance location.
TEST(CompileErrors, Locations) {
  struct Case {
    const char* schema;
    JsonSchemaDraft draft;
    SchemaCompileErrorKind kind;
    const char* instance_location;
  };
  const Case cases[] = {
      {R"({"properties": {"a": {"pattern": "("}}})", kD4, SchemaCompileErrorKind::MetaSchema, "/properties/a/pattern"},
      {R"({"pattern": 12})", kD4, SchemaCompileErrorKind::MetaSchema, "/pattern"},
      {R"({"pattern": 12})", kD2020, SchemaCompileErrorKind::MetaSchema, "/pattern"},
      {R"({"type": "strng"})", kD4, SchemaCompileErrorKind::MetaSchema, "/type"},
      // Inside alternatives ("items" is a schema or a list) the deepest failure is kept.
      {R"({"items": [{"minLength": -1}]})", kD4, SchemaCompileErrorKind::MetaSchema, "/items/0/minLength"},
      {R"({"additionalProperties": {"pattern": "("}})", kD4, SchemaCompileErrorKind::MetaSchema,
       "/additionalProperties/pattern"},
      {R"({"dependencies": {"a": {"pattern": "(["}}})", kD4, SchemaCompileErrorKind::MetaSchema,
       "/dependencies/a/pattern"},
      {R"({"additionalProperties": {"pattern": 1}})", kD2020, SchemaCompileErrorKind::MetaSchema,
       "/additionalProperties/pattern"},
      {R"({"$defs": {"a": {"properties": {"b": {"maxItems": "x"}}}}})", kD2020, SchemaCompileErrorKind::MetaSchema,
       "/$defs/a/properties/b/maxItems"},
      // 2020-12 formats only annotate in the meta-schema: the build refuses the pattern.
      {R"({"properties": {"a": {"pattern": "("}}})", kD2020, SchemaCompileErrorKind::Build, ""},
      {R"({"patternProperties": {"(": {}}})", kD2020, SchemaCompileErrorKind::Build, ""},
      {R"({"$id": "http://exa mple.com/"})", kD2020, SchemaCompileErrorKind::BaseUri, ""},
      {R"({"$ref": "#/definitions/missing"})", kD4, SchemaCompileErrorKind::Reference, ""},
      // No document is ever fetched.
      {R"({"$ref": "http://example.com/schema.json"})", kD2020, SchemaCompileErrorKind::Reference, ""},
  };
  for (const Case& c : cases) {
    SchemaCompileError e = compile_error(c.schema, c.draft);
    EXPECT_EQ(e.kind, c.kind) << c.schema;
    EXPECT_EQ(e.instance_location, c.instance_location) << c.schema;
  }
  // Without the check the Draft 4 pattern fails in the build instead.
  CompileOptions unchecked;
  unchecked.check_meta_schema = false;
  EXPECT_EQ(compile_error(R"({"pattern": "("})", kD4, unchecked).kind, SchemaCompileErrorKind::Build);
}

TEST(References, EmbeddedMetaSchemasResolve) {
  SchemaValidator v = compile_ok(R"({"$ref": "http://json-schema.org/draft-04/schema#"})", kD4);
  EXPECT_TRUE(v.is_valid(json(R"({"type": "string"})")));
  EXPECT_FALSE(v.is_valid(json(R"({"type": "strng"})")));
  SchemaValidator w = compile_ok(R"({"$ref": "https://json-schema.org/draft/2020-12/schema"})", kD2020);
  EXPECT_TRUE(w.is_valid(json(R"({"prefixItems": [true]})")));
  EXPECT_FALSE(w.is_valid(json(R"({"prefixItems": {}})")));
}

TEST(Numbers, ExactComparisons) {
  struct Case {
    const char* schema;
    const char* instance;
    bool valid;
  };
  const Case cases[] = {
      {R"({"multipleOf": 0.1})", "0.3", true},
      {R"({"multipleOf": 0.01})", "19.99", true},
      {R"({"multipleOf": 0.5})", "1e308", true},
      {R"({"multipleOf": 0.123456789})", "1e308", false},
      {R"({"multipleOf": 3})", "18446744073709551617", false},
      {R"({"multipleOf": 3})", "18446744073709551616", false},
      {R"({"multipleOf": 7})", "-14.0", true},
      {R"({"multipleOf": 0.25})", "19.75", true},
      {R"({"multipleOf": 0.25})", "19.8", false},
      {R"({"multipleOf": 1e-3})", "0.0120", true},
      {R"({"multipleOf": 1.5e2})", "4.5e2", true},
      {R"({"multipleOf": 0.0001})", "123456789012345678.9", true},
      {R"({"multipleOf": 0.1})", "123456789012345678.91", false},
      {R"({"multipleOf": 0.0001})", "0.00000", true},
      {R"({"maximum": 18446744073709551615})", "18446744073709551616", false},
      {R"({"minimum": 9007199254740993})", "9007199254740992", false},
      {R"({"exclusiveMaximum": 1e400})", "1e399", true},
      {R"({"type": "integer"})", "1.0", true},
      {R"({"type": "integer"})", "1e400", true},
      {R"({"type": "integer"})", "1.5", false},
      {R"({"const": 1})", "1.0", true},
      {R"({"uniqueItems": true})", "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 1.0]", false},
      {R"({"uniqueItems": true})", "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 10e-1, {}]", false},
      {R"({"uniqueItems": true})", "[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, [1], [1.5]]", true},
      {R"({"maxLength": 2})", R"("\u00e9\u00e9")", true},
      // Exponents at the cap stay exact for every keyword that reads decimals.
      {R"({"multipleOf": 1e1125899906842623})", "1e1125899906842624", true},
      {R"({"multipleOf": 1e1125899906842624})", "1e1125899906842623", false},
      {R"({"const": 1e1125899906842624})", "10e1125899906842623", true},
      {R"({"uniqueItems": true})", "[1e1125899906842624, 10e1125899906842623]", false},
      {R"({"uniqueItems": true})", "[1e1125899906842623, 1e1125899906842624]", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compile_ok(c.schema, kD2020).is_valid(json(c.instance)), c.valid)
        << c.schema << " " << c.instance;
  }
}

TEST(Helpers, TypeNamesAndIntegers) {
  EXPECT_EQ(json_type_bit("null"), 1);
  EXPECT_EQ(json_type_bit("integer"), 4);
  EXPECT_EQ(json_type_bit("object"), 64);
  EXPECT_EQ(json_type_bit("Object"), 0);
  EXPECT_EQ(json_type_bit("int"), 0);
  for (auto [text, integer] : {std::pair{"3", true}, {"-0", true}, {"1.0", true}, {"1e2", true},
                               {"99999999999999999999999", true}, {"1.5", false}, {"1e-2", false}}) {
    EXPECT_EQ(json_number_is_integer(json(text).as_number()), integer) << text;
  }
}

// Reference resolution follows RFC 3986 section 5.4 (its normal and abnormal examples).
TEST(Uri, ResolvesReferences) {
  const char* base = "http://a/b/c/d;p?q";
  const std::pair<const char*, const char*> cases[] = {
      {"g:h", "g:h"},           {"g", "http://a/b/c/g"},     {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"}, {"/g", "http://a/g"},        {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"}, {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"}, {"", "http://a/b/c/d;p?q"}, {".", "http://a/b/c/"},
      {"..", "http://a/b/"},    {"../g", "http://a/b/g"},    {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"}, {"/./g", "http://a/g"}, {"g.", "http://a/b/c/g."},
      {"./../g", "http://a/b/g"}, {"g/../h", "http://a/b/c/h"},
  };
  for (const auto& [ref, expected] : cases) {
    EXPECT_EQ(schema_detail::resolve_uri(base, ref), expected) << ref;
  }
  EXPECT_EQ(schema_detail::resolve_uri("json-schema:///", "#/definitions/a"), "json-schema:///#/definitions/a");
  EXPECT_EQ(schema_detail::resolve_uri("urn:uuid:deadbeef", "#foo"), "urn:uuid:deadbeef#foo");
  EXPECT_TRUE(schema_detail::is_uri_reference("http://example.com/a%20b#x"));
  EXPECT_FALSE(schema_detail::is_uri_reference("http://exa mple.com/"));
  EXPECT_FALSE(schema_detail::is_uri_reference("a%2"));
  EXPECT_FALSE(schema_detail::is_uri_reference("a#b#c"));
}

// Builds [[[...]]] nested `depth` times without recursion, and takes it apart the same way
// (the value's own destructor would recurse once per level).
class DeepArray {
 public:
  explicit DeepArray(size_t depth) : value_(build(depth)) {}
  static JsonValue build(size_t depth) {
    JsonValue v;
    for (size_t i = 0; i < depth; ++i) {
      JsonArray outer;
      outer.push_back(std::move(v));
      v = JsonValue(std::move(outer));
    }
    return v;
  }
  ~DeepArray() { take_apart(value_); }
  static void take_apart(JsonValue& v) {
    while (v.is_array() && v.size() == 1) {
      JsonValue inner = std::move(v.as_array()[0]);
      v = std::move(inner);
    }
  }
  const JsonValue& value() const { return value_; }

 private:
  JsonValue value_;
};

// Hostile schemas and instances end in a verdict or an error, in bounded time and stack.
TEST(BadInput, CyclesDepthAndBacktracking) {
  for (const char* schema : {R"({"$ref": "#"})", R"({"anyOf": [{"$ref": "#"}, {"$ref": "#"}]})",
                             R"({"$defs": {"a": {"$ref": "#/$defs/b"}, "b": {"$ref": "#/$defs/a"}}, "$ref": "#/$defs/a"})"}) {
    SchemaValidator v = compile_ok(schema, kD2020);
    EXPECT_FALSE(v.is_valid(json("1"))) << schema;
    bool traced = true;
    trace_events(v, json("1"), &traced);
    EXPECT_FALSE(traced) << schema;
  }
  // Every definition tries every other one on the same value: the routes explode, the
  // evaluation budget ends the call.
  std::string graph = R"({"$ref": "#/$defs/d0", "$defs": {)";
  for (int i = 0; i < 14; ++i) {
    graph += (i ? "," : "") + std::string("\"d") + std::to_string(i) + "\": {\"anyOf\": [";
    for (int j = 0; j < 14; ++j) graph += (j ? "," : "") + std::string("{\"$ref\": \"#/$defs/d") + std::to_string(j) + "\"}";
    graph += "]}";
  }
  graph += "}}";
  SchemaValidator exploding = compile_ok(graph, kD2020);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(exploding.is_valid(json("1")));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(120));

  // A schema that recurses into the instance stops at its depth limit.
  DeepArray deep(100000);
  for (const char* schema :
       {R"({"items": {"$ref": "#"}})",
        R"({"allOf": [{"$ref": "#/$defs/a"}], "$defs": {"a": {"anyOf": [{"items": {"$ref": "#"}}]}}})",
        R"({"unevaluatedItems": false, "prefixItems": [{"$ref": "#"}]})"}) {
    SchemaValidator recursive = compile_ok(schema, kD2020);
    EXPECT_FALSE(recursive.is_valid(deep.value())) << schema;
    bool traced = true;
    trace_events(recursive, deep.value(), &traced);
    EXPECT_FALSE(traced) << schema;
    EXPECT_FALSE(recursive.first_error_location(deep.value()) == std::nullopt) << schema;
    EXPECT_TRUE(recursive.is_valid(json("[[[[]]]]"))) << schema;
  }
  // A schema that does not descend is not limited by the instance's depth; equality of
  // deep values ("uniqueItems", "enum", "const") does not recurse either.
  EXPECT_TRUE(compile_ok(R"({"type": "array", "minItems": 1})", kD2020).is_valid(deep.value()));
  JsonValue pair = JsonValue::array();
  pair.as_array().push_back(DeepArray::build(100000));
  pair.as_array().push_back(DeepArray::build(100000));
  EXPECT_FALSE(compile_ok(R"({"uniqueItems": true})", kD2020).is_valid(pair));
  EXPECT_TRUE(compile_ok(R"({"items": {"const": [[1]]}})", kD2020).is_valid(JsonValue::array()));
  EXPECT_FALSE(compile_ok(R"({"items": {"enum": [[1], {}]}})", kD2020).is_valid(pair));
  for (JsonValue& e : pair.as_array()) DeepArray::take_apart(e);

  SchemaValidator catastrophic = compile_ok(R"({"pattern": "^(a+)+$"})", kD2020);
  std::string subject(5000, 'a');
  subject.push_back('!');
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(catastrophic.is_valid(JsonValue(subject)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST(BadInput, DeepSchemaIsRefused) {
  // {"not": {"not": ...}} nested 100,000 times, built and taken apart without recursion.
  JsonValue schema = JsonValue::object();
  for (int i = 0; i < 100000; ++i) {
    JsonValue outer = JsonValue::object();
    outer.set("not", std::move(schema));
    schema = std::move(outer);
  }
  for (bool check : {true, false}) {
    CompileOptions options;
    options.check_meta_schema = check;
    options.draft = kD4;
    EXPECT_FALSE(compile_schema_validator(schema, options).ok());
  }
  while (schema.is_object() && schema.size() == 1) {
    JsonValue inner = std::move(*schema.find("not"));
    schema = std::move(inner);
  }
}

}  // namespace
}  // namespace vo
