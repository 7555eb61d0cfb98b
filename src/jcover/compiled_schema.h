// What every parameter and documented media type holds for its schema: the coverage map,
// the schema as prepared for checking (the map's locations point into it) and the compiled
// validator.
#pragma once

#include "jcover/coverage_map.h"
#include "jcover/trace_index.h"
#include "json/value.h"
#include "jsonschema/validator.h"

namespace vo {

struct CompiledSchema {
  SchemaCoverageMap coverage_map;
  JsonValue schema_json;
  SchemaValidator validator;
  // Keyword tracing's look-ups for this validator and map, filled as values are traced.
  TraceIndex trace_index;
};

}  // namespace vo
