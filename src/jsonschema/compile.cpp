// Compiles a schema document into the node graph the evaluator walks: meta-schema check,
// base URI, resource index (identifiers and anchors), then one node per reachable
// subschema, with references resolved once here and never at evaluation time.
#include <algorithm>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "json/pointer.h"
#include "json/type_mask.h"  // type_name_mask
#include "jsonschema/nodes.h"
#include "jsonschema/uri.h"

namespace vo {

using namespace schema_detail;

namespace {

constexpr int kMaxSchemaDepth = 512;
constexpr std::string_view kDefaultBase = "json-schema:///";
constexpr std::string_view kMeta202012 = "https://json-schema.org/draft/2020-12/schema";

// 2020-12 vocabularies as bits.
enum Vocab : uint32_t {
  kApplicator = 1,
  kUnevaluated = 2,
  kValidation = 4,
  kFormatAnnotation = 8,
  kFormatAssertion = 16,
  kAllVocabs = kApplicator | kUnevaluated | kValidation | kFormatAnnotation,
};

struct Document {
  const JsonValue* root = nullptr;
  uint32_t vocab = kAllVocabs;
};

// Where an indexed schema object sits.
struct NodeInfo {
  uint32_t doc = 0;
  uint32_t resource = 0;
  std::string pointer;
};

struct Target {
  const JsonValue* json = nullptr;
  uint32_t doc = 0;
  uint32_t resource = 0;
  std::string pointer;
};

SharedText text(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

std::string child_location(const std::string& base, std::string_view keyword) {
  std::string out = base;
  out.push_back('/');
  out.append(keyword);
  return out;
}

std::string index_location(const std::string& base, size_t i) {
  return base + "/" + std::to_string(i);
}

}  // namespace

namespace schema_detail {

PatternMatcher::PatternMatcher(EcmaRegex regex) : regex_(std::move(regex)) {
  std::string_view p = regex_.pattern();
  if (p.size() < 2 || p[0] != '^') return;
  std::string literal;
  bool exact = false;
  for (size_t i = 1; i < p.size(); ++i) {
    char c = p[i];
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == ':' || c == '@' || c == '#' || c == ' ' ||
                 c == '/' || c == '=' || c == ',' || c == '\'' || c == '"' || c == '%' ||
                 c == '&' || c == '~' || c == '<' || c == '>' || c == '!' || c == ';';
    if (plain) {
      literal.push_back(c);
      continue;
    }
    // An escaped punctuation character stands for itself.
    if (c == '\\' && i + 1 < p.size() && std::strchr("$.*+?()[]{}|^/\\-", p[i + 1]) != nullptr &&
        p[i + 1] != '\0') {
      literal.push_back(p[++i]);
      continue;
    }
    if (c == '$' && i + 1 == p.size()) {
      exact = true;
      continue;
    }
    return;
  }
  shape_ = exact ? Shape::Exact : Shape::Prefix;
  literal_ = std::move(literal);
}

}  // namespace schema_detail

namespace {

std::string strip_trailing_hashes(std::string_view s) {
  while (!s.empty() && s.back() == '#') s.remove_suffix(1);
  return std::string(s);
}

class Compiler {
 public:
  Compiler(const CompileOptions& options, SchemaValidator::Impl& impl)
      : opt_(options), impl_(impl), draft4_(options.draft == JsonSchemaDraft::Draft4) {
    assert_format_default_ = options.assert_format.value_or(draft4_);
  }

  std::optional<SchemaCompileError> run(const JsonValue& schema) {
    // Base URI of the schema.
    std::string base(kDefaultBase);
    if (const JsonValue* id = own_id(schema)) {
      std::string stripped = strip_trailing_hashes(id->as_string());
      if (!is_uri_reference(stripped)) {
        return SchemaCompileError{SchemaCompileErrorKind::BaseUri, "", "",
                                  "the schema's identifier is not a URI reference", std::nullopt};
      }
      base = resolve_uri(kDefaultBase, stripped);
    }
    Document doc;
    doc.root = &schema;
    docs_.push_back(doc);
    if (!set_vocabulary(0)) return error_;
    new_resource(base, 0, &schema, "");
    index_schema(schema, 0, base, 0, "", 0, /*is_root=*/true);
    if (error_) return error_;
    impl_.root = get_node(&schema, 0, "", 0);
    drain();
    return error_;
  }

