// Fuzz target: an arbitrary JSON document prepared as a schema the way the loader prepares
// one (both drafts), then the document and a few fixed values traced through what compiled.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "jcover/compiled_schema.h"
#include "jcover/coverage_map.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "openapi/schema/prepare.h"
#include "openapi/schema/tracing.h"

namespace {

// Inputs above this take more than the time budget to compile and map for nothing new.
constexpr size_t kMaxInputBytes = 16 * 1024;

[[noreturn]] void broken(const char* under, const char* what, std::string_view detail) {
  std::fprintf(stderr, "schema_coverage (%s): %s: %.*s\n", under, what,
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

const std::vector<vo::JsonValue>& fixed_values() {
  static const std::vector<vo::JsonValue> values = [] {
    std::vector<vo::JsonValue> out;
    for (const char* text : {"null", "true", "0", "-1.5", "12345678901234567890123", "\"\"",
                             "\"a1-b\"", "[1,\"a\",null,[]]", "{\"a\":1,\"b\":{\"c\":[true]}}"}) {
      out.push_back(std::move(vo::parse_json(text)).value());
    }
    return out;
  }();
  return values;
}

// Whether any object of the value has an "example" or "default" member. Those keywords
// hold in a trace whatever the value, but a plain validity test asks them for equality with
// their value, so the two verdicts may differ on purpose.
bool has_annotation_keyword(const vo::JsonValue& value, size_t depth = 0) {
  if (depth > 512) return true;  // deeper than any parsed input; treated as unknown
  if (value.is_array()) {
    for (const vo::JsonValue& item : value.as_array()) {
      if (has_annotation_keyword(item, depth + 1)) return true;
    }
  } else if (value.is_object()) {
    for (const auto& [key, member] : value.as_object()) {
      if (key == "example" || key == "default") return true;
      if (has_annotation_keyword(member, depth + 1)) return true;
    }
  }
  return false;
}

// The root entry counts one outcome per traced value, valid exactly when the validator
// accepts it (where no annotation keyword makes the two differ); a trace reporting a broken
// invariant is a fault of its own.
void trace_and_check(vo::CompiledSchema& compiled, const vo::JsonValue& instance,
                     vo::SchemaDraft draft, bool compare_plain) {
  const char* under = draft == vo::SchemaDraft::Draft4 ? "Draft 4" : "Draft 2020-12";
  vo::KeywordEntry* root = compiled.coverage_map.entries.find("");
  if (root == nullptr) broken(under, "no root entry", "");
  const uint64_t valid_before = root->valid;
  const uint64_t invalid_before = root->invalid;
  if (auto failure = vo::trace_instance(compiled, instance, 1.0)) {
    broken(under, "trace reported a broken invariant", failure->message);
  }
  root = compiled.coverage_map.entries.find("");
  const uint64_t valid_grew = root->valid - valid_before;
  const uint64_t invalid_grew = root->invalid - invalid_before;
  if (valid_grew + invalid_grew != 1) {
    broken(under, "root entry did not count exactly one outcome for", vo::write_json(instance));
  }
  if (!compare_plain) return;
  const bool valid = compiled.validator.is_valid(instance);
  if (valid != (valid_grew == 1)) {
    broken(under, "trace and plain validation disagree on", vo::write_json(instance));
  }
}

// Whether two maps hold the same locations in the same order with the same entries.
bool same_entries(const vo::KeywordEntryMap& a, const vo::KeywordEntryMap& b) {
  if (a.size() != b.size()) return false;
  for (uint32_t i = 0; i < a.size(); ++i) {
    const vo::KeywordEntry& x = a.entry_at(i);
    const vo::KeywordEntry& y = b.entry_at(i);
    if (a.location_at(i) != b.location_at(i) || x.kind != y.kind ||
        x.satisfiability != y.satisfiability || x.valid != y.valid || x.invalid != y.invalid ||
        x.skipped != y.skipped) {
      return false;
    }
  }
  return true;
}

// Prepares the document twice through one cache: the second preparation is the cached one
// and must give the same map, counting the same outcomes for the same values.
void prepare_and_trace(const vo::JsonValue& document, vo::SchemaDraft draft) {
  const char* under = draft == vo::SchemaDraft::Draft4 ? "Draft 4" : "Draft 2020-12";
  vo::SchemaCache cache(&document);
  vo::SchemaPreparation how;
  how.hydrate_against = &document;
  how.xml_hints = true;
  how.cache = &cache;
  how.cache_identity = "fuzz";
  auto prepared = vo::prepare_schema(document, draft, how);
  auto again = vo::prepare_schema(document, draft, how);
  if (prepared.ok() != again.ok()) broken(under, "the cached preparation ends otherwise", "");
  if (!prepared.ok()) return;
  vo::CompiledSchema& compiled = prepared.value().compiled;
  vo::CompiledSchema& cached = again.value().compiled;
  if (!same_entries(compiled.coverage_map.entries, cached.coverage_map.entries)) {
    broken(under, "the cached preparation gives another map", "");
  }
  const bool compare_plain = !has_annotation_keyword(*compiled.schema_json);
  trace_and_check(compiled, document, draft, compare_plain);
  trace_and_check(cached, document, draft, compare_plain);
  if (!same_entries(compiled.coverage_map.entries, cached.coverage_map.entries)) {
    broken(under, "the cached preparation counts otherwise", "");
  }
  for (const vo::JsonValue& value : fixed_values()) {
    trace_and_check(compiled, value, draft, compare_plain);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return -1;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto document = vo::parse_json(text);
  if (!document.ok()) return 0;
  prepare_and_trace(document.value(), vo::SchemaDraft::Draft4);
  prepare_and_trace(document.value(), vo::SchemaDraft::Draft2020_12);
  return 0;
}
