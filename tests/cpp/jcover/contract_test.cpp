// The coverage map against the validator's trace: every keyword location that the validator
// reports while tracing an instance must be a key of the map that the builder made for the
// same (hydrated) schema. Schemas come from the JSON Schema Test Suite (Draft 4 and
// 2020-12, required files) and from the schemas of the shared OpenAPI descriptions; the
// instances are the suite's cases and the descriptions' "example" values.
//
// Left out, and counted: schemas that do not compile, that hydration refuses, and suite
// schemas that hold a nested "id"/"$id", an anchor, or a "$ref" other than a "#/" pointer
// (the builder follows only those). Locations through "$dynamicRef"/"$recursiveRef" are
// not looked up: the tracer ignores them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "hydration/hydration.h"
#include "jcover/builder.h"
#include "json/reader.h"
#include "jsonschema/validator.h"
#include "support/data.h"

namespace vo {
namespace {

namespace fs = std::filesystem;

using test_support::read_document;

const fs::path kData = test_support::shared_data();

// Why a suite schema is outside what the builder follows, or "" when it is inside.
std::string outside_reason(const JsonValue& schema) {
  struct Item {
    const JsonValue* v;
    bool root;
  };
  std::vector<Item> stack{{&schema, true}};
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    if (it.v->is_array()) {
      for (const JsonValue& e : it.v->as_array()) stack.push_back({&e, false});
      continue;
    }
    if (!it.v->is_object()) continue;
    for (const auto& [k, v] : it.v->as_object()) {
      if (v.is_string()) {
        if (!it.root && (k == "id" || k == "$id")) return "nested id";
        if (k == "$anchor" || k == "$dynamicAnchor") return "anchor";
        if (k == "$ref" && v.as_string().rfind("#/", 0) != 0) return "reference other than #/";
      }
      stack.push_back({&v, false});
    }
  }
  return "";
}

bool through_dynamic_reference(const std::string& location) {
  return location.find("$dynamicRef") != std::string::npos ||
         location.find("$recursiveRef") != std::string::npos;
}

struct Tally {
  int schemas = 0;
  long events = 0;
  long dynamic = 0;
  long instances = 0;
  std::map<std::string, int> left_out;
  std::vector<std::string> missing;
};

// Every "example" member value anywhere in the schema.
std::vector<const JsonValue*> examples_of(const JsonValue& schema) {
  std::vector<const JsonValue*> out;
  std::vector<const JsonValue*> stack{&schema};
  while (!stack.empty()) {
    const JsonValue* v = stack.back();
    stack.pop_back();
    if (v->is_array()) {
      for (const JsonValue& e : v->as_array()) stack.push_back(&e);
    } else if (v->is_object()) {
      for (const auto& [k, sub] : v->as_object()) {
        if (k == "example") out.push_back(&sub);
        stack.push_back(&sub);
      }
    }
  }
  return out;
}

// Hydrates, compiles, builds and traces; records what is left out and what is missing.
const JsonValue& generic_instances() {
  static const JsonValue values = [] {
    auto r = parse_json(R"([null, false, 0, -1.5, "", "text", [], [null, 1, "a"], {},
                            {"id": "x", "name": 1, "type": "object", "data": {"object": []}}])");
    return r.ok() ? std::move(r).value() : JsonValue();
  }();
  return values;
}

// With no instances given, the "example" values of the prepared schema are traced.
void check_schema(const JsonValue& schema, const JsonValue& document, SchemaDraft draft,
                  std::vector<const JsonValue*> instances, const std::string& name,
                  Tally& tally) {
  auto hydrated = hydrate_local_refs(schema, document);
  if (!hydrated.ok()) {
    ++tally.left_out["hydration refused"];
    return;
  }
  const JsonValue& prepared = hydrated.value();
  CompileOptions options;
  options.draft = draft == SchemaDraft::Draft4 ? JsonSchemaDraft::Draft4 : JsonSchemaDraft::Draft2020_12;
  options.assert_format = true;
  auto validator = compile_schema_validator(prepared, options);
  if (!validator.ok()) {
    ++tally.left_out["does not compile"];
    return;
  }
  KeywordEntryMap entries;
  AddressSet visited = new_address_set();
  build_keyword_coverage_map(prepared, prepared, draft, visited, "", entries);
  ++tally.schemas;
  if (instances.empty()) {
    // The description's own examples, and a few values of every JSON type so that schemas
    // without examples are traced too.
    instances = examples_of(prepared);
    for (const JsonValue& v : generic_instances().as_array()) instances.push_back(&v);
  }
  tally.instances += static_cast<long>(instances.size());
  for (const JsonValue* instance : instances) {
    auto on_event = [&](const TraceEvent& e) {
      const std::string& location = *e.keyword_location;
      if (through_dynamic_reference(location)) {
        ++tally.dynamic;
        return;
      }
      ++tally.events;
      if (!entries.contains(location) && tally.missing.size() < 50) {
        tally.missing.push_back(name + ": " + (location.empty() ? "(root)" : location));
      }
    };
    (void)validator.value().trace(*instance, "", on_event);
  }
}

