// JSON Schema validator for Draft 4 and Draft 2020-12 with a per-keyword trace.
//
// A schema is compiled once into a tree of keyword nodes; `is_valid` answers validity and
// `trace` additionally reports one event per evaluated keyword and per evaluated
// subschema, each with the keyword's location in the schema, so that a caller can count
// which constraints an instance exercised. The validator never goes to the network:
// documents other than the schema come from the embedded meta-schemas or from a
// `SchemaRegistry` filled by the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/result.h"
#include "json/value.h"
#include "jsonschema/formats/ecma_regex.h"
#include "jsonschema/formats/formats.h"

namespace vo {

// Immutable text shared between the compiled schema and whoever keeps a keyword location.
using SharedText = std::shared_ptr<const std::string>;

// What a keyword did with one value: held, failed, or did not concern the value's type
// (which counts as holding).
enum class TraceOutcome : uint8_t { Valid = 0, Invalid = 1, Skipped = 2 };

// The keyword index of an event that no validator made.
inline constexpr uint32_t kNoKeywordIndex = UINT32_MAX;

// One callback of a trace. The instance location is an RFC 6901 pointer into the traced
// instance (prefixed by the location passed to `trace`) and is only valid during the call;
// the keyword location is a pointer into the schema as compiled, relative to its root.
// The keyword index numbers that location within the validator (see
// `SchemaValidator::keyword_count`), so that a caller can keep what it knows about a
// location in an array instead of looking the text up on every event.
struct TraceEvent {
  std::string_view instance_location;
  const SharedText& keyword_location;
  TraceOutcome outcome;
  uint32_t keyword_index = kNoKeywordIndex;
};

// A non-owning reference to something callable as `void(const TraceEvent&)`; the callable
// must outlive the trace call (a lambda written in the call's argument list does). Cheap to
// copy, never allocates.
class TraceCallback {
 public:
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, TraceCallback>>>
  TraceCallback(F&& f)  // NOLINT: implicit on purpose, so a lambda can be passed directly
      : object_(const_cast<void*>(static_cast<const void*>(&f))),
        call_([](void* o, const TraceEvent& e) {
          (*static_cast<std::remove_reference_t<F>*>(o))(e);
        }) {}
  void operator()(const TraceEvent& e) const { call_(object_, e); }

 private:
  void* object_;
  void (*call_)(void*, const TraceEvent&);
};

// A "format" check supplied by the caller; it takes precedence over a built-in format of
// the same name and is consulted in every draft.
class FormatChecker {
 public:
  virtual ~FormatChecker() = default;
  // Whether the instance satisfies the format; decides validity in every mode.
  virtual bool check(const JsonValue& instance) const = 0;
  // Whether the format concerns the instance's JSON type; decides only whether a trace
  // reports the node as skipped.
  virtual bool applies_to(const JsonValue& instance) const = 0;
  // The kinds of value the format concerns, as keyword_concerned_types gives them for the
  // keywords of one kind; 0 when it concerns values of every kind.
  virtual uint8_t concerned_types() const { return 0; }
};

// A compiled custom keyword: one per schema location that uses the keyword.
class CustomKeyword {
 public:
  virtual ~CustomKeyword() = default;
  virtual bool is_valid(const JsonValue& instance) const = 0;
  // True when the keyword only reports: in a trace it never makes the instance invalid.
  virtual bool is_annotation_only() const = 0;
};

// What a caller's keyword lets the "type" beside it admit on top of the types it names.
enum class TypeWidening : uint8_t {
  None,
  Null,             // the JSON null
  NullAndNullText,  // the JSON null and the string "null" (for values that arrive as text)
};

// Makes a CustomKeyword for a schema member with the factory's name. The keyword location
// is the member's location ("/properties/id/nullable"); the schema object is the one that
// holds the member. An error text refuses the schema.
class CustomKeywordFactory {
 public:
  virtual ~CustomKeywordFactory() = default;
  virtual Result<std::unique_ptr<CustomKeyword>, std::string> create_keyword(
      const JsonValue& value, std::string_view keyword_location,
      const JsonValue& schema_object) const = 0;
  // What a member with the factory's name holding `value` lets the "type" of the same
  // schema object admit besides the types it names (OpenAPI's "nullable": true adds null).
  // Only the members of the object that holds the "type" are asked, never those of an
  // enclosing schema or of a reference target. Nothing by default.
  virtual TypeWidening type_widening(const JsonValue& value) const {
    (void)value;
    return TypeWidening::None;
  }
};

// Documents that references may reach, by absolute URI (without fragment). The embedded
// meta-schemas are always available and need not be added.
class SchemaRegistry {
 public:
  // A trailing "#" of the URI is ignored; a later document under the same URI replaces
  // the earlier one.
  void add(std::string_view uri, JsonValue document);
  const JsonValue* find(std::string_view uri) const;

