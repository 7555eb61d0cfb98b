// Keyword tracing: the counting rules of each event, the list elements of "enum" and
// "type", the implied keywords, coverage times, the fully-covered flag and the broken
// invariants that come back as values.
#include "openapi/schema/tracing.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "openapi/schema/prepare.h"
#include "support/json_literal.h"

namespace vo {
namespace {

constexpr auto& json = test_support::json_literal;

CompiledSchema prepare(std::string_view schema, SchemaDraft draft = SchemaDraft::Draft4) {
  auto r = prepare_schema(json(schema), draft, SchemaPreparation{});
  EXPECT_TRUE(r.ok()) << schema;
  return std::move(r).value().compiled;
}

std::optional<InvariantViolation> trace(CompiledSchema& c, std::string_view instance,
                                        double at = 100.0) {
  return trace_instance(c, json(instance), at);
}

const KeywordEntry& at(const CompiledSchema& c, std::string_view location) {
  const KeywordEntry* e = c.coverage_map.entries.find(location);
  EXPECT_NE(e, nullptr) << location;
  static const KeywordEntry none{};
  return e ? *e : none;
}

// valid, invalid, skipped of the entry, as one text for compact expectations.
std::string counts(const CompiledSchema& c, std::string_view location) {
  const KeywordEntry& e = at(c, location);
  return std::to_string(e.valid) + "/" + std::to_string(e.invalid) + "/" +
         std::to_string(e.skipped);
}

TEST(IndexedLocation, AppendsTheIndex) {
  EXPECT_EQ(indexed_location("/properties/kind/enum", 2), "/properties/kind/enum/2");
  EXPECT_EQ(indexed_location("", 10), "/10");
}

TEST(KeywordTracing, EnumCountsTheFirstEqualElement) {
  // Draft 2020-12: Draft 4's meta-schema wants the elements unique.
  CompiledSchema c = prepare(R"({"enum":["a","b","b"]})", SchemaDraft::Draft2020_12);
  ASSERT_FALSE(trace(c, R"("b")"));
  EXPECT_EQ(counts(c, "/enum"), "1/0/0");
  EXPECT_EQ(counts(c, "/enum/0"), "0/0/0");
  EXPECT_EQ(counts(c, "/enum/1"), "1/0/0");
  EXPECT_EQ(counts(c, "/enum/2"), "0/0/0");
  EXPECT_EQ(at(c, "/enum/1").covered_at, 0.0);  // element entries get no time
  ASSERT_FALSE(trace(c, R"("c")"));
  EXPECT_EQ(counts(c, "/enum"), "1/1/0");
  EXPECT_EQ(counts(c, "/enum/1"), "1/0/0");
  EXPECT_EQ(counts(c, ""), "1/1/0");
}

TEST(KeywordTracing, EnumOfNumbersMatchesByValue) {
  CompiledSchema c = prepare(R"({"properties":{"n":{"enum":[2,1.0]}}})");
  ASSERT_FALSE(trace(c, R"({"n":1})"));
  EXPECT_EQ(counts(c, "/properties/n/enum/1"), "1/0/0");
}

TEST(KeywordTracing, TypeListCountsEveryNameOfTheValue) {
  CompiledSchema c = prepare(R"({"type":["number","integer"]})");
  ASSERT_FALSE(trace(c, "5"));
  EXPECT_EQ(counts(c, "/type"), "1/0/0");
  EXPECT_EQ(counts(c, "/type/0"), "1/1/0");
  EXPECT_EQ(counts(c, "/type/1"), "1/1/0");
  ASSERT_FALSE(trace(c, "5.5"));
  EXPECT_EQ(counts(c, "/type"), "2/0/0");
  EXPECT_EQ(counts(c, "/type/0"), "2/2/0");
  EXPECT_EQ(counts(c, "/type/1"), "1/1/0");
  ASSERT_FALSE(trace(c, R"("x")"));
  EXPECT_EQ(counts(c, "/type"), "2/1/0");
  EXPECT_EQ(counts(c, "/type/0"), "2/2/0");
  // 1.0 and 1e3 are written as numbers; an integer literal of any length is an integer.
  ASSERT_FALSE(trace(c, "1.0"));
  ASSERT_FALSE(trace(c, "1e3"));
  EXPECT_EQ(counts(c, "/type/1"), "1/1/0");
  ASSERT_FALSE(trace(c, "18446744073709551615"));
  EXPECT_EQ(counts(c, "/type/1"), "2/2/0");
  ASSERT_FALSE(trace(c, "184467440737095516160"));
  ASSERT_FALSE(trace(c, "-64128039816225420134580224"));
  EXPECT_EQ(counts(c, "/type/1"), "4/4/0");
}

TEST(KeywordTracing, SingleTypeCountsOnlyTheKeyword) {
  CompiledSchema c = prepare(R"({"type":"string"})");
  ASSERT_FALSE(trace(c, R"("s")"));
  EXPECT_EQ(counts(c, "/type"), "1/0/0");
  EXPECT_EQ(c.coverage_map.entries.size(), 2u);
}

// What the map shows after tracing some values through a schema of the system's dialect:
// a true "nullable" lets null hold "type", and the content keywords are covered by any
// value, with verdicts that the values can satisfy.
TEST(KeywordTracing, NullableTypesAndContentKeywords) {
  struct Case {
    const char* schema;
    std::vector<const char*> instances;
    const char* location;
    const char* counts;
    const char* verdict;
    bool fully_covered;
    SchemaDraft draft = SchemaDraft::Draft4;
  };
  const Case cases[] = {
      {R"({"type":"string","nullable":true})", {"null"}, "/type", "1/0/0", "Normal", false},
      {R"({"type":"string","nullable":true})", {"null"}, "", "1/0/0", "Normal", false},
      {R"({"type":"string","nullable":true})", {"null", "1"}, "/type", "1/1/0", "Normal", true},
      {R"({"type":"integer","x-nullable":true})", {"null", R"("null")", R"("NULL")"}, "/type",
       "2/1/0", "Normal", true},
      {R"({"type":"string","nullable":false})", {"null"}, "/type", "0/1/0", "Normal", false},
      {R"({"type":"string","nullable":false})", {"null"}, "", "0/1/0", "Normal", false},
      {R"({"properties":{"a":{"type":["string","integer"],"nullable":true}}})", {R"({"a":null})"},
       "/properties/a/type", "1/0/0", "Normal", false},
      // With null added the list lets everything through: one value covers it.
      {R"({"type":["boolean","integer","number","string","array","object"],"nullable":true})",
       {"null"}, "/type", "1/0/0", "Positive", true},
      {R"({"type":"string","contentMediaType":"image/png","contentEncoding":"base64"})",
       {R"("x")"}, "/contentMediaType", "1/0/0", "Positive", false, SchemaDraft::Draft2020_12},
      {R"({"type":"string","contentMediaType":"image/png","contentEncoding":"base64"})",
       {R"("x")"}, "/contentEncoding", "1/0/0", "Positive", false, SchemaDraft::Draft2020_12},
      // Nothing else restricts: the schema itself can only hold, and one value covers all.
      {R"({"contentMediaType":"image/png"})", {"7"}, "", "1/0/0", "Positive", true,
       SchemaDraft::Draft2020_12},
      {R"({"properties":{"f":{"contentEncoding":"base64"}}})", {R"({"f":"AA=="})"},
       "/properties/f/contentEncoding", "1/0/0", "Positive", true},
  };
  for (const Case& k : cases) {
    CompiledSchema c = prepare(k.schema, k.draft);
    for (const char* instance : k.instances) ASSERT_FALSE(trace(c, instance)) << k.schema;
    EXPECT_EQ(counts(c, k.location), k.counts) << k.schema << " at " << k.location;
    EXPECT_EQ(satisfiability_text(at(c, k.location).satisfiability), std::string(k.verdict))
        << k.schema << " at " << k.location;
    EXPECT_EQ(c.coverage_map.fully_covered, k.fully_covered) << k.schema;
  }
}

// false in place of "additionalProperties" and its kin is a keyword of its own: each
// evaluation counts once on it, however many members or elements it refuses, and an
// instance of another type skips it. A conforming and a refusing instance cover it.
TEST(KeywordTracing, FalseInPlaceOfAKeywordCountsOncePerEvaluation) {
  constexpr auto kD4 = SchemaDraft::Draft4;
  constexpr auto kD2020 = SchemaDraft::Draft2020_12;
  const struct {
    const char* schema;
    SchemaDraft draft;
    const char* location;
    const char* conforming;
    const char* refusing;  // two members or elements too many
    const char* other;     // another JSON type
    bool fully_covered;    // after the first two: no other keyword is left uncovered
  } cases[] = {
      {R"({"additionalProperties":false})", kD4, "/additionalProperties", "{}",
       R"({"b":1,"c":2})", "[1]", true},
      {R"({"properties":{"a":{}},"additionalProperties":false})", kD4, "/additionalProperties",
       R"({"a":1})", R"({"a":1,"b":2,"c":3})", R"("a")", true},
      {R"({"patternProperties":{"^x":{}},"additionalProperties":false})", kD2020,
       "/additionalProperties", R"({"xa":1})", R"({"b":1,"xa":1,"c":2})", "1", true},
      {R"({"items":[{}],"additionalItems":false})", kD4, "/additionalItems", "[1]", "[1,2,3]",
       R"({"a":1})", false},
      {R"({"prefixItems":[{}],"items":false})", kD2020, "/items", "[1]", "[1,2,3]", "null", false},
      {R"({"properties":{"a":{}},"unevaluatedProperties":false})", kD2020,
       "/unevaluatedProperties", R"({"a":1})", R"({"a":1,"b":2,"c":3})", "true", true},
      {R"({"prefixItems":[{}],"unevaluatedItems":false})", kD2020, "/unevaluatedItems", "[1]",
       "[1,2,3]", R"("abc")", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schema);
    CompiledSchema compiled = prepare(c.schema, c.draft);
    EXPECT_EQ(at(compiled, c.location).kind, KeywordKind::Keyword);
    ASSERT_FALSE(trace(compiled, c.conforming, 1.0));
    EXPECT_EQ(counts(compiled, c.location), "1/0/0");
    EXPECT_FALSE(compiled.coverage_map.fully_covered);
    ASSERT_FALSE(trace(compiled, c.refusing, 2.0));
    EXPECT_EQ(counts(compiled, c.location), "1/1/0");
    EXPECT_EQ(counts(compiled, ""), "1/1/0");
    EXPECT_EQ(at(compiled, c.location).covered_at, 2.0);
    EXPECT_EQ(compiled.coverage_map.fully_covered, c.fully_covered);
    ASSERT_FALSE(trace(compiled, c.other, 3.0));
    EXPECT_EQ(counts(compiled, c.location), "1/1/1");
    EXPECT_EQ(counts(compiled, ""), "2/1/0");
  }
  // Deeper in the instance, through a reference: one count per object it is applied to.
  CompiledSchema nested = prepare(
      R"({"items":{"$ref":"#/definitions/P"},
          "definitions":{"P":{"properties":{"a":{}},"additionalProperties":false}}})");
  ASSERT_FALSE(trace(nested, R"([{"a":1},{"a":1,"b":2},{"c":3,"d":4},5])"));
  EXPECT_EQ(counts(nested, "/definitions/P/additionalProperties"), "1/2/1");
}

// Valid-only propagation sees a keyword that can fail below the schemas and keywords above
// it, which therefore stay Normal although every other keyword below them always holds.
TEST(KeywordTracing, FalseInPlaceOfAKeywordKeepsWhatIsAboveItNormal) {
  CompiledSchema c =
      prepare(R"({"properties":{"a":{"properties":{"x":{}},"additionalProperties":false}}})");
  for (const char* location : {"", "/properties", "/properties/a"}) {
    EXPECT_EQ(satisfiability_text(at(c, location).satisfiability), std::string("Normal"))
        << location;
  }
  EXPECT_EQ(satisfiability_text(at(c, "/properties/a/properties").satisfiability),
            std::string("Positive"));
  ASSERT_FALSE(trace(c, R"({"a":{"x":1}})"));
  EXPECT_FALSE(c.coverage_map.fully_covered);
  ASSERT_FALSE(trace(c, R"({"a":{"x":1,"y":2}})"));
  EXPECT_TRUE(c.coverage_map.fully_covered);
}

// Events at hand-made maps: the validator itself reports "additionalProperties": true, so
// the keywords a holding schema implies are exercised without it.
struct HandMade {
  SchemaCoverageMap map;
  JsonValue schema = JsonValue::object();
  JsonValue instance = JsonValue::object();

