// What every parameter and documented media type holds for its schema: the coverage map,
// the schema as prepared for checking (the map's locations point into it; made when first
// read where the load could keep a recipe instead) and the compiled validator. The prepared
// schema, the validator and the map's layout never change once built, so schemas prepared
// from the same text share them, and with them the tracer's look-ups; the map's counters
// and the tracer's progress are each schema's own.
#pragma once

#include <memory>  // std::shared_ptr

#include "jcover/coverage_map.h"
#include "jcover/prepared_json.h"
#include "jcover/trace_index.h"
#include "json/value.h"
#include "jsonschema/validator.h"

namespace vo {

struct CompiledSchema {
  SchemaCoverageMap coverage_map;
  PreparedJson schema_json;
  SchemaValidator validator;
  // Keyword tracing's look-ups for this validator, schema and layout, filled as values are
  // traced; shared with the schemas prepared from the same text (null: made on first trace).
  std::shared_ptr<TraceIndex> trace_index;
  TraceProgress trace_progress;
};

}  // namespace vo
