// Times the per-schema preparation (prepare_schema: hydration, compiling, the coverage map
// and valid-only propagation) on every schema of the given descriptions, and keyword
// tracing (trace_instance) of each schema's examples: the root "example", the values of a
// root "examples" list, an object of its properties' examples and one value of each
// JSON type. Prints one tab-separated line per schema: file, schema name, keyword entries,
// seconds to prepare (one run), values traced, trace events per pass over the values, best
// seconds per pass of trace_instance, best seconds per pass of the validator's trace alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "../bench_common.h"
#include "json/reader.h"
#include "openapi/schema/prepare.h"
#include "openapi/schema/tracing.h"
#include "yaml/reader.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<vo::JsonValue> examples_of(const vo::JsonValue& schema) {
  std::vector<vo::JsonValue> out;
  if (!schema.is_object()) return out;
  if (const vo::JsonValue* e = schema.find("example")) out.push_back(*e);
  if (const vo::JsonValue* list = schema.find("examples"); list && list->is_array()) {
    for (const vo::JsonValue& e : list->as_array()) out.push_back(e);
  }
  const vo::JsonValue* properties = schema.find("properties");
  if (properties != nullptr && properties->is_object()) {
    vo::JsonValue assembled = vo::JsonValue::object();
    for (const auto& [name, sub] : properties->as_object()) {
      if (const vo::JsonValue* e = sub.is_object() ? sub.find("example") : nullptr) {
        assembled.set(name, *e);
      }
    }
    if (assembled.size() > 0) out.push_back(std::move(assembled));
  }
  // One value of each JSON type besides, so that schemas without examples are traced too.
  for (const char* text : {"null", "true", "1", "2.5", "\"s\"", "[1,\"a\"]", "{\"a\":1}"}) {
    out.push_back(std::move(vo::parse_json(text, 8)).value());
  }
  return out;
}

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  const double min_seconds = argc > 1 ? std::stod(argv[1]) : 0.002;
  for (int a = 2; a < argc; ++a) {
    std::string text;
    if (!bench::read_file(argv[a], text)) {
      std::fprintf(stderr, "cannot read %s\n", argv[a]);
      return 1;
    }
    const std::string path = argv[a];
    const bool json = path.size() > 5 && path.compare(path.size() - 5, 5, ".json") == 0;
    vo::JsonValue doc;
    if (json) {
      auto r = vo::parse_json(text, 1024);
      if (!r.ok()) return 1;
      doc = std::move(r).value();
    } else {
      auto r = vo::parse_yaml(text, 1024);
      if (!r.ok()) return 1;
      doc = std::move(r).value();
    }
    const vo::JsonValue* schemas = nullptr;
    vo::SchemaDraft draft = vo::SchemaDraft::Draft4;
    if (const vo::JsonValue* version = doc.find("openapi")) {
      const vo::JsonValue* components = doc.find("components");
      schemas = components ? components->find("schemas") : nullptr;
      if (version->is_string() && version->as_string().rfind("3.1", 0) == 0) {
        draft = vo::SchemaDraft::Draft2020_12;
      }
    } else {
      schemas = doc.find("definitions");
    }
    if (schemas == nullptr || !schemas->is_object()) continue;
    for (const auto& [name, schema] : schemas->as_object()) {
      vo::SchemaPreparation how;
      how.hydrate_against = &doc;
      Clock::time_point start = Clock::now();
      auto r = vo::prepare_schema(schema, draft, how);
      const double prepare_seconds = seconds_since(start);
      if (!r.ok()) continue;
      vo::CompiledSchema& c = r.value().compiled;
      const std::vector<vo::JsonValue> examples = examples_of(schema);
      size_t events = 0;
      auto count = [&events](const vo::TraceEvent&) { ++events; };
      for (const vo::JsonValue& e : examples) c.validator.trace(e, "", count);
      // Best pass of `pass` over the examples within the time budget.
      auto best_of = [&](auto pass) {
        if (examples.empty()) return 0.0;
        double best = 1e30, spent = 0.0;
        for (int runs = 0; spent < min_seconds || runs < 3; ++runs) {
          Clock::time_point t = Clock::now();
          pass();
          const double s = seconds_since(t);
          best = std::min(best, s);
          spent += s;
        }
        return best;
      };
      bool broken = false;
      const double traced = best_of([&] {
        for (const vo::JsonValue& e : examples) {
          if (vo::trace_instance(c, e, 1.0)) broken = true;
        }
      });
      if (broken) return 2;
      // The validator's own trace with a callback that does nothing: what counting adds
      // is the difference.
      auto ignore = [](const vo::TraceEvent&) {};
      const double raw = best_of([&] {
        for (const vo::JsonValue& e : examples) c.validator.trace(e, "", ignore);
      });
      std::printf("%s\t%s\t%zu\t%.9f\t%zu\t%zu\t%.9f\t%.9f\n", path.c_str(), name.c_str(),
                  c.coverage_map.entries.size(), prepare_seconds, examples.size(), events, traced,
                  raw);
    }
  }
  return 0;
}
