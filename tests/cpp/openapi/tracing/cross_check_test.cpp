// Every schema under "components/schemas" (OpenAPI 3.x) or "definitions" (Swagger 2.0) of
// the shared descriptions goes through prepare_schema against its document, as the
// builders run it, and is then traced with its examples: the root "example", the plain
// values of a root "examples" list, and an object assembled from the examples of its
// properties; then with one value of each JSON type. No trace may meet a location without
// an entry.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "json/reader.h"
#include "openapi/schema/prepare.h"
#include "openapi/schema/tracing.h"
#include "support/data.h"

namespace vo {
namespace {

namespace fs = std::filesystem;

using test_support::read_document;

// Gathers the instances traced for one schema: a root "example", every element of a root
// "examples" array, and one object built from the "example" of each property. A schema that is not
// an object gives none. The assembled object is added only if some property has an example, so
// {"properties":{"a":{"example":1},"b":{}}} adds just {"a":1}.
std::vector<JsonValue> examples_of(const JsonValue& schema) {
  std::vector<JsonValue> out;
  if (!schema.is_object()) return out;
  if (const JsonValue* e = schema.find("example")) out.push_back(*e);
  if (const JsonValue* list = schema.find("examples"); list != nullptr && list->is_array()) {
    for (const JsonValue& e : list->as_array()) out.push_back(e);
  }
  const JsonValue* properties = schema.find("properties");
  if (properties != nullptr && properties->is_object()) {
    JsonValue assembled = JsonValue::object();
    for (const auto& [name, sub] : properties->as_object()) {
      if (const JsonValue* e = sub.is_object() ? sub.find("example") : nullptr) {
        assembled.set(name, *e);
      }
    }
    if (assembled.size() > 0) out.push_back(std::move(assembled));
  }
  return out;
}

// Labels a preparation failure for the tally: hydration, one of the four compile error kinds, or
// "other" for any other alternative or kind.
const char* compile_error_kind(const ParseError& error) {
  if (std::holds_alternative<HydrationFailed>(error)) return "hydration";
  const auto* failed = std::get_if<CompileFailed>(&error);
  if (failed == nullptr) return "other";
  switch (failed->error->kind) {
    case SchemaCompileErrorKind::MetaSchema: return "meta-schema";
    case SchemaCompileErrorKind::BaseUri: return "base URI";
    case SchemaCompileErrorKind::Reference: return "reference";
    case SchemaCompileErrorKind::Build: return "build";
  }
  return "other";
}

TEST(TracingCrossCheck, EveryTracedLocationHasAnEntry) {
  // Counters for the summary: schemas prepared, examples traced, examples the validator refuses,
  // Unsupported entries, and traces of the per-type values.
  size_t prepared = 0, examples = 0, invalid_examples = 0, removed_patterns = 0, others = 0;
  std::vector<JsonValue> every_type;
  // One value of each JSON type, with an integer and a non-integer number kept apart. Every
  // prepared schema gets all seven, whatever type it declares.
  for (const char* text : {"null", "true", "1", "2.5", R"("s")", R"([1,"a",null])", R"({"a":1})"}) {
    every_type.push_back(std::move(parse_json(text, 8)).value());
  }
  uint64_t counted = 0;
  std::map<std::string, size_t> failures;
  std::vector<std::string> missing;
  for (const fs::path& path : test_support::shared_descriptions()) {
    const JsonValue doc = read_document(path);
    const JsonValue* schemas = nullptr;
    // Swagger 2.0 documents and OpenAPI documents whose "openapi" string does not start with "3.1"
    // keep Draft 4.
    SchemaDraft draft = SchemaDraft::Draft4;
    if (const JsonValue* version = doc.find("openapi"); version != nullptr) {
      const JsonValue* components = doc.find("components");
      schemas = components != nullptr ? components->find("schemas") : nullptr;
      if (version->is_string() && version->as_string().rfind("3.1", 0) == 0) {
        draft = SchemaDraft::Draft2020_12;
      }
    } else {
      schemas = doc.find("definitions");
    }
    // A document with no schema object, or a non-object one, adds nothing.
    if (schemas == nullptr || !schemas->is_object()) continue;
    for (const auto& [name, schema] : schemas->as_object()) {
      SchemaPreparation how;
      // Hydrating against the whole document lets "$ref"s into other components resolve, as the
      // builders do.
      how.hydrate_against = &doc;
      how.xml_hints = false;
      auto r = prepare_schema(schema, draft, how);
      // A schema that fails preparation is tallied by kind and, for compile failures, printed with
      // both locations. It is not traced.
      if (!r.ok()) {
        ++failures[compile_error_kind(r.error())];
        if (const auto* f = std::get_if<CompileFailed>(&r.error())) {
          std::printf("  %s %s: %s at '%s' / '%s'\n", path.filename().c_str(), name.c_str(),
                      f->error->message.c_str(), f->error->instance_location.c_str(),
                      f->error->keyword_location.c_str());
        }
        continue;
      }
      ++prepared;
      CompiledSchema& c = r.value().compiled;
      // Unsupported entries are counted from the map as built, before any trace adds to it.
      for (const auto& item : c.coverage_map.entries) {
        if (item.entry.kind == KeywordKind::Unsupported) ++removed_patterns;
      }
      for (const JsonValue& example : examples_of(schema)) {
        ++examples;
        if (!c.validator.is_valid(example)) ++invalid_examples;
        // An example the validator refuses is still traced; validity is only counted.
        // trace_instance returns a value only when it meets a broken invariant, such as a location
        // without an entry.
        auto failure = trace_instance(c, example, 1.0);
        if (failure) {
          missing.push_back(path.filename().string() + " " + name + ": " + failure->message);
        }
      }
      for (const JsonValue& value : every_type) {
        ++others;
        // The per-type values are traced at time 2.0 and the examples at 1.0, so the two kinds of
        // trace can be told apart in coverage times.
        if (auto failure = trace_instance(c, value, 2.0)) {
          missing.push_back(path.filename().string() + " " + name + ": " + failure->message);
        }
      }
      // Outcomes are summed after all traces of this schema, leaving out Value entries, the list
      // elements of "enum" and "type".
      for (const auto& item : c.coverage_map.entries) {
        if (item.entry.kind != KeywordKind::Value) {
          counted += item.entry.valid + item.entry.invalid + item.entry.skipped;
        }
      }
    }
  }
  // Problems are collected and reported after the loop, so one run lists every schema with a
  // missing entry instead of stopping at the first.
  for (const std::string& m : missing) ADD_FAILURE() << m;
  std::printf("schemas prepared: %zu; unsupported pattern entries: %zu\n", prepared,
              removed_patterns);
  for (const auto& [kind, n] : failures) std::printf("  failed (%s): %zu\n", kind.c_str(), n);
  std::printf("examples traced: %zu (%zu invalid); values of each type traced: %zu; outcomes "
              "counted: %llu\n",
              examples, invalid_examples, others, static_cast<unsigned long long>(counted));
  // These floors keep the test from passing with nothing checked if the shared descriptions are
  // not found or yield few examples.
  EXPECT_GT(prepared, 1000u);
  EXPECT_GT(examples, 100u);
}

}  // namespace
}  // namespace vo
