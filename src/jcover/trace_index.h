// The look-ups keyword tracing repeats for every traced value, kept per prepared schema:
// for each keyword of the validator (by the dense number the validator gives each keyword
// location), the index of its coverage entry and the entries a holding event of it may
// mark, and for "enum" and "type" lists the list and its elements' entries. The answers
// depend only on the validator, the prepared schema and the layout of the map, which every
// map prepared from the same schema shares, so those maps share one index too; what each
// map counts stays in the map. Filled on first use; entry indexes, kinds and verdicts
// never change once a map is built, so the answers stay right for the life of the schema.
#pragma once

#include <cstddef>        // size_t
#include <cstdint>        // uint8_t, uint32_t
#include <string>         // std::string
#include <unordered_map>  // std::unordered_map
#include <vector>         // std::vector

#include "json/value.h"  // JsonValue

namespace vo {

struct TraceIndex {
  static constexpr uint32_t kUnknown = UINT32_MAX;
  static constexpr uint32_t kNoRoot = UINT32_MAX - 1;  // the numbering has no root location
  // A code of `numbered` or `unnumbered` with this bit is a slot's index (or kUnknown); one
  // without it is the entry of a location that has nothing else to count.
  static constexpr uint32_t kSlotCode = 0x80000000u;
  enum : uint8_t {
    kNotSeen = 0,  // not looked up yet
    kMissing = 1,  // the map has no entry at the location: an invariant is broken
    kIgnored = 2,  // below "$dynamicRef" or "$recursiveRef": not counted
    kCounted = 3,  // counted into `entry`
  };
  struct Slot {
    uint32_t entry = kUnknown;          // the entry at the location when kCounted
    uint32_t implied_first = 0;  // its run in `implied`: the entries a holding event marks
    uint32_t implied_count = 0;
    // For an "enum" or "type" list: the start of its elements' entries in `elements`, one
    // per element of `list_value` in order.
    uint32_t elements_first = 0;
    uint8_t state = kNotSeen;
    // 1 "enum", 2 "type": the location's last part, and (once read) the schema holds an
    // array there; 0 anything else (the list counting then has nothing to do).
    uint8_t list = 0;
    uint32_t list_value = 0;  // that array's copy in `lists`; kUnknown = not read yet
  };
  std::vector<Slot> slots;  // in the order first seen
  // The code of each keyword number (kUnknown: not seen yet), grown to the largest number
  // seen: four bytes per keyword of the schema, a slot only for those traced that have
  // more to count than their entry.
  std::vector<uint32_t> numbered;
  // Events that carry no number (made by hand rather than by a validator), by text address.
  std::unordered_map<const std::string*, uint32_t> unnumbered;
  std::vector<uint32_t> implied;   // runs of entry indexes
  std::vector<uint32_t> elements;  // runs of entry indexes; kUnknown = no entry there
  // The "enum" and "type" arrays of the slots, copied so that tracing never reads the
  // prepared schema again (it may then be made only when something else reads it).
  std::vector<JsonValue> lists;
  uint32_t root_number = kUnknown;  // the number of the root's location ""; kUnknown = not yet
  // What the slots were made for: the validator's graph, the map's layout and its size
  // then (the schema they were both made from is then the same too). Anything else starts
  // the index over.
  const void* graph = nullptr;
  const void* layout = nullptr;
  size_t layout_size = 0;
};

// What one map's tracing remembers between traces besides its counters.
struct TraceProgress {
  // Every kind-0 entry before this index is covered: counters only grow, so the
  // fully-covered test resumes here instead of starting over on every event.
  uint32_t first_uncovered = 0;
  // The map's own entries the figure was found in: others start it over.
  const void* counted = nullptr;
};

}  // namespace vo
