// The keyword coverage map of one schema: one entry per keyword location, counting the
// outcomes of the validator's trace, plus the address sets with which walks over a schema
// enter each "$ref" target once.
#pragma once

#include <cstddef>        // size_t
#include <cstdint>        // uint8_t, uint32_t, uint64_t
#include <optional>       // std::optional
#include <string>         // std::string
#include <string_view>    // std::string_view
#include <unordered_set>  // std::unordered_set
#include <utility>        // std::pair
#include <vector>         // std::vector

#include "base/random.h"  // draw_hash_seed, seeded_text_hash
#include "json/pointer.h"  // join_pointer, the one way member names become location segments
#include "json/value.h"    // JsonValue

namespace vo {

// The validator's draft numbering. The system compiles only Draft 4 and Draft 2020-12, but
// the numbering keeps the gaps so that "below 2019-09" reads as a comparison.
enum class SchemaDraft : uint8_t {
  Draft4 = 0,
  Draft6 = 1,
  Draft7 = 2,
  Draft2019_09 = 3,
  Draft2020_12 = 4,
};

enum class KeywordKind : uint8_t {
  Keyword = 0,      // one constraint keyword of a schema object
  Value = 1,        // one element of "enum"/"type"/"required", or a name list of a dependency
  Example = 2,      // an "example" or "default" keyword; carries no verdict
  Schema = 3,       // a schema or subschema itself
  Unsupported = 4,  // a location whose keyword cannot be traced
};

// Marks an annotated line without an entry; never stored in a map.
inline constexpr KeywordKind kNoKeywordEntry = static_cast<KeywordKind>(255);

enum class Satisfiability : uint8_t {
  Normal = 0,    // can hold and can fail; both must be seen
  Positive = 1,  // can never fail: one conforming value covers it
  Negative = 2,  // can never hold
};

// Stored in the satisfiability byte of an entry of kind Unsupported.
enum class UnsupportedReason : uint8_t {
  InvalidPattern = 0,
  UntraceableMediaType = 1,
};

// "Normal", "Positive", "Negative"; nullptr for a byte outside the table.
const char* satisfiability_text(uint8_t code);
// "invalid_pattern", "untraceable_media_type"; nullptr for a byte outside the table.
const char* unsupported_reason_text(uint8_t code);

struct KeywordEntry {
  uint64_t valid = 0;    // trace outcomes "holds"
  uint64_t invalid = 0;  // trace outcomes "fails"
  uint64_t skipped = 0;  // trace outcomes "does not apply to the instance's type"
  double covered_at = 0.0;  // seconds since the epoch of first coverage; 0 = never
  KeywordKind kind = KeywordKind::Keyword;
  // A Satisfiability for kinds Keyword, Value and Schema, an UnsupportedReason for
  // Unsupported; meaningless for Example.
  uint8_t satisfiability = 0;
};

KeywordEntry make_keyword_entry(KeywordKind kind, Satisfiability satisfiability);
KeywordEntry make_unsupported_entry(UnsupportedReason reason);

// Whether the counters cover the entry, by its kind and verdict.
bool is_entry_covered(const KeywordEntry& entry);

// Location text -> KeywordEntry. Entries live in one flat vector in insertion order and are
// never removed, so an entry's index is stable for the map's lifetime: a compiled validator
// node may hold it instead of hashing its location on every trace event. The look-up table
// is open-addressed over those indexes with a hash seeded per map.
class KeywordEntryMap {
 public:
  static constexpr uint32_t npos = UINT32_MAX;

  struct Item {
    std::string location;
    KeywordEntry entry;
  };

  KeywordEntryMap();

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }

  // Index of the entry at the location, or npos.
  uint32_t index_of(std::string_view location) const;
  KeywordEntry* find(std::string_view location);
  const KeywordEntry* find(std::string_view location) const;
  bool contains(std::string_view location) const { return index_of(location) != npos; }

  KeywordEntry& entry_at(uint32_t index) { return items_[index].entry; }
  const KeywordEntry& entry_at(uint32_t index) const { return items_[index].entry; }
  const std::string& location_at(uint32_t index) const { return items_[index].location; }

  // Find-or-insert: the index of the entry at the location and whether it was just made
  // (with a default entry, which the caller then fills). The text is kept only on insert.
  std::pair<uint32_t, bool> reserve(std::string&& location);

  // Releases every location and the table; the seed stays.
  void clear();

  // The hash seed drawn when the map was made.
  uint64_t seed() const { return seed_; }

  // Iteration in the map's own order (insertion order).
  std::vector<Item>::const_iterator begin() const { return items_.begin(); }
  std::vector<Item>::const_iterator end() const { return items_.end(); }

 private:
  uint64_t hash(std::string_view s) const;
  void grow();

  uint64_t seed_;
  std::vector<Item> items_;
  std::vector<uint64_t> hashes_;  // parallel to items_
  std::vector<uint32_t> table_;   // power-of-two slots holding item indexes or npos
};

struct SchemaCoverageMap {
  uint64_t hits = 0;
  double fully_covered_at = 0.0;
  KeywordEntryMap entries;
  bool fully_covered = false;
};

// Inserts {0, 0, 0, 0, kind, satisfiability} when the location is absent; an entry already
// there stays as it is, so whatever was set before a build keeps precedence.
void add_keyword_entry(KeywordEntryMap& entries, std::string location, KeywordKind kind,
                       uint8_t satisfiability);
void add_keyword_entry(KeywordEntryMap& entries, std::string location, KeywordKind kind,
                       Satisfiability satisfiability);

// The find step of add_keyword_entry: the entry's index and whether it was absent (room made).
std::pair<uint32_t, bool> reserve_keyword_entry(KeywordEntryMap& entries, std::string location);

// Inserts or replaces the whole entry; gives the replaced entry, or nothing.
std::optional<KeywordEntry> set_keyword_entry(KeywordEntryMap& entries, std::string location,
                                              const KeywordEntry& entry);

// A copy of every location, in the map's iteration order.
std::vector<std::string> keyword_entry_locations(const KeywordEntryMap& entries);

// Releases every entry (a builder giving the map up).
void drop_keyword_entries(KeywordEntryMap& entries);

// A set of node identities (JsonValue::identity()), not of contents: two equal values at
// different places are different members. Hashed with a seed drawn per set.
class AddressSet {
 public:
  AddressSet();
  // True when the node was already a member (set unchanged), false when just added.
  bool insert(const JsonValue& node);
  void remove(const JsonValue& node);
  bool contains(const JsonValue& node) const;
  size_t size() const { return set_.size(); }

 private:
  struct SeededHash {
    uint64_t seed;
    size_t operator()(const void* p) const;
  };
  std::unordered_set<const void*, SeededHash> set_;
};

AddressSet new_address_set();
bool address_set_insert(AddressSet& set, const JsonValue& node);
void address_set_remove(AddressSet& set, const JsonValue& node);

}  // namespace vo
