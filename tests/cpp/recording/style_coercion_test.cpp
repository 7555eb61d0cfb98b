// Coercion by OpenAPI 3.x location: splitting per style and explode for query, header,
// cookie and path values, name=value pairs and the media-type essence comparison.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "candidates.h"
#include "json/writer.h"
#include "openapi/value_hints.h"
#include "recording/style_coercion.h"
#include "support/json_literal.h"
#include "text/media_type.h"

namespace vo {
namespace {

// Tests the OpenAPI 3.x coercion of parameter text into JSON candidates. hints_of builds the
// ValueHints that a parameter builder stores, and candidates_for sends a StyleCase to the query,
// header, cookie or path coercer. Each case compares the filled ValueCandidates, rendered by dump
// with alternatives joined by " | ", against expected JSON text. Further tests cover the
// single-value coercions, name=value splitting, media-type essence comparison, and hostile input
// that must still yield one candidate.
constexpr auto& json = test_support::json_literal;

using test_support::dump;

// The hints a parameter builder stores for the schema.
ValueHints hints_of(const JsonValue& schema) {
  // A schema whose type set cannot be read fails the test and falls back to all JSON types.
  auto types = schema_type_set(schema);
  EXPECT_TRUE(types.ok());
  return ValueHints{schema_expects_digits(schema), true, QueryStyle::Form,
                    types.ok() ? *types : kAllJsonTypes};
}

enum class Where { Query, Header, Cookie, Path };

struct StyleCase {
  Where where;
  // One byte holds either enum, so a single table covers every location; candidates_for casts it
  // back according to where.
  uint8_t style;  // QueryStyle or PathStyle by location
  bool explode;
  const char* schema;
  std::string_view text;
  const char* expected;
};

constexpr uint8_t kSimple = static_cast<uint8_t>(PathStyle::Simple);
constexpr uint8_t kLabel = static_cast<uint8_t>(PathStyle::Label);
constexpr uint8_t kMatrix = static_cast<uint8_t>(PathStyle::Matrix);
constexpr uint8_t kForm = static_cast<uint8_t>(QueryStyle::Form);
constexpr uint8_t kSpace = static_cast<uint8_t>(QueryStyle::SpaceDelimited);
constexpr uint8_t kPipe = static_cast<uint8_t>(QueryStyle::PipeDelimited);
constexpr uint8_t kDeep = static_cast<uint8_t>(QueryStyle::DeepObject);

constexpr const char* kInts = R"({"type": "array", "items": {"type": "integer"}})";
constexpr const char* kObject = R"({"type": "object"})";
constexpr const char* kInt = R"({"type": "integer"})";

// out is reused across cases, so each coercer call is relied on to replace its previous candidates
// rather than add to them.
void candidates_for(const StyleCase& c, const JsonValue& schema, ValueCandidates& out) {
  ValueHints hints = hints_of(schema);
  switch (c.where) {
    case Where::Query:
      coerce_query_candidates_v3(c.text, hints, c.explode, static_cast<QueryStyle>(c.style),
                                 schema, out);
      break;
    case Where::Header: coerce_header_candidates_v3(c.text, hints, c.explode, schema, out); break;
    case Where::Cookie: coerce_cookie_candidates_v3(c.text, hints, c.explode, schema, out); break;
    case Where::Path:
      coerce_path_candidates_v3(c.text, hints, c.explode, static_cast<PathStyle>(c.style), schema,
                                out);
      break;
  }
}

TEST(StyleCoercion, SplitsByLocationStyleAndExplode) {
  // Read from the cases: non-exploded objects alternate name and value pieces, while exploded ones
  // take name=value pieces and drop a piece without "=". Exploded form cookies and queries keep
  // the whole text as one string, and so does a deepObject without explode. Object keys appear
  // sorted in the expected text.
  const StyleCase cases[] = {
      {Where::Header, kSimple, false, kInts, "1,2,3", "[1,2,3]"},
      {Where::Header, kSimple, true, kInts, "1,2,3", "[1,2,3]"},
      {Where::Header, kSimple, false, kObject, "R,100,G,200", R"({"G":"200","R":"100"})"},
      {Where::Header, kSimple, true, kObject, "R=100,G=200", R"({"G":"200","R":"100"})"},
      {Where::Header, kSimple, false, kInt, "+5", "5"},
      {Where::Cookie, kForm, false, kInts, "1,2", "[1,2]"},
      {Where::Cookie, kForm, true, kInts, "1,2", R"("1,2")"},
      {Where::Cookie, kForm, false, kObject, "a,1", R"({"a":"1"})"},
      {Where::Cookie, kForm, true, kObject, "a=1", R"("a=1")"},
      {Where::Path, kSimple, false, kInts, "3,4,5", "[3,4,5]"},
      {Where::Path, kSimple, true, kObject, "a=1,b,c=2", R"({"a":"1","c":"2"})"},
      {Where::Path, kLabel, false, kInts, ".3,4,5", "[3,4,5]"},
      {Where::Path, kLabel, true, kInts, ".3.4.5", "[3,4,5]"},
      {Where::Path, kLabel, false, kInts, "..3,4", "[3,4]"},
      {Where::Path, kLabel, false, kObject, ".R,100,G,200", R"({"G":"200","R":"100"})"},
      {Where::Path, kLabel, true, kObject, ".R=100.G=200", R"({"G":"200","R":"100"})"},
      // Matrix arrays hold the texts as written, not coerced under the items.
      {Where::Path, kMatrix, false, kInts, ";id=3,4,5", R"(["3","4","5"])"},
      {Where::Path, kMatrix, true, kInts, ";id=3;id=4;x;y=5", R"(["3","4","5"])"},
      {Where::Path, kMatrix, false, kInts, ";id", "[]"},
      {Where::Path, kMatrix, false, kInts, ";;id=a=b", R"(["a=b"])"},
      {Where::Path, kMatrix, false, kObject, ";color=R,100,G,200", R"({"G":"200","R":"100"})"},
      {Where::Path, kMatrix, true, kObject, ";R=100;G=200", R"({"G":"200","R":"100"})"},
      {Where::Path, kMatrix, false, kObject, ";color", "{}"},
      // A primitive path value keeps its label or matrix prefix.
      {Where::Path, kLabel, false, kInt, ".5", R"(".5")"},
      {Where::Path, kMatrix, false, kInt, ";id=5", R"(";id=5")"},
      {Where::Path, kSimple, false, kInt, "5", "5"},
      {Where::Path, kLabel, false, R"({"type": ["integer", "string"]})", ".5", R"(".5")"},
      {Where::Query, kPipe, false, kInts, "1|2", "[1,2]"},
      {Where::Query, kSpace, false, kObject, "a b", R"(["a","b"])"},
      {Where::Query, kForm, false, R"({"type": ["string", "object"]})", "a,1",
       R"("a,1" | {"a":"1"})"},
      {Where::Query, kForm, false, R"({"type": "array", "items": {"type": "string"}})", "",
       R"([""])"},
      {Where::Query, kForm, false, kObject, "", "{}"},
      {Where::Query, kForm, true, kInts, "1,2", R"("1,2")"},
      {Where::Query, kDeep, false, kObject, "a,1", R"("a,1")"},
      // Elements of an array without "items" read only null and booleans.
      {Where::Header, kSimple, false, R"({"type": ["integer", "array"]})", "1,2",
       R"([true,"2"])"},
      {Where::Header, kSimple, false, R"({"type": ["integer", "array"]})", "7", R"(7 | ["7"])"},
      {Where::Header, kSimple, false, R"({"type": ["integer", "boolean", "null"]})", "x",
       R"("x")"},
  };
  ValueCandidates out;
  for (const StyleCase& c : cases) {
    JsonValue schema = json(c.schema);
    candidates_for(c, schema, out);
    EXPECT_EQ(dump(out), c.expected)
        << "location " << int(c.where) << " style " << int(c.style) << " explode " << c.explode
        << " text '" << c.text << "'";
  }
}

TEST(StyleCoercion, SingleCoercionsAgreeWithSingleTypeCandidates) {
  const JsonValue ints = json(kInts);
  const ValueHints hints = hints_of(ints);
  // An item that is not an integer stays a string beside the coerced ones, so "1,x" gives [1,"x"].
  EXPECT_EQ(write_json(coerce_header_value("1,x", hints, false, ints)), R"([1,"x"])");
  EXPECT_EQ(write_json(coerce_cookie_value("1,x", hints, true, ints)), R"("1,x")");
  EXPECT_EQ(write_json(coerce_path_value(".1.x", hints, true, PathStyle::Label, ints)),
            R"([1,"x"])");
  // With explode on and matrix style, ";a=1" becomes an object of string values.
  EXPECT_EQ(write_json(split_path_style(";a=1", true, PathStyle::Matrix, true, ints)),
            R"({"a":"1"})");
}

TEST(SplitAssignmentPairs, NameEqualsValuePieces) {
  struct Case {
    std::string_view text;
    char separator;
    const char* expected;
  } cases[] = {
      {"a=1,b,c=2=3,a=4", ',', R"({"a":"4","c":"2=3"})"},
      {"", ',', "{}"},
      {"abc", ',', "{}"},
      {"=x;k=", ';', R"({"":"x","k":""})"},
      {"a=1,b=2", ';', R"({"a":"1,b=2"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(write_json(split_assignment_pairs(c.text, c.separator)), c.expected) << c.text;
  }
}

TEST(SameMediaTypeEssence, TypeAndSubtypeOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"application/json; charset=utf-8", "Application/JSON", true},
      {"application/json", "application/*", false},
      {"application/*", "application/*", true},
      {"application/vnd.api+json", "application/json", false},
      {"text/plain", "text/html", false},
  };
  for (const Case& c : cases) {
    auto a = parse_media_type(c.a);
    auto b = parse_media_type(c.b);
    ASSERT_TRUE(a.ok() && b.ok()) << c.a << " / " << c.b;
    EXPECT_EQ(same_media_type_essence(*a, *b), c.same) << c.a << " / " << c.b;
  }
}

TEST(StyleCoercionBadInput, NeverFailsOnHostileText) {
  const JsonValue ints = json(kInts);
  const ValueHints hints = hints_of(ints);
  ValueCandidates out;
  // The length argument keeps the embedded NUL; the long texts are 100000 repeats of one separator
  // character.
  const std::string texts[] = {std::string("1\0,2", 4), std::string("\xFF;=\xC3.", 5),
                               std::string(100000, '.'), std::string(100000, ';'),
                               std::string(100000, '='), ""};
  for (const std::string& text : texts) {
    for (uint8_t style : {kSimple, kLabel, kMatrix}) {
      for (bool explode : {false, true}) {
        coerce_path_candidates_v3(text, hints, explode, static_cast<PathStyle>(style), ints, out);
        // Whatever the text, an integer-array schema gives exactly one array candidate for every
        // style and explode setting.
        ASSERT_EQ(out.size(), 1u);
        EXPECT_TRUE(out[0].is_array());
      }
    }
    // An object schema in an exploded header always gives one object, even for text with no
    // name=value pieces.
    coerce_header_candidates_v3(text, hints_of(json(kObject)), true, json(kObject), out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].is_object());
  }
}

}  // namespace
}  // namespace vo