  std::optional<InvariantViolation> event(std::string_view location, TraceOutcome outcome,
                                          double at) {
    TracerContext context(map, schema, instance, at);
    SharedText text = std::make_shared<const std::string>(location);
    return count_trace_event(context, TraceEvent{"", text, outcome});
  }
  const KeywordEntry& operator[](std::string_view location) { return *map.entries.find(location); }
};

TEST(KeywordTracing, HoldingSchemaMarksItsImpliedKeywordOnce) {
  HandMade h;
  add_keyword_entry(h.map.entries, "/properties/a", KeywordKind::Schema, Satisfiability::Normal);
  add_keyword_entry(h.map.entries, "/properties/a/additionalProperties", KeywordKind::Keyword,
                    Satisfiability::Positive);
  add_keyword_entry(h.map.entries, "/properties/a/uniqueItems", KeywordKind::Keyword,
                    Satisfiability::Normal);
  add_keyword_entry(h.map.entries, "/properties/a/allOf", KeywordKind::Schema,
                    Satisfiability::Positive);
  ASSERT_FALSE(h.event("/properties/a", TraceOutcome::Invalid, 5.0));
  ASSERT_FALSE(h.event("/properties/a", TraceOutcome::Skipped, 6.0));
  EXPECT_EQ(h["/properties/a/additionalProperties"].valid, 0u);
  ASSERT_FALSE(h.event("/properties/a", TraceOutcome::Valid, 7.0));
  EXPECT_EQ(h["/properties/a/additionalProperties"].valid, 1u);
  EXPECT_EQ(h["/properties/a/additionalProperties"].covered_at, 7.0);
  ASSERT_FALSE(h.event("/properties/a", TraceOutcome::Valid, 9.0));
  EXPECT_EQ(h["/properties/a/additionalProperties"].valid, 1u);
  EXPECT_EQ(h["/properties/a/additionalProperties"].covered_at, 7.0);
  // Only Positive keyword entries are marked.
  EXPECT_EQ(h["/properties/a/uniqueItems"].valid, 0u);
  EXPECT_EQ(h["/properties/a/allOf"].valid, 0u);
  EXPECT_EQ(h["/properties/a"].valid, 2u);
}

TEST(KeywordTracing, FinalEventCountsTheRootAndItsImpliedKeywords) {
  CompiledSchema c = prepare(R"({"minProperties":1})");
  set_keyword_entry(c.coverage_map.entries, "/additionalProperties",
                    make_keyword_entry(KeywordKind::Keyword, Satisfiability::Positive));
  ASSERT_FALSE(trace(c, "{}", 3.0));
  EXPECT_EQ(counts(c, ""), "0/1/0");
  EXPECT_EQ(at(c, "/additionalProperties").valid, 0u);
  ASSERT_FALSE(trace(c, R"({"a":1})", 4.0));
  EXPECT_EQ(counts(c, ""), "1/1/0");
  EXPECT_EQ(at(c, "/additionalProperties").valid, 1u);
  EXPECT_EQ(at(c, "/additionalProperties").covered_at, 4.0);
  // Covered once it has held and failed: the time of the second outcome.
  EXPECT_EQ(at(c, "").covered_at, 4.0);
  EXPECT_EQ(at(c, "/minProperties").covered_at, 4.0);
}

TEST(KeywordTracing, EmptySchemaCountsOnlyTheFinalEvent) {
  CompiledSchema c = prepare("{}");
  ASSERT_TRUE(c.validator.root_keywords().empty());
  ASSERT_FALSE(trace(c, "[1,2]"));
  ASSERT_EQ(c.coverage_map.entries.size(), 1u);
  EXPECT_EQ(counts(c, ""), "1/0/0");
}

TEST(KeywordTracing, FullyCoveredWhenEveryKeywordEntryIs) {
  CompiledSchema c = prepare(R"({"type":"object","properties":{"a":{"example":1}}})");
  // Every keyword entry Positive, as valid-only pre-marks would make them.
  for (uint32_t i = 0; i < c.coverage_map.entries.size(); ++i) {
    KeywordEntry& e = c.coverage_map.entries.entry_at(i);
    if (e.kind == KeywordKind::Keyword) e.satisfiability = 1;
  }
  ASSERT_FALSE(trace(c, "[]"));  // "type" fails: not covered yet
  EXPECT_FALSE(c.coverage_map.fully_covered);
  ASSERT_FALSE(trace(c, R"({"b":1})"));
  EXPECT_TRUE(c.coverage_map.fully_covered);
  // The example entry never saw a value: it does not count.
  EXPECT_FALSE(is_entry_covered(at(c, "/properties/a/example")));
}

TEST(KeywordTracing, FullyCoveredIsNeverCleared) {
  CompiledSchema c = prepare(R"({"type":"string"})");
  ASSERT_FALSE(trace(c, R"("a")"));
  ASSERT_FALSE(trace(c, "1"));
  EXPECT_TRUE(c.coverage_map.fully_covered);
  c.coverage_map.entries.find("/type")->invalid = 0;  // as if it were uncovered again
  ASSERT_FALSE(trace(c, R"("a")"));
  EXPECT_TRUE(c.coverage_map.fully_covered);
}

TEST(KeywordTracing, DynamicAndRecursiveReferencesAreIgnored) {
  SchemaCoverageMap map;
  JsonValue schema = json("{}"), instance = json("1");
  TracerContext context(map, schema, instance, 1.0);
  for (const char* where : {"/$recursiveRef/type", "/a/$dynamicRef/b"}) {
    SharedText location = std::make_shared<const std::string>(where);
    EXPECT_FALSE(count_trace_event(context, TraceEvent{"", location, TraceOutcome::Valid}));
  }
  EXPECT_TRUE(map.entries.empty());
  EXPECT_FALSE(map.fully_covered);
}

TEST(KeywordTracing, MissingEntryIsAnInvariantViolation) {
  CompiledSchema c = prepare(R"({"properties":{"a":{"type":"string"}}})");
  // A map that lost one of the entries the builder made.
  KeywordEntryMap partial;
  for (const auto& item : c.coverage_map.entries) {
    if (item.location != "/properties/a/type") {
      set_keyword_entry(partial, std::string(item.location), item.entry);
    }
  }
  c.coverage_map.entries = std::move(partial);
  auto failure = trace(c, R"({"a":"x"})");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message, "Coverage entry missing for: /properties/a/type");
  // Nothing after the failure is counted, the final root event included.
  EXPECT_EQ(counts(c, ""), "0/0/0");
}

