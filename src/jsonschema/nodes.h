// The compiled form of a schema: a graph of schema nodes holding keyword nodes. Shared by
// the compiler and the evaluator only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json/value.h"
#include "jsonschema/validator.h"

namespace vo::schema_detail {

enum class Kw : uint8_t {
  Type,
  Enum,
  Const,
  MultipleOf,
  Maximum,           // number, exclusive flag (Draft 4 modifier or 2020-12 keyword)
  Minimum,
  MaxLength,
  MinLength,
  Pattern,
  Format,            // built-in check
  CustomFormat,
  MaxItems,
  MinItems,
  UniqueItems,
  MaxProperties,
  MinProperties,
  Required,
  DependentRequired,  // also the list members of Draft 4 "dependencies"
  Dependencies,       // Draft 4: schema and list members together
  DependentSchemas,
  Properties,
  PatternProperties,
  AdditionalProperties,
  PropertyNames,
  UnevaluatedProperties,
  Items,              // one schema for the elements from `count` on
  PrefixItems,        // one schema per leading element (also Draft 4 "items" as a list)
  Contains,
  UnevaluatedItems,
  AllOf,
  AnyOf,
  OneOf,
  Not,
  IfThenElse,
  Ref,
  DynamicRef,
  Custom,
};

struct Node;

// A location the trace reports: its text and its dense number within the validator. Equal
// texts share one number (and one text), whichever node or keyword holds them.
struct Located {
  SharedText text;
  uint32_t index = 0;
  explicit operator bool() const { return text != nullptr; }
  const std::string& operator*() const { return *text; }
};

// A "pattern" or "patternProperties" key. Patterns that are "^" followed by literal
// characters, optionally ending in "$" (the common "^x-", "^\\$ref$"), are answered by a
// prefix or equality test without the regex engine.
class PatternMatcher {
 public:
  explicit PatternMatcher(EcmaRegex regex);
  bool search(std::string_view subject) const {
    switch (shape_) {
      case Shape::Prefix:
        return subject.size() >= literal_.size() && same_bytes(subject.data(), literal_);
      case Shape::Exact:
        return subject.size() == literal_.size() && same_bytes(subject.data(), literal_);
      case Shape::Regex:
        break;
    }
    return regex_.search(subject);
  }

