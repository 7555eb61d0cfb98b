// The look-ups keyword tracing repeats for every traced value, kept per compiled schema:
// for each keyword location text of the validator (by address: the validator hands the
// same shared text for every event of one keyword), the index of its coverage entry and
// the entries a holding event of it may mark. An index belongs to one validator and one
// map; the tracer starts it over when it meets another map or a map of another size. Filled on first use; entry indexes, kinds
// and verdicts never change once the map is built, so the answers stay right for the
// life of the schema's validator and map.
#pragma once

#include <cstddef>  // size_t
#include <cstdint>  // uint32_t
#include <string>   // std::string
#include <vector>   // std::vector

namespace vo {

struct TraceIndex {
  static constexpr uint32_t kUnknown = UINT32_MAX;
  struct Slot {
    const std::string* text = nullptr;  // the validator's location text; nullptr = free
    uint32_t entry = kUnknown;          // the entry at that location; kUnknown = ignored
    uint32_t implied_first = kUnknown;  // start of its run in `implied`; kUnknown = not yet
    uint32_t implied_count = 0;
    uint8_t list = 0;  // the location's last part: 1 "enum", 2 "type", 0 anything else
  };
  std::vector<Slot> slots;        // open addressing by text address; size a power of two
  std::vector<uint32_t> implied;  // runs of entry indexes
  uint32_t used = 0;
  // Every kind-0 entry before this index is covered: counters only grow, so the
  // fully-covered test resumes here instead of starting over on every event.
  uint32_t first_uncovered = 0;
  // The entry map the look-ups were made for, and its size then: another map starts over.
  const void* map = nullptr;
  size_t map_size = 0;
};

}  // namespace vo
