// The look-ups keyword tracing repeats for every traced value, kept per compiled schema:
// for each keyword location text of the validator (by address: the validator hands the
// same shared text for every event of one keyword), the index of its coverage entry and
// the entries a holding event of it may mark, and for "enum" and "type" lists the list and
// its elements' entries. An index belongs to one validator, schema and map; the tracer
// starts it over when it meets another map, a map of another size or another schema.
// Filled on first use; entry indexes, kinds and verdicts never change once the map is
// built, so the answers stay right for the life of the schema's validator and map.
#pragma once

#include <cstddef>  // size_t
#include <cstdint>  // uint32_t
#include <string>   // std::string
#include <vector>   // std::vector

namespace vo {

struct TraceIndex {
  static constexpr uint32_t kUnknown = UINT32_MAX;
  struct Slot {
    const std::string* text = nullptr;  // the validator's location text
    uint32_t entry = kUnknown;          // the entry at that location; kUnknown = ignored
    uint32_t implied_first = kUnknown;  // start of its run in `implied`; kUnknown = not yet
    uint32_t implied_count = 0;
    // For an "enum" or "type" list: the start of its elements' entries in `elements`, one
    // per element of `list_value` in order.
    uint32_t elements_first = 0;
    // The slot whose event came right after this one's the last time: the first guess
    // for the next event.
    uint32_t next = kUnknown;
    // 1 "enum", 2 "type": the location's last part, and the schema holds an array there;
    // 0 anything else (the list counting then has nothing to do).
    uint8_t list = 0;
    const void* list_value = nullptr;  // that array (a JsonValue of the schema)
  };
  struct Probe {
    const std::string* text = nullptr;  // nullptr = free
    uint32_t slot = 0;
  };
  std::vector<Slot> slots;         // in the order first seen
  std::vector<Probe> table;        // open addressing by text address; size a power of two
  std::vector<uint32_t> implied;   // runs of entry indexes
  std::vector<uint32_t> elements;  // runs of entry indexes; kUnknown = no entry there
  uint32_t used = 0;               // slots made
  uint32_t previous = kUnknown;    // the slot of the latest event counted
  // Every kind-0 entry before this index is covered: counters only grow, so the
  // fully-covered test resumes here instead of starting over on every event.
  uint32_t first_uncovered = 0;
  // The entry map the look-ups were made for, and its size then, and the schema the lists
  // were read from: another map or schema starts over.
  const void* map = nullptr;
  size_t map_size = 0;
  const void* schema = nullptr;
};

}  // namespace vo