void report(const char* what, const Tally& t) {
  std::printf("%s, %ld instances traced\n", what, t.instances);
  std::printf("coverage-map keys: %d schemas, %ld events, %zu missing\n", t.schemas, t.events,
              t.missing.size());
  for (const auto& [reason, count] : t.left_out) std::printf("  left out, %s: %d\n", reason.c_str(), count);
  if (t.dynamic > 0) std::printf("  events through dynamic references, not looked up: %ld\n", t.dynamic);
}

TEST(CoverageMapContract, SuiteSchemas) {
  Tally tally;
  for (const auto& [folder, draft] : {std::pair{"draft4", SchemaDraft::Draft4},
                                      std::pair{"draft2020-12", SchemaDraft::Draft2020_12}}) {
    const fs::path dir = kData / "JSON-Schema-Test-Suite" / "tests" / folder;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << dir;
    for (const fs::path& file : files) {
      const JsonValue groups = read_document(file);
      for (const JsonValue& group : groups.as_array()) {
        const JsonValue& schema = *group.find("schema");
        const std::string reason = outside_reason(schema);
        if (!reason.empty()) {
          ++tally.left_out[reason];
          continue;
        }
        std::vector<const JsonValue*> instances;
        for (const JsonValue& test : group.find("tests")->as_array()) instances.push_back(test.find("data"));
        check_schema(schema, schema, draft, instances,
                     std::string(folder) + "/" + file.filename().string() + " | " +
                         group.find("description")->as_string(),
                     tally);
      }
    }
  }
  report("JSON Schema Test Suite, Draft 4 and 2020-12", tally);
  EXPECT_GT(tally.schemas, 300);
  EXPECT_TRUE(tally.missing.empty()) << ::testing::PrintToString(tally.missing);
}

// File names, which also name the tests.
std::vector<std::string> description_files() {
  std::vector<std::string> files;
  for (const fs::path& path : test_support::shared_descriptions()) {
    files.push_back(path.filename().string());
  }
  return files;
}

// One test per description, so that the large ones run side by side under ctest.
class DescriptionContract : public ::testing::TestWithParam<std::string> {};

TEST_P(DescriptionContract, SchemasOfTheDescription) {
  const fs::path file = kData / "openapi" / GetParam();
  const JsonValue doc = read_document(file);
  const JsonValue* version = doc.find("openapi");
  const bool v31 = version != nullptr && version->is_string() && version->as_string().rfind("3.1", 0) == 0;
  const JsonValue* schemas = doc.find("components");
  schemas = schemas != nullptr ? schemas->find("schemas") : doc.find("definitions");
  if (schemas == nullptr || !schemas->is_object()) GTEST_SKIP() << "no schemas";
  Tally tally;
  for (const auto& [name, schema] : schemas->as_object()) {
    check_schema(schema, doc, v31 ? SchemaDraft::Draft2020_12 : SchemaDraft::Draft4, {},
                 GetParam() + " | " + name, tally);
  }
  report(GetParam().c_str(), tally);
  EXPECT_GT(tally.schemas, 0);
  EXPECT_TRUE(tally.missing.empty()) << ::testing::PrintToString(tally.missing);
}

INSTANTIATE_TEST_SUITE_P(SharedDescriptions, DescriptionContract, ::testing::ValuesIn(description_files()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name;
                           for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// Hydration does not look beside a reference to an enclosing definition, so under 2020-12
// (where the members beside "$ref" are walked) a reference there may stay unresolved: its
// entry is "Normal" and nothing is followed.
TEST(CoverageMapContract, ReferenceLeftUnresolvedByHydration) {
  auto doc = parse_json(R"({"defs": {"Outer": {"properties": {
      "sibling": {"$ref": "#/defs/Outer", "items": {"$ref": "#/defs/Gone"}}}}}})");
  ASSERT_TRUE(doc.ok());
  auto fragment = parse_json(R"({"$ref": "#/defs/Outer"})");
  ASSERT_TRUE(fragment.ok());
  auto hydrated = hydrate_local_refs(std::move(fragment).value(), doc.value());
  ASSERT_TRUE(hydrated.ok());
  const JsonValue& s = hydrated.value();
  KeywordEntryMap entries;
  AddressSet visited = new_address_set();
  build_keyword_coverage_map(s, s, SchemaDraft::Draft2020_12, visited, "", entries);
  const KeywordEntry* e = entries.find("/defs/Outer/properties/sibling/items/$ref");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->kind, KeywordKind::Keyword);
  EXPECT_EQ(e->satisfiability, static_cast<uint8_t>(Satisfiability::Normal));
  EXPECT_EQ(entries.find("/defs/Gone"), nullptr);
}

}  // namespace
}  // namespace vo