 private:
  std::map<std::string, std::shared_ptr<const JsonValue>, std::less<>> documents_;
};

struct CompileOptions {
  JsonSchemaDraft draft = JsonSchemaDraft::Draft2020_12;
  // Whether "format" asserts. Unset: the draft's own default (Draft 4 asserts, 2020-12
  // only annotates). A 2020-12 meta-schema with the format-assertion vocabulary also
  // switches it on.
  std::optional<bool> assert_format;
  // A format name that neither `formats` nor the built-in checks know asserts nothing;
  // when false such a name is a compile error (only while formats assert).
  bool ignore_unknown_formats = true;
  // The check of every such ignored name, so that a trace reports the format as evaluated
  // like any other; unset, the name gets no node and no event.
  std::shared_ptr<const FormatChecker> unknown_format;
  // A keyword that concerns values of one kind only (see keyword_concerned_types), in a
  // schema object whose own "type" admits no value of that kind, reports holding for every
  // value: for the values of other kinds rather than not applying, and for the values of
  // its kind that it rejects, which the "type" fails anyway. No value that the schema
  // admits can ever make it fail. Its verdicts are unchanged; only its trace outcomes differ.
  bool type_excluded_keywords_hold = false;
  // An "allOf" of one subschema reports holding for every value: whether it holds is that
  // subschema's verdict, which the subschema's own event and its keywords report. Its
  // verdict is unchanged; only its trace outcome differs.
  bool lone_all_of_holds = false;
  // Validate the schema against the draft's published meta-schema before compiling it.
  bool check_meta_schema = true;
  // Format checks by name, consulted before the built-in formats (while formats assert).
  std::map<std::string, std::shared_ptr<const FormatChecker>, std::less<>> formats;
  // Keyword factories by name: every schema member with the name becomes a custom keyword
  // node, whatever meaning the name otherwise has.
  std::map<std::string, std::shared_ptr<const CustomKeywordFactory>, std::less<>> keywords;
  // Limits of every "pattern" and "patternProperties" search.
  RegexLimits regex_limits;
  // Documents that references may reach besides the schema itself and the embedded
  // meta-schemas. Nothing is ever fetched: any other remote reference fails the compile.
  std::shared_ptr<const SchemaRegistry> registry;
};

enum class SchemaCompileErrorKind : uint8_t {
  MetaSchema,  // the schema fails its draft's meta-schema
  BaseUri,     // the root identifier is not a URI reference
  Reference,   // a reference does not resolve (unknown document, pointer or anchor)
  Build,       // a keyword cannot be compiled (bad regex, refused custom keyword, ...)
};

struct SchemaCompileError {
  SchemaCompileErrorKind kind = SchemaCompileErrorKind::Build;
  // For a meta-schema error: the pointer, inside the schema, of the value that failed.
  // Empty for every other kind.
  std::string instance_location;
  // For a build or reference error: the location of the keyword concerned.
  std::string keyword_location;
  std::string message;
  // For a custom keyword its factory refused: the member's value, so that the error shows
  // what was written there.
  std::optional<JsonValue> value;
};

class SchemaValidator;
namespace schema_detail {
struct SharedGraph;
}

// One keyword of the compiled root schema, traceable on its own.
class KeywordValidator {
 public:
  // Evaluates the keyword (and its subschemas) on the instance, calls back for it and for
  // what it evaluates, and answers whether the instance holds under it.
  bool trace(const JsonValue& instance, std::string_view instance_location,
             TraceCallback callback) const;
  const SharedText& keyword_location() const;
  // The number of that location within the validator, as its events carry it.
  uint32_t keyword_index() const;

 private:
  friend class SchemaValidator;
  struct Impl;
  const void* owner_ = nullptr;  // the validator's shared state
  const void* node_ = nullptr;   // the root node
  uint32_t index_ = 0;           // the keyword within the root node
};

class SchemaValidator {
 public:
  // A copy shares the compiled graph, which never changes once built: cheap, and every
  // copy traces with the same keyword location texts and indexes.
  SchemaValidator(const SchemaValidator&);
  SchemaValidator& operator=(const SchemaValidator&);
  SchemaValidator(SchemaValidator&&) noexcept;
  SchemaValidator& operator=(SchemaValidator&&) noexcept;
  ~SchemaValidator();

  // Validity; stops at the first failure. A custom keyword counts with its `is_valid`.
  bool is_valid(const JsonValue& instance) const;

  // Evaluates every keyword (all of them, also after one has failed) and answers validity.
  // Each keyword and each subschema evaluated reports one event; subschemas report before
  // the keyword that applies them, and a "$ref" reports after its target, which reports
  // under its own location. Within one schema the checks of the value itself ("type",
  // "enum", limits, "required", formats, custom keywords) come before the applicators.
  // The root schema itself reports nothing: its verdict is the answer. Locations inside
  // documents other than the schema (remote references) and below "$dynamicRef" are not
  // reported. The verdict equals `is_valid`'s, except that an annotation-only custom
  // keyword never fails a trace (it still reports its own outcome).
  //
  // Bounds: nesting deeper than a few hundred subschema evaluations, a reference that
  // re-enters itself on the same value, and a call that exceeds its evaluation budget all
  // end as invalid; a regex search that hits its limits counts as no match.
  bool trace(const JsonValue& instance, std::string_view instance_location,
             TraceCallback callback) const;

