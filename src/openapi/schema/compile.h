// Compiles a schema of the description into its validator: cleans it for checking (no "xml"
// members, no read-only properties), then compiles it with the system's formats and
// keywords, taking out "pattern" members the validator refuses and putting them back once
// the schema compiles.
#pragma once

#include <memory>    // std::shared_ptr, std::unique_ptr
#include <optional>  // std::optional
#include <string>    // std::string
#include <vector>    // std::vector

#include "base/result.h"          // Result
#include "jcover/coverage_map.h"  // SchemaDraft
#include "json/value.h"           // JsonValue
#include "jsonschema/validator.h"  // SchemaValidator, CompileOptions
#include "openapi/parse_error.h"  // ParseError

namespace vo {

// One "pattern" member taken out so that the schema would compile.
struct RemovedPattern {
  std::string pattern_location;  // ends with "/pattern"; "/pattern" for the root's own
  JsonValue pattern_value;
};

struct CompileOutput {
  std::vector<RemovedPattern> removed_patterns;  // in the order of removal
  SchemaValidator validator;
};

// Failed attempts that removed nothing end the compile once the attempt counter (which
// counts removals too) exceeds this.
inline constexpr unsigned kMaxCompileAttemptsWithoutRemoval = 4;

// Changes `schema` in place: on success it is cleaned and holds every removed pattern
// again; on failure it is cleaned and lacks the patterns removed so far. The failure is
// the ParseError CompileFailed with the validator's error of the last attempt. When
// `failed_attempts` is given it receives the number of failed attempts (removals included).
Result<CompileOutput, ParseError> compile_schema(JsonValue& schema, SchemaDraft draft,
                                                 unsigned* failed_attempts = nullptr);

// The compile of `schema` through the load's context of shared definitions, when the
// context takes it: cleaned as compile_schema cleans it, with the same validator events.
// Nothing when the context refuses it (any error included); the caller then compiles the
// schema alone, which gives the errors and pattern removals of before.
std::optional<CompileOutput> compile_schema_shared(JsonValue& schema,
                                                   SchemaCompileContext& context);

// A context for the definitions under the description's "components/schemas", cleaned
// once as compile_schema cleans every schema that reaches them; nullptr when the document
// has none.
std::unique_ptr<SchemaCompileContext> make_components_context(const JsonValue& document,
                                                              SchemaDraft draft);

// The description's "components/schemas" as that context holds them, cleaned, laid out as
// a hydrated schema holds the definitions ({"components": {"schemas": ...}}); nullptr when
// the document has none. The context for one draft from them:
std::shared_ptr<const JsonValue> make_components_definitions(const JsonValue& document);
std::unique_ptr<SchemaCompileContext> make_components_context(
    std::shared_ptr<const JsonValue> definitions, SchemaDraft draft);

// The validator options of one attempt: the draft, formats asserting in every draft,
// unknown format names ignored, the meta-schema check, the system's formats and keywords
// and the regular-expression limits.
CompileOptions make_compile_options(SchemaDraft draft);

// Removes "xml" members from the schema and the subschemas that hold one.
void strip_xml_keywords(JsonValue& schema);

// Removes the properties flagged "readOnly": true, with their names in "required", from
// every object of the tree.
void prune_read_only_required(JsonValue& schema);

// The cleaning every compile does first: strip_xml_keywords, then prune_read_only_required.
// A value made to equal a compiled schema (a prepared value made again later, the shared
// definitions) is cleaned by this same step.
void clean_for_compiling(JsonValue& schema);

// Releases a compile output a caller does not keep: the validator first, then the list.
void drop_compile_output(CompileOutput&& output);

}  // namespace vo
