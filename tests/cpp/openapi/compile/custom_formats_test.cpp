// The system's formats and keywords: every checker's answers, and what the validator makes
// of them in a trace.
#include "openapi/schema/custom_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "jcover/builder.h"  // format_is_checked, build_keyword_coverage_map
#include "openapi/schema/compile.h"
#include "support/json_literal.h"

namespace vo {
namespace {

// A reference to the shared literal parser, so instances are written as JSON text.
constexpr auto& json = test_support::json_literal;

// One checker call: a format name, the instance as JSON text, and the result check must return.
struct FormatCase {
  const char* format;
  const char* instance;  // JSON text
  bool check;
};

TEST(SystemFormats, Checks) {
  // A value of a kind the format does not concern passes (the number under "date", the string
  // under "int64"). The int64 and int32 cases pin integers at and just past each bound, and whole
  // numbers written with a fraction or an exponent. Written form matters: 10000000000000000 passes
  // int64 while 1e16 fails. For "duration", a week unit excludes the other date units but may
  // still be followed by a time part.
  const FormatCase cases[] = {
      {"binary", R"({})", true},
      {"binary", R"("anything")", true},
      {"byte", R"(5)", true},
      {"password", R"("hunter2")", true},
      {"password", R"("")", true},
      {"password", "[1]", true},
      // A single-precision number is judged as a double: a JSON number of finite value.
      {"float", "3.25", true},
      {"float", "1e308", true},
      {"float", "1e309", false},
      {"float", R"("3.25")", true},  // "type" judges a value of another kind
      {"date", R"("2024-01-31")", true},
      {"date", R"("2024-02-29")", true},
      {"date", R"("2023-02-29")", false},
      {"date", R"("2024-13-45")", false},
      {"date", R"("2024-1-31")", false},
      {"date", "20240131", true},
      {"time", R"("23:59:59Z")", true},
      {"time", R"("08:30:00.5+02:00")", true},
      {"time", R"("08:30:00")", false},
      {"time", R"("24:00:00Z")", false},
      {"idn-email", R"("jürgen@bücher.example")", true},
      {"idn-email", R"("user@example.com")", true},
      {"idn-email", R"("no-at-sign")", false},
      {"uuid", R"("123e4567-E89B-12d3-A456-426614174000")", true},
      {"uuid", R"("{123e4567-e89b-12d3-a456-426614174000}")", false},
      {"uuid", R"("123e4567e89b12d3a456426614174000")", false},
      {"uuid", R"("urn:uuid:123e4567-e89b-12d3-a456-426614174000")", false},
      {"uuid", R"("123e4567-e89b-12d3-a456-42661417400g")", false},
      {"uuid", R"("123e4567-e89b-12d3-a456_426614174000")", false},
      {"uuid", R"(5)", true},
      {"uuid4", R"("123e4567-e89b-42d3-a456-426614174000")", true},
      {"uuid4", R"("123e4567-e89b-42d3-B456-426614174000")", true},
      {"uuid4", R"("123e4567-e89b-42d3-9456-426614174000")", true},
      {"uuid4", R"("123e4567-e89b-12d3-a456-426614174000")", false},
      {"uuid4", R"("123e4567-e89b-42d3-c456-426614174000")", false},
      {"uuid4", R"("123e4567-e89b-42d3-7456-426614174000")", false},
      {"int64", "9223372036854775807", true},
      {"int64", "-9223372036854775808", true},
      {"int64", "9223372036854775808", false},
      {"int64", "-9223372036854775809", false},
      {"int64", "9007199254740993", true},
      {"int64", "10000000000000000", true},
      {"int64", "99999999999999999999999999", false},
      {"int64", "9.3e18", false},
      {"int64", "9007199254740992.0", true},
      {"int64", "1e10", true},
      {"int64", "1e16", false},
      {"int64", "-0.0", true},
      {"int64", "2.5", false},
      {"int64", R"("7")", true},
      {"int32", "2147483647.0", true},
      {"int32", "2147483647", true},
      {"int32", "-2147483648", true},
      {"int32", "-2147483649", false},
      {"int32", "2147483648.0", false},
      {"int32", "2147483648", false},
      {"int32", "1e2", true},
      {"int32", "1e3", true},
      {"int32", "1.0", true},
      {"int32", "1e10", false},
      {"int32", "1.5", false},
      {"int32", "true", true},
      {"int32", "null", true},  // a nullable int32 admits it
      {"int32", R"("7")", true},
      {"double", "1e308", true},
      {"double", "1e-400", true},
      {"double", "3", true},
      {"double", "1e309", false},
      {"double", "-1e309", false},
      {"double", R"("3.5")", true},
      {"duration", R"("P1W")", true},
      {"duration", R"("PT0S")", true},
      {"duration", R"("P1Y2M3DT4H5M6S")", true},
      {"duration", R"("P1M1D")", true},
      {"duration", R"("PT1M1S")", true},
      {"duration", R"("P")", false},
      {"duration", R"("PT")", false},
      {"duration", R"("P1Y1D")", false},
      {"duration", R"("PT1H1S")", false},
      {"duration", R"("P1.5D")", false},
      {"duration", R"("p1D")", false},
      {"duration", R"("P1DT")", false},
      {"duration", R"("P1W1D")", false},
      {"duration", R"("P1Y1W")", false},
      {"duration", R"("P1WT1H")", true},  // "W" excludes other date units only
      {"duration", R"("P1WT")", false},
      {"duration", R"("PT1H2M")", true},
      {"duration", R"("P1Y2M")", true},
      {"duration", R"("PW")", false},
      {"duration", R"("P1")", false},
      {"duration", R"("P1DT1D")", false},
      {"duration", R"("P1D ")", false},
      {"duration", R"("P1D1Y")", false},
      {"duration", R"(12)", true},
      {"relative-json-pointer", R"("0")", true},
      {"relative-json-pointer", R"("1#")", true},
      {"relative-json-pointer", R"("2/a~0b")", true},
      {"relative-json-pointer", R"("01")", false},
      {"relative-json-pointer", R"("-1")", false},
      {"relative-json-pointer", R"("1#/a")", false},
      {"relative-json-pointer", R"("")", false},
      {"json-pointer", R"("")", true},
      {"json-pointer", R"("/a~1b")", true},
      {"json-pointer", R"("a")", false},
      {"json-pointer", R"("/a~2")", false},
      {"json-pointer", R"("/a~")", false},
      {"uri-reference", R"("../a?b#c")", true},
      {"uri-reference", R"("http://example.com/a%20b")", true},
      {"uri-reference", R"("http://example.com/\u00e9")", false},
      {"uri-reference", R"("a%2")", false},
      {"uri-reference", R"("a b")", false},
      {"iri", R"("http://example.com/\u00e9")", true},
      {"iri", R"("/relative")", false},
      {"iri", R"("http://exa mple.com")", false},
      {"iri-reference", R"("/r\u00e9lative")", true},
      {"iri-reference", R"("%zz")", false},
      {"uri-template", R"("http://example.com/{id}{?q,r*}{/p:10}")", true},
      {"uri-template", R"("{+a.b,c%20d}")", true},
      {"uri-template", R"("{@x}{|y}{!z}")", true},
      {"uri-template", R"("a b")", false},
      {"uri-template", R"("{}")", false},
      {"uri-template", R"("{a..b}")", false},
      {"uri-template", R"("{a:0}")", false},
      {"uri-template", R"("{a:12345}")", false},
      {"uri-template", R"("{a")", false},
      {"uri-template", R"("a}")", false},
      {"uri-template", R"("a%2")", false},
      {"uri-template", R"("x\u00e9")", true},
      {"idn-hostname", R"("example.com")", true},
      {"idn-hostname", R"("b\u00fccher.example")", true},
      {"idn-hostname", R"("xn--bcher-kva.example")", true},
      {"idn-hostname", R"("xn--bcher-kv.example")", false},
      {"idn-hostname", R"("-a.example")", false},
      {"idn-hostname", R"("a-.example")", false},
      {"idn-hostname", R"("example.com.")", false},
      {"idn-hostname", R"("a_b.example")", false},
      {"idn-hostname", R"("")", false},
      {"idn-hostname", R"("EXAMPLE.com")", true},
      {"idn-hostname", R"("\u2603.net")", true},  // valid under UTS #46 (not IDNA2008)
      {"idn-hostname", R"("a.\u3002b")", false},  // an empty label after mapping
      {"idn-hostname", R"("a b.com")", false},
      {"idn-hostname", R"("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com")", false},
  };
  // The lookup must find every named format; only then is its answer compared.
  for (const FormatCase& k : cases) {
    auto checker = system_format_checker(k.format);
    ASSERT_NE(checker, nullptr) << k.format;
    EXPECT_EQ(checker->check(json(k.instance)), k.check) << k.format << " " << k.instance;
  }
}

// Four formats judge numbers and all the others judge strings, and applies_to agrees with
// concerned_types for every kind of JSON value.
TEST(SystemFormats, ConcernNumbersOrStringsAndPassTheRest) {
  const std::vector<std::string> number_formats = {"int64", "int32", "double", "float"};
  const JsonValue samples[] = {json("null"), json("true"), json("1"), json(R"("s")"),
                               json("[]"), json("{}")};
  // Adding the system set to empty options yields the same twenty formats that
  // make_compile_options reports.
  CompileOptions options = add_system_formats_and_keywords(CompileOptions{});
  ASSERT_EQ(options.formats.size(), 20u);
  for (const auto& [name, checker] : options.formats) {
    const bool numbers = std::find(number_formats.begin(), number_formats.end(), name) !=
                         number_formats.end();
    EXPECT_EQ(checker->concerned_types(), numbers ? (kTypeInteger | kTypeNumber) : kTypeString)
        << name;
    for (const JsonValue& v : samples) {
      const bool concerned = numbers ? v.is_number() : v.is_string();
      EXPECT_EQ(checker->applies_to(v), concerned) << name;
      // A value outside a checker's concern is never refused by that checker.
      if (!concerned) {
        EXPECT_TRUE(checker->check(v)) << name;
      }
    }
  }
  // A name outside the system set has no checker.
  EXPECT_EQ(system_format_checker("phone"), nullptr);
}

// Adding under a name already present replaces the entry instead of adding a second one, for
// formats and keywords alike.
TEST(SystemFormats, AddReplacesTheCheckerOfAName) {
  CompileOptions options;
  options = add_passthrough_format(std::move(options), "x");
  options = add_format(std::move(options), "x", system_format_checker("int32"));
  ASSERT_EQ(options.formats.size(), 1u);
  // The stored checker compares equal to a fresh lookup of "int32".
  EXPECT_EQ(options.formats.at("x"), system_format_checker("int32"));
  options = add_example_keyword(std::move(options), "k");
  options = add_nullable_keyword(std::move(options), "k");
  ASSERT_EQ(options.keywords.size(), 1u);
  auto made = options.keywords.at("k")->create_keyword(json("true"), "/k", json("{}"));
  ASSERT_TRUE(made.ok());
  // The "k" entry now makes a nullable keyword, which is not annotation-only, so the example
  // factory it replaced is gone.
  EXPECT_FALSE(made.value()->is_annotation_only());
}

TEST(NullableKeyword, FactoryAndChecks) {
  NullableKeywordFactory factory;
  // Strings that spell a boolean are refused too; only a JSON boolean is accepted.
  for (const char* bad : {R"("false")", R"("true")", "0", "null", "{}"}) {
    auto made = factory.create_keyword(json(bad), "/nullable", json("{}"));
    ASSERT_FALSE(made.ok()) << bad;
    EXPECT_EQ(made.error(), "`nullable` value should be boolean");
  }
  NullableKeyword not_nullable(false), nullable(true);
  // A false "nullable" rejects both a JSON null and the exact text "null".
  for (const char* v : {"null", R"("null")"}) {
    EXPECT_FALSE(not_nullable.is_valid(json(v))) << v;
    EXPECT_TRUE(nullable.is_valid(json(v)));
  }
  // Any other spelling, padding or empty text, and falsy values such as 0 or false, are not taken
  // as null.
  for (const char* v : {R"("NULL")", R"("Null")", R"(" null")", R"("")", "0", "false"}) {
    EXPECT_TRUE(not_nullable.is_valid(json(v))) << v;
  }
  EXPECT_FALSE(not_nullable.is_annotation_only());
  // Only a true value widens the "type" beside it, to null and the text "null".
  EXPECT_EQ(factory.type_widening(json("true")), TypeWidening::NullAndNullText);
  // False, a string "true" and a number all leave "type" unchanged.
  for (const char* v : {"false", R"("true")", "1"}) {
    EXPECT_EQ(factory.type_widening(json(v)), TypeWidening::None) << v;
  }
}

// The factory accepts any value, and the keyword it makes passes every instance, so it only ever
// annotates.
TEST(ContentKeyword, HoldsForEveryValueAndWidensNothing) {
  ContentKeywordFactory factory;
  for (const char* kept : {R"("image/png")", R"("base64")", "1", "null"}) {
    auto made = factory.create_keyword(json(kept), "/contentMediaType", json("{}"));
    ASSERT_TRUE(made.ok()) << kept;
    for (const char* v : {"null", R"("")", R"("%%")", "{}", "[1]", "2.5"}) {
      EXPECT_TRUE(made.value()->is_valid(json(v))) << kept << " " << v;
    }
    EXPECT_TRUE(made.value()->is_annotation_only());
    EXPECT_EQ(factory.type_widening(json(kept)), TypeWidening::None);
  }
}

// Equality follows the rules for "enum": numbers compare by value (1 equals 1.0, 1e2 equals 100),
// kinds never match across types, arrays compare in order and by length, and objects must have the
// same keys.
TEST(ExampleKeyword, EqualityAsForEnum) {
  struct Case {
    const char* kept;
    const char* instance;
    bool equal;
  };
  const Case cases[] = {
      {"1", "1.0", true},          {"1", R"("1")", false},
      {"true", "1", false},        {"null", R"("null")", false},
      {"null", "null", true},      {R"({"a":[1,2]})", R"({"a":[2,1]})", false},
      {R"({"a":[1,2]})", R"({"a":[1.0,2]})", true},
      {R"({"a":1})", R"({"a":1,"b":2})", false},
      {"[1]", "[1,1]", false},     {"1e2", "100", true},
  };
  ExampleKeywordFactory factory;
  for (const Case& k : cases) {
    auto made = factory.create_keyword(json(k.kept), "/example", json("{}"));
    ASSERT_TRUE(made.ok());
    EXPECT_EQ(made.value()->is_valid(json(k.instance)), k.equal) << k.kept << " " << k.instance;
    // Its answer only annotates; the trace test below shows an unequal example leaving the
    // instance valid.
    EXPECT_TRUE(made.value()->is_annotation_only());
  }
}

// Plain validation and error iteration give the same one error, with its message and no
// locations yet, exactly when is_valid refuses the instance.
TEST(CustomKeywords, ValidateAndIterErrorsGiveTheOneError) {
  struct Case {
    bool example;      // ExampleKeyword holding `kept`, else NullableKeyword
    const char* kept;  // JSON text
    const char* instance;
    const char* message;  // nullptr: no error
  };
  const char* const null_message = "instance is null but nullable=false";
  const char* const example_message = "Example does not match";
  const Case cases[] = {
      {false, "false", "null", null_message},
      {false, "false", R"("null")", null_message},
      {false, "false", R"("NULL")", nullptr},
      {false, "false", "0", nullptr},
      {false, "true", "null", nullptr},
      {true, "1", "1.0", nullptr},
      {true, "1", R"("1")", example_message},
      {true, R"({"a":[1,2]})", R"({"a":[2,1]})", example_message},
      {true, "null", "null", nullptr},
  };
  // The three entry points are called on one keyword object per case, so their answers can be
  // compared with each other.
  for (const Case& k : cases) {
    std::optional<CustomKeywordError> validated;
    std::vector<CustomKeywordError> iterated;
    bool valid = false;
    if (k.example) {
      ExampleKeyword keyword(json(k.kept));
      validated = keyword.validate(json(k.instance));
      iterated = keyword.iter_errors(json(k.instance));
      valid = keyword.is_valid(json(k.instance));
    } else {
      // The kept JSON boolean becomes the keyword's flag.
      NullableKeyword keyword(json(k.kept).as_bool());
      validated = keyword.validate(json(k.instance));
      iterated = keyword.iter_errors(json(k.instance));
      valid = keyword.is_valid(json(k.instance));
    }
    // Labels every failure below with the kept value and the instance of this case.
    SCOPED_TRACE(std::string(k.kept) + " " + k.instance);
    EXPECT_EQ(valid, k.message == nullptr);
    if (k.message == nullptr) {
      EXPECT_FALSE(validated.has_value());
      EXPECT_TRUE(iterated.empty());
      continue;
    }
    ASSERT_TRUE(validated.has_value());
    EXPECT_EQ(validated->message, k.message);
    EXPECT_EQ(validated->keyword_location, "");
    EXPECT_EQ(validated->instance_location, "");
    // iter_errors yields exactly one error whenever validate yields one.
    ASSERT_EQ(iterated.size(), 1u);
    EXPECT_EQ(iterated[0].message, k.message);
  }
}

// A non-boolean "nullable" refuses the schema; the compile error says where and shows the
// value that was written there.
TEST(CustomKeywords, RefusedNullableCarriesLocationAndValue) {
  struct Case {
    const char* schema;
    const char* location;
    const char* value;  // JSON text
  };
  // An "x-nullable" is refused with the same message as "nullable", and the refused value may be
  // null or an object.
  const Case cases[] = {
      {R"({"nullable":"false"})", "/nullable", R"("false")"},
      {R"({"properties":{"id":{"nullable":0}}})", "/properties/id/nullable", "0"},
      {R"({"items":{"x-nullable":null}})", "/items/x-nullable", "null"},
      {R"({"x-nullable":{"a":[true]}})", "/x-nullable", R"({"a":[true]})"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.schema);
    JsonValue schema = json(k.schema);
    auto compiled = compile_schema(schema, SchemaDraft::Draft4);
    ASSERT_FALSE(compiled.ok());
    const auto* failed = std::get_if<CompileFailed>(&compiled.error());
    ASSERT_NE(failed, nullptr);
    ASSERT_NE(failed->error, nullptr);
    EXPECT_EQ(failed->error->message, "`nullable` value should be boolean");
    EXPECT_EQ(failed->error->keyword_location, k.location);
    ASSERT_TRUE(failed->error->value.has_value());
    // The value carried with the error is the JSON value written at that location, compared as
    // JSON.
    EXPECT_EQ(*failed->error->value, json(k.value));
  }
  // Errors that no factory raised carry no value.
  JsonValue bad_type = json(R"({"type":5})");
  auto compiled = compile_schema(bad_type, SchemaDraft::Draft4);
  ASSERT_FALSE(compiled.ok());
  const auto* failed = std::get_if<CompileFailed>(&compiled.error());
  ASSERT_NE(failed, nullptr);
  // The "type" error comes from the compile itself and not from a custom keyword factory.
  EXPECT_FALSE(failed->error->value.has_value());
}

// What a compiled schema reports for one keyword location in a trace of the instance.
struct Traced {
  bool valid;
  // Pairs of keyword location and outcome, in the order the callback received them.
  std::vector<std::pair<std::string, TraceOutcome>> events;
};

// Compiles the schema, then traces the instance from the root. If the compile fails, the EXPECT
// records it and an empty Traced comes back, with valid false and no events.
Traced trace(const char* schema_text, const char* instance_text,
             SchemaDraft draft = SchemaDraft::Draft4) {
  JsonValue schema = json(schema_text);
  auto compiled = compile_schema(schema, draft);
  EXPECT_TRUE(compiled.ok()) << schema_text;
  if (!compiled.ok()) return {};
  Traced t;
  // The callback copies each event's keyword location and outcome into the list.
  auto cb = [&t](const TraceEvent& e) { t.events.emplace_back(*e.keyword_location, e.outcome); };
  t.valid = compiled->validator.trace(json(instance_text), "", cb);
  return t;
}

// Returns the outcome of the first event at that location, or nullopt if none was traced there; a
// case can therefore also expect a location to be absent.
std::optional<TraceOutcome> outcome_at(const Traced& t, std::string_view location) {
  for (const auto& [where, outcome] : t.events) {
    if (where == location) return outcome;
  }
  return std::nullopt;
}

TEST(CustomKeywordsInTrace, OutcomesAndValidity) {
  struct Case {
    const char* schema;
    const char* instance;
    const char* location;
    std::optional<TraceOutcome> outcome;
    bool valid;
    SchemaDraft draft = SchemaDraft::Draft4;
  };
  // These cases show that an annotation-only keyword can trace Invalid while the instance stays
  // valid ("example", "default"). A content keyword can trace Valid while "type" makes the
  // instance invalid. A number format traces Skipped for a value it does not concern, while a
  // format whose kind the "type" beside it excludes traces Valid.
  const Case cases[] = {
      {R"({"x-nullable":false})", "null", "/x-nullable", TraceOutcome::Invalid, false},
      {R"({"x-nullable":false})", R"("null")", "/x-nullable", TraceOutcome::Invalid, false},
      {R"({"x-nullable":false})", R"("NULL")", "/x-nullable", TraceOutcome::Valid, true},
      {R"({"nullable":true})", "null", "/nullable", TraceOutcome::Valid, true},
      // A true "nullable" or "x-nullable" adds null to the types of the "type" beside it,
      // in both drafts; a false one still fails null, and so does "type" then.
      {R"({"type":"string","nullable":true})", "null", "/nullable", TraceOutcome::Valid, true},
      {R"({"type":"string","nullable":true})", "null", "/type", TraceOutcome::Valid, true},
      {R"({"type":"integer","x-nullable":true})", "null", "/type", TraceOutcome::Valid, true},
      // The text "null" counts as null here as for "nullable": false (parameters are text).
      {R"({"type":"integer","x-nullable":true})", R"("null")", "/type", TraceOutcome::Valid, true},
      {R"({"type":"integer","x-nullable":true})", R"("Null")", "/type", TraceOutcome::Invalid, false},
      {R"({"type":["string"],"nullable":true})", "null", "/type", TraceOutcome::Valid, true,
       SchemaDraft::Draft2020_12},
      {R"({"type":"string","nullable":false})", "null", "/type", TraceOutcome::Invalid, false},
      {R"({"type":"string","nullable":false})", "null", "/nullable", TraceOutcome::Invalid, false},
      {R"({"type":"string","nullable":true,"x-nullable":false})", "null", "/x-nullable",
       TraceOutcome::Invalid, false},
      {R"({"nullable":true,"items":{"type":"string"}})", "[null]", "/items/type",
       TraceOutcome::Invalid, false},
      // The content keywords hold for whatever value they sit on, in both drafts.
      {R"({"type":"string","contentMediaType":"image/png"})", R"("x")", "/contentMediaType",
       TraceOutcome::Valid, true, SchemaDraft::Draft2020_12},
      {R"({"contentEncoding":"base64"})", R"("not base64!")", "/contentEncoding",
       TraceOutcome::Valid, true, SchemaDraft::Draft2020_12},
      {R"({"contentEncoding":"base64","contentMediaType":"application/json"})", "{}",
       "/contentMediaType", TraceOutcome::Valid, true},
      {R"({"type":"integer","contentEncoding":"base64"})", R"("x")", "/contentEncoding",
       TraceOutcome::Valid, false},
      {R"({"example":1})", "1.0", "/example", TraceOutcome::Valid, true},
      {R"({"example":1})", R"("1")", "/example", TraceOutcome::Invalid, true},
      {R"({"default":{"a":[1,2]}})", R"({"a":[2,1]})", "/default", TraceOutcome::Invalid, true},
      {R"({"properties":{"a":{"default":5}}})", R"({"a":6})", "/properties/a/default",
       TraceOutcome::Invalid, true},
      // A number format judges numbers only: "type" judges a value of another kind.
      {R"({"format":"int32"})", R"("5")", "/format", TraceOutcome::Skipped, true},
      {R"({"format":"int32"})", "2147483648", "/format", TraceOutcome::Invalid, false},
      {R"({"type":"integer","format":"int32","nullable":true})", "null", "/format",
       TraceOutcome::Skipped, true},
      {R"({"type":["integer","null"],"format":"int64"})", "null", "/format",
       TraceOutcome::Skipped, true, SchemaDraft::Draft2020_12},
      // Beside a "type" admitting no value the format concerns, it holds for the values
      // that reach it, so one of them covers its row.
      {R"({"type":"string","format":"int32"})", R"("365")", "/format", TraceOutcome::Valid,
       true},
      {R"({"type":"integer","format":"date-time"})", "5", "/format", TraceOutcome::Valid, true},
      {R"({"type":"integer","format":"uuid"})", "5", "/format", TraceOutcome::Valid, true,
       SchemaDraft::Draft2020_12},
      {R"({"format":"uuid"})", "5", "/format", TraceOutcome::Skipped, true},
      {R"({"format":"binary"})", "{}", "/format", TraceOutcome::Skipped, true},
      {R"({"format":"binary"})", R"("x")", "/format", TraceOutcome::Valid, true},
      // A name nobody defines passes every value of every type, and is traced as holding.
      {R"({"format":"phone-number"})", R"("x")", "/format", TraceOutcome::Valid, true},
      {R"({"type":"integer","format":"unix-time"})", "1700000000", "/format",
       TraceOutcome::Valid, true},
      {R"({"format":"decimal"})", "{}", "/format", TraceOutcome::Valid, true,
       SchemaDraft::Draft2020_12},
      {R"({"format":"dateTime"})", "null", "/format", TraceOutcome::Valid, true},
      // The dates, times and addresses of JSON Schema, in every version.
      {R"({"format":"date"})", R"("2024-01-31")", "/format", TraceOutcome::Valid, true},
      {R"({"format":"date"})", R"("2024-13-45")", "/format", TraceOutcome::Invalid, false},
      {R"({"format":"date"})", "20240131", "/format", TraceOutcome::Skipped, true},
      {R"({"format":"time"})", R"("12:00")", "/format", TraceOutcome::Invalid, false},
      {R"({"format":"idn-email"})", R"("@")", "/format", TraceOutcome::Invalid, false},
      {R"({"format":"float"})", "1e400", "/format", TraceOutcome::Invalid, false},
      {R"({"format":"float"})", "1.5", "/format", TraceOutcome::Valid, true,
       SchemaDraft::Draft2020_12},
      {R"({"format":"password"})", R"("")", "/format", TraceOutcome::Valid, true},
      {R"({"format":"password"})", "5", "/format", TraceOutcome::Skipped, true,
       SchemaDraft::Draft2020_12},
      // Registered names are checked in Draft 4 too, and assert in 2020-12.
      {R"({"format":"duration"})", R"("P1Y1D")", "/format", TraceOutcome::Invalid, false},
      {R"({"format":"uuid"})", R"("nope")", "/format", TraceOutcome::Invalid, false,
       SchemaDraft::Draft2020_12},
      {R"({"format":"date"})", R"("nope")", "/format", TraceOutcome::Invalid, false,
       SchemaDraft::Draft2020_12},
  };
  // Each case is traced in its own draft, checking the outcome at its location and the overall
  // answer.
  for (const Case& k : cases) {
    Traced t = trace(k.schema, k.instance, k.draft);
    EXPECT_EQ(outcome_at(t, k.location), k.outcome) << k.schema << " " << k.instance;
    EXPECT_EQ(t.valid, k.valid) << k.schema << " " << k.instance;
  }
}

// The coverage map's verdict on a "format" and what the compiled schema does with it agree,
// in both drafts: a name some value fails is "Normal", and a name no value fails is
// "Positive" and traced for every value (so that one value covers it).
TEST(SystemFormats, VerdictsAgreeWithWhatTheCompiledSchemaFails) {
  // The list includes registered names, names nothing defines, names that differ only in case, and
  // the empty name; the system formats are added to it below.
  std::vector<std::string> names = {
      "date-time", "email", "hostname", "ipv4", "ipv6", "uri", "regex", "date", "time",
      "duration", "idn-email", "idn-hostname", "uri-reference", "iri", "iri-reference", "uuid",
      "uri-template", "json-pointer", "relative-json-pointer", "phone-number", "unix-time",
      "unixtime", "decimal", "uri-map", "http-method", "dateTime", "uint32", "Date", ""};
  for (const auto& entry : make_compile_options(SchemaDraft::Draft4).formats) {
    names.push_back(entry.first);
  }
  // The probes include strings, a boolean, numbers and an object, so every format sees values of
  // its own kind and of others.
  const char* probes[] = {R"("")", R"("x")", R"("a b")", R"("(")", R"("%zz")", "true", "1.5",
                          "1e400", "{}"};
  for (SchemaDraft draft : {SchemaDraft::Draft4, SchemaDraft::Draft2020_12}) {
    for (const std::string& name : names) {
      // The name is set as a JSON string value, so no name needs escaping inside a schema literal.
      JsonValue schema = JsonValue::object();
      schema.set("format", JsonValue(name));
      auto compiled = compile_schema(schema, draft);
      ASSERT_TRUE(compiled.ok()) << name;
      bool fails_some = false;
      for (const char* probe : probes) {
        // A schema made of "format" alone must trace exactly one event per probe.
        int events = 0;
        auto cb = [&](const TraceEvent& e) {
          ++events;
          fails_some |= e.outcome == TraceOutcome::Invalid;
        };
        compiled->validator.trace(json(probe), "", cb);
        EXPECT_EQ(events, 1) << name << " " << probe;
      }
      // Whether the name counts as checked must match whether any probe failed it.
      EXPECT_EQ(format_is_checked(name), fails_some) << name;
      KeywordEntryMap entries;
      // A fresh visited set for each schema, so the map builder starts without any address already
      // marked.
      AddressSet visited = new_address_set();
      build_keyword_coverage_map(schema, schema, draft, visited, "", entries);
      ASSERT_NE(entries.find("/format"), nullptr);
      // Satisfiability is stored as a byte, so the expected enum is cast before comparing.
      EXPECT_EQ(entries.find("/format")->satisfiability,
                static_cast<uint8_t>(fails_some ? Satisfiability::Normal
                                                : Satisfiability::Positive))
          << name;
    }
  }
}

// The same agreement for the keywords that a "type" beside them rules out and for an
// "allOf" of one subschema: the builder calls them "Positive", and no value of any kind,
// their own kind among them, makes the compiled schema trace them failing; beside a "type"
// that admits their kind they are "Normal", and some value fails them.
TEST(ValidOnlyKeywords, VerdictsAgreeWithWhatTheCompiledSchemaFails) {
  // Each case gives a schema, the location of the keyword under test, and whether the builder
  // should call it "Positive".
  const struct {
    const char* schema;
    const char* location;
    bool positive;
  } cases[] = {
      {R"({"type":"integer","minLength":2})", "/minLength", true},
      {R"({"type":"string","minLength":2})", "/minLength", false},
      {R"({"type":"string","uniqueItems":true})", "/uniqueItems", true},
      {R"({"type":["string","array"],"uniqueItems":true})", "/uniqueItems", false},
      {R"({"type":"boolean","maxItems":1})", "/maxItems", true},
      {R"({"type":"array","minimum":1})", "/minimum", true},
      {R"({"type":"number","minimum":1})", "/minimum", false},
      {R"({"type":"string","required":["a"]})", "/required", true},
      {R"({"type":"integer","pattern":"^a"})", "/pattern", true},
      {R"({"type":"string","maxProperties":0})", "/maxProperties", true},
      {R"({"allOf":[{"type":"string"}]})", "/allOf", true},
      {R"({"allOf":[{"type":"string"},{"minLength":1}]})", "/allOf", false},
  };
  // The probes cover every JSON type, including a string, array and object that some of the
  // keywords fail when they are not excluded.
  const char* probes[] = {"null", "true", "0", "1", "2.5", R"("")", R"("a")", R"("abc")",
                          "[]", "[1, 1]", "[1, 2]", "{}", R"({"a": 1})", R"({"a": 1, "b": 2})"};
  for (SchemaDraft draft : {SchemaDraft::Draft4, SchemaDraft::Draft2020_12}) {
    for (const auto& c : cases) {
      JsonValue schema = json(c.schema);
      auto compiled = compile_schema(schema, draft);
      ASSERT_TRUE(compiled.ok()) << c.schema;
      bool fails_some = false;
      for (const char* probe : probes) {
        // Only a failing event at the case's own location counts; failures of "type" are ignored.
        compiled->validator.trace(json(probe), "", [&](const TraceEvent& e) {
          fails_some |= *e.keyword_location == c.location && e.outcome == TraceOutcome::Invalid;
        });
      }
      // A keyword the builder calls "Positive" must never fail, and one it calls "Normal" must
      // fail for at least one probe.
      EXPECT_EQ(fails_some, !c.positive) << c.schema;
      KeywordEntryMap entries;
      AddressSet visited = new_address_set();
      build_keyword_coverage_map(schema, schema, draft, visited, "", entries);
      // The builder must produce an entry at that location before its verdict is compared.
      ASSERT_NE(entries.find(c.location), nullptr) << c.schema;
      EXPECT_EQ(entries.find(c.location)->satisfiability,
                static_cast<uint8_t>(c.positive ? Satisfiability::Positive : Satisfiability::Normal))
          << c.schema;
    }
  }
}

}  // namespace
}  // namespace vo
