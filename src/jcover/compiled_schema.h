// What every parameter and documented media type holds for its schema: the coverage map,
// the schema as prepared for checking (the map's locations point into it) and the compiled
// validator. The prepared schema and the validator never change once built, so schemas
// prepared from the same text may share them; the map and the trace index are each
// schema's own.
#pragma once

#include <memory>  // std::shared_ptr

#include "jcover/coverage_map.h"
#include "jcover/trace_index.h"
#include "json/value.h"
#include "jsonschema/validator.h"

namespace vo {

struct CompiledSchema {
  SchemaCoverageMap coverage_map;
  std::shared_ptr<const JsonValue> schema_json;  // never null
  SchemaValidator validator;
  // Keyword tracing's look-ups for this validator and map, filled as values are traced.
  TraceIndex trace_index;
};

}  // namespace vo
