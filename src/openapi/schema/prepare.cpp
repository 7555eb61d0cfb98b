#include "openapi/schema/prepare.h"

#include <memory>   // std::make_shared
#include <optional>  // std::optional
#include <utility>  // std::move
#include <variant>  // std::variant

#include "hydration/hydration.h"  // hydrate_local_refs
#include "jcover/builder.h"       // build_keyword_coverage_map
#include "openapi/schema/compile.h"       // compile_schema
#include "openapi/schema/shared_maps.h"   // SharedSchemaMaps
#include "json/writer.h"          // write_json
#include "openapi/schema/valid_only.h"   // propagate_valid_only

namespace vo {

// What a later preparation of the same key takes over: everything but the counters, which
// every map keeps for itself and makes on its first trace.
struct SharedPreparation {
  std::shared_ptr<const KeywordEntryLayout> layout;  // locations, kinds, verdicts, index
  PreparedJson schema_json;
  SchemaValidator validator;
  // The tracer's look-ups, which depend only on the three above: filled by whichever of the
  // maps is traced first. The maps of one load are recorded into one at a time.
  std::shared_ptr<TraceIndex> trace_index;
  XmlHints xml_hints;
};

struct CachedPreparation {
  std::variant<SharedPreparation, ParseError> outcome;
};

// One context per cleaning and draft: a definition compiles once per load, cleaning and
// draft, whichever schemas reach it. A definition cleaned for requests and the same one
// cleaned for responses are different schemas; each cleaning's set is made when a schema of
// that cleaning first asks for it. When no definition flags a property read-only or
// write-only (most descriptions), both cleanings leave the definitions alike, and one set
// serves both: the load then compiles and walks each definition once, as before there were
// two cleanings.
struct SharedCompiles {
  static constexpr size_t kDrafts = 5;
  struct Cleaned {
    // The cleaned definitions, shared by the contexts and the maps' walks; made with the
    // first context.
    std::shared_ptr<const JsonValue> definitions;
    std::unique_ptr<SharedSchemaMaps> maps;
    std::unique_ptr<SchemaCompileContext> by_draft[kDrafts];
    bool made[kDrafts] = {};
  };
  Cleaned by_cleaning[2];  // by SchemaCleaning, unless one serves both
  bool one_set = false;    // set when made, before any set is used

