// Value coercion: scalar readings, candidates, Swagger 2.0 collections, value lists and the
// form-field and "$ref" helpers; values compared as compact JSON so 5 and 5.0 differ.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "candidates.h"
#include "jcover/coverage_map.h"
#include "json/writer.h"
#include "recording/coercion.h"
#include "support/json_literal.h"

namespace vo {
namespace {

constexpr auto& json = test_support::json_literal;

using test_support::dump;

constexpr JsonTypeMask kNull = kTypeNull, kBool = kTypeBoolean, kInt = kTypeInteger,
                       kNum = kTypeNumber, kStr = kTypeString, kArr = kTypeArray;

struct CandidateCase {
  JsonTypeMask types;
  bool expects_digits;
  const char* schema;
  CollectionFormat format;
  std::string_view text;
  const char* expected;
};

TEST(CoerceCandidatesV2, EveryAdmittedReadingInOrder) {
  const CandidateCase cases[] = {
      // Two admitted types give every reading; digits expected keep a string a string.
      {kInt | kStr, false, "{}", CollectionFormat::Csv, "42", R"(42 | "42")"},
      {kInt | kStr, true, "{}", CollectionFormat::Csv, "42", R"("42")"},
      // The number reading of a sign and digits is the same exact integer.
      {kInt | kNum, false, "{}", CollectionFormat::Csv, "5", "5 | 5"},
      {kInt | kNum, false, "{}", CollectionFormat::Csv, "5.5", "5.5"},
      {kInt | kNum, false, "{}", CollectionFormat::Csv, "abc", R"("abc")"},
      {kInt | kNum, false, "{}", CollectionFormat::Csv, "", R"("")"},
      {kBool | kInt, false, "{}", CollectionFormat::Csv, "1", "true | 1"},
      {kBool | kInt, false, "{}", CollectionFormat::Csv, "Yes", "true"},
      {kBool | kInt, false, "{}", CollectionFormat::Csv, "maybe", R"("maybe")"},
      {kNull | kStr, false, "{}", CollectionFormat::Csv, "NULL", R"(null | "NULL")"},
      {kNull | kStr, false, "{}", CollectionFormat::Csv, "nul", R"("nul")"},
      {kNum | kStr, false, "{}", CollectionFormat::Csv, "NaN", R"(null | "NaN")"},
      // Single integer: leading "00", lone signs, and integers of any length.
      {kInt, false, "{}", CollectionFormat::Csv, "007", R"("007")"},
      {kInt, false, "{}", CollectionFormat::Csv, "07", "7"},
      {kInt, false, "{}", CollectionFormat::Csv, "-05", "-5"},
      {kInt, false, "{}", CollectionFormat::Csv, "+7", "7"},
      {kInt, false, "{}", CollectionFormat::Csv, "-0", "0"},
      {kInt, false, "{}", CollectionFormat::Csv, "+", R"("+")"},
      {kInt, false, "{}", CollectionFormat::Csv, "-", R"("-")"},
      {kInt, false, "{}", CollectionFormat::Csv, "", R"("")"},
      {kInt, false, "{}", CollectionFormat::Csv, "18446744073709551615", "18446744073709551615"},
      {kInt, false, "{}", CollectionFormat::Csv, "18446744073709551616", "18446744073709551616"},
      {kInt, false, "{}", CollectionFormat::Csv, "-9223372036854775808", "-9223372036854775808"},
      {kInt, false, "{}", CollectionFormat::Csv, "-9223372036854775809", "-9223372036854775809"},
      {kInt, false, "{}", CollectionFormat::Csv, "-64128039816225420134580224",
       "-64128039816225420134580224"},
      {kInt, false, "{}", CollectionFormat::Csv, "+0000000000000000000000000000001", "1"},
      {kInt, false, "{}", CollectionFormat::Csv, "-00000000000000000000000000", "0"},
      {kInt, false, "{}", CollectionFormat::Csv, "123456789012345678901x",
       R"("123456789012345678901x")"},
      {kInt | kNum, false, "{}", CollectionFormat::Csv, "18446744073709551616",
       "18446744073709551616 | 18446744073709551616"},
      {kInt, false, "{}", CollectionFormat::Csv, "1.0", R"("1.0")"},
      // Single number: a sign and digits is that exact integer, of any length (2^64+2 stays
      // a multiple of 3, 10^400 no overflow); other texts by the float grammar, non-finite
      // values as null.
      {kNum, false, "{}", CollectionFormat::Csv, "0", "0"},
      {kNum, false, "{}", CollectionFormat::Csv, "18446744073709551618", "18446744073709551618"},
      {kNum, false, "{}", CollectionFormat::Csv, "9007199254740993", "9007199254740993"},
      {kNum, false, "{}", CollectionFormat::Csv, "-9007199254740993", "-9007199254740993"},
      {kNum, false, "{}", CollectionFormat::Csv, "+05", "5"},
      {kNum, false, "{}", CollectionFormat::Csv, "-0", "0"},
      {kNum, false, "{}", CollectionFormat::Csv, "007", R"("007")"},
      {kNum, false, "{}", CollectionFormat::Csv, "5.0", "5.0"},
      {kNum, false, "{}", CollectionFormat::Csv, "9007199254740993.0", "9007199254740992.0"},
      {kNum, false, "{}", CollectionFormat::Csv, "1e400", "null"},
      {kNum, false, "{}", CollectionFormat::Csv, "1e999", "null"},
      {kNum, false, "{}", CollectionFormat::Csv, "-1e999", "null"},
      {kNum, false, "{}", CollectionFormat::Csv, "inf", "null"},
      {kNum, false, "{}", CollectionFormat::Csv, "-Infinity", "null"},
      {kNum, false, "{}", CollectionFormat::Csv, "1E2", "100.0"},
      {kNum, false, "{}", CollectionFormat::Csv, "5.", "5.0"},
      {kNum, false, "{}", CollectionFormat::Csv, ".5", "0.5"},
      {kNum, false, "{}", CollectionFormat::Csv, "+2.5e-1", "0.25"},
      {kNum, false, "{}", CollectionFormat::Csv, "1e-999", "0.0"},
      {kNum, false, "{}", CollectionFormat::Csv, ".", R"(".")"},
      {kNum, false, "{}", CollectionFormat::Csv, " 1", R"(" 1")"},
      {kNum, false, "{}", CollectionFormat::Csv, "00.5", R"("00.5")"},
      {kNum, false, "{}", CollectionFormat::Csv, "0x10", R"("0x10")"},
      {kNum, false, "{}", CollectionFormat::Csv, "1_0", R"("1_0")"},
      {kNum, false, "{}", CollectionFormat::Csv, "1e", R"("1e")"},
      {kNum, false, "{}", CollectionFormat::Csv, "nan(1)", R"x("nan(1)")x"},
      {kStr, false, "{}", CollectionFormat::Csv, "true", R"("true")"},
      // Swagger 2.0 collections; elements under the items' hints.
      {kArr, false, R"({"items": {"type": "integer"}})", CollectionFormat::Csv, "1,2,x",
       R"([1,2,"x"])"},
      {kArr, false, R"({"items": {"type": "integer"}})", CollectionFormat::Ssv, "1 2", "[1,2]"},
      {kArr, false, R"({"items": {"type": "integer"}})", CollectionFormat::Tsv, "1\t2", "[1,2]"},
      {kArr, false, R"({"items": {"type": "integer"}})", CollectionFormat::Pipes, "1|2", "[1,2]"},
      {kArr, false, R"({"items": {"type": "integer"}})", CollectionFormat::Multi, "1,2",
       R"("1,2")"},
      {kArr, false, R"({"items": {"type": "string"}})", CollectionFormat::Csv, "", R"([""])"},
      {kArr, false, R"({"items": {"type": "string"}})", CollectionFormat::Csv, ",", R"(["",""])"},
      // Items admitting string never read numbers; without "items" only null and booleans.
      {kArr, false, R"({"items": {"type": ["string", "integer"]}})", CollectionFormat::Csv,
       "1,x", R"(["1","x"])"},
      {kArr, false, "{}", CollectionFormat::Csv, "a,null,true,3", R"(["a",null,true,"3"])"},
      // An array among "anyOf" or "oneOf" alternatives (Optional[List[str]]) guides its items
      // as under a "type" list; the first alternative that admits an array and has items.
      {kArr | kNull, false,
       R"({"anyOf": [{"type": "array", "items": {"type": "string"}}, {"type": "null"}]})",
       CollectionFormat::Csv, "5,true,null", R"(["5","true","null"])"},
      {kArr | kNull, false,
       R"({"oneOf": [{"type": "null"}, {"type": "string", "items": {"type": "integer"}},
                     {"items": {"type": "integer"}}]})",
       CollectionFormat::Csv, "5,x", R"([5,"x"])"},
      // Items that are a reference into the parameter's schema are read at their target.
      {kArr, false, R"({"items": {"$ref": "#/d/s"}, "d": {"s": {"type": "string"}}})",
       CollectionFormat::Csv, "1,on,null", R"(["1","on","null"])"},
      {kArr, false, R"({"items": {"$ref": "#/d/n"}, "d": {"n": {"type": "number"}}})",
       CollectionFormat::Pipes, "1|2.5|18446744073709551618",
       R"([1,2.5,18446744073709551618])"},
      // Items that are arrays themselves are not split again.
      {kArr, false, R"({"items": {"type": "array"}})", CollectionFormat::Csv, "a|b", R"(["a|b"])"},
      // An object-only schema is split like an array; with every type, the array comes twice.
      {kTypeObject, false, "{}", CollectionFormat::Csv, "a,b", R"(["a","b"])"},
      {kAllJsonTypes, false, "{}", CollectionFormat::Csv, "a,b",
       R"("a,b" | ["a","b"] | ["a","b"])"},
      {0, false, "{}", CollectionFormat::Csv, "5", R"("5")"},
  };
  ValueCandidates candidates;  // one list reused for every row, as callers do
  for (const CandidateCase& c : cases) {
    JsonValue schema = json(c.schema);
    ValueHints hints{c.expects_digits, true, QueryStyle::Form, c.types};
    coerce_candidates_v2(c.text, hints, c.format, schema, candidates);
    EXPECT_EQ(dump(candidates), c.expected) << "text '" << c.text << "' types " << int(c.types);
  }
}

