// Valid-only pre-marks: entries that only the caller's knowledge of its instances can
// justify (values that arrive as text, property names, opaque binary bodies), written into
// a fresh entry map before the coverage map builder runs, which then keeps them.
#pragma once

#include <string>  // std::string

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
// "anyOf"/"oneOf" lists with a branch admitting every string, "Positive"; follows "$ref"
// (each target once per call, marked at its own pointer) and recurses into "items" and the
// elements of "anyOf", "oneOf" and "allOf". `root` is what "$ref"s resolve against.
void mark_string_typed(const JsonValue& root, const JsonValue& schema, KeywordEntryMap& entries,
                       std::string location);
// The same sharing a walked-target set with other calls.
void mark_string_typed(const JsonValue& root, const JsonValue& schema, KeywordEntryMap& entries,
                       std::string location, AddressSet& walked);

// Applies mark_string_typed to every "propertyNames" subschema reachable through
// "properties", "patternProperties", object "additionalProperties", "items", the
// combinators and "$ref"s, visiting each schema node once.
void mark_property_names(const JsonValue& schema, KeywordEntryMap& entries);

// The walk of mark_property_names from one node and location.
void walk_subschemas(const JsonValue& root, const JsonValue& schema, KeywordEntryMap& entries,
                     std::string location, AddressSet& visited);

}  // namespace vo
