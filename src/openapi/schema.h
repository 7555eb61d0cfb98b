// The sequence every schema of the description goes through while it loads: hydration,
// XML hints, compilation, the caller's pre-marks, the coverage map, valid-only
// propagation and the unsupported entries. Parameter, request-body and response builders
// all call `prepare_schema`, each adding its own knowledge through the hooks.
#pragma once

#include <functional>  // std::function

#include "base/result.h"             // Result
#include "jcover/compiled_schema.h"  // CompiledSchema
#include "jcover/coverage_map.h"     // SchemaDraft, KeywordEntryMap
#include "json/value.h"              // JsonValue
#include "openapi/parse_error.h"     // ParseError
#include "xml/hints.h"               // XmlHints

namespace vo {

struct SchemaPreparation {
  // When set, the fragment is hydrated against this document first (HydrationFailed).
  const JsonValue* hydrate_against = nullptr;
  // Body and response media types: XmlHints are built before compiling removes "xml".
  bool xml_hints = false;
  // A response media type whose bodies are never traced: at the end every location is
  // re-set unsupported with reason "untraceable_media_type".
  bool untraceable_media_type = false;
  // Runs on the hydrated schema just before compiling (e.g. take a "file" type out).
  std::function<void(JsonValue& schema)> before_compile;
  // Runs on the prepared schema after a successful compile (e.g. put it back).
  std::function<void(JsonValue& schema)> after_compile;
  // Pre-marks into the fresh entry map, on the prepared schema. Answering false leaves
  // build_keyword_coverage_map out (the map then holds the pre-marks alone).
  std::function<bool(const JsonValue& schema, KeywordEntryMap& entries)> premarks;
  // Runs after the valid-only propagation, before the unsupported entries (e.g. the
  // transport-header marking).
  std::function<void(KeywordEntryMap& entries)> after_propagation;
};

struct PreparedSchema {
  CompiledSchema compiled;  // map with hits 0, no coverage time, flag off
  XmlHints xml_hints;       // empty unless asked for
};

// Runs the whole sequence on `fragment`, changed and kept as the prepared schema. Fails
// only with HydrationFailed or CompileFailed.
Result<PreparedSchema, ParseError> prepare_schema(JsonValue fragment, SchemaDraft draft,
                                                  const SchemaPreparation& how);

}  // namespace vo