  Cleaned& of(SchemaCleaning cleaning) { return by_cleaning[index(cleaning)]; }
  // The other cleaning's set when each has its own.
  const Cleaned* other_than(SchemaCleaning cleaning) const {
    return one_set ? nullptr : &by_cleaning[1 - index(cleaning)];
  }
  size_t index(SchemaCleaning cleaning) const {
    return one_set ? 0 : static_cast<size_t>(cleaning);
  }
};

namespace {

// The load's context, for a preparation that hydrates against the load's document and
// changes nothing before compiling (a hook could make a definition differ per schema).
SchemaCompileContext* shared_context(const SchemaPreparation& how, SchemaDraft draft) {
  SchemaCache* cache = how.cache;
  if (cache == nullptr || how.hydrate_against == nullptr ||
      how.hydrate_against != cache->document || how.before_compile) {
    return nullptr;
  }
  const auto i = static_cast<size_t>(draft);
  if (i >= SharedCompiles::kDrafts) return nullptr;
  if (!cache->compiles) {
    cache->compiles = std::make_shared<SharedCompiles>();
    const JsonValue* schemas = components_schemas(*cache->document);
    cache->compiles->one_set = schemas == nullptr || !cleanings_can_differ(*schemas);
  }
  SharedCompiles::Cleaned& compiles = cache->compiles->of(how.cleaning);
  if (!compiles.made[i]) {
    if (!compiles.definitions) {
      compiles.definitions = make_components_definitions(*cache->document, how.cleaning);
      if (compiles.definitions) {
        // What the document's references reach is the same for both cleanings: worked out
        // once per load.
        const SharedCompiles::Cleaned* other_set = cache->compiles->other_than(how.cleaning);
        const SharedSchemaMaps* other = other_set != nullptr ? other_set->maps.get() : nullptr;
        compiles.maps = other != nullptr
                            ? std::make_unique<SharedSchemaMaps>(*other, compiles.definitions)
                            : std::make_unique<SharedSchemaMaps>(*cache->document,
                                                                 compiles.definitions);
      }
    }
    compiles.by_draft[i] = make_components_context(compiles.definitions, draft);
    compiles.made[i] = true;
  }
  return compiles.by_draft[i].get();
}

// The load's shared walks when the map of `fragment` (as given) can be built from them: its
// pre-marks have a form for them, nothing changes the schema after compiling, and every
// "$ref" names a whole definition (see SharedSchemaMaps::takes).
SharedSchemaMaps* shared_maps(const SchemaPreparation& how, const JsonValue& fragment,
                              bool& holds_ref) {
  if (how.cache == nullptr || !how.cache->compiles ||
      !how.cache->compiles->of(how.cleaning).maps || how.after_compile ||
      (how.premarks && !how.shared_premarks)) {
    return nullptr;
  }
  SharedSchemaMaps* maps = how.cache->compiles->of(how.cleaning).maps.get();
  return maps->takes(fragment, holds_ref) ? maps : nullptr;
}

// Whether the prepared value can be made again after the load from the fragment as given
// and the load's document: then it changes only by hydration and by the cleaning compiling
// does (removed patterns are put back), and the same two values and cleaning always give
// the same result.
bool remakeable(const SchemaPreparation& how) {
  return how.cache != nullptr && how.hydrate_against != nullptr &&
         how.hydrate_against == how.cache->document && !how.before_compile &&
         !how.after_compile;
}

PreparedJson remade_when_read(std::shared_ptr<const JsonValue> given, SchemaCache& cache,
                              SchemaCleaning cleaning) {
  if (!cache.kept_document) cache.kept_document = std::make_shared<const JsonValue>(*cache.document);
  return PreparedJson::deferred([given = std::move(given), document = cache.kept_document,
                                 cleaning] {
    // This cannot fail: the load either hydrated the same fragment against the same
    // document once already, or checked that every "$ref" it reaches names a definition
    // that resolves. Were it to fail, the fragment as given is the closest value there is.
    auto hydrated = hydrate_local_refs(*given, *document);
    JsonValue value = hydrated ? std::move(hydrated).value() : *given;
    clean_for_compiling(value, cleaning);
    return value;
  });
}

Result<PreparedSchema, ParseError> prepare_uncached(JsonValue fragment, SchemaDraft draft,
                                                    const SchemaPreparation& how) {
  // Kept instead of the prepared value, which is made again only if something reads it.
  std::shared_ptr<const JsonValue> given;
  if (remakeable(how)) given = std::make_shared<const JsonValue>(fragment);
  // The fragment as written, compiled through the context instead of its hydrated copy: its
  // own definitions would shadow the shared ones, so a fragment with some keeps the old way.
  std::optional<JsonValue> own;
  bool own_compiled = false;
  SchemaCompileContext* context = shared_context(how, draft);
  if (context != nullptr && fragment.is_object() && fragment.find("components") == nullptr &&
      fragment.find("definitions") == nullptr) {
    own = fragment;
  }
  // Decided on the fragment as given, which is what hydration reads.
  bool holds_ref = false;
  SharedSchemaMaps* maps = own ? shared_maps(how, *own, holds_ref) : nullptr;
  std::optional<CompileOutput> compiled_once;
  // A map built against the shared definitions, no hints, and a prepared value made only
  // when read: nothing here reads the hydrated copy, and hydrating cannot fail (every
  // "$ref" names a definition that resolves). A compile the context refuses hydrates after
  // all, for compiling alone.
  bool hydrated_copy = true;
  if (maps != nullptr && given && !how.xml_hints) {  // `given`: no compile hooks either
    compiled_once = compile_schema_shared(*own, *context, how.cleaning);
    hydrated_copy = !compiled_once;
    own_compiled = true;
  }
  XmlHints hints;
  if (hydrated_copy) {
    if (how.hydrate_against != nullptr) {
      auto hydrated = hydrate_local_refs(std::move(fragment), *how.hydrate_against);
      if (!hydrated) return make_err(ParseError(HydrationFailed{std::move(hydrated).error()}));
      fragment = std::move(hydrated).value();
    }
    // The hints must see the "xml" members, which compiling removes.
    if (how.xml_hints) hints = build_xml_hints(fragment);
    if (how.before_compile) how.before_compile(fragment);
  }
  if (own && !own_compiled) compiled_once = compile_schema_shared(*own, *context, how.cleaning);
  if (!compiled_once || maps == nullptr) {
    own.reset();
    maps = nullptr;
  } else if (holds_ref) {
    // The hydrated copy's root has this member (its content is read by nothing here; its
    // presence by the tests of what a schema accepts).
    own->set("components", JsonValue::object());
  }
  if (compiled_once) {
    // The kept schema is cleaned as compiling it alone would have cleaned it.
    if (hydrated_copy) clean_for_compiling(fragment, how.cleaning);
  } else {
    auto compiled = compile_schema(fragment, draft, nullptr, how.cleaning);
    if (!compiled) return make_err(std::move(compiled).error());
    compiled_once.emplace(std::move(compiled).value());
  }
  CompileOutput output = std::move(*compiled_once);
  if (how.after_compile) how.after_compile(fragment);

  KeywordEntryMap entries;
  if (maps != nullptr) {
    // The fragment cleaned as the hydrated copy is, walked against the shared definitions.
    bool build_map = true;
    if (how.shared_premarks) build_map = how.shared_premarks(*own, maps->property_names(), entries);
    if (build_map) build_keyword_coverage_map_shared(maps->walks(draft), *own, entries);
    own.reset();
  } else {
    bool build_map = true;
    if (how.premarks) build_map = how.premarks(fragment, entries);
    if (build_map) {
      AddressSet visited;
      build_keyword_coverage_map(fragment, fragment, draft, visited, std::string(), entries);
    }
  }
  propagate_valid_only(entries);
  if (how.after_propagation) how.after_propagation(entries);
  // After the propagation, which therefore saw each pattern's ordinary entry.
  for (RemovedPattern& removed : output.removed_patterns) {
    set_keyword_entry(entries, std::move(removed.pattern_location),
                      make_unsupported_entry(UnsupportedReason::InvalidPattern));
  }
  output.removed_patterns.clear();
  if (how.untraceable_media_type) {
    const KeywordEntry untraceable =
        make_unsupported_entry(UnsupportedReason::UntraceableMediaType);
    for (uint32_t i = 0; i < entries.size(); ++i) entries.set_entry(i, untraceable);
  }
  entries.settle();
  // Only a hydrated, cleaned copy is the prepared value; the fragment as given is not.
  std::shared_ptr<const JsonValue> in_hand;
  if (given && hydrated_copy) in_hand = std::make_shared<const JsonValue>(std::move(fragment));
  PreparedJson prepared = given ? remade_when_read(std::move(given), *how.cache, how.cleaning)
                                : PreparedJson(std::move(fragment));
  return PreparedSchema{
      CompiledSchema{SchemaCoverageMap{0, 0.0, std::move(entries), false}, std::move(prepared),
                     std::move(output.validator), std::make_shared<TraceIndex>(),
                     TraceProgress{}},
      std::move(hints), std::move(in_hand)};
}

// The caller's identity, then one line of what prepare_schema itself knows (whether and
// against what the fragment is hydrated: only the cache's document is ever cached; the
// two flags; the cleaning; the draft), then the fragment's compact text, last so that
// nothing can follow it ambiguously. Compact text tells values apart exactly: members come
// out sorted, numbers as written, strings escaped one way only.
std::string cache_key(const JsonValue& fragment, SchemaDraft draft, const SchemaPreparation& how) {
  std::string key = how.cache_identity;
  key.push_back('\n');
  key.push_back(how.hydrate_against != nullptr ? 'h' : '-');
  key.push_back(how.xml_hints ? 'x' : '-');
  key.push_back(how.untraceable_media_type ? 'u' : '-');
  key.push_back(how.cleaning == SchemaCleaning::Response ? 'r' : '-');
  key.push_back(static_cast<char>('0' + static_cast<int>(draft)));
  key.push_back('\n');
  write_json(key, fragment);
  return key;
}

PreparedSchema reuse(const SharedPreparation& shared) {
  return PreparedSchema{
      CompiledSchema{SchemaCoverageMap{0, 0.0, KeywordEntryMap(shared.layout), false},
                     shared.schema_json, shared.validator, shared.trace_index, TraceProgress{}},
      copy_xml_hints(shared.xml_hints), nullptr};
}

}  // namespace

Result<PreparedSchema, ParseError> prepare_schema(JsonValue fragment, SchemaDraft draft,
                                                  const SchemaPreparation& how) {
  SchemaCache* cache = how.cache;
  if (cache == nullptr || how.cache_identity.empty() ||
      (how.hydrate_against != nullptr && how.hydrate_against != cache->document)) {
    return prepare_uncached(std::move(fragment), draft, how);
  }
  std::string key = cache_key(fragment, draft, how);
  if (auto found = cache->prepared.find(key); found != cache->prepared.end()) {
    if (const auto* shared = std::get_if<SharedPreparation>(&found->second->outcome)) {
      return reuse(*shared);
    }
    return make_err(std::get<ParseError>(found->second->outcome));
  }
  auto prepared = prepare_uncached(std::move(fragment), draft, how);
  std::shared_ptr<const CachedPreparation> kept;
  if (prepared) {
    const CompiledSchema& compiled = prepared->compiled;
    kept = std::make_shared<const CachedPreparation>(
        CachedPreparation{SharedPreparation{compiled.coverage_map.entries.layout(), compiled.schema_json,
                                            compiled.validator, compiled.trace_index,
                                            prepared->xml_hints}});
  } else {
    kept = std::make_shared<const CachedPreparation>(CachedPreparation{prepared.error()});
  }
  cache->prepared.emplace(std::move(key), std::move(kept));
  return prepared;
}

}  // namespace vo
