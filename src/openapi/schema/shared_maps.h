// Coverage maps of a load's schemas built against the description's shared definitions
// instead of each schema's hydrated copy, where that gives the same map: which schemas
// qualify, and the walks kept for all of them.
#pragma once

#include <memory>         // std::shared_ptr, std::unique_ptr
#include <unordered_map>  // std::unordered_map
#include <vector>         // std::vector

#include "jcover/builder.h"       // SharedDefinitionWalks
#include "jcover/coverage_map.h"  // SchemaDraft
#include "jcover/premarks.h"      // PropertyNamesReach
#include "json/value.h"           // JsonValue

namespace vo {

class SharedSchemaMaps {
 public:
  // `document` is the description as loaded (what hydration copies from); `definitions`
  // its "components/schemas" cleaned for compiling, as {"components": {"schemas": ...}}.
  SharedSchemaMaps(const JsonValue& document, std::shared_ptr<const JsonValue> definitions);
  // The same document's maps over its definitions cleaned another way: which schemas
  // qualify depends on the document alone and is taken over from `analysed`.
  SharedSchemaMaps(const SharedSchemaMaps& analysed, std::shared_ptr<const JsonValue> definitions);
  ~SharedSchemaMaps();
  SharedSchemaMaps(const SharedSchemaMaps&) = delete;
  SharedSchemaMaps& operator=(const SharedSchemaMaps&) = delete;

  // Whether the map of `fragment` (as given, before hydration) can be built here: every
  // "$ref" that hydrating it would follow, in it and in what it reaches, names a whole
  // definition ("#/components/schemas/Name") that resolves. Hydration then copies whole
  // definitions only, so the hydrated, cleaned copy holds under "/components/schemas" the
  // same values as the shared definitions. `holds_ref` tells whether the fragment has a
  // "$ref" at all (hydration then adds a "components" member to it).
  bool takes(const JsonValue& fragment, bool& holds_ref) const;

  SharedDefinitionWalks& walks(SchemaDraft draft);
  PropertyNamesReach& property_names() { return property_names_; }
  const JsonValue& definitions() const { return *definitions_; }

 private:
  // The definition a "$ref" text names whole, or -1.
  int definition_of(const JsonValue& ref) const;

  const JsonValue& document_;
  std::shared_ptr<const JsonValue> definitions_;
  std::unordered_map<const void*, uint32_t> named_;  // the document's definitions, numbered
  std::vector<bool> fit_;                // by definition: its closure qualifies
  bool usable_ = false;
  PropertyNamesReach property_names_;
  static constexpr size_t kDrafts = 5;
  std::unique_ptr<SharedDefinitionWalks> walks_[kDrafts];
};

}  // namespace vo
