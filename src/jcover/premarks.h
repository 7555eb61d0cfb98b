// Valid-only pre-marks: entries that only the caller's knowledge of its instances can
// justify (values that arrive as text, property names, opaque binary bodies), written into
// a fresh entry map before the coverage map builder runs, which then keeps them.
#pragma once

#include <memory>         // std::unique_ptr
#include <span>           // std::span
#include <string>         // std::string
#include <unordered_map>  // std::unordered_map

#include "jcover/coverage_map.h"  // KeywordEntryMap, AddressSet
#include "json/value.h"           // JsonValue

namespace vo {

// An object whose "type" is the text "string", whose "format" is the text "binary" and whose
// every other key is an annotation.
bool is_binary_string_schema(const JsonValue& schema);

// When the schema is a binary string: the root location (kind Schema), "/type" and "/format"
// (kind Keyword) set "Positive", and true. Otherwise nothing is written and false.
bool mark_binary_string(const JsonValue& schema, KeywordEntryMap& entries);

// For a location whose instances are always strings: marks "type" admitting strings, and
// "anyOf"/"oneOf" lists with a branch admitting every string (nothing but annotations, a
// "type" admitting strings, a "format" not checked, "nullable"), "Positive"; follows "$ref"
// (each target once per call, marked at its own pointer) and recurses into "items" and the
// elements of "anyOf", "oneOf" and "allOf". `root` is what "$ref"s resolve against.
void mark_string_typed(const JsonValue& root, const JsonValue& schema, KeywordEntryMap& entries,
                       std::string location);
// The same sharing a walked-target set with other calls.
void mark_string_typed(const JsonValue& root, const JsonValue& schema, KeywordEntryMap& entries,
                       std::string location, AddressSet& walked);

// One value position of a request's fields or parameters: a schema inside the root, and its
// location.
struct FieldValuePosition {
  const JsonValue* schema;
  std::string location;
};

// mark_string_typed for the values of parameters and form fields. These are text, except
// where the request spells an object or array (bracketed names, repeated fields, deepObject
// and exploded keys, JSON parts) and the schema at that position admits one (through its
// "type", or its references and "anyOf"/"oneOf" branches; an untyped schema admits both).
// There the position gets no mark: not its "type", not its "anyOf"/"oneOf", and none of
// the branches and reference targets the same value flows into ("items" are positions of
// their own). A reference target that any of the positions reaches that way is left
// unmarked for all of them, since it is marked at its own location.
void mark_field_values(const JsonValue& root, std::span<const FieldValuePosition> positions,
                       KeywordEntryMap& entries);
// The same for one position.
void mark_field_value(const JsonValue& root, const JsonValue& schema, KeywordEntryMap& entries,
                      std::string location);

// Applies mark_string_typed to every "propertyNames" subschema reachable through
// "properties", "patternProperties", object "additionalProperties", "items", the
// combinators and "$ref"s, visiting each schema node once.
void mark_property_names(const JsonValue& schema, KeywordEntryMap& entries);

// Whether the walk of mark_property_names meets any "propertyNames", asked of many schemas
// whose "$ref"s resolve in one set of definitions: what each reference target reaches is
// worked out once, so a schema without any costs a walk of its own nodes only.
class PropertyNamesReach {
 public:
  explicit PropertyNamesReach(const JsonValue& definitions);
  ~PropertyNamesReach();
  PropertyNamesReach(const PropertyNamesReach&) = delete;
  PropertyNamesReach& operator=(const PropertyNamesReach&) = delete;

  const JsonValue& definitions() const { return definitions_; }
  bool reaches_any(const JsonValue& schema);

  struct Target;

 private:
  Target& target(const JsonValue& node);

  const JsonValue& definitions_;
  std::unordered_map<const void*, std::unique_ptr<Target>> targets_;
};

// mark_property_names on `schema` with its "$ref"s resolved in the definitions of `reach`
// (and nothing walked when the reach says there is nothing to mark).
void mark_property_names(const JsonValue& schema, PropertyNamesReach& reach,
                         KeywordEntryMap& entries);

// The walk of mark_property_names from one node and location.
void walk_subschemas(const JsonValue& root, const JsonValue& schema, KeywordEntryMap& entries,
                     std::string location, AddressSet& visited);

}  // namespace vo
