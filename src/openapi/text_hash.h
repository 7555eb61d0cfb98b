// A text hasher seeded per map from the process-wide random source, so that no two maps of
// field names or file paths iterate or collide alike.
#pragma once

#include <cstddef>      // size_t
#include <cstdint>      // uint64_t
#include <string_view>  // std::string_view

#include "jcover/coverage_map.h"  // draw_hash_seed

namespace vo {

struct SeededTextHash {
  using is_transparent = void;  // look-ups by string_view without a copy
  uint64_t seed = draw_hash_seed();
  size_t operator()(std::string_view text) const;
};

}  // namespace vo
