// Compiling a schema through the load's context of shared definitions against compiling its
// hydrated copy alone: for every media-type schema and every definition of a few shared
// descriptions, both validators must give the same events (instance location, keyword
// location, outcome, in order) and the same verdicts on generated instances.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "hydration/hydration.h"
#include "json/pointer.h"
#include "json/reader.h"
#include "openapi/schema/compile.h"
#include "support/data.h"

namespace vo {
namespace {

using Event = std::tuple<std::string, std::string, TraceOutcome>;

// The media-type schemas of the document, wherever a "content" map holds them (operations,
// shared responses and request bodies), in document order.
void collect_media_schemas(const JsonValue& v, int depth, std::vector<const JsonValue*>& out) {
  if (depth > 64 || !v.is_object()) return;
  for (const auto& [key, member] : v.as_object()) {
    if (key == "content" && member.is_object()) {
      for (const auto& media : member.as_object()) {
        if (const JsonValue* s = media.second.is_object() ? media.second.find("schema") : nullptr) {
          out.push_back(s);
        }
      }
    } else if (key != "components" || depth == 0) {
      collect_media_schemas(member, depth + 1, out);
    }
    if (key == "components" && depth == 0 && member.is_object()) {
      for (const auto& section : member.as_object()) {
        if (section.first != "schemas") collect_media_schemas(section.second, depth + 2, out);
      }
    }
  }
}

// Instances shaped by the schema, followed through references of the hydrated copy, with
// now and then a value of the wrong type, a missing property or an extra one, so that both
// verdicts and every kind of outcome occur.
class InstanceMaker {
 public:
  InstanceMaker(const JsonValue& hydrated, uint32_t seed) : root_(hydrated), rng_(seed) {}

  JsonValue make(const JsonValue& schema, int depth) {
    if (chance(12)) return odd();
    if (depth > 6 || !schema.is_object()) return JsonValue(nullptr);
    if (const JsonValue* ref = schema.find("$ref"); ref != nullptr && ref->is_string()) {
      const std::string& text = ref->as_string();
      const JsonValue* target = text.size() > 1 ? pointer_get(root_, text.substr(1)) : nullptr;
      return target != nullptr ? make(*target, depth + 1) : JsonValue(nullptr);
    }
    if (const JsonValue* e = schema.find("enum"); e != nullptr && e->is_array() && e->size() > 0) {
      return e->as_array()[pick(e->size())];
    }
    for (const char* key : {"oneOf", "anyOf", "allOf"}) {
      const JsonValue* list = schema.find(key);
      if (list != nullptr && list->is_array() && list->size() > 0) {
        return make(list->as_array()[pick(list->size())], depth + 1);
      }
    }
    std::string type = "object";
    if (const JsonValue* t = schema.find("type")) {
      if (t->is_string()) type = t->as_string();
      if (t->is_array() && t->size() > 0 && t->as_array()[0].is_string()) {
        type = t->as_array()[0].as_string();
      }
    } else if (schema.find("items") != nullptr) {
      type = "array";
    }
    if (type == "array") {
      JsonValue out = JsonValue::array();
      const JsonValue* items = schema.find("items");
      for (size_t i = pick(3); i > 0; --i) {
        out.as_array().push_back(items != nullptr ? make(*items, depth + 1) : odd());
      }
      return out;
    }
    if (type == "object") {
      JsonValue out = JsonValue::object();
      const JsonValue* props = schema.find("properties");
      if (props != nullptr && props->is_object()) {
        for (const auto& [name, sub] : props->as_object()) {
          if (!chance(4)) out.set(name, make(sub, depth + 1));
        }
      }
      if (chance(5)) out.set("unexpected_member", odd());
      return out;
    }
    if (type == "string") {
      static const char* const texts[] = {"", "a", "2024-02-29", "2024-02-29T10:00:00Z",
                                          "not a date", "https://example.com/x", "x@y.z"};
      return JsonValue(std::string(texts[pick(7)]));
    }
    if (type == "integer") return JsonValue::from_int(static_cast<int64_t>(pick(5)) - 1);
    if (type == "number") return JsonValue::from_double(chance(2) ? 0.5 : -3.0);
    if (type == "boolean") return JsonValue(chance(2));
    return JsonValue(nullptr);
  }

