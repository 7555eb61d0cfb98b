// Builds the entries of a schema's keyword coverage map: one entry per keyword location
// with its kind and satisfiability verdict, following local "$ref"s once each.
#pragma once

#include <cstddef>  // size_t
#include <memory>   // std::shared_ptr, std::unique_ptr
#include <string>   // std::string
#include <string_view>  // std::string_view

#include "jcover/coverage_map.h"  // KeywordEntryMap, AddressSet, SchemaDraft
#include "json/type_mask.h"       // JsonTypeMask
#include "json/value.h"           // JsonValue

namespace vo {

// Walks `schema` (a value inside `root`) at `location` and adds its entries with
// add_keyword_entry, so entries already present (pre-marks) stay. `visited` collects the
// "$ref" targets walked; callers pass a fresh set, the root as both values and "".
//
// Locations are those of the validator's trace: keywords of a referenced schema stand under
// that schema's own pointer. A "$ref" that does not decode or resolve inside root gets a
// "Normal" entry and nothing is followed. The walk keeps its own stack, so neither deep
// nesting nor long chains of references consume call depth.
void build_keyword_coverage_map(const JsonValue& root, const JsonValue& schema, SchemaDraft draft,
                                AddressSet& visited, std::string location,
                                KeywordEntryMap& entries);

// Whether the system's compile judges a "format" of that name, in every draft: then the
// keyword can fail ("Normal"). Every other name ("binary", "password", "unix-time", ...)
// passes every value ("Positive").
bool format_is_checked(std::string_view name);

// The kinds of value a "format" of that name concerns, as keyword_concerned_types gives
// them for other keywords: strings for the string formats and the pass-through ones,
// numbers for the OpenAPI number formats, 0 (every kind) for any other name. Beside a
// "type" that admits none of them, the format holds for every value that reaches it.
JsonTypeMask format_concerned_types(std::string_view name);

// The walks of one load's shared definitions (a description's cleaned "components/schemas",
// laid out at their own pointers), kept for every schema of the load that reaches them:
// each target is walked once per load and pointer text instead of once per schema, and
// the satisfiability answers about its nodes are worked out once. Only for one draft.
class SharedDefinitionWalks {
 public:
  SharedDefinitionWalks(std::shared_ptr<const JsonValue> definitions, SchemaDraft draft);
  ~SharedDefinitionWalks();
  SharedDefinitionWalks(const SharedDefinitionWalks&) = delete;
  SharedDefinitionWalks& operator=(const SharedDefinitionWalks&) = delete;

  const JsonValue& definitions() const;
  SchemaDraft draft() const;
  size_t kept_walks() const;  // targets walked so far

  struct Impl;

 private:
  friend void build_keyword_coverage_map_shared(SharedDefinitionWalks&, const JsonValue&,
                                                KeywordEntryMap&);
  std::unique_ptr<Impl> impl_;
};

// The entries of build_keyword_coverage_map(root, schema, walks.draft(), {}, "", entries),
// in the same order, for a root whose "$ref"s all resolve in the definitions as they would
// in root (root is `schema` with the definitions it reaches copied in at the same pointers,
// cleaned alike). `schema` itself holds no definitions.
void build_keyword_coverage_map_shared(SharedDefinitionWalks& walks, const JsonValue& schema,
                                       KeywordEntryMap& entries);

}  // namespace vo
