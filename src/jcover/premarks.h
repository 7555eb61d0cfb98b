// Valid-only pre-marks: entries that only the caller's knowledge of its instances can
// justify (values that arrive as text, property names, opaque binary bodies), written into
// a fresh entry map before the coverage map builder runs, which then keeps them.
#pragma once

#include <array>          // std::array
#include <memory>         // std::unique_ptr
#include <span>           // std::span
#include <string>         // std::string
#include <unordered_map>  // std::unordered_map

#include "jcover/coverage_map.h"  // KeywordEntryMap, AddressSet
#include "json/type_mask.h"       // JsonTypeMask
#include "json/value.h"           // JsonValue

namespace vo {

// An object whose "type" is the text "string", whose "format" is the text "binary" and whose
// every other key is an annotation.
bool is_binary_string_schema(const JsonValue& schema);

// When the schema is a binary string: the root location (kind Schema), "/type" and "/format"
// (kind Keyword) set "Positive", and true. Otherwise nothing is written and false.
bool mark_binary_string(const JsonValue& schema, KeywordEntryMap& entries);

// For a location whose instances are always strings: marks "type" admitting strings, and
// "anyOf"/"oneOf" lists that every string passes (a branch admitting every string: nothing
// but annotations, a "type" admitting strings, a "format" not checked, a true "nullable";
// for "oneOf" every other branch must also turn every string away), "Positive"; follows
// "$ref" (each target once per call, marked at its own pointer) and recurses into "items"
// and the elements of "anyOf", "oneOf" and "allOf". `root` is what "$ref"s resolve against.
void mark_string_typed(const JsonValue& root, const JsonValue& schema, KeywordEntryMap& entries,
                       std::string location);
// The same sharing a walked-target set with other calls.
void mark_string_typed(const JsonValue& root, const JsonValue& schema, KeywordEntryMap& entries,
                       std::string location, AddressSet& walked);

// The kinds of value that may arrive at a value position, as type bits (kTypeInteger for
// numbers of integral value, kTypeNumber for the others): [0] at the position itself, [1]
// at the elements of an array there, [2] at their elements, and so on. Deeper than the
// last level anything may arrive.
inline constexpr size_t kArrivalLevels = 4;
using ArrivingKinds = std::array<JsonTypeMask, kArrivalLevels>;
// A value that is always one string, at every level.
inline constexpr ArrivingKinds kTextOnly = {kTypeString, kTypeString, kTypeString, kTypeString};

// The kinds of value (arrival bits) every value of which a "type" value admits: "number"
// takes integral numbers as well; names of no type and elements that are no text admit
// nothing.
JsonTypeMask type_admitted_kinds(const JsonValue& type);

// One value position of a request's fields or parameters: a schema inside the root, its
// location, and what the recording can make of what the request sends there.
struct FieldValuePosition {
  const JsonValue* schema;
  std::string location;
  ArrivingKinds arriving = kTextOnly;
};

// mark_string_typed generalised to values of any kind: a "type", an "anyOf" or a "oneOf"
// is marked only when every kind that may arrive at it passes it (each kind wholly
// admitted by "type", or by one branch while, for "oneOf", every other branch turns that
// kind away). The same value flows on into the references and "anyOf"/"oneOf"/"allOf"
// elements; "items" take the kinds of the next level. A reference target, marked once at
// its own location, is judged by every kind that any position sends into it.
void mark_field_values(const JsonValue& root, std::span<const FieldValuePosition> positions,
                       KeywordEntryMap& entries);
// The same for one position.
void mark_field_value(const JsonValue& root, const JsonValue& schema, KeywordEntryMap& entries,
                      std::string location, const ArrivingKinds& arriving);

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
