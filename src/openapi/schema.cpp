/*
 * Runs one schema fragment through loading in a fixed order: hydration, XML hints, compilation,
 * the caller's pre-marks and the keyword coverage map, valid-only propagation, then the
 * unsupported overrides. Each SchemaPreparation hook runs at its own point in that order, and the
 * fragment, changed by every step, becomes the prepared schema.
 */
#include "openapi/schema.h"

#include <memory>   // std::make_shared
#include <utility>  // std::move

#include "hydration/hydration.h"  // hydrate_local_refs
#include "jcover/builder.h"       // build_keyword_coverage_map
#include "jcover/compile.h"       // compile_schema
#include "openapi/valid_only.h"   // propagate_valid_only

namespace vo {

Result<PreparedSchema, ParseError> prepare_schema(JsonValue fragment, SchemaDraft draft,
                                                  const SchemaPreparation& how) {
  if (how.hydrate_against != nullptr) {
    auto hydrated = hydrate_local_refs(std::move(fragment), *how.hydrate_against);
    if (!hydrated) return make_err(ParseError(HydrationFailed{std::move(hydrated).error()}));
    fragment = std::move(hydrated).value();
  }
  // The hints must see the "xml" members, which compiling removes.
  XmlHints hints;
  if (how.xml_hints) hints = build_xml_hints(fragment);
  if (how.before_compile) how.before_compile(fragment);
  auto compiled = compile_schema(fragment, draft);
  // The error from compile_schema passes through as it is.
  if (!compiled) return make_err(std::move(compiled).error());
  CompileOutput output = std::move(compiled).value();
  if (how.after_compile) how.after_compile(fragment);

  KeywordEntryMap entries;
  bool build_map = true;
  if (how.premarks) build_map = how.premarks(fragment, entries);
  if (build_map) {
    AddressSet visited;
    // The fragment is both the root and the walked schema, so its references resolve within
    // itself.
    build_keyword_coverage_map(fragment, fragment, draft, visited, std::string(), entries);
  }
  propagate_valid_only(entries);
  if (how.after_propagation) how.after_propagation(entries);
  // After the propagation, which therefore saw each pattern's ordinary entry.
  for (RemovedPattern& removed : output.removed_patterns) {
    // compile_schema restored these patterns in the fragment, so the builder gave them ordinary
    // entries; they are now replaced by InvalidPattern entries.
    set_keyword_entry(entries, std::move(removed.pattern_location),
                      make_unsupported_entry(UnsupportedReason::InvalidPattern));
  }
  output.removed_patterns.clear();
  if (how.untraceable_media_type) {
    const KeywordEntry untraceable =
        make_unsupported_entry(UnsupportedReason::UntraceableMediaType);
    // Overwrites every entry, pre-marks and pattern entries included.
    for (uint32_t i = 0; i < entries.size(); ++i) entries.entry_at(i) = untraceable;
  }
  // The map starts with zero hits, no coverage time, the flag off and an empty TraceIndex.
  return PreparedSchema{
      CompiledSchema{SchemaCoverageMap{0, 0.0, std::move(entries), false},
                     std::make_shared<const JsonValue>(std::move(fragment)),
                     std::move(output.validator), TraceIndex{}},
      std::move(hints)};
}

}  // namespace vo
