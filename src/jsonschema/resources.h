// The compiler's index of schema resources: base URIs, identifiers and anchors of every
// document a compile reaches, the vocabularies each document declares, and the resolution
// of reference texts to the schema values they name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json/value.h"
#include "jsonschema/nodes.h"
#include "jsonschema/validator.h"

namespace vo::schema_detail {

inline constexpr std::string_view kMeta202012 = "https://json-schema.org/draft/2020-12/schema";

// 2020-12 vocabularies as bits.
enum Vocab : uint32_t {
  kApplicator = 1,
  kUnevaluated = 2,
  kValidation = 4,
  kFormatAnnotation = 8,
  kFormatAssertion = 16,
  kAllVocabs = kApplicator | kUnevaluated | kValidation | kFormatAnnotation,
};

// A document a compile reads: the schema itself (index 0), or one a reference loaded.
struct Document {
  const JsonValue* root = nullptr;
  uint32_t vocab = kAllVocabs;
};

// Where an indexed schema value sits.
struct NodeInfo {
  uint32_t doc = 0;
  uint32_t resource = 0;
  std::string pointer;
};

// What a reference names: the value, its document and resource, and its pointer there.
struct Target {
  const JsonValue* json = nullptr;
  uint32_t doc = 0;
  uint32_t resource = 0;
  std::string pointer;
};

// A schema object that declares a "$dynamicAnchor".
struct DynamicAnchorSite {
  uint32_t resource;
  std::string name;
  const JsonValue* json;
};

// Keyword locations below a schema's: "base/keyword" and "base/index".
inline std::string child_location(const std::string& base, std::string_view keyword) {
  std::string out = base;
  out.push_back('/');
  out.append(keyword);
  return out;
}
inline std::string index_location(const std::string& base, size_t i) {
  return base + "/" + std::to_string(i);
}

// "uri###" as "uri": a trailing empty fragment names the same document.
std::string strip_trailing_hashes(std::string_view s);

class ResourceIndex {
 public:
  // `resources` receives one entry per resource found; `error` the first failure (shared
  // with the compiler, so that whichever fails first is reported).
  ResourceIndex(const CompileOptions& options, std::vector<Resource>& resources,
                std::optional<SchemaCompileError>& error);

  // Indexes the schema being compiled as document 0. False with the error set when its
  // identifier is not a URI reference, its meta-schema needs an unknown vocabulary, or it
  // is nested too deeply.
  bool index_root(const JsonValue& schema);

  // Resolves a reference text against the base URI of the resource it appears in, loading
  // (from the registry or the embedded meta-schemas, never the network) and indexing a
  // document it names the first time. Nullopt with the error set when nothing answers.
  std::optional<Target> resolve(const std::string& ref, uint32_t from_resource,
                                const std::string& where);

  // The vocabulary bits of a document.
  uint32_t vocabulary(uint32_t doc) const { return docs_[doc].vocab; }
  // Where an indexed schema value sits; nullptr for values the index never reached.
  const NodeInfo* info(const JsonValue* json) const;
  // The "$dynamicAnchor" declarations found so far, in the order found.
  const std::vector<DynamicAnchorSite>& dynamic_anchors() const { return dynamic_anchors_; }

 private:
  const JsonValue* own_id(const JsonValue& s) const;
  void fail(SchemaCompileErrorKind kind, std::string keyword_location, std::string message);
  uint32_t new_resource(const std::string& uri, uint32_t doc, const JsonValue* json,
                        const std::string& pointer);
  bool set_vocabulary(uint32_t doc_index);
  const JsonValue* find_document(const std::string& uri) const;
  bool load_document(const std::string& uri);
  void index_schema(const JsonValue& s, uint32_t doc, std::string base, uint32_t resource,
                    const std::string& pointer, int depth, bool is_root);

  const CompileOptions& opt_;
  std::vector<Resource>& resources_out_;
  std::optional<SchemaCompileError>& error_;
  bool draft4_;
  bool assert_format_default_;
  std::vector<Document> docs_;
  std::unordered_map<std::string, Target> resources_;
  std::unordered_map<std::string, Target> anchors_;
  std::unordered_map<const JsonValue*, NodeInfo> info_;
  std::vector<DynamicAnchorSite> dynamic_anchors_;
};

}  // namespace vo::schema_detail