 private:
  // The identifier of a schema object as the draft reads it; nullptr when none.
  const JsonValue* own_id(const JsonValue& s) const {
    if (!s.is_object()) return nullptr;
    if (draft4_) {
      if (s.find("$ref") != nullptr) return nullptr;
      const JsonValue* id = s.find("id");
      return id != nullptr && id->is_string() ? id : nullptr;
    }
    const JsonValue* id = s.find("$id");
    return id != nullptr && id->is_string() ? id : nullptr;
  }

  void fail(SchemaCompileErrorKind kind, std::string keyword_location, std::string message) {
    if (!error_) {
      error_ = SchemaCompileError{kind, "", std::move(keyword_location), std::move(message),
                                  std::nullopt};
    }
  }

  uint32_t new_resource(const std::string& uri, uint32_t doc, const JsonValue* json,
                        const std::string& pointer) {
    auto found = resources_.find(uri);
    if (found != resources_.end()) return found->second.resource;
    uint32_t id = static_cast<uint32_t>(impl_.resources.size());
    impl_.resources.push_back(Resource{uri, {}});
    resources_.emplace(uri, Target{json, doc, id, pointer});
    return id;
  }

  // Reads the vocabularies that a 2020-12 document's "$schema" declares.
  bool set_vocabulary(uint32_t doc_index) {
    Document& doc = docs_[doc_index];
    doc.vocab = kAllVocabs;
    if (assert_format_default_) doc.vocab |= kFormatAssertion;
    if (draft4_ || !doc.root->is_object()) return true;
    const JsonValue* schema_uri = doc.root->find("$schema");
    if (schema_uri == nullptr || !schema_uri->is_string()) return true;
    std::string uri = strip_trailing_hashes(schema_uri->as_string());
    if (uri == kMeta202012) return true;
    const JsonValue* meta = find_document(uri);
    if (meta == nullptr) meta = embedded_meta_schema(uri);
    if (meta == nullptr || !meta->is_object()) return true;
    const JsonValue* vocabulary = meta->find("$vocabulary");
    if (vocabulary == nullptr || !vocabulary->is_object()) return true;
    uint32_t bits = 0;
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
    if (assert_format_default_ && (bits & kFormatAnnotation)) bits |= kFormatAssertion;
    doc.vocab = bits;
    return true;
  }

  const JsonValue* find_document(const std::string& uri) const {
    return opt_.registry ? opt_.registry->find(uri) : nullptr;
  }

