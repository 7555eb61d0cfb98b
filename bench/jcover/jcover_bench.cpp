// Times build_keyword_coverage_map on every schema of the given descriptions (the schemas
// under components/schemas, or definitions for Swagger 2.0), each hydrated against its
// document first, as the loader prepares them. Prints one tab-separated line per schema:
// file, schema name, keyword entries, schema bytes (compact JSON), best seconds per build.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "../bench_common.h"
#include "hydration/hydration.h"
#include "jcover/builder.h"
#include "json/reader.h"
#include "json/writer.h"
#include "yaml/reader.h"

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  // The first argument is the minimum total seconds of timing per schema, 0.002 when absent; every
  // later argument is a description file.
  const double min_seconds = argc > 1 ? std::stod(argv[1]) : 0.002;
  for (int a = 2; a < argc; ++a) {
    std::string text;
    if (!bench::read_file(argv[a], text)) {
      std::fprintf(stderr, "cannot read %s\n", argv[a]);
      return 1;
    }
    const std::string path = argv[a];
    vo::JsonValue doc;
    if (bench::ends_with(path, ".json")) {
      auto r = vo::parse_json(text, 1024);
      if (!r.ok()) {
        std::fprintf(stderr, "%s: %s\n", argv[a], r.error().text().c_str());
        return 1;
      }
      doc = std::move(r).value();
    } else {
      auto r = vo::parse_yaml(text, 1024);
      if (!r.ok()) {
        std::fprintf(stderr, "%s: %s\n", argv[a], r.error().text().c_str());
        return 1;
      }
      doc = std::move(r).value();
    }
    const vo::JsonValue* version = doc.find("openapi");
    // Only an "openapi" string that begins with "3.1" selects Draft 2020-12; for example "3.1.0"
    // gives rfind 0, while "3.0.3" and a Swagger 2.0 document without "openapi" fall back to Draft
    // 4.
    const bool v31 = version != nullptr && version->is_string() && version->as_string().rfind("3.1", 0) == 0;
    const vo::SchemaDraft draft = v31 ? vo::SchemaDraft::Draft2020_12 : vo::SchemaDraft::Draft4;
    const vo::JsonValue* schemas = doc.find("components");
    // When "components" exists, "definitions" is never consulted, so a document whose components
    // lack "schemas" is skipped at the next line.
    schemas = schemas != nullptr ? schemas->find("schemas") : doc.find("definitions");
    if (schemas == nullptr || !schemas->is_object()) continue;
    for (const auto& [name, schema] : schemas->as_object()) {
      auto hydrated = vo::hydrate_local_refs(schema, doc);
      // A schema whose references cannot be hydrated is skipped and prints no line.
      if (!hydrated.ok()) continue;
      const vo::JsonValue& s = hydrated.value();
      size_t entries = 0;
      double best = 1e9, total = 0;
      int reps = 0;
      // There are at least three builds, then more until their summed time reaches min_seconds; at
      // 0.5 ms per build and 0.002 s this gives four.
      while (reps < 3 || total < min_seconds) {
        // A fresh map and visited set on each repetition make every build start empty, and making
        // them stays outside the timed span.
        vo::KeywordEntryMap map;
        vo::AddressSet visited = vo::new_address_set();
        const auto t0 = Clock::now();
        // The hydrated schema is passed as both the root and the schema being walked.
        vo::build_keyword_coverage_map(s, s, draft, visited, "", map);
        const double dt = std::chrono::duration<double>(Clock::now() - t0).count();
        entries = map.size();
        best = std::min(best, dt);
        total += dt;
        ++reps;
      }
      // The byte column is the compact JSON of the hydrated schema, so inlined references count
      // toward it.
      std::printf("%s\t%s\t%zu\t%zu\t%.9f\n", path.c_str(), name.c_str(), entries,
                  vo::write_json(s).size(), best);
    }
  }
  return 0;
}
