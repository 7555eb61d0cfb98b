// Seeded text hashing for the maps of this folder.
#include "openapi/text_hash.h"

#include <cstring>  // std::memcpy

namespace vo {

namespace {

uint64_t mix(uint64_t h, uint64_t k) {
  k *= 0xff51afd7ed558ccdull;
  k ^= k >> 33;
  h ^= k;
  h = (h << 27) | (h >> 37);
  return h * 5 + 0x52dce729;
}

}  // namespace

size_t SeededTextHash::operator()(std::string_view text) const {
  // Seeding with the length keeps "ab" and "ab\0", whose zero-padded tails match, apart.
  uint64_t h = seed ^ (text.size() * 0x9E3779B97F4A7C15ull);
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t k;
    std::memcpy(&k, text.data() + i, 8);
    h = mix(h, k);
  }
  uint64_t tail = 0;
  // One to seven leftover bytes fill a zeroed word, and that word is mixed even when empty.
  if (i < text.size()) std::memcpy(&tail, text.data() + i, text.size() - i);
  h = mix(h, tail);
  // Final xor-shifts and multiply fold the high bits into the low ones.
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 32;
  return static_cast<size_t>(h);
}

}  // namespace vo
