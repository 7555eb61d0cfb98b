// The sequence every schema of the description goes through while it loads: hydration,
// XML hints, compilation, the caller's pre-marks, the coverage map, valid-only
// propagation and the unsupported entries. Parameter, request-body and response builders
// all call `prepare_schema`, each adding its own knowledge through the hooks.
//
// Large descriptions use the same schema text in many places (one error response under
// every operation, say), and each of its preparations hydrates, compiles and maps the
// whole closure of its references. A load therefore keeps a `SchemaCache`: a preparation
// whose key equals an earlier one's shares that one's prepared schema and validator, which
// never change, and the fixed part of its entry map (locations, kinds, verdicts and the
// index by location under one seed); only the counters are each map's own.
#pragma once

#include <functional>     // std::function
#include <memory>         // std::shared_ptr
#include <string>         // std::string
#include <unordered_map>  // std::unordered_map

#include "base/result.h"             // Result
#include "jcover/compiled_schema.h"  // CompiledSchema
#include "jcover/coverage_map.h"     // SchemaDraft, KeywordEntryMap
#include "json/value.h"              // JsonValue
#include "openapi/parse_error.h"     // ParseError
#include "openapi/schema/compile.h"  // SchemaCleaning
#include "openapi/text_hash.h"       // SeededTextHash
#include "xml/hints.h"               // XmlHints

namespace vo {

struct CachedPreparation;  // the outcome of one preparation, kept for the next equal one
struct SharedCompiles;     // the load's compile contexts of shared definitions
class PropertyNamesReach;  // what "propertyNames" the shared definitions reach

// The preparations of one load, by key. Bound to the document the load hydrates against:
// a preparation that hydrates against any other document is not cached.
struct SchemaCache {
  explicit SchemaCache(const JsonValue* document) : document(document) {}
  const JsonValue* document;
  std::unordered_map<std::string, std::shared_ptr<const CachedPreparation>, SeededTextHash,
                     std::equal_to<>>
      prepared;
  std::shared_ptr<SharedCompiles> compiles;  // made on first use
  // The document, held for as long as a prepared schema may still have to be made from it
  // after the load: the caller's own when it gives it, else a copy made on first need.
  std::shared_ptr<const JsonValue> kept_document;
};

struct SchemaPreparation {
  // When set, the fragment is hydrated against this document first (HydrationFailed).
  const JsonValue* hydrate_against = nullptr;
  // Body and response media types: XmlHints are built before compiling removes "xml".
  bool xml_hints = false;
  // A response media type whose bodies are never traced: at the end every location is
  // re-set unsupported with reason "untraceable_media_type".
  bool untraceable_media_type = false;
  // What compiling cleans out of the schema: a request's or a response's cleaning.
  SchemaCleaning cleaning = SchemaCleaning::Request;
  // Runs on the hydrated schema just before compiling (e.g. take a "file" type out).
  std::function<void(JsonValue& schema)> before_compile;
  // Runs on the prepared schema after a successful compile (e.g. put it back).
  std::function<void(JsonValue& schema)> after_compile;
  // Pre-marks into the fresh entry map, on the prepared schema. Answering false leaves
  // build_keyword_coverage_map out (the map then holds the pre-marks alone).
  std::function<bool(const JsonValue& schema, KeywordEntryMap& entries)> premarks;
  // The same pre-marks for a schema whose map is built against the load's shared
  // definitions: `schema` is the fragment without them, its "$ref"s resolving through
  // `names.definitions()`. Without it such a schema is mapped from its hydrated copy.
  std::function<bool(const JsonValue& schema, PropertyNamesReach& names, KeywordEntryMap& entries)>
      shared_premarks;
  // Runs after the valid-only propagation, before the unsupported entries (e.g. the
  // transport-header marking).
  std::function<void(KeywordEntryMap& entries)> after_propagation;

  // The load's cache; none: nothing is looked up or kept.
  SchemaCache* cache = nullptr;
  // The caller's part of the key, without line feeds: it must tell apart every pair of
  // hook sets that can end differently on the same schema (which pre-marks, which marking
  // after the propagation, which compile hooks). The rest of the key (the fragment's text
  // as given, the draft, the document hydrated against, the two flags and the cleaning
  // above) is added here. Empty: the caller cannot state its hooks fully, and nothing is
  // cached.
  std::string cache_identity;
};

struct PreparedSchema {
  CompiledSchema compiled;  // map with hits 0, no coverage time, flag off
  XmlHints xml_hints;       // empty unless asked for
  // The prepared value as this call had it in hand when the kept one is made only if read
  // later; null otherwise. Released with this struct.
  std::shared_ptr<const JsonValue> in_hand;

  // The prepared value for one reading during the load (hints): the one in hand, else the
  // kept one lent (made for this reading alone when nothing has made it yet).
  std::shared_ptr<const JsonValue> lend_prepared() const {
    return in_hand ? in_hand : compiled.schema_json.lend();
  }
};

// Runs the whole sequence on `fragment`, changed and kept as the prepared schema. Fails
// only with HydrationFailed or CompileFailed. With a cache and an identity, an earlier
// preparation of the same key gives its outcome instead (its failure too), the hooks not
// being run again.
Result<PreparedSchema, ParseError> prepare_schema(JsonValue fragment, SchemaDraft draft,
                                                  const SchemaPreparation& how);

}  // namespace vo