  // Loads a document that a reference names: the caller's registry first, then the
  // embedded meta-schemas. Never the network.
  bool load_document(const std::string& uri) {
    // The registry outlives the compile, and the compiled nodes copy what they need.
    const JsonValue* root = find_document(uri);
    if (root == nullptr) root = embedded_meta_schema(uri);
    if (root == nullptr) return false;
    uint32_t doc_index = static_cast<uint32_t>(docs_.size());
    Document d;
    d.root = root;
    docs_.push_back(d);
    if (!set_vocabulary(doc_index)) return false;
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
  void index_schema(const JsonValue& s, uint32_t doc, std::string base, uint32_t resource,
                    const std::string& pointer, int depth, bool is_root) {
    if (error_) return;
    if (depth > kMaxSchemaDepth) {
      fail(SchemaCompileErrorKind::Build, pointer, "the schema is nested too deeply");
      return;
    }
    if (!s.is_object()) {
      if (s.is_bool()) info_.emplace(&s, NodeInfo{doc, resource, pointer});
      return;
    }
    if (const JsonValue* id = own_id(s)) {
      std::string_view idv = id->as_string();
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
    info_.emplace(&s, NodeInfo{doc, resource, pointer});
    if (!draft4_) {
      const JsonValue* anchor = s.find("$anchor");
      if (anchor != nullptr && anchor->is_string()) {
        anchors_.emplace(base + "#" + anchor->as_string(), Target{&s, doc, resource, pointer});
      }
      const JsonValue* dynamic = s.find("$dynamicAnchor");
      if (dynamic != nullptr && dynamic->is_string()) {
        anchors_.emplace(base + "#" + dynamic->as_string(), Target{&s, doc, resource, pointer});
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
    const auto& maps = draft4_ ? kMapsD4 : kMaps;
    const auto& singles = draft4_ ? kSinglesD4 : kSingles;
    const auto& lists = draft4_ ? kListsD4 : kLists;
    for (const char* key : maps) {
      const JsonValue* v = s.find(key);
      if (v == nullptr || !v->is_object()) continue;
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

  // The node of a schema value, made (and queued for compiling) on first use.
  Node* get_node(const JsonValue* json, uint32_t doc, std::string location, uint32_t resource) {
    auto found = memo_.find(json);
    if (found != memo_.end()) return found->second;
    auto info = info_.find(json);
    if (info != info_.end()) {
      resource = info->second.resource;
      location = info->second.pointer;
      doc = info->second.doc;
    }
    auto node = std::make_unique<Node>();
    node->location = text(location);
    node->resource = resource;
    Node* raw = node.get();
    impl_.nodes.push_back(std::move(node));
    memo_.emplace(json, raw);
    pending_.push_back(Pending{raw, json, doc});
    return raw;
  }

  void drain() {
    // Dynamic anchors must have nodes so that "$dynamicRef" can jump to them.
    size_t anchors_done = 0;
    while (!error_) {
      for (; anchors_done < dynamic_anchors_.size(); ++anchors_done) {
        const auto& a = dynamic_anchors_[anchors_done];
        auto info = info_.find(a.json);
        Node* n = get_node(a.json, info->second.doc, info->second.pointer, a.resource);
        impl_.resources[a.resource].dynamic_anchors.emplace_back(a.name, n);
      }
      if (pending_.empty()) break;
      Pending p = pending_.front();
      pending_.pop_front();
      compile_node(*p.node, *p.json, p.doc);
    }
  }

  // Resolves a reference text against the node's base URI.
  std::optional<Target> resolve(const std::string& ref, const Node& from,
                                const std::string& where) {
    const std::string& base = impl_.resources[from.resource].uri;
    std::string absolute = resolve_uri(base, ref);
    auto [uri_view, fragment_view] = split_fragment(absolute);
    std::string uri(uri_view);
    std::string fragment(fragment_view);
    auto res = resources_.find(uri);
    if (res == resources_.end()) {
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
    if (fragment.empty()) return t;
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
    auto anchor = anchors_.find(uri + "#" + fragment);
    if (anchor == anchors_.end()) {
      fail(SchemaCompileErrorKind::Reference, where, "unresolvable reference: " + ref);
      return std::nullopt;
    }
    return anchor->second;
  }

  Node* target_node(const Target& t) { return get_node(t.json, t.doc, t.pointer, t.resource); }

  std::optional<uint64_t> read_count(const JsonValue& v, const std::string& where) {
    if (v.is_number()) {
      const JsonNumber& n = v.as_number();
      if (n.fits_u64) return n.u64;
      if (json_number_is_integer(n) && n.real >= 0) {
        return n.real >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(n.real);
      }
    }
    fail(SchemaCompileErrorKind::Build, where, "expected a non-negative integer");
    return std::nullopt;
  }

  std::optional<EcmaRegex> regex(const std::string& pattern, const std::string& where) {
    auto compiled = EcmaRegex::compile(pattern, opt_.regex_limits);
    if (!compiled) {
      fail(SchemaCompileErrorKind::Build, where, "invalid regular expression: " + compiled.error());
      return std::nullopt;
    }
    return std::move(compiled.value());
  }

  void compile_node(Node& n, const JsonValue& s, uint32_t doc);
  void fuse_member_keywords(Node& n);
  bool compile_keyword(Node& n, const JsonValue& s, std::string_view key, const JsonValue& value,
                       uint32_t doc);

  struct Pending {
    Node* node;
    const JsonValue* json;
    uint32_t doc;
  };
  struct DynamicAnchor {
    uint32_t resource;
    std::string name;
    const JsonValue* json;
  };

  const CompileOptions& opt_;
  SchemaValidator::Impl& impl_;
  bool draft4_;
  bool assert_format_default_ = false;
  std::vector<Document> docs_;
  std::unordered_map<std::string, Target> resources_;
  std::unordered_map<std::string, Target> anchors_;
  std::unordered_map<const JsonValue*, NodeInfo> info_;
  std::unordered_map<const JsonValue*, Node*> memo_;
  std::deque<Pending> pending_;
  std::vector<DynamicAnchor> dynamic_anchors_;
  std::optional<SchemaCompileError> error_;
};

void Compiler::compile_node(Node& n, const JsonValue& s, uint32_t doc) {
  if (s.is_bool()) {
    n.boolean = s.as_bool() ? 1 : 0;
    return;
  }
  if (!s.is_object()) {
    fail(SchemaCompileErrorKind::Build, *n.location, "a schema must be an object or a boolean");
    return;
  }
  // In Draft 4 a "$ref" replaces the whole schema object.
  if (draft4_) {
    if (const JsonValue* ref = s.find("$ref")) {
      compile_keyword(n, s, "$ref", *ref, doc);
      return;
    }
  }
  for (const auto& [key, value] : s.as_object()) {
    if (key == "unevaluatedItems" || key == "unevaluatedProperties") continue;
    if (!compile_keyword(n, s, key, value, doc)) return;
  }
  // Unevaluated keywords see what every sibling evaluated, so they come last.
  for (const char* key : {"unevaluatedItems", "unevaluatedProperties"}) {
    if (const JsonValue* value = s.find(key)) {
      if (!compile_keyword(n, s, key, *value, doc)) return;
    }
  }
  // Plain validation stops at the first failure, so the cheap checks of the instance
  // itself go before the applicators (a "oneOf" branch of the wrong shape fails at once);
  // the unevaluated keywords stay last.
  auto rank = [](Kw kind) {
    switch (kind) {
      case Kw::Type: case Kw::Enum: case Kw::Const: case Kw::MultipleOf: case Kw::Maximum:
      case Kw::Minimum: case Kw::MaxLength: case Kw::MinLength: case Kw::Pattern:
      case Kw::Format: case Kw::CustomFormat: case Kw::MaxItems: case Kw::MinItems:
      case Kw::MaxProperties: case Kw::MinProperties: case Kw::Required:
      case Kw::DependentRequired: case Kw::Custom:
        return 0;
      case Kw::UnevaluatedItems: case Kw::UnevaluatedProperties:
        return 2;
      default:
        return 1;
    }
  };
  std::stable_sort(n.keywords.begin(), n.keywords.end(),
                   [&](const Keyword& a, const Keyword& b) { return rank(a.kind) < rank(b.kind); });
  fuse_member_keywords(n);
}

void Compiler::fuse_member_keywords(Node& n) {
  int32_t additional = -1, props = -1, pats = -1;
  for (size_t i = 0; i < n.keywords.size(); ++i) {
    switch (n.keywords[i].kind) {
      case Kw::AdditionalProperties:
        additional = static_cast<int32_t>(i);
        break;
      case Kw::Properties:
        props = static_cast<int32_t>(i);
        break;
      case Kw::PatternProperties:
        pats = static_cast<int32_t>(i);
        break;
      default:
        break;
    }
  }
  if (additional < 0 || (props < 0 && pats < 0)) return;
  Keyword& a = n.keywords[additional];
  a.fused = true;
  a.x->owner = &n;
  a.x->sibling_properties = props;
  a.x->sibling_patterns = pats;
  if (props >= 0) n.keywords[props].fused = true;
  if (pats >= 0) n.keywords[pats].fused = true;
}

bool Compiler::compile_keyword(Node& n, const JsonValue& s, std::string_view key,
                               const JsonValue& value, uint32_t doc) {
  const std::string& base = *n.location;
  std::string here = child_location(base, key);
  uint32_t vocab = docs_[doc].vocab;
  auto keyword = [&](Kw kind) {
    Keyword k;
    k.kind = kind;
    k.location = text(here);
    if (needs_extra(kind)) k.x = std::make_unique<KeywordExtra>();
    return k;
  };
  auto sub = [&](const JsonValue& v, std::string location) {
    return get_node(&v, doc, std::move(location), n.resource);
  };
  auto push = [&](Keyword&& k) {
    n.keywords.push_back(std::move(k));
    return true;
  };
  auto bad = [&](const char* message) {
    fail(SchemaCompileErrorKind::Build, here, message);
    return false;
  };
  const bool applicator = draft4_ || (vocab & kApplicator);
  const bool validation = draft4_ || (vocab & kValidation);

  // The caller's keywords take precedence over any meaning the name has.
  auto custom = opt_.keywords.find(key);
  if (custom != opt_.keywords.end()) {
    auto made = custom->second->create_keyword(value, here, s);
    if (!made) {
      const bool first_error = !error_;
      fail(SchemaCompileErrorKind::Build, here, made.error());
      if (first_error) error_->value = value;
      return false;
    }
    Keyword k = keyword(Kw::Custom);
    k.x->custom = std::shared_ptr<const CustomKeyword>(std::move(made.value()));
    return push(std::move(k));
  }

  if (key == "$ref" || (key == "$dynamicRef" && !draft4_)) {
    if (!value.is_string()) return bad("a reference must be a string");
    std::optional<Target> t = resolve(value.as_string(), n, here);
    if (!t) return false;
    Keyword k = keyword(key == "$ref" ? Kw::Ref : Kw::DynamicRef);
    k.child = target_node(*t);
    k.flag = t->doc != 0;
    if (k.kind == Kw::DynamicRef) {
      auto [uri, fragment] = split_fragment(value.as_string());
      (void)uri;
      const JsonValue* anchor = t->json->is_object() ? t->json->find("$dynamicAnchor") : nullptr;
      if (!fragment.empty() && fragment[0] != '/' && anchor != nullptr && anchor->is_string() &&
          anchor->as_string() == fragment) {
        k.x->anchor = std::string(fragment);
        impl_.uses_dynamic_scope = true;
      }
    }
    return push(std::move(k));
  }

  if (validation) {
    if (key == "type") {
      Keyword k = keyword(Kw::Type);
      if (value.is_string()) {
        k.type_mask = json_type_bit(value.as_string());
      } else if (value.is_array()) {
        for (const JsonValue& t : value.as_array()) {
          if (t.is_string()) k.type_mask |= json_type_bit(t.as_string());
        }
      } else {
        return bad("\"type\" must be a string or an array");
      }
      return push(std::move(k));
    }
    if (key == "enum") {
      if (!value.is_array()) return bad("\"enum\" must be an array");
      Keyword k = keyword(Kw::Enum);
      k.x->values = value.as_array();
      k.flag = !k.x->values.empty() && std::all_of(k.x->values.begin(), k.x->values.end(),
                                               [](const JsonValue& v) { return v.is_string(); });
      if (k.flag) {
        for (const JsonValue& v : k.x->values) k.names.push_back(v.as_string());
      }
      return push(std::move(k));
    }
    if (key == "const" && !draft4_) {
      Keyword k = keyword(Kw::Const);
      k.x->values.push_back(value);
      return push(std::move(k));
    }
    if (key == "multipleOf") {
      if (!value.is_number() || value.as_number().real <= 0) {
        return bad("\"multipleOf\" must be a positive number");
      }
      Keyword k = keyword(Kw::MultipleOf);
      k.x->number = value.as_number();
      return push(std::move(k));
    }
    if (key == "maximum" || key == "minimum") {
      if (!value.is_number()) return bad("the limit must be a number");
      Keyword k = keyword(key == "maximum" ? Kw::Maximum : Kw::Minimum);
      k.x->number = value.as_number();
      if (draft4_) {
        const char* flag = key == "maximum" ? "exclusiveMaximum" : "exclusiveMinimum";
        const JsonValue* exclusive = s.find(flag);
        if (exclusive != nullptr && exclusive->is_bool() && exclusive->as_bool()) {
          k.flag = true;
          k.x->location2 = text(child_location(base, flag));
        }
      }
      return push(std::move(k));
    }
    if (key == "exclusiveMaximum" || key == "exclusiveMinimum") {
      if (draft4_) return true;  // a modifier of "maximum"/"minimum"
      if (!value.is_number()) return bad("the limit must be a number");
      Keyword k = keyword(key == "exclusiveMaximum" ? Kw::Maximum : Kw::Minimum);
      k.x->number = value.as_number();
      k.flag = true;
      return push(std::move(k));
    }
    static const std::pair<const char*, Kw> kCounts[] = {
        {"maxLength", Kw::MaxLength},         {"minLength", Kw::MinLength},
        {"maxItems", Kw::MaxItems},           {"minItems", Kw::MinItems},
        {"maxProperties", Kw::MaxProperties}, {"minProperties", Kw::MinProperties}};
    for (const auto& [name, kind] : kCounts) {
      if (key == name) {
        std::optional<uint64_t> count = read_count(value, here);
        if (!count) return false;
        Keyword k = keyword(kind);
        k.count = *count;
        return push(std::move(k));
      }
    }
    if (key == "pattern") {
      if (!value.is_string()) return bad("\"pattern\" must be a string");
      std::optional<EcmaRegex> r = regex(value.as_string(), here);
      if (!r) return false;
      Keyword k = keyword(Kw::Pattern);
      k.x->regexes.emplace_back(std::move(*r));
      return push(std::move(k));
    }
    if (key == "uniqueItems") {
      if (!value.is_bool()) return bad("\"uniqueItems\" must be a boolean");
      if (!value.as_bool()) return true;
      return push(keyword(Kw::UniqueItems));
    }
    if (key == "required") {
      if (!value.is_array()) return bad("\"required\" must be an array");
      Keyword k = keyword(Kw::Required);
      for (const JsonValue& name : value.as_array()) {
        if (!name.is_string()) return bad("\"required\" must list strings");
        k.names.push_back(name.as_string());
      }
      return push(std::move(k));
    }
    if (key == "dependentRequired" && !draft4_) {
      if (!value.is_object()) return bad("\"dependentRequired\" must be an object");
      Keyword k = keyword(Kw::DependentRequired);
      for (const auto& [name, list] : value.as_object()) {
        if (!list.is_array()) return bad("\"dependentRequired\" members must be arrays");
        std::vector<std::string> names;
        for (const JsonValue& e : list.as_array()) {
          if (!e.is_string()) return bad("\"dependentRequired\" must list strings");
          names.push_back(e.as_string());
        }
        k.names.push_back(name);
        k.x->lists.push_back(std::move(names));
        k.x->member_locations.push_back(text(join_pointer(here, name)));
        k.children.push_back(nullptr);
      }
      return push(std::move(k));
    }
    if (!draft4_ && (key == "minContains" || key == "maxContains")) return true;  // with "contains"
  }

  if (key == "format") {
    bool asserting = (docs_[doc].vocab & kFormatAssertion) != 0;
    if (!asserting || !value.is_string()) return true;
    const std::string& name = value.as_string();
    auto checker = opt_.formats.find(name);
    if (checker != opt_.formats.end()) {
      Keyword k = keyword(Kw::CustomFormat);
      k.x->checker = checker->second;
      return push(std::move(k));
    }
    if (BuiltinFormatCheck check = find_builtin_format(opt_.draft, name)) {
      Keyword k = keyword(Kw::Format);
      k.x->format_check = check;
      return push(std::move(k));
    }
    if (opt_.ignore_unknown_formats) return true;
    return bad("unknown format");
  }

  if (!applicator) {
    if (!draft4_ && (vocab & kUnevaluated) &&
        (key == "unevaluatedItems" || key == "unevaluatedProperties")) {
      // handled below
    } else {
      return true;
    }
  }

  auto schema_value = [&](const JsonValue& v) { return v.is_object() || v.is_bool(); };

  if (key == "properties") {
    if (!value.is_object()) return bad("\"properties\" must be an object");
    Keyword k = keyword(Kw::Properties);
    for (const auto& [name, subschema] : value.as_object()) {
      k.names.push_back(name);
      k.children.push_back(sub(subschema, join_pointer(here, name)));
    }
    return push(std::move(k));
  }
  if (key == "patternProperties") {
    if (!value.is_object()) return bad("\"patternProperties\" must be an object");
    Keyword k = keyword(Kw::PatternProperties);
    for (const auto& [pattern, subschema] : value.as_object()) {
      std::optional<EcmaRegex> r = regex(pattern, join_pointer(here, pattern));
      if (!r) return false;
      k.x->regexes.emplace_back(std::move(*r));
      k.children.push_back(sub(subschema, join_pointer(here, pattern)));
    }
    return push(std::move(k));
  }
  if (key == "additionalProperties") {
    if (!schema_value(value)) return bad("\"additionalProperties\" must be a schema");
    Keyword k = keyword(Kw::AdditionalProperties);
    k.child = sub(value, here);
    if (const JsonValue* props = s.find("properties"); props != nullptr && props->is_object()) {
      for (const auto& member : props->as_object()) k.names.push_back(member.first);
    }
    if (const JsonValue* pats = s.find("patternProperties"); pats != nullptr && pats->is_object()) {
      for (const auto& member : pats->as_object()) {
        std::string where = join_pointer(child_location(base, "patternProperties"), member.first);
        std::optional<EcmaRegex> r = regex(member.first, where);
        if (!r) return false;
        k.x->regexes.emplace_back(std::move(*r));
      }
    }
    return push(std::move(k));
  }
  if (key == "dependencies" && draft4_) {
    if (!value.is_object()) return bad("\"dependencies\" must be an object");
    Keyword k = keyword(Kw::Dependencies);
    for (const auto& [name, dep] : value.as_object()) {
      k.names.push_back(name);
      std::string member = join_pointer(here, name);
      k.x->member_locations.push_back(text(member));
      std::vector<std::string> names;
      if (dep.is_array()) {
        for (const JsonValue& e : dep.as_array()) {
          if (!e.is_string()) return bad("\"dependencies\" lists must hold strings");
          names.push_back(e.as_string());
        }
        k.children.push_back(nullptr);
      } else if (schema_value(dep)) {
        k.children.push_back(sub(dep, member));
      } else {
        return bad("\"dependencies\" members must be schemas or arrays");
      }
      k.x->lists.push_back(std::move(names));
    }
    return push(std::move(k));
  }
  if (key == "dependentSchemas" && !draft4_) {
    if (!value.is_object()) return bad("\"dependentSchemas\" must be an object");
    Keyword k = keyword(Kw::DependentSchemas);
    for (const auto& [name, dep] : value.as_object()) {
      std::string member = join_pointer(here, name);
      k.names.push_back(name);
      k.x->member_locations.push_back(text(member));
      k.children.push_back(sub(dep, member));
      k.x->lists.emplace_back();
    }
    return push(std::move(k));
  }
  if (key == "propertyNames" && !draft4_) {
    Keyword k = keyword(Kw::PropertyNames);
    k.child = sub(value, here);
    return push(std::move(k));
  }
  if (key == "items") {
    if (draft4_ && value.is_array()) {
      Keyword k = keyword(Kw::PrefixItems);
      const JsonArray& arr = value.as_array();
      for (size_t i = 0; i < arr.size(); ++i) {
        k.children.push_back(sub(arr[i], index_location(here, i)));
      }
      return push(std::move(k));
    }
    if (!schema_value(value)) return bad("\"items\" must be a schema");
    Keyword k = keyword(Kw::Items);
    k.child = sub(value, here);
    if (!draft4_) {
      const JsonValue* prefix = s.find("prefixItems");
      if (prefix != nullptr && prefix->is_array()) k.count = prefix->size();
    }
    return push(std::move(k));
  }
  if (key == "additionalItems" && draft4_) {
    const JsonValue* items = s.find("items");
    if (items == nullptr || !items->is_array()) return true;  // no meaning without a tuple
    Keyword k = keyword(Kw::Items);
    k.child = sub(value, here);
    k.count = items->size();
    return push(std::move(k));
  }
  if (key == "prefixItems" && !draft4_) {
    if (!value.is_array()) return bad("\"prefixItems\" must be an array");
    Keyword k = keyword(Kw::PrefixItems);
    const JsonArray& arr = value.as_array();
    for (size_t i = 0; i < arr.size(); ++i) {
      k.children.push_back(sub(arr[i], index_location(here, i)));
    }
    return push(std::move(k));
  }
  if (key == "contains" && !draft4_) {
    Keyword k = keyword(Kw::Contains);
    k.child = sub(value, here);
    if (validation) {
      if (const JsonValue* min = s.find("minContains")) {
        std::optional<uint64_t> count = read_count(*min, child_location(base, "minContains"));
        if (!count) return false;
        k.has_min = true;
        k.count = *count;
        k.x->location2 = text(child_location(base, "minContains"));
      }
      if (const JsonValue* max = s.find("maxContains")) {
        std::optional<uint64_t> count = read_count(*max, child_location(base, "maxContains"));
        if (!count) return false;
        k.has_max = true;
        k.x->count2 = *count;
        k.x->location3 = text(child_location(base, "maxContains"));
      }
    }
    return push(std::move(k));
  }
  if (key == "allOf" || key == "anyOf" || key == "oneOf") {
    if (!value.is_array() || value.size() == 0) return bad("expected a non-empty array of schemas");
    Keyword k = keyword(key == "allOf" ? Kw::AllOf : key == "anyOf" ? Kw::AnyOf : Kw::OneOf);
    const JsonArray& arr = value.as_array();
    for (size_t i = 0; i < arr.size(); ++i) {
      k.children.push_back(sub(arr[i], index_location(here, i)));
    }
    return push(std::move(k));
  }
  if (key == "not") {
    Keyword k = keyword(Kw::Not);
    k.child = sub(value, here);
    return push(std::move(k));
  }
  if (key == "if" && !draft4_) {
    Keyword k = keyword(Kw::IfThenElse);
    k.child = sub(value, here);
    if (const JsonValue* then = s.find("then")) {
      k.x->then_child = sub(*then, child_location(base, "then"));
    }
    if (const JsonValue* els = s.find("else")) {
      k.x->else_child = sub(*els, child_location(base, "else"));
    }
    return push(std::move(k));
  }
  if ((key == "unevaluatedItems" || key == "unevaluatedProperties") && !draft4_ &&
      (vocab & kUnevaluated)) {
    Keyword k = keyword(key == "unevaluatedItems" ? Kw::UnevaluatedItems
                                                  : Kw::UnevaluatedProperties);
    k.child = sub(value, here);
    n.unevaluated = true;
    return push(std::move(k));
  }
  return true;
}

std::optional<SchemaValidator> build_meta_validator(JsonSchemaDraft draft);

// The draft's own meta-schema validator, compiled once per process and never changed.
const SchemaValidator* meta_validator(JsonSchemaDraft draft) {
  static const std::optional<SchemaValidator> draft4 =
      build_meta_validator(JsonSchemaDraft::Draft4);
  static const std::optional<SchemaValidator> draft2020 =
      build_meta_validator(JsonSchemaDraft::Draft2020_12);
  const std::optional<SchemaValidator>& v = draft == JsonSchemaDraft::Draft4 ? draft4 : draft2020;
  return v ? &*v : nullptr;
}

std::optional<SchemaValidator> build_meta_validator(JsonSchemaDraft draft) {
  const JsonValue* meta = embedded_meta_schema(draft == JsonSchemaDraft::Draft4
                                                   ? "http://json-schema.org/draft-04/schema"
                                                   : kMeta202012);
  if (meta == nullptr) return std::nullopt;
  CompileOptions options;
  options.draft = draft;
  // Each draft checks schemas with its own format behaviour: Draft 4 asserts "regex".
  options.assert_format = draft == JsonSchemaDraft::Draft4;
  options.check_meta_schema = false;
  auto compiled = compile_schema_validator(*meta, options);
  if (!compiled) return std::nullopt;
  return std::move(compiled.value());
}

}  // namespace

SchemaValidator::SchemaValidator(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
SchemaValidator::SchemaValidator(const SchemaValidator&) = default;
SchemaValidator& SchemaValidator::operator=(const SchemaValidator&) = default;
SchemaValidator::SchemaValidator(SchemaValidator&&) noexcept = default;
SchemaValidator& SchemaValidator::operator=(SchemaValidator&&) noexcept = default;
SchemaValidator::~SchemaValidator() = default;

const std::vector<KeywordValidator>& SchemaValidator::root_keywords() const {
  return impl_->root_keywords;
}

KeywordValidator SchemaValidator::make_keyword(const Impl* owner, uint32_t index) {
  KeywordValidator k;
  k.owner_ = owner;
  k.node_ = owner->root;
  k.index_ = index;
  return k;
}

Result<SchemaValidator, SchemaCompileError> compile_schema_validator(
    const JsonValue& schema, const CompileOptions& options) {
  bool trivially_empty = schema.is_bool() || (schema.is_object() && schema.size() == 0);
  if (options.check_meta_schema && !trivially_empty) {
    const SchemaValidator* meta = meta_validator(options.draft);
    if (meta == nullptr) {
      return make_err(SchemaCompileError{SchemaCompileErrorKind::Build, "", "",
                                         "the meta-schema is not available", std::nullopt});
    }
    // Plain validation first: locating the failure walks the schema in full.
    std::optional<std::string> where;
    if (!meta->is_valid(schema)) where = meta->first_error_location(schema).value_or("");
    if (where) {
      return make_err(SchemaCompileError{SchemaCompileErrorKind::MetaSchema, *where, "",
                                         "the schema does not conform to its meta-schema",
                                         std::nullopt});
    }
  }
  auto impl = std::make_shared<SchemaValidator::Impl>();
  impl->draft = options.draft;
  Compiler compiler(options, *impl);
  if (std::optional<SchemaCompileError> error = compiler.run(schema)) {
    return make_err(std::move(*error));
  }
  if (impl->root->boolean == 0) {
    impl->root_keywords.push_back(SchemaValidator::make_keyword(impl.get(), 0));
  } else if (impl->root->boolean < 0) {
    for (uint32_t i = 0; i < impl->root->keywords.size(); ++i) {
      impl->root_keywords.push_back(SchemaValidator::make_keyword(impl.get(), i));
    }
  }
  return SchemaValidator(std::move(impl));
}

void SchemaRegistry::add(std::string_view uri, JsonValue document) {
  std::string key = strip_trailing_hashes(uri);
  documents_[key] = std::make_shared<const JsonValue>(std::move(document));
}

const JsonValue* SchemaRegistry::find(std::string_view uri) const {
  auto it = documents_.find(strip_trailing_hashes(uri));
  return it == documents_.end() ? nullptr : it->second.get();
}

uint8_t json_type_bit(std::string_view name) { return type_name_mask(name); }

bool json_number_is_integer(const JsonNumber& number) {
  if (number.fits_i64 || number.fits_u64) return true;
  return number.is_integral();
}

}  // namespace vo
