// Compiles a schema document into the node graph the evaluator walks: meta-schema check,
// then one node per reachable subschema, each keyword compiled by the function of its family,
// with references resolved once here (through the resource index) and never at evaluation
// time.
#include <algorithm>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "json/pointer.h"
#include "json/type_mask.h"  // type_name_mask
#include "jsonschema/nodes.h"
#include "jsonschema/resources.h"
#include "jsonschema/uri.h"

namespace vo {

using namespace schema_detail;

namespace schema_detail {

// Recognises patterns made of "^" followed by characters that stand for themselves, optionally
// ending in "$". For example, "^ab\.c$" gives Exact "ab.c" and "^abc" gives Prefix "abc". A
// pattern such as "^a+" returns early and leaves shape_ and literal_ as the member initialisers
// set them.
PatternMatcher::PatternMatcher(EcmaRegex regex) : regex_(std::move(regex)) {
  std::string_view p = regex_.pattern();
  // A pattern without a leading anchor, or one made of "^" alone, is not recognised.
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
    // "$" counts as an anchor only as the last character; anywhere else it ends recognition.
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

// What a keyword family made of a schema member: nullopt when the member is none of the
// family's keywords, else whether compiling may go on (false: the error is set).
using Handled = std::optional<bool>;

// One schema member being compiled: the node it belongs to, the schema object holding it,
// the member itself and its location.
struct Member {
  // The node that receives the keywords compiled from this member.
  Node& node;
  const JsonValue& schema;
  std::string_view key;
  const JsonValue& value;
  // The document the member belongs to. It decides the vocabulary and is passed on to the
  // subschema nodes the member creates.
  uint32_t doc;
  // The vocabulary bits that index_.vocabulary gives for the member's document.
  uint32_t vocab;
  // The member's own location, which is the node's location extended by the key. Keyword locations
  // and error locations use it.
  std::string here;
};

// One Compiler serves one compile. get_node creates nodes and queues them, drain compiles the
// queue breadth-first, and each member is passed through the keyword families in a fixed order.
// The first failure is stored in error_ and stops the work.
class Compiler {
 public:
  // A null graph means the schema is compiled on its own; otherwise nodes of the context's shared
  // document are reused and added to the context.
  Compiler(const CompileOptions& options, SchemaValidator::Impl& impl,
           SharedGraph* graph = nullptr)
      : opt_(options),
        impl_(impl),
        draft4_(options.draft == JsonSchemaDraft::Draft4),
        graph_(graph),
        index_(options, impl.resources, error_) {}

  std::optional<SchemaCompileError> run(const JsonValue& schema) {
    // index_root reports its failure through the error_ it shares with this Compiler. The root
    // then becomes document 0 and resource 0 with the empty location.
    if (!index_.index_root(schema)) return error_;
    impl_.root = get_node(&schema, 0, "", 0);
    drain();
    // Commit happens only on success, so a failed compile leaves the context's numbering and
    // shared nodes unchanged.
    if (!error_ && graph_ != nullptr) commit();
    return error_;
  }

 private:
  void fail(SchemaCompileErrorKind kind, std::string keyword_location, std::string message) {
    // Later failures are ignored, so the reported error is the first one met in compile order.
    if (!error_) {
      error_ = SchemaCompileError{kind, "", std::move(keyword_location), std::move(message),
                                  std::nullopt};
    }
  }

  // The location with its number: a text met before keeps its first number and shares
  // its first copy, so every event at one location carries one number.
  // Through a context the numbering is the context's: texts it knows keep their numbers, new
  // ones are numbered after its last and join it only when the compile succeeds.
  Located locate(std::string location) {
    size_t first = 0;
    // Texts the context already numbered keep their numbers. New numbers start after the context's
    // last, so the first new text of a compile through a context with 5 texts gets number 5 and is
    // stored at impl_.locations[0].
    if (graph_ != nullptr) {
      auto known = graph_->numbers.find(location);
      if (known != graph_->numbers.end()) {
        return Located{graph_->locations[known->second], known->second};
      }
      first = graph_->locations.size();
    }
    auto found = numbers_.find(location);
    // Numbers of this compile are offset by first, which is why the local index is found->second -
    // first.
    if (found != numbers_.end()) {
      return Located{impl_.locations[found->second - first], found->second};
    }
    const auto number = static_cast<uint32_t>(first + impl_.locations.size());
    SharedText shared = std::make_shared<const std::string>(std::move(location));
    impl_.locations.push_back(shared);
    numbers_.emplace(std::string_view(*shared), number);
    return Located{std::move(shared), number};
  }

  // Hands what this compile added to the context: the new location texts and the nodes of
  // its document.
  void commit() {
    // Texts are appended in the order they were numbered, so each gets the same number locate gave
    // it. This holds as long as the context gains no texts between the start of this compile and
    // its commit. The string_view key points into the shared string, which the move keeps alive.
    for (SharedText& text : impl_.locations) {
      const auto number = static_cast<uint32_t>(graph_->locations.size());
      graph_->numbers.emplace(std::string_view(*text), number);
      graph_->locations.push_back(std::move(text));
    }
    impl_.locations.clear();
    // The texts now live in the context, so the local vector's storage is released.
    impl_.locations.shrink_to_fit();
    // Recording these nodes in the context's memo lets later compiles through the same context
    // reuse them instead of compiling them again.
    for (auto& [json, node] : shared_memo_) graph_->memo.emplace(json, node);
    for (auto& node : shared_nodes_) graph_->nodes.push_back(std::move(node));
    shared_nodes_.clear();
  }

  // The node of a schema value, made (and queued for compiling) on first use.
  Node* get_node(const JsonValue* json, uint32_t doc, std::string location, uint32_t resource) {
    // Nodes of the shared document may come from an earlier compile through the context; those are
    // reused as they are and never compiled again.
    if (doc == kSharedDocument) {
      auto known = graph_->memo.find(json);
      if (known != graph_->memo.end()) return known->second;
    }
    // Nodes are keyed by the JSON value's address. A subschema reached twice, including through a
    // reference cycle, gets one node and is compiled once.
    auto found = memo_.find(json);
    if (found != memo_.end()) return found->second;
    if (doc == kSharedDocument) {
      // Shared nodes keep the location given by the reference and are held apart in shared_nodes_
      // until commit. They are never looked up in the resource index.
      auto node = std::make_unique<Node>();
      node->location = locate(std::move(location));
      Node* raw = node.get();
      shared_nodes_.push_back(std::move(node));
      shared_memo_.emplace_back(json, raw);
      memo_.emplace(json, raw);
      pending_.push_back(Pending{raw, json, doc});
      return raw;
    }
    // A value the index knows takes its document, resource and pointer from the index, overriding
    // what the caller passed. Its location is therefore where it sits in its own document.
    if (const NodeInfo* info = index_.info(json)) {
      resource = info->resource;
      location = info->pointer;
      doc = info->doc;
    }
    auto node = std::make_unique<Node>();
    node->location = locate(location);
    node->resource = resource;
    Node* raw = node.get();
    impl_.nodes.push_back(std::move(node));
    memo_.emplace(json, raw);
    pending_.push_back(Pending{raw, json, doc});
    return raw;
  }

  // Dynamic anchors are re-read before each node is compiled, so anchors added to the index while
  // compiling are also given nodes and registered with their resource.
  void drain() {
    // Dynamic anchors must have nodes so that "$dynamicRef" can jump to them.
    size_t anchors_done = 0;
    while (!error_) {
      for (; anchors_done < index_.dynamic_anchors().size(); ++anchors_done) {
        const DynamicAnchorSite& a = index_.dynamic_anchors()[anchors_done];
        const NodeInfo* info = index_.info(a.json);
        // Assumes the index holds an entry for every dynamic anchor site it lists.
        Node* n = get_node(a.json, info->doc, info->pointer, a.resource);
        impl_.resources[a.resource].dynamic_anchors.emplace_back(a.name, n);
      }
      if (pending_.empty()) break;
      // A FIFO queue, so nodes are compiled in the order they were first reached.
      Pending p = pending_.front();
      pending_.pop_front();
      compile_node(*p.node, *p.json, p.doc);
    }
  }

  Node* target_node(const Target& t) { return get_node(t.json, t.doc, t.pointer, t.resource); }

  // An integer text within uint64 is taken exactly. Other integral values go through their double:
  // "1e3" gives 1000, and "-0" gives 0 because -0.0 >= 0 holds. Values at or above 1.8e19 saturate
  // to UINT64_MAX, so the cast never sees a double beyond uint64's range. "-3" and "2.5" fail.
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
    // Each pattern is compiled with the caller's regex limits; a failure becomes a Build error at
    // `where` carrying the regex error text.
    auto compiled = EcmaRegex::compile(pattern, opt_.regex_limits);
    if (!compiled) {
      fail(SchemaCompileErrorKind::Build, where, "invalid regular expression: " + compiled.error());
      return std::nullopt;
    }
    return std::move(compiled.value());
  }

  // Helpers of the keyword families.
  Keyword keyword(const Member& m, Kw kind) {
    // Interns the member's location so that equal locations share one text and number. Extra
    // storage is allocated only for kinds that needs_extra selects.
    Keyword k;
    k.kind = kind;
    Located located = locate(m.here);
    k.location = std::move(located.text);
    k.location_index = located.index;
    if (needs_extra(kind)) k.x = std::make_unique<KeywordExtra>();
    return k;
  }
  Node* sub(const Member& m, const JsonValue& v, std::string location) {
    // A subschema inherits the member's document and the node's resource, unless the index knows
    // the value and replaces both in get_node.
    return get_node(&v, m.doc, std::move(location), m.node.resource);
  }
  // Always true, so a family can end with return push(...) and report success.
  static bool push(const Member& m, Keyword&& k) {
    m.node.keywords.push_back(std::move(k));
    return true;
  }
  // Returns false so that `return bad(...)` yields an engaged Handled of false, which stops the
  // compile after setting the error.
  bool bad(const Member& m, const char* message) {
    fail(SchemaCompileErrorKind::Build, m.here, message);
    return false;
  }
  static bool schema_value(const JsonValue& v) { return v.is_object() || v.is_bool(); }

  // The widest widening that the caller's keywords in the schema object give its "type".
  TypeWidening type_widening_beside(const JsonValue& schema) const {
    // The result is the greatest by TypeWidening's declaration order. Caller keywords missing from
    // the schema object are skipped.
    TypeWidening widest = TypeWidening::None;
    for (const auto& [name, factory] : opt_.keywords) {
      const JsonValue* value = schema.find(name);
      if (value == nullptr) continue;
      widest = std::max(widest, factory->type_widening(*value));
    }
    return widest;
  }

  // Members that would make the shared nodes depend on the root they are reached from.
  // ("$recursiveRef" and "$recursiveAnchor" mean nothing to either draft.)
  bool shareable_member(std::string_view key) const {
    return !(key == "$id" || key == "$schema" || key == "$anchor" || key == "$dynamicAnchor" ||
             key == "$dynamicRef" || (draft4_ && key == "id"));
  }
  void compile_node(Node& n, const JsonValue& s, uint32_t doc);
  void fuse_member_keywords(Node& n);
  // `admitted`: the types of the values the schema object's own "type" lets through to its
  // other keywords (all of them when it has none or they need not be known).
  bool compile_keyword(Node& n, const JsonValue& s, std::string_view key, const JsonValue& value,
                       uint32_t doc, uint8_t admitted = kAllJsonTypes);
  uint8_t types_reaching_keywords(const JsonValue& s) const;
  bool compile_member(Node& n, const JsonValue& s, std::string_view key, const JsonValue& value,
                      uint32_t doc);

  // The keyword families, in the order compile_keyword asks them.
  Handled compile_custom(const Member& m);
  Handled compile_reference(const Member& m);
  Handled compile_any_type_validation(const Member& m);
  Handled compile_number_validation(const Member& m);
  Handled compile_string_validation(const Member& m);
  Handled compile_array_validation(const Member& m);
  Handled compile_object_validation(const Member& m);
  Handled compile_format(const Member& m);
  Handled compile_object_applicator(const Member& m);
  Handled compile_array_applicator(const Member& m);
  Handled compile_logic_applicator(const Member& m);
  Handled compile_unevaluated(const Member& m);
  bool compile_count(const Member& m, Kw kind);

  // A node that has been created but not yet compiled, with the JSON value and the document it
  // came from.
  struct Pending {
    Node* node;
    const JsonValue* json;
    uint32_t doc;
  };

  const CompileOptions& opt_;
  SchemaValidator::Impl& impl_;
  // Cached draft choice; Draft 4 ignores vocabularies and gives several keywords their older
  // meanings.
  bool draft4_;
  SharedGraph* graph_;  // compiling through a context
  // The nodes of the context's document this compile made, kept apart until it succeeds.
  std::vector<std::unique_ptr<Node>> shared_nodes_;
  // The (value, node) pairs that commit adds to the context's memo.
  std::vector<std::pair<const JsonValue*, Node*>> shared_memo_;
  std::optional<SchemaCompileError> error_;
  ResourceIndex index_;  // after error_, which it shares
  // Covers every node this compile made, both local and shared, so each value is compiled once.
  std::unordered_map<const JsonValue*, Node*> memo_;
  // Location numbers by text; the keys view the texts kept in impl_.locations.
  std::unordered_map<std::string_view, uint32_t> numbers_;
  // Nodes waiting for compile_node, oldest first.
  std::deque<Pending> pending_;
};

void Compiler::compile_node(Node& n, const JsonValue& s, uint32_t doc) {
  // A boolean schema compiles to no keywords; only its boolean field is set.
  if (s.is_bool()) {
    n.boolean = s.as_bool() ? 1 : 0;
    return;
  }
  if (!s.is_object()) {
    fail(SchemaCompileErrorKind::Build, *n.location, "a schema must be an object or a boolean");
    return;
  }
  // Checked on every member, also those a Draft 4 "$ref" makes the compile skip: an
  // identifier there still changes how the reference resolves.
  if (graph_ != nullptr) {
    // Any member that binds identifiers or anchors fails the whole compile through a context.
    for (const auto& member : s.as_object()) {
      if (!shareable_member(member.first)) {
        fail(SchemaCompileErrorKind::Build, child_location(*n.location, member.first),
             "not compiled through a shared context");
        return;
      }
    }
  }
  // In Draft 4 a "$ref" replaces the whole schema object.
  if (draft4_) {
    if (const JsonValue* ref = s.find("$ref")) {
      // The members beside a Draft 4 "$ref" are never compiled.
      compile_keyword(n, s, "$ref", *ref, doc);
      return;
    }
  }
  // Computed once per schema object and applied to each keyword compiled from it.
  const uint8_t admitted = types_reaching_keywords(s);
  for (const auto& [key, value] : s.as_object()) {
    if (key == "unevaluatedItems" || key == "unevaluatedProperties") continue;
    // Stops at the first member whose compile fails.
    if (!compile_keyword(n, s, key, value, doc, admitted)) return;
  }
  // Unevaluated keywords see what every sibling evaluated, so they come last.
  for (const char* key : {"unevaluatedItems", "unevaluatedProperties"}) {
    if (const JsonValue* value = s.find(key)) {
      if (!compile_keyword(n, s, key, *value, doc, admitted)) return;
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
  // stable_sort keeps the source order within each rank. It must run before fuse_member_keywords,
  // which stores keyword indices that would be wrong after a reorder.
  std::stable_sort(n.keywords.begin(), n.keywords.end(),
                   [&](const Keyword& a, const Keyword& b) { return rank(a.kind) < rank(b.kind); });
  fuse_member_keywords(n);
}

void Compiler::fuse_member_keywords(Node& n) {
  int32_t additional = -1, props = -1, pats = -1;
  // Keeps the last index of each kind; the member keys are unique, so each of these kinds comes
  // from at most one member.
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
  // Fusion applies only when "additionalProperties" has a "properties" or a "patternProperties"
  // beside it. The sibling indices stay -1 for a missing one.
  if (additional < 0 || (props < 0 && pats < 0)) return;
  Keyword& a = n.keywords[additional];
  a.fused = true;
  a.x->owner = &n;
  a.x->sibling_properties = props;
  a.x->sibling_patterns = pats;
  if (props >= 0) n.keywords[props].fused = true;
  if (pats >= 0) n.keywords[pats].fused = true;
}

// With type_excluded_keywords_hold, the types that "type" names when every element names
// one, widened as the caller's keywords beside it say (the text "null" that a widening lets
// through is a string, which string keywords then judge); otherwise all of them.
uint8_t Compiler::types_reaching_keywords(const JsonValue& s) const {
  // For example, "type": "string" with no widening admits only strings, so a "minimum" beside it
  // is marked excluded_by_type in compile_keyword. An empty "type" array admits nothing, unless a
  // widening is added.
  if (!opt_.type_excluded_keywords_hold) return kAllJsonTypes;
  const std::optional<uint8_t> named = named_types(s);
  if (!named) return kAllJsonTypes;
  uint8_t types = *named;
  // The switch maps each widening to the type bits it adds.
  switch (type_widening_beside(s)) {
    case TypeWidening::None: break;
    case TypeWidening::Null: types |= kTypeNull; break;
    case TypeWidening::NullAndNullText: types |= kTypeNull | kTypeString; break;
  }
  return types;
}

bool Compiler::compile_keyword(Node& n, const JsonValue& s, std::string_view key,
                               const JsonValue& value, uint32_t doc, uint8_t admitted) {
  const size_t before = n.keywords.size();
  const bool done = compile_member(n, s, key, value, doc);
  // Only the last keyword is examined, and only when the member added one; each member adds at
  // most one keyword.
  if (admitted != kAllJsonTypes && n.keywords.size() > before) {
    Keyword& made = n.keywords.back();
    uint8_t concerned = keyword_concerned_types(key);
    // keyword_concerned_types has no entry for "format", so both format kinds set their types
    // here; a caller's checker states its own.
    if (made.kind == Kw::Format) concerned = kTypeString;
    if (made.kind == Kw::CustomFormat) concerned = made.x->checker->concerned_types();
    // Caller keywords and keywords that concern every type (concerned 0, such as "enum" or
    // "allOf") are never excluded. An excluded keyword stays in the node with the flag set.
    made.excluded_by_type =
        made.kind != Kw::Custom && concerned != 0 && (concerned & admitted) == 0;
    // OR-ing keeps a fails_elsewhere that the family has already set.
    made.fails_elsewhere = made.fails_elsewhere || made.excluded_by_type;
  }
  return done;
}

bool Compiler::compile_member(Node& n, const JsonValue& s, std::string_view key,
                              const JsonValue& value, uint32_t doc) {
  // Nodes of the shared document take the vocabulary of document 0.
  const uint32_t vocab = index_.vocabulary(doc == kSharedDocument ? 0 : doc);
  const Member m{n, s, key, value, doc, vocab, child_location(*n.location, key)};
  // Draft 4 has no vocabularies, so every family applies there.
  const bool applicator = draft4_ || (m.vocab & kApplicator);
  const bool validation = draft4_ || (m.vocab & kValidation);
  // The caller's keywords take precedence over any meaning the name has.
  if (Handled h = compile_custom(m)) return *h;
  if (Handled h = compile_reference(m)) return *h;
  if (validation) {
    for (auto family :
         {&Compiler::compile_any_type_validation, &Compiler::compile_number_validation,
          &Compiler::compile_string_validation, &Compiler::compile_array_validation,
          &Compiler::compile_object_validation}) {
      if (Handled h = (this->*family)(m)) return *h;
    }
  }
  if (Handled h = compile_format(m)) return *h;
  if (applicator) {
    for (auto family : {&Compiler::compile_object_applicator, &Compiler::compile_array_applicator,
                        &Compiler::compile_logic_applicator}) {
      if (Handled h = (this->*family)(m)) return *h;
    }
  }
  if (Handled h = compile_unevaluated(m)) return *h;
  // Annotations ("title", "default", "examples", the content keywords, ...) and names no
  // vocabulary in force defines compile to nothing.
  return true;
}

Handled Compiler::compile_custom(const Member& m) {
  auto custom = opt_.keywords.find(m.key);
  if (custom == opt_.keywords.end()) return std::nullopt;
  auto made = custom->second->create_keyword(m.value, m.here, m.schema);
  if (!made) {
    // The value is attached only when this failure set the error; a later failure would otherwise
    // attach its value to an earlier error.
    const bool first_error = !error_;
    fail(SchemaCompileErrorKind::Build, m.here, made.error());
    if (first_error) error_->value = m.value;
    return false;
  }
  Keyword k = keyword(m, Kw::Custom);
  k.x->custom = std::shared_ptr<const CustomKeyword>(std::move(made.value()));
  return push(m, std::move(k));
}

Handled Compiler::compile_reference(const Member& m) {
  // In Draft 4, "$dynamicRef" is not a reference and falls through to the other families.
  if (!(m.key == "$ref" || (m.key == "$dynamicRef" && !draft4_))) return std::nullopt;
  if (!m.value.is_string()) return bad(m, "a reference must be a string");
  std::optional<Target> t;
  if (graph_ != nullptr) {
    // Every reference names a shared definition, or the root is compiled on its own.
    const std::string& text = m.value.as_string();
    // A text shorter than the prefix, or one that does not start with it, is rejected.
    if (text.compare(0, graph_->ref_prefix.size(), graph_->ref_prefix) != 0) {
      return bad(m, "not compiled through a shared context");
    }
    // The text after its first character is percent-decoded and looked up in the context's
    // document with pointer_get; a decoding or lookup failure is reported as an unresolvable
    // reference.
    std::optional<std::string> decoded = percent_decode_utf8(std::string_view(text).substr(1));
    const JsonValue* found = decoded ? pointer_get(*graph_->document, *decoded) : nullptr;
    if (found == nullptr) {
      fail(SchemaCompileErrorKind::Reference, m.here, "unresolvable reference: " + text);
      return false;
    }
    // Shared targets carry kSharedDocument and resource 0, so get_node uses the context's memo for
    // them.
    t = Target{found, kSharedDocument, 0, std::move(*decoded)};
  } else {
    t = index_.resolve(m.value.as_string(), m.node.resource, m.here);
  }
  // index_.resolve has already set the error when it returns nothing.
  if (!t) return false;
  Keyword k = keyword(m, m.key == "$ref" ? Kw::Ref : Kw::DynamicRef);
  k.child = target_node(*t);
  // Set only when the target lies outside document 0 and outside the shared document.
  k.flag = t->doc != 0 && t->doc != kSharedDocument;
  if (k.kind == Kw::DynamicRef) {
    auto [uri, fragment] = split_fragment(m.value.as_string());
    (void)uri;
    // Dynamic scope is used only when the fragment names an anchor rather than a pointer starting
    // with '/', and the target itself declares that name as its "$dynamicAnchor". Otherwise the
    // keyword behaves as a plain "$ref" to the target.
    const JsonValue* anchor = t->json->is_object() ? t->json->find("$dynamicAnchor") : nullptr;
    if (!fragment.empty() && fragment[0] != '/' && anchor != nullptr && anchor->is_string() &&
        anchor->as_string() == fragment) {
      k.x->anchor = std::string(fragment);
      impl_.uses_dynamic_scope = true;
    }
  }
  return push(m, std::move(k));
}

// "type", "enum" and "const": checks that concern every instance type.
Handled Compiler::compile_any_type_validation(const Member& m) {
  if (m.key == "type") {
    Keyword k = keyword(m, Kw::Type);
    if (m.value.is_string()) {
      k.type_mask = json_type_bit(m.value.as_string());
    } else if (m.value.is_array()) {
      for (const JsonValue& t : m.value.as_array()) {
        // Non-string elements of a "type" array add no bits.
        if (t.is_string()) k.type_mask |= json_type_bit(t.as_string());
      }
    } else {
      return bad(m, "\"type\" must be a string or an array");
    }
    // Decided once here, so that the check stays a mask test; without such keywords among
    // the caller's (plain JSON Schema) "type" means what the draft says.
    const TypeWidening widening = type_widening_beside(m.schema);
    // Any widening lets null through. Only NullAndNullText also sets flag, for the text "null".
    if (widening != TypeWidening::None) k.type_mask |= json_type_bit("null");
    k.flag = widening == TypeWidening::NullAndNullText;
    return push(m, std::move(k));
  }
  if (m.key == "enum") {
    if (!m.value.is_array()) return bad(m, "\"enum\" must be an array");
    Keyword k = keyword(m, Kw::Enum);
    k.x->values = m.value.as_array();
    // The string fast path is chosen only for a non-empty enum of strings; names then holds those
    // strings in enum order.
    k.flag = !k.x->values.empty() && std::all_of(k.x->values.begin(), k.x->values.end(),
                                             [](const JsonValue& v) { return v.is_string(); });
    if (k.flag) {
      for (const JsonValue& v : k.x->values) k.names.push_back(v.as_string());
    }
    return push(m, std::move(k));
  }
  // Draft 4 "const" matches no family and compiles to nothing.
  if (m.key == "const" && !draft4_) {
    Keyword k = keyword(m, Kw::Const);
    k.x->values.push_back(m.value);
    return push(m, std::move(k));
  }
  return std::nullopt;
}

Handled Compiler::compile_number_validation(const Member& m) {
  if (m.key == "multipleOf") {
    // Zero and negatives are rejected. So is a text whose double underflows to 0, such as
    // "1e-400", because fill_number turns it into 0.0.
    if (!m.value.is_number() || m.value.as_number().real <= 0) {
      return bad(m, "\"multipleOf\" must be a positive number");
    }
    Keyword k = keyword(m, Kw::MultipleOf);
    k.x->number = m.value.as_number();
    return push(m, std::move(k));
  }
  if (m.key == "maximum" || m.key == "minimum") {
    if (!m.value.is_number()) return bad(m, "the limit must be a number");
    Keyword k = keyword(m, m.key == "maximum" ? Kw::Maximum : Kw::Minimum);
    k.x->number = m.value.as_number();
    if (draft4_) {
      // Draft 4 bounds are made exclusive by boolean siblings. location2 records the sibling's
      // location so errors can point at it.
      const char* flag = m.key == "maximum" ? "exclusiveMaximum" : "exclusiveMinimum";
      const JsonValue* exclusive = m.schema.find(flag);
      if (exclusive != nullptr && exclusive->is_bool() && exclusive->as_bool()) {
        k.flag = true;
        k.x->location2 = locate(child_location(*m.node.location, flag));
      }
    }
    return push(m, std::move(k));
  }
  if (m.key == "exclusiveMaximum" || m.key == "exclusiveMinimum") {
    // In Draft 4 the member is accepted without a keyword of its own, whatever its value.
    if (draft4_) return true;  // a modifier of "maximum"/"minimum"
    if (!m.value.is_number()) return bad(m, "the limit must be a number");
    // In later drafts an exclusive bound is its own Maximum or Minimum keyword with flag set.
    // "maximum": 5 and "exclusiveMaximum": 5 therefore give two keywords.
    Keyword k = keyword(m, m.key == "exclusiveMaximum" ? Kw::Maximum : Kw::Minimum);
    k.x->number = m.value.as_number();
    k.flag = true;
    return push(m, std::move(k));
  }
  return std::nullopt;
}

// A length or size limit: a non-negative integer.
bool Compiler::compile_count(const Member& m, Kw kind) {
  std::optional<uint64_t> count = read_count(m.value, m.here);
  if (!count) return false;
  Keyword k = keyword(m, kind);
  k.count = *count;
  return push(m, std::move(k));
}

Handled Compiler::compile_string_validation(const Member& m) {
  if (m.key == "maxLength") return compile_count(m, Kw::MaxLength);
  if (m.key == "minLength") return compile_count(m, Kw::MinLength);
  if (m.key == "pattern") {
    if (!m.value.is_string()) return bad(m, "\"pattern\" must be a string");
    std::optional<EcmaRegex> r = regex(m.value.as_string(), m.here);
    if (!r) return false;
    Keyword k = keyword(m, Kw::Pattern);
    k.x->regexes.emplace_back(std::move(*r));
    return push(m, std::move(k));
  }
  return std::nullopt;
}

Handled Compiler::compile_array_validation(const Member& m) {
  if (m.key == "maxItems") return compile_count(m, Kw::MaxItems);
  if (m.key == "minItems") return compile_count(m, Kw::MinItems);
  if (m.key == "uniqueItems") {
    if (!m.value.is_bool()) return bad(m, "\"uniqueItems\" must be a boolean");
    // "uniqueItems": false compiles to nothing.
    if (!m.value.as_bool()) return true;
    return push(m, keyword(m, Kw::UniqueItems));
  }
  // Read by "contains", which they modify.
  if (!draft4_ && (m.key == "minContains" || m.key == "maxContains")) return true;
  return std::nullopt;
}

Handled Compiler::compile_object_validation(const Member& m) {
  if (m.key == "maxProperties") return compile_count(m, Kw::MaxProperties);
  if (m.key == "minProperties") return compile_count(m, Kw::MinProperties);
  if (m.key == "required") {
    if (!m.value.is_array()) return bad(m, "\"required\" must be an array");
    Keyword k = keyword(m, Kw::Required);
    for (const JsonValue& name : m.value.as_array()) {
      // One non-string name fails the whole keyword, and the partly filled keyword is discarded.
      if (!name.is_string()) return bad(m, "\"required\" must list strings");
      k.names.push_back(name.as_string());
    }
    return push(m, std::move(k));
  }
  if (m.key == "dependentRequired" && !draft4_) {
    if (!m.value.is_object()) return bad(m, "\"dependentRequired\" must be an object");
    Keyword k = keyword(m, Kw::DependentRequired);
    for (const auto& [name, list] : m.value.as_object()) {
      if (!list.is_array()) return bad(m, "\"dependentRequired\" members must be arrays");
      std::vector<std::string> names;
      for (const JsonValue& e : list.as_array()) {
        if (!e.is_string()) return bad(m, "\"dependentRequired\" must list strings");
        names.push_back(e.as_string());
      }
      // names, lists, member_locations and children stay index-aligned. The null children keep the
      // layout shared with the schema-valued dependency keywords.
      k.names.push_back(name);
      k.x->lists.push_back(std::move(names));
      k.x->member_locations.push_back(locate(join_pointer(m.here, name)));
      k.children.push_back(nullptr);
    }
    return push(m, std::move(k));
  }
  return std::nullopt;
}

// "format": a check only while formats assert; the caller's checkers come first.
Handled Compiler::compile_format(const Member& m) {
  if (m.key != "format") return std::nullopt;
  bool asserting = (m.vocab & kFormatAssertion) != 0;
  // A format that does not assert, or a non-string value, is only an annotation.
  if (!asserting || !m.value.is_string()) return true;
  const std::string& name = m.value.as_string();
  auto checker = opt_.formats.find(name);
  // Lookup order: the caller's checkers, then the draft's built-in checks, then the unknown-format
  // handling.
  if (checker != opt_.formats.end()) {
    Keyword k = keyword(m, Kw::CustomFormat);
    k.x->checker = checker->second;
    return push(m, std::move(k));
  }
  if (BuiltinFormatCheck check = find_builtin_format(opt_.draft, name)) {
    Keyword k = keyword(m, Kw::Format);
    k.x->format_check = check;
    return push(m, std::move(k));
  }
  // Unknown formats fail the compile unless they are ignored. When they are ignored, the optional
  // unknown_format checker is used if one is set.
  if (!opt_.ignore_unknown_formats) return bad(m, "unknown format");
  if (opt_.unknown_format == nullptr) return true;
  Keyword k = keyword(m, Kw::CustomFormat);
  k.x->checker = opt_.unknown_format;
  return push(m, std::move(k));
}

Handled Compiler::compile_object_applicator(const Member& m) {
  const std::string& base = *m.node.location;
  if (m.key == "properties") {
    if (!m.value.is_object()) return bad(m, "\"properties\" must be an object");
    Keyword k = keyword(m, Kw::Properties);
    for (const auto& [name, subschema] : m.value.as_object()) {
      // names and children are index-aligned and follow the object's sorted key order.
      k.names.push_back(name);
      k.children.push_back(sub(m, subschema, join_pointer(m.here, name)));
    }
    return push(m, std::move(k));
  }
  if (m.key == "patternProperties") {
    if (!m.value.is_object()) return bad(m, "\"patternProperties\" must be an object");
    Keyword k = keyword(m, Kw::PatternProperties);
    for (const auto& [pattern, subschema] : m.value.as_object()) {
      // A bad pattern is reported at the pattern's own pointer.
      std::optional<EcmaRegex> r = regex(pattern, join_pointer(m.here, pattern));
      if (!r) return false;
      k.x->regexes.emplace_back(std::move(*r));
      k.children.push_back(sub(m, subschema, join_pointer(m.here, pattern)));
    }
    return push(m, std::move(k));
  }
  if (m.key == "additionalProperties") {
    if (!schema_value(m.value)) return bad(m, "\"additionalProperties\" must be a schema");
    Keyword k = keyword(m, Kw::AdditionalProperties);
    // The sibling names and patterns are copied so the keyword can tell additional members on its
    // own. Keys are sorted byte-wise, so "additionalProperties" compiles before
    // "patternProperties", and a bad pattern is first reported here, still at its
    // patternProperties location.
    k.child = sub(m, m.value, m.here);
    if (const JsonValue* props = m.schema.find("properties");
        props != nullptr && props->is_object()) {
      for (const auto& member : props->as_object()) k.names.push_back(member.first);
    }
    if (const JsonValue* pats = m.schema.find("patternProperties");
        pats != nullptr && pats->is_object()) {
      for (const auto& member : pats->as_object()) {
        std::string where = join_pointer(child_location(base, "patternProperties"), member.first);
        std::optional<EcmaRegex> r = regex(member.first, where);
        if (!r) return false;
        k.x->regexes.emplace_back(std::move(*r));
      }
    }
    return push(m, std::move(k));
  }
  if (m.key == "dependencies" && draft4_) {
    if (!m.value.is_object()) return bad(m, "\"dependencies\" must be an object");
    Keyword k = keyword(m, Kw::Dependencies);
    for (const auto& [name, dep] : m.value.as_object()) {
      k.names.push_back(name);
      std::string member = join_pointer(m.here, name);
      k.x->member_locations.push_back(locate(member));
      std::vector<std::string> names;
      // An array dependency lists required names and has a null child. A schema dependency gets a
      // child and an empty list, which keeps lists aligned with names.
      if (dep.is_array()) {
        for (const JsonValue& e : dep.as_array()) {
          if (!e.is_string()) return bad(m, "\"dependencies\" lists must hold strings");
          names.push_back(e.as_string());
        }
        k.children.push_back(nullptr);
      } else if (schema_value(dep)) {
        k.children.push_back(sub(m, dep, member));
      } else {
        return bad(m, "\"dependencies\" members must be schemas or arrays");
      }
      k.x->lists.push_back(std::move(names));
    }
    return push(m, std::move(k));
  }
  if (m.key == "dependentSchemas" && !draft4_) {
    if (!m.value.is_object()) return bad(m, "\"dependentSchemas\" must be an object");
    Keyword k = keyword(m, Kw::DependentSchemas);
    for (const auto& [name, dep] : m.value.as_object()) {
      std::string member = join_pointer(m.here, name);
      k.names.push_back(name);
      k.x->member_locations.push_back(locate(member));
      k.children.push_back(sub(m, dep, member));
      // The empty list keeps lists aligned with names and children.
      k.x->lists.emplace_back();
    }
    return push(m, std::move(k));
  }
  if (m.key == "propertyNames" && !draft4_) {
    Keyword k = keyword(m, Kw::PropertyNames);
    // The value is not checked here; compile_node reports a value that is neither an object nor a
    // boolean.
    k.child = sub(m, m.value, m.here);
    return push(m, std::move(k));
  }
  return std::nullopt;
}

Handled Compiler::compile_array_applicator(const Member& m) {
  const std::string& base = *m.node.location;
  if (m.key == "items") {
    // A Draft 4 array form of "items" is a tuple and compiles as PrefixItems.
    if (draft4_ && m.value.is_array()) {
      Keyword k = keyword(m, Kw::PrefixItems);
      const JsonArray& arr = m.value.as_array();
      for (size_t i = 0; i < arr.size(); ++i) {
        k.children.push_back(sub(m, arr[i], index_location(m.here, i)));
      }
      return push(m, std::move(k));
    }
    if (!schema_value(m.value)) return bad(m, "\"items\" must be a schema");
    Keyword k = keyword(m, Kw::Items);
    k.child = sub(m, m.value, m.here);
    if (!draft4_) {
      const JsonValue* prefix = m.schema.find("prefixItems");
      // count is the number of leading elements that "prefixItems" covers. It stays 0 when there
      // is no array "prefixItems", so "items" applies from the first element.
      if (prefix != nullptr && prefix->is_array()) k.count = prefix->size();
    }
    return push(m, std::move(k));
  }
  if (m.key == "additionalItems" && draft4_) {
    const JsonValue* items = m.schema.find("items");
    // Without an array "items" the member compiles to nothing, whatever its value.
    if (items == nullptr || !items->is_array()) return true;  // no meaning without a tuple
    Keyword k = keyword(m, Kw::Items);
    k.child = sub(m, m.value, m.here);
    // The child applies only to elements past the tuple's length.
    k.count = items->size();
    return push(m, std::move(k));
  }
  if (m.key == "prefixItems" && !draft4_) {
    if (!m.value.is_array()) return bad(m, "\"prefixItems\" must be an array");
    Keyword k = keyword(m, Kw::PrefixItems);
    const JsonArray& arr = m.value.as_array();
    for (size_t i = 0; i < arr.size(); ++i) {
      k.children.push_back(sub(m, arr[i], index_location(m.here, i)));
    }
    k.fails_elsewhere = k.kind == Kw::AllOf && arr.size() == 1 && opt_.lone_all_of_holds;
    return push(m, std::move(k));
  }
  if (m.key == "contains" && !draft4_) {
    Keyword k = keyword(m, Kw::Contains);
    k.child = sub(m, m.value, m.here);
    // Its bounds belong to the validation vocabulary.
    if (m.vocab & kValidation) {
      if (const JsonValue* min = m.schema.find("minContains")) {
        std::optional<uint64_t> count = read_count(*min, child_location(base, "minContains"));
        if (!count) return false;
        k.has_min = true;
        k.count = *count;
        k.x->location2 = locate(child_location(base, "minContains"));
      }
      if (const JsonValue* max = m.schema.find("maxContains")) {
        std::optional<uint64_t> count = read_count(*max, child_location(base, "maxContains"));
        if (!count) return false;
        k.has_max = true;
        k.x->count2 = *count;
        k.x->location3 = locate(child_location(base, "maxContains"));
      }
    }
    return push(m, std::move(k));
  }
  return std::nullopt;
}

// The in-place applicators that combine subschemas: "allOf", "anyOf", "oneOf", "not" and
// "if" with its "then" and "else".
Handled Compiler::compile_logic_applicator(const Member& m) {
  if (m.key == "allOf" || m.key == "anyOf" || m.key == "oneOf") {
    // Non-arrays and empty arrays are both rejected.
    if (!m.value.is_array() || m.value.size() == 0) {
      return bad(m, "expected a non-empty array of schemas");
    }
    Keyword k = keyword(m, m.key == "allOf"   ? Kw::AllOf
                           : m.key == "anyOf" ? Kw::AnyOf
                                              : Kw::OneOf);
    const JsonArray& arr = m.value.as_array();
    for (size_t i = 0; i < arr.size(); ++i) {
      k.children.push_back(sub(m, arr[i], index_location(m.here, i)));
    }
    // Set only for an "allOf" with exactly one subschema, and only when the caller's
    // lone_all_of_holds option is on.
    k.fails_elsewhere = k.kind == Kw::AllOf && arr.size() == 1 && opt_.lone_all_of_holds;
    return push(m, std::move(k));
  }
  if (m.key == "not") {
    Keyword k = keyword(m, Kw::Not);
    k.child = sub(m, m.value, m.here);
    return push(m, std::move(k));
  }
  if (m.key == "if" && !draft4_) {
    Keyword k = keyword(m, Kw::IfThenElse);
    k.child = sub(m, m.value, m.here);
    // "then" and "else" are compiled only here, as part of "if"; alone they match no family and
    // compile to nothing.
    if (const JsonValue* then = m.schema.find("then")) {
      k.x->then_child = sub(m, *then, child_location(*m.node.location, "then"));
    }
    if (const JsonValue* els = m.schema.find("else")) {
      k.x->else_child = sub(m, *els, child_location(*m.node.location, "else"));
    }
    return push(m, std::move(k));
  }
  return std::nullopt;
}

Handled Compiler::compile_unevaluated(const Member& m) {
  if (draft4_ || !(m.vocab & kUnevaluated)) return std::nullopt;
  if (m.key != "unevaluatedItems" && m.key != "unevaluatedProperties") return std::nullopt;
  Keyword k = keyword(m, m.key == "unevaluatedItems" ? Kw::UnevaluatedItems
                                                     : Kw::UnevaluatedProperties);
  k.child = sub(m, m.value, m.here);
  // Marks the node as holding an unevaluated keyword.
  m.node.unevaluated = true;
  return push(m, std::move(k));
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
  // Checking here would re-enter meta_validator while its static is still being initialised.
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

// One location text per number, so this counts the numbered locations.
size_t SchemaValidator::keyword_count() const { return impl_->numbering().size(); }

const std::vector<SharedText>& SchemaValidator::keyword_locations() const {
  return impl_->numbering();
}

// Every root keyword refers to the root node and differs only by its index.
KeywordValidator SchemaValidator::make_keyword(const Impl* owner, uint32_t index) {
  KeywordValidator k;
  k.owner_ = owner;
  k.node_ = owner->root;
  k.index_ = index;
  return k;
}

namespace {

std::optional<SchemaCompileError> check_meta_schema(const JsonValue& schema,
                                                    const CompileOptions& options) {
  // Boolean schemas and {} skip the meta-schema check.
  bool trivially_empty = schema.is_bool() || (schema.is_object() && schema.size() == 0);
  if (options.check_meta_schema && !trivially_empty) {
    const SchemaValidator* meta = meta_validator(options.draft);
    if (meta == nullptr) {
      return SchemaCompileError{SchemaCompileErrorKind::Build, "", "",
                                "the meta-schema is not available", std::nullopt};
    }
    // Plain validation first: locating the failure walks the schema in full.
    std::optional<std::string> where;
    // value_or("") keeps the failure reported even when no location is produced.
    if (!meta->is_valid(schema)) where = meta->first_error_location(schema).value_or("");
    if (where) {
      return SchemaCompileError{SchemaCompileErrorKind::MetaSchema, *where, "",
                                "the schema does not conform to its meta-schema", std::nullopt};
    }
  }
  return std::nullopt;
}

void add_root_keywords(SchemaValidator::Impl& impl,
                       KeywordValidator (*make)(const SchemaValidator::Impl*, uint32_t)) {
  // A false root gets one entry, at index 0. An object root, whose boolean is negative, gets one
  // entry per keyword. A true root gets none.
  if (impl.root->boolean == 0) {
    impl.root_keywords.push_back(make(&impl, 0));
  } else if (impl.root->boolean < 0) {
    for (uint32_t i = 0; i < impl.root->keywords.size(); ++i) {
      impl.root_keywords.push_back(make(&impl, i));
    }
  }
}

}  // namespace

Result<SchemaValidator, SchemaCompileError> compile_schema_validator(
    const JsonValue& schema, const CompileOptions& options) {
  if (std::optional<SchemaCompileError> error = check_meta_schema(schema, options)) {
    return make_err(std::move(*error));
  }
  // The Impl is shared, so copies of the validator share one node graph.
  auto impl = std::make_shared<SchemaValidator::Impl>();
  impl->draft = options.draft;
  Compiler compiler(options, *impl);
  if (std::optional<SchemaCompileError> error = compiler.run(schema)) {
    return make_err(std::move(*error));
  }
  add_root_keywords(*impl, &SchemaValidator::make_keyword);
  return SchemaValidator(std::move(impl));
}

SchemaCompileContext::SchemaCompileContext(std::shared_ptr<const JsonValue> document,
                                           std::string ref_prefix, CompileOptions options)
    : graph_(std::make_shared<SharedGraph>()) {
  graph_->document = std::move(document);
  graph_->ref_prefix = std::move(ref_prefix);
  graph_->options = std::move(options);
  // The roots' own location is number 0, as in a validator compiled alone.
  graph_->locations.push_back(std::make_shared<const std::string>());
  graph_->numbers.emplace(std::string_view(*graph_->locations[0]), 0);
}

// The validators keep the nodes and the numbering; what only compiling reads goes with the
// context.
SchemaCompileContext::~SchemaCompileContext() {
  // Validators compiled through the context keep the graph through impl->shared, so only what
  // compiling alone reads is released here.
  graph_->memo = {};
  graph_->numbers = {};
  graph_->document.reset();
}

Result<SchemaValidator, SchemaCompileError> SchemaCompileContext::compile(const JsonValue& root) {
  if (std::optional<SchemaCompileError> error = check_meta_schema(root, graph_->options)) {
    return make_err(std::move(*error));
  }
  auto impl = std::make_shared<SchemaValidator::Impl>();
  impl->draft = graph_->options.draft;
  Compiler compiler(graph_->options, *impl, graph_.get());
  if (std::optional<SchemaCompileError> error = compiler.run(root)) {
    return make_err(std::move(*error));
  }
  // Keeps the context's shared nodes alive for as long as this validator exists.
  impl->shared = graph_;
  add_root_keywords(*impl, &SchemaValidator::make_keyword);
  return SchemaValidator(std::move(impl));
}

void SchemaRegistry::add(std::string_view uri, JsonValue document) {
  // Trailing '#' characters are stripped, so "x#" and "x" name one entry. Adding again under the
  // same key replaces the document.
  std::string key = strip_trailing_hashes(uri);
  documents_[key] = std::make_shared<const JsonValue>(std::move(document));
}

const JsonValue* SchemaRegistry::find(std::string_view uri) const {
  auto it = documents_.find(strip_trailing_hashes(uri));
  return it == documents_.end() ? nullptr : it->second.get();
}

uint8_t json_type_bit(std::string_view name) { return type_name_mask(name); }

std::optional<uint8_t> named_types(const JsonValue& schema) {
  const JsonValue* type = schema.find("type");
  // nullopt when "type" is absent, is neither a string nor an array, or names anything
  // json_type_bit maps to 0. ["string", 5] gives nullopt, while an empty array gives 0.
  if (type == nullptr) return std::nullopt;
  if (type->is_string()) {
    const uint8_t bit = json_type_bit(type->as_string());
    if (bit == 0) return std::nullopt;
    return bit;
  }
  if (!type->is_array()) return std::nullopt;
  uint8_t types = 0;
  for (const JsonValue& name : type->as_array()) {
    const uint8_t bit = name.is_string() ? json_type_bit(name.as_string()) : 0;
    if (bit == 0) return std::nullopt;
    types |= bit;
  }
  return types;
}

uint8_t keyword_concerned_types(std::string_view keyword) {
  static constexpr std::string_view kNumbers[] = {"minimum", "maximum", "exclusiveMinimum",
                                                  "exclusiveMaximum", "multipleOf"};
  static constexpr std::string_view kStrings[] = {"minLength", "maxLength", "pattern"};
  static constexpr std::string_view kArrays[] = {
      "items",       "prefixItems", "additionalItems", "unevaluatedItems", "contains",
      "minContains", "maxContains", "uniqueItems",     "minItems",         "maxItems"};
  static constexpr std::string_view kObjects[] = {
      "required",      "properties",    "patternProperties", "additionalProperties",
      "unevaluatedProperties", "propertyNames", "minProperties", "maxProperties",
      "dependencies",  "dependentRequired", "dependentSchemas"};
  for (std::string_view k : kNumbers) {
    // Number keywords concern both the integer and the number bit, since an integer instance is
    // also a number.
    if (keyword == k) return kTypeInteger | kTypeNumber;
  }
  for (std::string_view k : kStrings) {
    if (keyword == k) return kTypeString;
  }
  for (std::string_view k : kArrays) {
    if (keyword == k) return kTypeArray;
  }
  for (std::string_view k : kObjects) {
    if (keyword == k) return kTypeObject;
  }
  // 0 means the keyword concerns every type and is never excluded by "type".
  return 0;
}

bool json_number_is_integer(const JsonNumber& number) {
  // A 64-bit reading proves an integer. Otherwise the text is checked exactly, so "1e30" and "2.0"
  // count.
  if (number.fits_i64 || number.fits_u64) return true;
  return number.is_integral();
}

}  // namespace vo