TEST(CoerceValue, SingleReadingFallsBackToText) {
  struct Case {
    JsonTypeMask types;
    std::string_view text;
    const char* expected;
  } cases[] = {
      {kInt | kStr, "42", "42"},  // the first reading wins
      {kBool | kInt, "1", "true"},
      {kStr, "42", R"("42")"},
      {0, "null", R"("null")"},
      {kArr, "a,b", R"(["a","b"])"},
      {kTypeObject, "a,1,b", R"({"a":"1"})"},
      {kTypeObject, "", "{}"},
  };
  for (const Case& c : cases) {
    ValueHints hints{false, true, QueryStyle::Form, c.types};
    EXPECT_EQ(write_json(coerce_value(c.text, hints, false, QueryStyle::Form, empty_schema())),
              c.expected)
        << c.text;
  }
}

TEST(ValueCandidates, FirstTwoInPlaceThenContiguousAndReusable) {
  ValueCandidates list;
  list.push_back(JsonValue(true));
  list.push_back(JsonValue("x"));
  EXPECT_TRUE(list.in_place());
  list.push_back(JsonValue());
  EXPECT_FALSE(list.in_place());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(dump(list), R"(true | "x" | null)");
  EXPECT_EQ(list.values().size(), 3u);
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(list.in_place());
  list.push_back(JsonValue("y"));
  EXPECT_EQ(dump(list), R"("y")");
}

