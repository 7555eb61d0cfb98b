// Seeds and seeded hashing.
#include "base/random.h"

#include <atomic>
#include <cstring>
#include <random>

namespace vo {

namespace {

// Folds one 8-byte word into the running state: k is scrambled by a multiply and shift, xored into
// h, then h is rotated left 27 bits and stepped by a multiply-add.
uint64_t mix(uint64_t h, uint64_t k) {
  k *= 0xff51afd7ed558ccdull;
  k ^= k >> 33;
  h ^= k;
  h = (h << 27) | (h >> 37);
  return h * 5 + 0x52dce729;
}

}  // namespace

uint64_t splitmix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

uint64_t draw_hash_seed() {
  static const uint64_t start = [] {
    std::random_device rd;
    return (static_cast<uint64_t>(rd()) << 32) ^ rd();
  }();
  static std::atomic<uint64_t> counter{0};
  // Each call takes its own counter value, even under concurrency, so every call hashes a distinct
  // input.
  return splitmix64(start + counter.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ull);
}

uint64_t seeded_text_hash(uint64_t seed, std::string_view text) {
  // Mixing the length in keeps texts such as "a" and "a\0" apart, since their zero-padded tails
  // below are equal.
  uint64_t h = seed ^ (text.size() * 0x9E3779B97F4A7C15ull);
  size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t k;
    std::memcpy(&k, text.data() + i, 8);
    h = mix(h, k);
  }
  uint64_t tail = 0;
  // Texts of a multiple of 8 bytes, empty ones included, still mix in one all-zero tail word.
  if (i < text.size()) std::memcpy(&tail, text.data() + i, text.size() - i);
  return splitmix64(mix(h, tail));
}

}  // namespace vo
