// Compiles a schema of the description into its validator: cleans it for checking (no "xml"
// members; for a request no read-only properties, for a response no write-only names in
// "required"), then compiles it with the system's formats and keywords, taking out
// "pattern" members the validator refuses and putting them back once the schema compiles.
#pragma once

#include <cstdint>   // uint8_t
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

// Which messages a schema checks, and so what cleaning takes out of it before compiling.
// A client never sends what the server owns: a request schema (parameters, request bodies)
// loses its read-only properties with their names in "required". A response is where
// read-only properties come from and never carries a write-only one: a response schema
// keeps every property, and only the names of write-only ones leave "required". What is
// prepared under one cleaning serves the other only where the two cannot differ
// (cleanings_can_differ).
enum class SchemaCleaning : uint8_t { Request, Response };

// Failed attempts that removed nothing end the compile once the attempt counter (which
// counts removals too) exceeds this.
inline constexpr unsigned kMaxCompileAttemptsWithoutRemoval = 4;

// Changes `schema` in place: on success it is cleaned (as `cleaning` says) and holds every
// removed pattern again; on failure it is cleaned and lacks the patterns removed so far.
// The failure is the ParseError CompileFailed with the validator's error of the last
// attempt. When `failed_attempts` is given it receives the number of failed attempts
// (removals included).
Result<CompileOutput, ParseError> compile_schema(JsonValue& schema, SchemaDraft draft,
                                                 unsigned* failed_attempts = nullptr,
                                                 SchemaCleaning cleaning = SchemaCleaning::Request);

// The compile of `schema` through the load's context of shared definitions, when the
// context takes it: cleaned as compile_schema cleans it, with the same validator events.
// The context must be one made with the same cleaning. Nothing when the context refuses it
// (any error included); the caller then compiles the schema alone, which gives the errors
// and pattern removals of before.
std::optional<CompileOutput> compile_schema_shared(
    JsonValue& schema, SchemaCompileContext& context,
    SchemaCleaning cleaning = SchemaCleaning::Request);

// A context for the definitions under the description's "components/schemas", cleaned
// once as compile_schema cleans every schema of that cleaning that reaches them; nullptr
// when the document has none.
std::unique_ptr<SchemaCompileContext> make_components_context(
    const JsonValue& document, SchemaDraft draft,
    SchemaCleaning cleaning = SchemaCleaning::Request);

// The description's "components/schemas" when it is an object; nullptr otherwise.
const JsonValue* components_schemas(const JsonValue& document);

// The description's "components/schemas" as that context holds them, cleaned, laid out as
// a hydrated schema holds the definitions ({"components": {"schemas": ...}}); nullptr when
// the document has none. The context for one draft from them:
std::shared_ptr<const JsonValue> make_components_definitions(
    const JsonValue& document, SchemaCleaning cleaning = SchemaCleaning::Request);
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

// Removes from "required" the names of the properties flagged "writeOnly": true, in every
// object of the tree, and a "required" that this leaves empty; the properties themselves
// stay. The flag is found as prune_read_only_required finds its own: a boolean true on the
// member schema itself.
void prune_write_only_required(JsonValue& schema);

// The cleaning every compile does first: strip_xml_keywords, then for a request
// prune_read_only_required, for a response prune_write_only_required. A value made to
// equal a compiled schema (a prepared value made again later, the shared definitions) is
// cleaned by this same step with the same cleaning.
void clean_for_compiling(JsonValue& schema, SchemaCleaning cleaning = SchemaCleaning::Request);

// Whether the two cleanings could leave `schema` different: some object of its tree, walked
// as they walk it, has a member of "properties" flagged "readOnly" or "writeOnly" true.
// When not, the value cleaned either way is the same.
bool cleanings_can_differ(const JsonValue& schema);

// Releases a compile output a caller does not keep: the validator first, then the list.
void drop_compile_output(CompileOutput&& output);

}  // namespace vo