TEST(KeywordTracing, MissingElementEntryIsAnInvariantViolation) {
  CompiledSchema c = prepare(R"({"type":["string","null"]})");
  KeywordEntryMap partial;
  for (const auto& item : c.coverage_map.entries) {
    if (item.location != "/type/1") set_keyword_entry(partial, std::string(item.location), item.entry);
  }
  c.coverage_map.entries = std::move(partial);
  ASSERT_FALSE(trace(c, R"("s")"));
  auto failure = trace(c, "null");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message, "Coverage entry missing for: /type/1");
}

TEST(KeywordTracing, EnumInvariants) {
  KeywordEntryMap entries;
  add_keyword_entry(entries, "/enum", KeywordKind::Keyword, Satisfiability::Normal);
  add_keyword_entry(entries, "/enum/0", KeywordKind::Value, Satisfiability::Normal);
  JsonValue schema = json(R"({"enum":[1]})");
  auto no_instance = count_enum_value("/x", entries, schema, "/enum", json("{}"));
  ASSERT_TRUE(no_instance);
  EXPECT_EQ(no_instance->message, "Matched value not found");
  auto no_element = count_enum_value("", entries, schema, "/enum", json("2"));
  ASSERT_TRUE(no_element);
  EXPECT_EQ(no_element->message, "Matched value does not exist in `enum`");
  EXPECT_FALSE(count_enum_value("", entries, schema, "/enum", json("1.0")));
  EXPECT_EQ(entries.find("/enum/0")->valid, 1u);
  // Not a list at that location: nothing happens.
  EXPECT_FALSE(count_enum_value("/x", entries, schema, "/nothing", json("{}")));
  EXPECT_FALSE(count_type_alternatives("/x", entries, json(R"({"type":["string"]})"), "/type",
                                       json("{}")));
}

