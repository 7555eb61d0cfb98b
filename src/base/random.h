// The process-wide random source from which every hash map and set draws its seed, and the
// seeded text hash they use, so that iteration and probing orders differ between maps and
// processes and texts chosen to collide cannot make look-ups quadratic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vo {

// One random start per process, then a splitmix sequence: no lock, a distinct seed per call.
uint64_t draw_hash_seed();

uint64_t splitmix64(uint64_t x);

// A 64-bit hash of the text under the seed.
uint64_t seeded_text_hash(uint64_t seed, std::string_view text);

// A hasher for unordered containers of texts; draws its seed when made.
struct SeededTextHash {
  using is_transparent = void;  // look-ups by string_view without a copy
  uint64_t seed = draw_hash_seed();
  size_t operator()(std::string_view text) const {
    return static_cast<size_t>(seeded_text_hash(seed, text));
  }
};

}  // namespace vo