 private:
  bool chance(size_t one_in) { return pick(one_in) == 0; }
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
  JsonValue odd() {
    switch (pick(5)) {
      case 0: return JsonValue(nullptr);
      case 1: return JsonValue(true);
      case 2: return JsonValue::from_int(7);
      case 3: return JsonValue(std::string("odd"));
      default: return JsonValue::array();
    }
  }
  const JsonValue& root_;
  std::mt19937 rng_;
};

std::vector<Event> events_of(const SchemaValidator& v, const JsonValue& instance, bool& valid) {
  std::vector<Event> out;
  valid = v.trace(instance, "", [&out](const TraceEvent& e) {
    out.emplace_back(std::string(e.instance_location), *e.keyword_location, e.outcome);
  });
  return out;
}

// Every media-type schema and definition of the files compiled both ways with one cleaning.
void compare_with_alone(std::initializer_list<const char*> files, SchemaCleaning cleaning) {
  size_t compared = 0, shared = 0, fallbacks = 0, instances = 0;
  for (const char* file : files) {
    const JsonValue doc = test_support::read_document(test_support::shared_data("openapi") / file);
    const JsonValue* version = doc.find("openapi");
    ASSERT_NE(version, nullptr) << file;
    const SchemaDraft draft = version->as_string().rfind("3.1", 0) == 0
                                  ? SchemaDraft::Draft2020_12
                                  : SchemaDraft::Draft4;
    std::unique_ptr<SchemaCompileContext> context = make_components_context(doc, draft, cleaning);
    ASSERT_NE(context, nullptr) << file;
    std::vector<JsonValue> roots;
    std::vector<const JsonValue*> media;
    collect_media_schemas(doc, 0, media);
    for (const JsonValue* s : media) roots.push_back(*s);
    for (const auto& member : doc.find("components")->find("schemas")->as_object()) {
      JsonValue ref = JsonValue::object();
      ref.set("$ref", JsonValue("#/components/schemas/" + member.first));
      roots.push_back(std::move(ref));
    }
    uint32_t seed = 1;
    for (const JsonValue& root : roots) {
      auto hydrated = hydrate_local_refs(root, doc);
      if (!hydrated.ok()) continue;
      JsonValue alone_schema = std::move(hydrated).value();
      auto alone = compile_schema(alone_schema, draft, nullptr, cleaning);
      JsonValue own = root;
      std::optional<CompileOutput> through = own.is_object() && own.find("components") == nullptr
                                                 ? compile_schema_shared(own, *context, cleaning)
                                                 : std::nullopt;
      ++compared;
      if (!through) {
        ++fallbacks;
        continue;
      }
      ++shared;
      ASSERT_TRUE(alone.ok()) << file << ": compiled through the context only";
      const SchemaValidator& a = alone.value().validator;
      const SchemaValidator& b = through->validator;
      ASSERT_EQ(a.root_keywords().size(), b.root_keywords().size());
      InstanceMaker maker(alone_schema, seed++);
      for (int i = 0; i < 12; ++i) {
        JsonValue instance = maker.make(alone_schema, 0);
        ++instances;
        bool valid_a = false, valid_b = false;
        std::vector<Event> ea = events_of(a, instance, valid_a);
        std::vector<Event> eb = events_of(b, instance, valid_b);
        ASSERT_EQ(valid_a, valid_b) << file;
        ASSERT_EQ(a.is_valid(instance), b.is_valid(instance)) << file;
        ASSERT_EQ(ea, eb) << file;
        // Every index the shared validator reports names its event's text.
        b.trace(instance, "", [&b](const TraceEvent& e) {
          ASSERT_LT(e.keyword_index, b.keyword_count());
          ASSERT_EQ(b.keyword_locations()[e.keyword_index], e.keyword_location);
        });
      }
    }
  }
  std::printf("roots compared: %zu (%zu through the context, %zu compiled alone); instances %zu\n",
              compared, shared, fallbacks, instances);
  EXPECT_GT(shared, compared / 2);
  EXPECT_GT(instances, 1000u);
}

TEST(SharedCompile, SameEventsAndVerdictsAsTheHydratedCopyCompiledAlone) {
  compare_with_alone({"oas30-star-trek.json", "oas30-readme.yaml", "oas31-train-travel.json",
                      "oas30-uspto.yaml", "oas30-petstore-expanded.yaml", "oas31-openai.yaml"},
                     SchemaCleaning::Request);
}

// The definitions cleaned for responses keep their read-only properties (train travel has
// both kinds of flag): a response compiled through them checks what its copy alone checks.
TEST(SharedCompile, ResponseCleaningGivesTheSameEventsAsTheCopyAlone) {
  compare_with_alone({"oas31-train-travel.json", "oas30-petstore-expanded.yaml", "oas30-uspto.yaml",
                      "oas30-readme.yaml"},
                     SchemaCleaning::Response);
}

// A definition the context refuses (an identifier inside it) leaves nothing behind: the next
// root that reaches a good definition gets the same numbering as if the failure never was.
TEST(SharedCompile, RefusedRootLeavesTheContextAsItWas) {
  auto doc = std::move(parse_json(R"({"components":{"schemas":{
      "Good":{"type":"object","properties":{"a":{"type":"string"}}},
      "Bad":{"$id":"https://example.com/bad",
             "properties":{"g":{"$ref":"#/components/schemas/Good"}}},
      "Far":{"$ref":"#/paths/x"}}}})", 16)).value();
  for (SchemaDraft draft : {SchemaDraft::Draft4, SchemaDraft::Draft2020_12}) {
    std::unique_ptr<SchemaCompileContext> context = make_components_context(doc, draft);
    ASSERT_NE(context, nullptr);
    for (const char* refused : {R"({"$ref":"#/components/schemas/Bad"})",
                                R"({"$ref":"#/components/schemas/Far"})",
                                R"({"$ref":"#/components/schemas/Missing"})",
                                R"({"properties":{"x":{"$ref":"#/definitions/Good"}}})"}) {
      JsonValue root = std::move(parse_json(refused, 16)).value();
      EXPECT_FALSE(compile_schema_shared(root, *context)) << refused;
    }
    JsonValue root = std::move(parse_json(R"({"$ref":"#/components/schemas/Good"})", 16)).value();
    std::optional<CompileOutput> good = compile_schema_shared(root, *context);
    ASSERT_TRUE(good);
    JsonValue alone_root = std::move(hydrate_local_refs(root, doc)).value();
    auto alone = compile_schema(alone_root, draft);
    ASSERT_TRUE(alone.ok());
    EXPECT_EQ(good->validator.keyword_count(), alone.value().validator.keyword_count());
  }
}

}  // namespace
}  // namespace vo