TEST(KeywordTracing, CoverageTimeIsWrittenOnceWhenCovered) {
  CompiledSchema c = prepare(R"({"maxLength":2})");
  ASSERT_FALSE(trace(c, R"("a")", 1.0));
  EXPECT_EQ(at(c, "/maxLength").covered_at, 0.0);
  ASSERT_FALSE(trace(c, R"("abc")", 2.0));
  EXPECT_EQ(at(c, "/maxLength").covered_at, 2.0);
  ASSERT_FALSE(trace(c, R"("abcd")", 3.0));
  EXPECT_EQ(at(c, "/maxLength").covered_at, 2.0);
  EXPECT_EQ(counts(c, "/maxLength"), "1/2/0");
}

TEST(KeywordTracing, KeptLookUpsCountAsAFreshTrace) {
  const char* schema = R"({"type":"object","additionalProperties":true,"properties":{
      "a":{"type":["integer","null"],"enum":[1,2,null],"uniqueItems":true},
      "b":{"items":{"maxLength":2,"additionalProperties":true}}}})";
  const char* instances[] = {R"({"a":1,"b":["x","yyy"]})", R"({"a":null})", "[]",
                             R"({"a":"s","b":[{}]})", R"({"b":[1,"zz"]})"};
  CompiledSchema kept = prepare(schema), fresh = prepare(schema);
  for (int round = 0; round < 2; ++round) {
    for (const char* instance : instances) {
      ASSERT_FALSE(trace_instance(kept, json(instance), 1.0 + round));
      ASSERT_FALSE(trace_instance(fresh.coverage_map, *fresh.schema_json, json(instance),
                                  fresh.validator, 1.0 + round));
    }
  }
  ASSERT_EQ(kept.coverage_map.entries.size(), fresh.coverage_map.entries.size());
  for (const auto& item : fresh.coverage_map.entries) {
    const KeywordEntry* k = kept.coverage_map.entries.find(item.location);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->valid, item.entry.valid) << item.location;
    EXPECT_EQ(k->invalid, item.entry.invalid) << item.location;
    EXPECT_EQ(k->skipped, item.entry.skipped) << item.location;
    EXPECT_EQ(k->covered_at, item.entry.covered_at) << item.location;
  }
  EXPECT_EQ(kept.coverage_map.fully_covered, fresh.coverage_map.fully_covered);
  ASSERT_NE(kept.trace_index, nullptr);
  size_t known = 0;
  for (uint32_t code : kept.trace_index->numbered) known += code != TraceIndex::kUnknown;
  EXPECT_GT(known, 5u);
}

