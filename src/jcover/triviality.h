// Structural tests that tell whether a schema accepts every JSON value or none, from its
// members alone. All are conservative: true only when the members prove it.
//
// The builder asks these questions of every subschema, and nested subschemas are asked
// again by their parents' questions, so the answers that do not follow "$ref" are memoised
// by node identity in a TrivialityCache. The variant that follows "$ref"s is answered as a
// least fixed point over the reference targets (each target is evaluated a bounded number
// of times), which gives the same answers as following every chain of references and
// cutting it where it returns to a target already on the chain, without the exponential
// cost of that walk on diamond-shaped or densely cyclic definitions.
#pragma once

#include <cstdint>        // uint8_t
#include <memory>         // std::unique_ptr
#include <optional>       // std::optional
#include <string_view>    // std::string_view
#include <unordered_map>  // std::unordered_map

#include "jcover/coverage_map.h"  // AddressSet
#include "json/type_mask.h"       // JsonTypeMask, kType*
#include "json/value.h"           // JsonValue, JsonArray, JsonNumber

namespace vo {

// The bit of a type name ("null", "boolean", "integer", "number", "string", "array",
// "object"; exact and case-sensitive); 0 for any other text.
JsonTypeMask json_type_bits(std::string_view name);

// The type set that a schema object's own "type" yields (named_types), or nothing; with
// null in it when a true "nullable" beside it lets the validator admit null.
std::optional<JsonTypeMask> type_set(const JsonValue& schema);

// The "integer" type test on a number: its value is mathematically an integer ("1.0" and
// "1e2" are, "1.5" is not), whatever its spelling.
bool number_is_integer(const JsonNumber& number);

// Keys that never restrict an instance: "x-" and every key beginning "x-", and "$id",
// "title", "$defs", "example", "default", "$schema", "$anchor", "$comment", "examples",
// "readOnly", "writeOnly", "deprecated", "description", "definitions", "$vocabulary".
bool is_annotation_keyword(std::string_view key);

// The object schema's "nullable" or "x-nullable" is the boolean true: the system's
// validator then lets the "type" of that same object admit null as well (the JSON null and
// the text "null", which is how a parameter's value spells null).
bool nullable_admits_null_to_type(const JsonValue& schema);

// Memo of the answers that never follow "$ref", keyed by node identity. Valid only while
// every node it has seen stays alive and unchanged: one cache per schema walk.
class TrivialityCache {
 public:
  TrivialityCache();
  ~TrivialityCache();
  TrivialityCache(TrivialityCache&&) noexcept;
  TrivialityCache& operator=(TrivialityCache&&) noexcept;

  std::optional<bool> get(const JsonValue& node, bool nothing) const;
  void put(const JsonValue& node, bool nothing, bool answer);

  // The reference targets of one root document solved so far (see
  // reference_target_accepts_everything).
  struct ReferenceMemo;
  ReferenceMemo& reference_memo(const JsonValue& root);

 private:
  // bit 0: accepts_everything known, bit 1: its answer; bits 2 and 3 for accepts_nothing.
  std::unordered_map<const void*, uint8_t> answers_;
  std::unique_ptr<ReferenceMemo> references_;
};

bool accepts_everything(const JsonValue& schema);
bool accepts_everything(const JsonValue& schema, TrivialityCache& cache);

bool accepts_nothing(const JsonValue& schema);
bool accepts_nothing(const JsonValue& schema, TrivialityCache& cache);

// Follows a "$ref" whose siblings are all annotations, within root. The nodes of `set` count
// as targets already on the chain: a reference to one of them answers false. The set is
// only read.
bool accepts_everything_resolved(const JsonValue& schema, const JsonValue& root,
                                 const AddressSet& set);
bool accepts_everything_resolved(const JsonValue& schema, const JsonValue& root,
                                 const AddressSet& set, TrivialityCache& cache);

// accepts_everything_resolved(target, root, {target}): the question the coverage map builder
// asks of every "$ref" target. That answer equals the target's least fixed point value (the
// smallest proof for a target never passes through the target again), so the calls that
// share a cache (and root) share one solve: each target is evaluated a bounded number of
// times per build, however many references lead to it.
bool reference_target_accepts_everything(const JsonValue& target, const JsonValue& root,
                                         TrivialityCache& cache);

// The branches of an "anyOf", taken as plain type tests, admit all seven JSON types (a
// branch's "type" admitting null too when nullable_admits_null_to_type says so).
bool any_of_covers_all_types(const JsonArray& branches);
bool any_of_covers_all_types(const JsonArray& branches, TrivialityCache& cache);

bool restricts_nothing(std::string_view key, const JsonValue& value);
bool restricts_nothing_resolved(std::string_view key, const JsonValue& value,
                                const JsonValue& root, const AddressSet& set);

// Every member of the object schema is an annotation or restricts nothing, the member
// named `key` aside; true for an object without members (and false for a non-object).
bool only_ignorable_members_besides(const JsonValue& schema, std::string_view key);
bool only_ignorable_members_besides_resolved(const JsonValue& schema, std::string_view key,
                                             const JsonValue& root, const AddressSet& set);

}  // namespace vo