 private:
  enum class Shape : uint8_t { Regex, Prefix, Exact };
  // Short literals: a plain loop beats a library call.
  static bool same_bytes(const char* p, const std::string& literal) {
    for (size_t i = 0; i < literal.size(); ++i) {
      if (p[i] != literal[i]) return false;
    }
    return true;
  }
  EcmaRegex regex_;
  Shape shape_ = Shape::Regex;
  std::string literal_;
};

// What only some keywords need, kept out of line so that the keyword list of a node stays
// compact (the evaluator walks it for every instance value).
struct KeywordExtra {
  Located location2;       // Draft 4 exclusive flag; "minContains"
  Located location3;       // "maxContains"
  JsonNumber number;       // numeric limit or divisor
  std::vector<JsonValue> values;                // enum, const
  std::vector<std::vector<std::string>> lists;  // dependentRequired lists (parallel to names)
  std::vector<Located> member_locations;        // per-member event locations (parallel to names)
  std::vector<PatternMatcher> regexes;          // pattern; patternProperties keys;
                                                // additionalProperties: the sibling patterns
  Node* then_child = nullptr;
  Node* else_child = nullptr;
  BuiltinFormatCheck format_check = nullptr;
  std::shared_ptr<const FormatChecker> checker;
  std::shared_ptr<const CustomKeyword> custom;
  std::string anchor;                           // DynamicRef: the anchor name, when dynamic
  uint64_t count2 = 0;                          // maxContains
  int32_t sibling_properties = -1;  // additionalProperties: index of "properties" in the node
  int32_t sibling_patterns = -1;    // additionalProperties: index of "patternProperties"
  const Node* owner = nullptr;      // additionalProperties: the node holding the keyword
};

// Whether keywords of the kind keep a KeywordExtra.
inline bool needs_extra(Kw kind) {
  switch (kind) {
    case Kw::Maximum: case Kw::Minimum: case Kw::MultipleOf: case Kw::Enum: case Kw::Const:
    case Kw::Pattern: case Kw::PatternProperties: case Kw::AdditionalProperties:
    case Kw::DependentRequired: case Kw::Dependencies: case Kw::DependentSchemas:
    case Kw::IfThenElse: case Kw::Format: case Kw::CustomFormat: case Kw::Custom:
    case Kw::DynamicRef: case Kw::Contains:
      return true;
    default:
      return false;
  }
}

struct Keyword {
  // The fields every evaluation reads come first; the flags are bits so that the location
  // number fits beside them.
  Kw kind;
  uint8_t type_mask = 0;
  // exclusive limit; Ref: enters another document; Enum: all strings; Type: the string
  // "null" counts as null (see TypeWidening)
  bool flag : 1 = false;
  bool has_min : 1 = false;
  bool has_max : 1 = false;
  // "properties", "patternProperties" and "additionalProperties" of one schema are checked
  // in a single pass over the members (set on all three).
  bool fused : 1 = false;
  // The schema's own "type" admits no value this keyword concerns: it reports holding, not
  // skipped, for the values it passes over (CompileOptions::type_excluded_keywords_hold).
  bool excluded_by_type : 1 = false;
  // Every failure of this keyword is reported by another one, so it reports holding instead:
  // excluded_by_type, or an "allOf" of one subschema (CompileOptions::lone_all_of_holds).
  bool fails_elsewhere : 1 = false;
  uint32_t location_index = 0;  // the number of `location`
  uint64_t count = 0;      // length and size limits; Items: first index; minContains
  Node* child = nullptr;   // single subschema; "if"
  std::vector<Node*> children;     // subschemas (parallel to names or regexes)
  // required; properties (sorted); member names; string enum values;
  // additionalProperties: the sibling "properties" names (sorted)
  std::vector<std::string> names;
  std::unique_ptr<KeywordExtra> x;  // only for the kinds that use it (see needs_extra)
  SharedText location;     // schema location + "/" + keyword
};

struct Node {
  Located location;
  int8_t boolean = -1;         // -1: an object schema; 0: false; 1: true
  bool unevaluated = false;    // holds unevaluatedProperties or unevaluatedItems
  uint32_t resource = 0;       // index of the schema resource it belongs to
  std::vector<Keyword> keywords;
};

// A schema resource: a document root or a subschema with its own identifier.
struct Resource {
  std::string uri;
  // Dynamic anchors of the resource, by name.
  std::vector<std::pair<std::string, Node*>> dynamic_anchors;
};

// The document number a compile gives values of a shared graph's document.
inline constexpr uint32_t kSharedDocument = UINT32_MAX;

// The nodes of the definitions many roots of one description reference, compiled once and
// shared by every validator compiled through the same context. Only finished compiles add
// to it (a failed one leaves it as it was); nodes and location texts never move.
// Once the context is gone only the nodes and `locations` are kept.
struct SharedGraph {
  std::shared_ptr<const JsonValue> document;
  std::string ref_prefix;  // "#/components/schemas/": the references resolved in `document`
  CompileOptions options;
  std::vector<std::unique_ptr<Node>> nodes;
  std::unordered_map<const JsonValue*, Node*> memo;  // by address inside `document`
  // Every location of the graph and of the roots compiled through it, by number; the roots'
  // own location "" is number 0.
  std::vector<SharedText> locations;
  std::unordered_map<std::string_view, uint32_t> numbers;  // keys view `locations`
};

}  // namespace vo::schema_detail

namespace vo {

struct SchemaValidator::Impl {
  JsonSchemaDraft draft = JsonSchemaDraft::Draft2020_12;
  std::vector<std::unique_ptr<schema_detail::Node>> nodes;
  std::vector<schema_detail::Resource> resources;
  schema_detail::Node* root = nullptr;
  bool uses_dynamic_scope = false;
  std::vector<KeywordValidator> root_keywords;
  // Every location of the graph by its number: the root's own "" is number 0.
  std::vector<SharedText> locations;
  // Compiled through a context: the shared nodes its own nodes reach, and the numbering,
  // which is the context's (`locations` then stays empty).
  std::shared_ptr<const schema_detail::SharedGraph> shared;
  const std::vector<SharedText>& numbering() const {
    return shared ? shared->locations : locations;
  }
};

}  // namespace vo