// Reports read only the blocks of a map marked as written: every counter a trace changes
// must lie in one, and a value that reaches a few properties leaves most blocks unmarked.
TEST(KeywordTracing, EveryCountedEntryLiesInAMarkedBlock) {
  std::string schema = R"({"type":"object","properties":{)";
  for (int i = 0; i < 120; ++i) {
    if (i > 0) schema += ",";
    schema += "\"p" + std::to_string(i) + R"(":{"type":"string","enum":["a","b"],"maxLength":3})";
  }
  schema += "}}";
  CompiledSchema c = prepare(schema);
  for (const char* instance : {R"({"p3":"a"})", R"({"p117":"zzzz"})", R"({"p60":7})", "[]"}) {
    ASSERT_FALSE(trace(c, instance));
  }
  const KeywordEntryMap& entries = std::as_const(c.coverage_map.entries);
  std::vector<bool> marked(entries.size());
  size_t marked_count = 0;
  entries.for_each_written_block([&](uint32_t first, uint32_t end) {
    for (uint32_t i = first; i < end; ++i) marked[i] = true;
    marked_count += end - first;
  });
  for (uint32_t i = 0; i < entries.size(); ++i) {
    const KeywordEntry& e = entries.entry_at(i);
    if (e.valid != 0 || e.invalid != 0 || e.skipped != 0 || e.covered_at != 0.0) {
      EXPECT_TRUE(marked[i]) << entries.location_at(i);
    }
  }
  EXPECT_LT(marked_count, entries.size() / 2);
}

