// The compiler's resource index: identifiers, anchors and vocabularies of every document a
// compile reaches, and reference resolution against them.
#include "jsonschema/resources.h"

#include "json/pointer.h"
#include "jsonschema/uri.h"

namespace vo::schema_detail {

namespace {

// Any subschema nested deeper than this fails the compile with a Build error; the root has depth
// 0, so nesting levels 0 through 512 are accepted.
constexpr int kMaxSchemaDepth = 512;
// The base URI of a root schema without an identifier; a root identifier is resolved against it,
// so a relative one still yields an absolute base.
constexpr std::string_view kDefaultBase = "json-schema:///";

}  // namespace

// Removes every trailing '#', not just one: "a##" gives "a" and "#" gives "". This lets "…schema#"
// and "…schema" name the same resource or document.
std::string strip_trailing_hashes(std::string_view s) {
  while (!s.empty() && s.back() == '#') s.remove_suffix(1);
  return std::string(s);
}

// A Draft 4 compile asserts formats by default and a 2020-12 compile only annotates them, unless
// the options say otherwise. `resources` and `error` are held by reference, so the caller's
// objects must outlive the index.
ResourceIndex::ResourceIndex(const CompileOptions& options, std::vector<Resource>& resources,
                             std::optional<SchemaCompileError>& error)
    : opt_(options),
      resources_out_(resources),
      error_(error),
      draft4_(options.draft == JsonSchemaDraft::Draft4),
      assert_format_default_(options.assert_format.value_or(draft4_)) {}

// Registers the root as document 0 and indexes it under resource number 0, which is the number
// new_resource hands out while the resource list is still empty.
bool ResourceIndex::index_root(const JsonValue& schema) {
  // Base URI of the schema.
  std::string base(kDefaultBase);
  // The root's own identifier replaces the default base; an identifier that is not a URI reference
  // fails before anything is recorded.
  if (const JsonValue* id = own_id(schema)) {
    std::string stripped = strip_trailing_hashes(id->as_string());
    if (!is_uri_reference(stripped)) {
      fail(SchemaCompileErrorKind::BaseUri, "", "the schema's identifier is not a URI reference");
      return false;
    }
    base = resolve_uri(kDefaultBase, stripped);
  }
  Document doc;
  doc.root = &schema;
  docs_.push_back(doc);
  // The vocabulary has to be known before indexing; on failure the document stays in docs_ but no
  // resource is created.
  if (!set_vocabulary(0)) return false;
  new_resource(base, 0, &schema, "");
  // is_root keeps index_schema from treating the root's identifier as a second, nested resource.
  index_schema(schema, 0, base, 0, "", 0, /*is_root=*/true);
  // The result depends on the shared error, so any error recorded earlier in the compile also
  // makes this return false.
  return !error_;
}

// nullptr for values that are not indexed as schemas, such as keyword values outside the subschema
// positions or strings and numbers.
const NodeInfo* ResourceIndex::info(const JsonValue* json) const {
  auto found = info_.find(json);
  return found == info_.end() ? nullptr : &found->second;
}

// The identifier of a schema object as the draft reads it; nullptr when none.
const JsonValue* ResourceIndex::own_id(const JsonValue& s) const {
  if (!s.is_object()) return nullptr;
  // In Draft 4, "$ref" makes the sibling "id" ignored, so that schema opens no resource. A
  // non-string identifier counts as none in both drafts.
  if (draft4_) {
    if (s.find("$ref") != nullptr) return nullptr;
    const JsonValue* id = s.find("id");
    return id != nullptr && id->is_string() ? id : nullptr;
  }
  const JsonValue* id = s.find("$id");
  return id != nullptr && id->is_string() ? id : nullptr;
}

void ResourceIndex::fail(SchemaCompileErrorKind kind, std::string keyword_location,
                         std::string message) {
  // Only the first error is kept; later failures still make callers return false but leave the
  // message unchanged.
  if (!error_) {
    error_ = SchemaCompileError{kind, "", std::move(keyword_location), std::move(message),
                                std::nullopt};
  }
}

uint32_t ResourceIndex::new_resource(const std::string& uri, uint32_t doc,
                                     const JsonValue* json, const std::string& pointer) {
  // Deduplicated by URI: a second schema with an already known URI gets the existing number, and
  // its own JSON and pointer are dropped.
  auto found = resources_.find(uri);
  if (found != resources_.end()) return found->second.resource;
  uint32_t id = static_cast<uint32_t>(resources_out_.size());
  resources_out_.push_back(Resource{uri, {}});
  resources_.emplace(uri, Target{json, doc, id, pointer});
  return id;
}

// Reads the vocabularies that a 2020-12 document's "$schema" declares.
bool ResourceIndex::set_vocabulary(uint32_t doc_index) {
  Document& doc = docs_[doc_index];
  // Starts from every vocabulary; the meta-schema replaces this only when it can be found and
  // declares "$vocabulary".
  doc.vocab = kAllVocabs;
  if (assert_format_default_) doc.vocab |= kFormatAssertion;
  if (draft4_ || !doc.root->is_object()) return true;
  const JsonValue* schema_uri = doc.root->find("$schema");
  if (schema_uri == nullptr || !schema_uri->is_string()) return true;
  std::string uri = strip_trailing_hashes(schema_uri->as_string());
  // The standard 2020-12 meta-schema keeps the full default set without being looked up.
  if (uri == kMeta202012) return true;
  const JsonValue* meta = find_document(uri);
  if (meta == nullptr) meta = embedded_meta_schema(uri);
  if (meta == nullptr || !meta->is_object()) return true;
  const JsonValue* vocabulary = meta->find("$vocabulary");
  if (vocabulary == nullptr || !vocabulary->is_object()) return true;
  uint32_t bits = 0;
  // Core, meta-data and content contribute no bits. Format-assertion also implies
  // format-annotation. An unknown vocabulary fails the compile only when marked true; when marked
  // false it is skipped.
  for (const auto& [name, required] : vocabulary->as_object()) {
    static const std::pair<const char*, uint32_t> kKnown[] = {
        {"https://json-schema.org/draft/2020-12/vocab/core", 0},
        {"https://json-schema.org/draft/2020-12/vocab/applicator", kApplicator},
        {"https://json-schema.org/draft/2020-12/vocab/unevaluated", kUnevaluated},
        {"https://json-schema.org/draft/2020-12/vocab/validation", kValidation},
        {"https://json-schema.org/draft/2020-12/vocab/meta-data", 0},
        {"https://json-schema.org/draft/2020-12/vocab/format-annotation", kFormatAnnotation},
        {"https://json-schema.org/draft/2020-12/vocab/format-assertion",
         kFormatAnnotation | kFormatAssertion},
        {"https://json-schema.org/draft/2020-12/vocab/content", 0},
    };
    bool known = false;
    for (const auto& [known_name, bit] : kKnown) {
      if (name == known_name) {
        known = true;
        bits |= bit;
      }
    }
    if (!known && required.is_bool() && required.as_bool()) {
      fail(SchemaCompileErrorKind::Build, "/$schema",
           "the meta-schema requires an unknown vocabulary: " + name);
      return false;
    }
  }
  // With assertion on by default, a declared format-annotation vocabulary still asserts formats.
  if (assert_format_default_ && (bits & kFormatAnnotation)) bits |= kFormatAssertion;
  doc.vocab = bits;
  return true;
}

const JsonValue* ResourceIndex::find_document(const std::string& uri) const {
  // Without a registry only the embedded meta-schemas can be found.
  return opt_.registry ? opt_.registry->find(uri) : nullptr;
}

// Loads a document that a reference names: the caller's registry first, then the
// embedded meta-schemas. Never the network.
bool ResourceIndex::load_document(const std::string& uri) {
  // The registry outlives the compile, and the compiled nodes copy what they need.
  const JsonValue* root = find_document(uri);
  if (root == nullptr) root = embedded_meta_schema(uri);
  if (root == nullptr) return false;
  uint32_t doc_index = static_cast<uint32_t>(docs_.size());
  Document d;
  d.root = root;
  docs_.push_back(d);
  if (!set_vocabulary(doc_index)) return false;
  // The base is the retrieval URI, unless the document's identifier, resolved against that URI,
  // names another one.
  std::string base = uri;
  if (const JsonValue* id = own_id(*root)) {
    base = resolve_uri(uri, strip_trailing_hashes(id->as_string()));
  }
  uint32_t resource = new_resource(base, doc_index, root, "");
  // The retrieval URI names the document too.
  resources_.emplace(uri, Target{root, doc_index, resource, ""});
  index_schema(*root, doc_index, base, resource, "", 0, true);
  return !error_;
}

// Records identifiers and anchors of every subschema reachable through keywords.
void ResourceIndex::index_schema(const JsonValue& s, uint32_t doc, std::string base,
                                 uint32_t resource, const std::string& pointer, int depth,
                                 bool is_root) {
  // Any recorded error stops the whole recursion, not just this branch.
  if (error_) return;
  if (depth > kMaxSchemaDepth) {
    fail(SchemaCompileErrorKind::Build, pointer, "the schema is nested too deeply");
    return;
  }
  if (!s.is_object()) {
    // Boolean schemas are recorded so that references to them resolve; any other non-object value
    // is not a schema and is skipped.
    if (s.is_bool()) info_.emplace(&s, NodeInfo{doc, resource, pointer});
    return;
  }
  if (const JsonValue* id = own_id(s)) {
    std::string_view idv = id->as_string();
    // In 2020-12 a fragment-only "$id" is ignored. In Draft 4, "#name" registers a plain-name
    // anchor under the current base, and a lone "#" registers nothing.
    if (!idv.empty() && idv[0] == '#') {
      // A Draft 4 plain-name fragment: a location-independent name in this resource.
      if (draft4_ && idv.size() > 1) {
        anchors_.emplace(base + std::string(idv), Target{&s, doc, resource, pointer});
      }
    } else if (!is_root) {
      std::string resolved = resolve_uri(base, idv);
      auto [uri, fragment] = split_fragment(resolved);
      std::string new_base(uri);
      resource = new_resource(new_base, doc, &s, pointer);
      base = new_base;
      if (draft4_ && !fragment.empty()) {
        anchors_.emplace(base + "#" + std::string(fragment), Target{&s, doc, resource, pointer});
      }
    }
  }
  // The resource recorded here is the new one when this schema opened it.
  info_.emplace(&s, NodeInfo{doc, resource, pointer});
  if (!draft4_) {
    const JsonValue* anchor = s.find("$anchor");
    if (anchor != nullptr && anchor->is_string()) {
      // Anchors are keyed as base + "#" + name, the same form resolve looks up; a duplicate name
      // keeps its first target.
      anchors_.emplace(base + "#" + anchor->as_string(), Target{&s, doc, resource, pointer});
    }
    const JsonValue* dynamic = s.find("$dynamicAnchor");
    if (dynamic != nullptr && dynamic->is_string()) {
      anchors_.emplace(base + "#" + dynamic->as_string(), Target{&s, doc, resource, pointer});
      // Dynamic anchors are also plain anchors, so a plain reference to "#name" reaches them; the
      // list keeps their resource for dynamic resolution.
      dynamic_anchors_.push_back({resource, dynamic->as_string(), &s});
    }
  }
  // Keywords whose values hold subschemas, by shape: maps of schemas, single schemas,
  // lists of schemas. Identifiers elsewhere (inside "enum", unknown keywords) are data.
  static const std::vector<const char*> kMapsD4 = {"properties", "patternProperties",
                                                   "definitions", "dependencies"};
  static const std::vector<const char*> kMaps = {"properties", "patternProperties", "definitions",
                                                 "$defs", "dependentSchemas", "dependencies"};
  static const std::vector<const char*> kSinglesD4 = {"items", "additionalItems",
                                                      "additionalProperties", "not"};
  static const std::vector<const char*> kSingles = {
      "items", "contains", "additionalProperties", "propertyNames", "if", "then", "else", "not",
      "unevaluatedItems", "unevaluatedProperties", "contentSchema", "additionalItems"};
  static const std::vector<const char*> kListsD4 = {"items", "allOf", "anyOf", "oneOf"};
  static const std::vector<const char*> kLists = {"prefixItems", "allOf", "anyOf", "oneOf",
                                                  "items"};
  // A key such as Draft 4 "items" appears in more than one table; the shape check in each loop
  // makes only the matching table index it.
  const auto& maps = draft4_ ? kMapsD4 : kMaps;
  const auto& singles = draft4_ ? kSinglesD4 : kSingles;
  const auto& lists = draft4_ ? kListsD4 : kLists;
  for (const char* key : maps) {
    const JsonValue* v = s.find(key);
    if (v == nullptr || !v->is_object()) continue;
    // Each member value is indexed with the map key added to the pointer. Non-schema values, such
    // as the name lists of "dependencies", are skipped by the non-object check.
    for (const auto& [name, sub] : v->as_object()) {
      index_schema(sub, doc, base, resource, join_pointer(child_location(pointer, key), name),
                   depth + 1, false);
    }
  }
  for (const char* key : singles) {
    const JsonValue* v = s.find(key);
    if (v == nullptr || !(v->is_object() || v->is_bool())) continue;
    index_schema(*v, doc, base, resource, child_location(pointer, key), depth + 1, false);
  }
  for (const char* key : lists) {
    const JsonValue* v = s.find(key);
    if (v == nullptr || !v->is_array()) continue;
    const JsonArray& arr = v->as_array();
    for (size_t i = 0; i < arr.size(); ++i) {
      index_schema(arr[i], doc, base, resource,
                   index_location(child_location(pointer, key), i), depth + 1, false);
    }
  }
}

std::optional<Target> ResourceIndex::resolve(const std::string& ref, uint32_t from_resource,
                                             const std::string& where) {
  // Relative references resolve against the URI of the resource holding the reference, not against
  // the document.
  const std::string& base = resources_out_[from_resource].uri;
  std::string absolute = resolve_uri(base, ref);
  auto [uri_view, fragment_view] = split_fragment(absolute);
  std::string uri(uri_view);
  std::string fragment(fragment_view);
  auto res = resources_.find(uri);
  if (res == resources_.end()) {
    // An unknown URI is loaded on demand. A failure already recorded during loading, such as an
    // unknown required vocabulary, is kept instead of a generic message.
    if (!load_document(uri)) {
      if (!error_) {
        fail(SchemaCompileErrorKind::Reference, where, "unresolvable reference: " + ref);
      }
      return std::nullopt;
    }
    res = resources_.find(uri);
    if (res == resources_.end()) {
      fail(SchemaCompileErrorKind::Reference, where, "unresolvable reference: " + ref);
      return std::nullopt;
    }
  }
  Target t = res->second;
  // No fragment means the resource root itself.
  if (fragment.empty()) return t;
  // A pointer fragment is percent-decoded, then followed from the resource's root, and it extends
  // that resource's pointer. For example, "#/$defs/a%20b" looks up "/$defs/a b". A failed decode
  // or a missing target fails the same way.
  if (fragment[0] == '/') {
    std::optional<std::string> decoded = percent_decode_utf8(fragment);
    const JsonValue* found = decoded ? pointer_get(*t.json, *decoded) : nullptr;
    if (found == nullptr) {
      fail(SchemaCompileErrorKind::Reference, where, "unresolvable reference: " + ref);
      return std::nullopt;
    }
    t.json = found;
    t.pointer += *decoded;
    return t;
  }
  // Any other fragment is a plain name, looked up with the same key form index_schema uses for
  // anchors.
  auto anchor = anchors_.find(uri + "#" + fragment);
  if (anchor == anchors_.end()) {
    fail(SchemaCompileErrorKind::Reference, where, "unresolvable reference: " + ref);
    return std::nullopt;
  }
  return anchor->second;
}

}  // namespace vo::schema_detail