TEST(CoerceValueList, ItemsHintsKeepNumbersUnlessDigitsExpected) {
  struct Case {
    const char* schema;
    std::vector<std::string> texts;
    const char* expected;
  } cases[] = {
      // Unlike split elements, list items admitting string and integer keep numbers.
      {R"({"items": {"type": ["string", "integer"]}})", {"5", "x"}, R"([5,"x"])"},
      {R"({"items": {"type": "string", "pattern": "^\\d+$"}})", {"5"}, R"(["5"])"},
      {"{}", {"5", "true", ""}, R"([5,true,""])"},
      // Items that cannot be typed get the default hints: digits expected, all types.
      {R"({"items": {"type": "bogus"}})", {"5", "null"}, R"(["5",null])"},
      // Exploded form: a text no scalar reads stays a string, even for array items.
      {R"({"items": {"type": "array"}})", {"a,b"}, R"(["a,b"])"},
      {R"({"type": "array"})", {}, "[]"},
      {R"({"anyOf": [{"type": "array", "items": {"type": "string"}}, {"type": "null"}]})",
       {"5", "true", "null"}, R"(["5","true","null"])"},
      {R"({"type": ["array", "null"], "items": {"type": "string"}})", {"5", "true", "null"},
       R"(["5","true","null"])"},
      // Items that are a reference into the parameter's schema are read at their target,
      // through a chain; one that leads nowhere is a schema of no type.
      {R"({"items": {"$ref": "#/d/e"}, "d": {"e": {"$ref": "#/d/s"},)"
       R"( "s": {"type": "string", "enum": ["on", "1"]}}})",
       {"on", "1", "null"}, R"(["on","1","null"])"},
      {R"({"items": {"$ref": "#/d/missing"}})", {"5", "on"}, "[5,true]"},
  };
  for (const Case& c : cases) {
    JsonValue schema = json(c.schema);
    EXPECT_EQ(write_json(JsonValue(coerce_value_list(c.texts, schema))), c.expected) << c.schema;
    std::vector<std::string_view> views(c.texts.begin(), c.texts.end());
    EXPECT_EQ(write_json(JsonValue(coerce_value_list(views, schema))), c.expected) << c.schema;
  }
}

TEST(SplitKeyValuePairs, AlternatingKeysAndValues) {
  struct Case {
    std::string_view text;
    const char* expected;
  } cases[] = {
      {"a,1,b,2", R"({"a":"1","b":"2"})"},
      {"a,1,b", R"({"a":"1"})"},
      {"a,1,a,2", R"({"a":"2"})"},
      {"a", "{}"},
      {"", "{}"},
      {",,", R"({"":""})"},
      {" a ,%20", R"({" a ":"%20"})"},  // neither trimmed nor decoded
  };
  for (const Case& c : cases) {
    EXPECT_EQ(write_json(split_key_value_pairs(c.text)), c.expected) << c.text;
  }
}

TEST(ResolveLocalRef, OneStepInsideTheSameSchema) {
  struct Case {
    const char* schema;
    const char* expected;
  } cases[] = {
      {R"({"$ref": "#/definitions/A", "definitions": {"A": {"type": "object"}}})",
       R"({"type":"object"})"},
      {R"({"$ref": "##/definitions/A", "definitions": {"A": 1}})", "1"},
      // Only one step: the target's own "$ref" stays.
      {R"({"$ref": "#/d/A", "d": {"A": {"$ref": "#/d/B"}, "B": 2}})", R"({"$ref":"#/d/B"})"},
      {R"({"$ref": "#/missing"})", R"({"$ref":"#/missing"})"},
      {R"({"$ref": "#definitions"})", R"({"$ref":"#definitions"})"},
      {R"({"$ref": "#", "x": 1})", R"({"$ref":"#","x":1})"},
      {R"({"$ref": 5})", R"({"$ref":5})"},
      {"[1]", "[1]"},
  };
  for (const Case& c : cases) {
    JsonValue schema = json(c.schema);
    EXPECT_EQ(write_json(resolve_local_ref(schema)), c.expected) << c.schema;
  }
}

TEST(CollectFormFieldValues, DecodedMatchesInBodyOrder) {
  struct Case {
    std::string_view body;
    std::string_view name;
    std::vector<std::string> expected;
  } cases[] = {
      {"a=1&b=2&a=x+y&&a", "a", {"1", "x y", ""}},
      {"%61=%FF&a%20b=1&a+b=2", "a", {"\xEF\xBF\xBD"}},
      {"a%20b=1&a+b=2", "a b", {"1", "2"}},
      {"a=%2&a=%00z", "a", {"%2", std::string("\0z", 2)}},
      {"", "a", {}},
      {"&&&", "", {}},
      {"=1", "", {"1"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(collect_form_field_values(c.body, c.name), c.expected) << c.body;
  }
}

TEST(FindTypeEntry, LooksUpExactlySlashType) {
  SchemaCoverageMap map;
  EXPECT_EQ(find_type_entry(map), nullptr);
  add_keyword_entry(map.entries, "/items/type", KeywordKind::Keyword, Satisfiability::Normal);
  EXPECT_EQ(find_type_entry(map), nullptr);
  add_keyword_entry(map.entries, "/type", KeywordKind::Keyword, Satisfiability::Normal);
  KeywordEntry* entry = find_type_entry(map);
  ASSERT_NE(entry, nullptr);
  entry->valid += 1;
  EXPECT_EQ(map.entries.find("/type")->valid, 1u);
}

TEST(CoercionBadInput, NeverFailsOnHostileText) {
  const JsonValue schema = json(R"({"items": {"type": "integer"}})");
  ValueCandidates candidates;
  const std::string nul("1\0,2", 4);
  const std::string invalid_utf8("\xC3,\xFF\xFE,1", 6);
  const std::string many_commas(200000, ',');
  for (const std::string* text : {&nul, &invalid_utf8, &many_commas}) {
    coerce_candidates_v2(*text, ValueHints{false, true, QueryStyle::Form, kAllJsonTypes},
                         CollectionFormat::Csv, schema, candidates);
    ASSERT_GE(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].as_string(), *text);  // the string reading keeps every byte
  }
  EXPECT_EQ(candidates[1].size(), 200001u);
  EXPECT_EQ(write_json(coerce_value_v2(nul, ValueHints{false, true, QueryStyle::Form, kArr},
                                       CollectionFormat::Csv, schema)),
            "[\"1\\u0000\",2]");
  // A huge digit string is an integer of that value under integer and number alike, and no
  // float overflow crash.
  std::string digits(5000, '9');
  EXPECT_EQ(write_json(coerce_value(digits, ValueHints{false, true, QueryStyle::Form, kInt | kNum},
                                    false, QueryStyle::Form, empty_schema())),
            digits);
  EXPECT_EQ(write_json(coerce_value(digits, ValueHints{false, true, QueryStyle::Form, kNum},
                                    false, QueryStyle::Form, empty_schema())),
            digits);
}

}  // namespace
}  // namespace vo