  // The root's keyword validators: empty for a schema that accepts everything, one
  // element for `false` or a single keyword, else one per keyword in evaluation order.
  const std::vector<KeywordValidator>& root_keywords() const;

  // How many distinct keyword locations the compiled graph holds: the events' keyword
  // indexes are below it. Every location is numbered once at compile time, reported or
  // not (those inside other documents are numbered too); two events with the same
  // location text always carry the same index. The root's own location "" is index 0.
  size_t keyword_count() const;
  // The location text of each index, below keyword_count(); the same shared text the
  // events carry.
  const std::vector<SharedText>& keyword_locations() const;
  // The compiled graph's identity: the same for every copy of this validator, and not
  // that of any other validator while one copy lives. Inline, for a caller that checks on
  // every trace that what it keeps still belongs to this graph.
  const void* graph_identity() const { return impl_.get(); }

  // The location, inside the instance, of the first failure that makes it invalid;
  // nullopt when the instance is valid. Failures inside "anyOf"/"oneOf" with no passing
  // branch are placed where the branch that got deepest failed; inside "not", "if" and
  // "contains" at the keyword's own value. The meta-schema check reports these locations.
  // Custom keywords count with their `is_valid`.
  std::optional<std::string> first_error_location(const JsonValue& instance) const;

  // The compiled graph; defined inside the library only.
  struct Impl;

 private:
  friend Result<SchemaValidator, SchemaCompileError> compile_schema_validator(
      const JsonValue&, const CompileOptions&);
  friend class SchemaCompileContext;
  friend class KeywordValidator;
  explicit SchemaValidator(std::shared_ptr<const Impl> impl);
  static KeywordValidator make_keyword(const Impl* owner, uint32_t index);
  std::shared_ptr<const Impl> impl_;
};

Result<SchemaValidator, SchemaCompileError> compile_schema_validator(
    const JsonValue& schema, const CompileOptions& options);

// Compiles many roots that reference the same definitions of one document (a description's
// "components/schemas", say) so that each definition is compiled once: the validators share
// its nodes, and all of them number locations in one numbering, so `keyword_count` of each
// is the context's count when asked (an upper bound of the indexes it reports). Event texts
// and order are those of compiling the root with the definitions it reaches copied into it
// at the same pointers.
//
// A root compiles here only when every reference it and the definitions it reaches compile
// starts with the prefix and nothing there declares an identifier, anchor, dialect or
// dynamic reference; otherwise, and on any other error, `compile` fails (nothing of that
// attempt is kept) and the caller compiles the root on its own as before. Loading is single
// threaded: compile never runs beside a trace of a validator of the same context.
class SchemaCompileContext {
 public:
  // `document` holds the definitions; `ref_prefix` is the reference text they are named by
  // ("#/components/schemas/"), resolved as a pointer into `document`.
  SchemaCompileContext(std::shared_ptr<const JsonValue> document, std::string ref_prefix,
                       CompileOptions options);
  ~SchemaCompileContext();
  SchemaCompileContext(const SchemaCompileContext&) = delete;
  SchemaCompileContext& operator=(const SchemaCompileContext&) = delete;

  // The root is checked against the meta-schema alone (the definitions are not: a
  // description's definitions sit under a member no meta-schema reads).
  Result<SchemaValidator, SchemaCompileError> compile(const JsonValue& root);

 private:
  std::shared_ptr<schema_detail::SharedGraph> graph_;
};

// The JSON types whose values a validation keyword concerns, the others passing it
// untouched: the two number types for "minimum", "maximum", "exclusiveMinimum",
// "exclusiveMaximum" and "multipleOf"; strings for "minLength", "maxLength" and "pattern";
// arrays for "items", "prefixItems", "additionalItems", "unevaluatedItems", "contains",
// "minContains", "maxContains", "uniqueItems", "minItems" and "maxItems"; objects for
// "required", "properties", "patternProperties", "additionalProperties",
// "unevaluatedProperties", "propertyNames", "minProperties", "maxProperties",
// "dependencies", "dependentRequired" and "dependentSchemas". 0 for every other name
// ("type", "enum", "format", the combinators, ...).
uint8_t keyword_concerned_types(std::string_view keyword);

// The types a schema object's own "type" names: its one name, or every name of its list;
// none when it has no "type", or one that is neither a known name nor a list of them.
std::optional<uint8_t> named_types(const JsonValue& schema);

// Type-name look-up: "null" 1, "boolean" 2, "integer" 4, "number" 8, "string" 16,
// "array" 32, "object" 64; any other text 0. The validator's name for type_name_mask.
uint8_t json_type_bit(std::string_view name);

// The integer test behind "type": "integer": the number's value is a whole number,
// whatever its written form ("1.0" and "1e2" are integers, "1.5" is not).
bool json_number_is_integer(const JsonNumber& number);

// The embedded published meta-schemas, by URI (without fragment); nullptr for others.
const JsonValue* embedded_meta_schema(std::string_view uri);

}  // namespace vo
