// prepare_schema: the order of the steps, the hooks, and the two failures.
#include "openapi/schema/prepare.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "jcover/premarks.h"
#include "openapi/schema/tracing.h"
#include "json/writer.h"
#include "support/json_literal.h"

namespace vo {
namespace {

constexpr auto& json = test_support::json_literal;

// Returns the entry at a location of the prepared map, or nullptr when the map has none there.
const KeywordEntry* entry(const PreparedSchema& p, std::string_view location) {
  return p.compiled.coverage_map.entries.find(location);
}

TEST(PrepareSchema, HydratesCompilesAndBuildsTheMap) {
  JsonValue doc = json(R"({"definitions":{"Id":{"type":"integer","xml":{"name":"i"}}}})");
  SchemaPreparation how;
  how.hydrate_against = &doc;
  how.xml_hints = true;
  auto r = prepare_schema(json(R"({"$ref":"#/definitions/Id"})"), SchemaDraft::Draft4, how);
  ASSERT_TRUE(r.ok());
  const PreparedSchema& p = r.value();
  // Hydration copied "Id" from the document into the schema's own "definitions". The "xml" member
  // is gone from the compiled JSON.
  EXPECT_EQ(write_json(*p.compiled.schema_json),
            R"({"$ref":"#/definitions/Id","definitions":{"Id":{"type":"integer"}}})");
  EXPECT_NE(entry(p, "/definitions/Id/type"), nullptr);
  EXPECT_NE(entry(p, ""), nullptr);
  EXPECT_FALSE(p.xml_hints.empty());  // built before the "xml" members went
  // A freshly built map has no hits and is not fully covered.
  EXPECT_EQ(p.compiled.coverage_map.hits, 0u);
  EXPECT_FALSE(p.compiled.coverage_map.fully_covered);
  EXPECT_TRUE(p.compiled.validator.is_valid(json("5")));
}

TEST(PrepareSchema, HydrationAndCompileFailures) {
  JsonValue doc = json("{}");
  SchemaPreparation how;
  how.hydrate_against = &doc;
  // "#/nope" does not exist in the empty document, so preparation stops at hydration and never
  // compiles.
  auto unresolved = prepare_schema(json(R"({"$ref":"#/nope"})"), SchemaDraft::Draft4, how);
  ASSERT_FALSE(unresolved.ok());
  ASSERT_TRUE(std::holds_alternative<HydrationFailed>(unresolved.error()));
  EXPECT_EQ(std::get<HydrationFailed>(unresolved.error()).error.kind,
            HydrationError::Kind::UnresolvableReference);
  // A non-boolean "nullable" passes hydration but is refused when compiling.
  auto refused = prepare_schema(json(R"({"nullable":1})"), SchemaDraft::Draft4, how);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(std::holds_alternative<CompileFailed>(refused.error()));
}

TEST(PrepareSchema, RemovedPatternsEndUnsupportedAfterPropagation) {
  // "(x" leaves a group unclosed. The compiled JSON still shows the pattern, yet its entry ends
  // Unsupported with the InvalidPattern reason.
  auto r = prepare_schema(json(R"({"properties":{"code":{"type":"string","pattern":"(x"}}})"),
                          SchemaDraft::Draft4, SchemaPreparation{});
  ASSERT_TRUE(r.ok());
  const KeywordEntry* e = entry(r.value(), "/properties/code/pattern");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->kind, KeywordKind::Unsupported);
  EXPECT_EQ(e->satisfiability, static_cast<uint8_t>(UnsupportedReason::InvalidPattern));
  EXPECT_EQ(write_json(*r.value().compiled.schema_json),
            R"({"properties":{"code":{"pattern":"(x","type":"string"}}})");
}

TEST(PrepareSchema, UntraceableMediaTypeResetsEveryEntry) {
  SchemaPreparation how;
  // With this flag every entry, schema and keyword alike, ends Unsupported with the
  // UntraceableMediaType reason, replacing even the invalid pattern's reason. The size check makes
  // sure more than the root and "type" are looked at.
  how.untraceable_media_type = true;
  auto r = prepare_schema(json(R"({"type":"object","properties":{"a":{"pattern":"(x"}}})"),
                          SchemaDraft::Draft4, how);
  ASSERT_TRUE(r.ok());
  ASSERT_GT(r.value().compiled.coverage_map.entries.size(), 3u);
  for (const auto& item : r.value().compiled.coverage_map.entries) {
    EXPECT_EQ(item.entry.kind, KeywordKind::Unsupported) << item.location;
    EXPECT_EQ(item.entry.satisfiability,
              static_cast<uint8_t>(UnsupportedReason::UntraceableMediaType));
  }
}

// The hooks run in this order: before_compile, after_compile, premarks, then after_propagation.
// Premarks sees the schema after after_compile put "type" back. Returning false from premarks
// leaves only its own entries, 2 here.
TEST(PrepareSchema, HooksRunInTheirPlaces) {
  std::vector<std::string> calls;
  SchemaPreparation how;
  // A Swagger 2.0 file field: "type": "file" is no JSON Schema type, so it is taken out for
  // compiling and put back afterwards; the map then holds the pre-marks alone.
  bool removed = false;
  how.before_compile = [&](JsonValue& s) {
    calls.push_back("before");
    removed = s.erase("type");
  };
  how.after_compile = [&](JsonValue& s) {
    calls.push_back("after");
    if (removed) s.set("type", JsonValue("file"));
  };
  how.premarks = [&](const JsonValue& s, KeywordEntryMap& entries) {
    calls.push_back("premarks:" + write_json(s));
    add_keyword_entry(entries, "", KeywordKind::Schema, Satisfiability::Normal);
    add_keyword_entry(entries, "/type", KeywordKind::Keyword, Satisfiability::Positive);
    return false;
  };
  how.after_propagation = [&](KeywordEntryMap& entries) {
    // The root's only keyword is Positive, so propagation makes the root Positive, printed as 1.
    calls.push_back("propagated:" +
                    std::to_string(entries.find("")->satisfiability));  // root now Positive
  };
  auto r = prepare_schema(json(R"({"type":"file"})"), SchemaDraft::Draft4, how);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(calls, (std::vector<std::string>{"before", "after", R"(premarks:{"type":"file"})",
                                             "propagated:1"}));
  EXPECT_EQ(r.value().compiled.coverage_map.entries.size(), 2u);
  EXPECT_EQ(write_json(*r.value().compiled.schema_json), R"({"type":"file"})");
  // The validator was compiled without "type", so it accepts 5 although the schema JSON says
  // "file".
  EXPECT_TRUE(r.value().compiled.validator.is_valid(json("5")));
}

TEST(PrepareSchema, AfterCompileDoesNotRunOnFailure) {
  bool after = false;
  SchemaPreparation how;
  // "x-nullable":"no" fails compiling, so after_compile must never be reached.
  how.after_compile = [&](JsonValue&) { after = true; };
  auto r = prepare_schema(json(R"({"x-nullable":"no"})"), SchemaDraft::Draft4, how);
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(after);
}

TEST(PrepareSchema, BinaryStringPreMarksStandWithoutTheWalk) {
  SchemaPreparation how;
  how.premarks = [](const JsonValue& s, KeywordEntryMap& entries) {
    // mark_binary_string reports whether it marked. Negating it means a binary string skips the
    // builder's walk, leaving its three entries, with the root at 1.
    return !mark_binary_string(s, entries);
  };
  auto r = prepare_schema(json(R"({"type":"string","format":"binary"})"), SchemaDraft::Draft4,
                          how);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().compiled.coverage_map.entries.size(), 3u);
  EXPECT_EQ(entry(r.value(), "")->satisfiability, 1u);
}

// An equal preparation served from the load's cache shares the prepared schema and the
// fixed part of the entry map (one layout, one seed, every location at the same index),
// while counters stay each map's own: a trace into one leaves the others at zero.
TEST(PrepareSchema, CachedPreparationsShareTheLayoutButNotTheCounters) {
  JsonValue doc = json(R"({"definitions":{"Tag":{"type":"string","xml":{"name":"t"}}}})");
  // Three identical preparations share one cache and identity. The cache keeps a single prepared
  // schema, and the later calls are served from it.
  SchemaCache cache(&doc);
  SchemaPreparation how;
  how.hydrate_against = &doc;
  how.xml_hints = true;
  how.cache = &cache;
  how.cache_identity = "test";
  const char* text = R"({"type":"object","required":["a"],"xml":{"name":"r"},
    "properties":{"a":{"type":"integer","enum":[1,2]},"tags":{"type":"array",
    "items":{"$ref":"#/definitions/Tag"}}}})";
  auto first = prepare_schema(json(text), SchemaDraft::Draft4, how);
  auto second = prepare_schema(json(text), SchemaDraft::Draft4, how);
  auto third = prepare_schema(json(text), SchemaDraft::Draft4, how);
  ASSERT_TRUE(first.ok() && second.ok() && third.ok());
  ASSERT_EQ(cache.prepared.size(), 1u);
  // This compares pointers, so the copies hold the very same schema JSON.
  EXPECT_EQ(first->compiled.schema_json, second->compiled.schema_json);  // shared, not rebuilt

  const KeywordEntryMap& built = first->compiled.coverage_map.entries;
  ASSERT_GT(built.size(), 10u);
  // Before any trace the map has a non-zero seed and is not marked as counted.
  EXPECT_NE(built.seed(), 0u);
  EXPECT_FALSE(built.is_counted());
  for (const auto* copy : {&second.value(), &third.value()}) {
    const KeywordEntryMap& entries = copy->compiled.coverage_map.entries;
    EXPECT_EQ(entries.layout(), built.layout());
    EXPECT_EQ(entries.seed(), built.seed());
    EXPECT_FALSE(entries.is_counted());
    ASSERT_EQ(entries.size(), built.size());
    // Each copy has every location at the same index as the built map, with equal kinds, verdicts
    // and zero counters.
    for (uint32_t i = 0; i < built.size(); ++i) {
      const std::string_view location = built.location_at(i);
      EXPECT_EQ(entries.index_of(location), i) << location;
      const KeywordEntry& a = built.entry_at(i);
      const KeywordEntry& b = entries.entry_at(i);
      EXPECT_EQ(std::tie(a.kind, a.satisfiability, a.valid, a.invalid, a.skipped),
                std::tie(b.kind, b.satisfiability, b.valid, b.invalid, b.skipped))
          << location;
    }
    // The XML hints are copied into maps of their own with a different hash seed. Their contents
    // stay equal, path by path.
    EXPECT_NE(copy->xml_hints.hash_function().seed, first->xml_hints.hash_function().seed);
    ASSERT_EQ(copy->xml_hints.size(), first->xml_hints.size());
    for (const auto& [path, hint] : first->xml_hints) {
      auto found = copy->xml_hints.find(path);
      ASSERT_NE(found, copy->xml_hints.end()) << path;
      EXPECT_EQ(found->second.name, hint.name) << path;
      EXPECT_EQ(found->second.types, hint.types) << path;
    }
  }
  // Tracing the second map counts into its own entries only.
  ASSERT_FALSE(trace_instance(second->compiled, json(R"({"a":1,"tags":["x"]})"), 5.0));
  const KeywordEntryMap& traced = second->compiled.coverage_map.entries;
  EXPECT_TRUE(traced.is_counted());
  EXPECT_EQ(traced.find("/properties/a/enum/0")->valid, 1u);
  EXPECT_EQ(built.find("/properties/a/enum/0")->valid, 0u);
  const KeywordEntryMap& untouched = third->compiled.coverage_map.entries;
  // Reading an entry with find does not mark the map as counted or create anything.
  EXPECT_EQ(untouched.find("")->valid, 0u);  // reading makes nothing
  EXPECT_FALSE(untouched.is_counted());
  EXPECT_EQ(traced.layout(), built.layout());
  // The tracer's look-ups are shared too; a trace into the third map through them, made by
  // the second's, counts as the second's did.
  EXPECT_EQ(second->compiled.trace_index, third->compiled.trace_index);
  ASSERT_FALSE(trace_instance(third->compiled, json(R"({"a":1,"tags":["x"]})"), 5.0));
  for (uint32_t i = 0; i < built.size(); ++i) {
    const KeywordEntry& a = traced.entry_at(i);
    const KeywordEntry& b = untouched.entry_at(i);
    EXPECT_EQ(std::tie(a.valid, a.invalid, a.skipped, a.covered_at),
              std::tie(b.valid, b.invalid, b.skipped, b.covered_at))
        << built.location_at(i);
  }
  EXPECT_EQ(second->compiled.coverage_map.fully_covered, third->compiled.coverage_map.fully_covered);
  // The hint for the array's elements takes its name "t" from the referenced Tag definition, which
  // hydration brought in.
  EXPECT_EQ(first->xml_hints.at("tags/[]").name, "t");
}

}  // namespace
}  // namespace vo