// The prepared schema is made only when a holding "enum" or "type" list is first met; a
// failing one and every other keyword are counted from the look-ups alone.
TEST(KeywordTracing, ThePreparedSchemaIsReadOnlyForAHoldingList) {
  const char* text = R"({"properties":{"a":{"maxLength":1},"k":{"enum":["x","y"]}}})";
  CompiledSchema c = prepare(text);
  int made = 0;
  c.schema_json = PreparedJson::deferred([&made, text] {
    ++made;
    return json(text);
  });
  ASSERT_FALSE(trace(c, R"({"a":"s","k":"z"})"));
  ASSERT_FALSE(trace(c, R"({"a":"long"})"));
  EXPECT_EQ(made, 0);
  ASSERT_FALSE(trace(c, R"({"k":"y"})"));
  ASSERT_FALSE(trace(c, R"({"k":"x"})"));
  EXPECT_EQ(made, 1);
  EXPECT_EQ(counts(c, "/properties/k/enum"), "2/1/0");
  EXPECT_EQ(counts(c, "/properties/k/enum/0"), "1/0/0");
  EXPECT_EQ(counts(c, "/properties/k/enum/1"), "1/0/0");
  EXPECT_EQ(counts(c, "/properties/a/maxLength"), "1/1/0");
}

TEST(KeywordTracing, SkippedOutcomesAndArraysOfValues) {
  CompiledSchema c = prepare(R"({"items":{"maxLength":1,"enum":["a",1]}})");
  ASSERT_FALSE(trace(c, R"(["a",1,"a"])"));
  EXPECT_EQ(counts(c, "/items/maxLength"), "2/0/1");
  EXPECT_EQ(counts(c, "/items/enum/0"), "2/0/0");
  EXPECT_EQ(counts(c, "/items/enum/1"), "1/0/0");
}

}  // namespace
}  // namespace vo
