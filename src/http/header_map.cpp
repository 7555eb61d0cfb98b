// HeaderMap: a vector of entries with their folded names and hashes. Small maps (the
// usual case: a handful of headers) are scanned, comparing hashes first; larger ones get
// an open-addressing index.
#include "http/header_map.h"

#include "base/random.h"
#include "text/unicode.h"

namespace vo {
namespace {

constexpr size_t kScanLimit = 8;  // up to this many entries a scan beats the index

}  // namespace

// Each map draws its own seed, so the stored hashes_ only mean something within this map and are
// never compared across maps.
HeaderMap::HeaderMap() : seed_(draw_hash_seed()) {}

HeaderMap::HeaderMap(size_t capacity) : HeaderMap() {
  entries_.reserve(capacity);
  folded_.reserve(capacity);
  hashes_.reserve(capacity);
}

uint64_t HeaderMap::hash(std::string_view folded) const {
  return seeded_text_hash(seed_, folded);
}

// Without an index, a linear scan checks the cheap hash before the folded text. With one, linear
// probing starts at h & mask and stops at the first 0 slot. Slots hold index + 1, so 0 always
// means empty, and a table at most half full always has one.
long HeaderMap::find(std::string_view folded, uint64_t h) const {
  if (slots_.empty()) {
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (hashes_[i] == h && folded_[i] == folded) return static_cast<long>(i);
    }
    return -1;
  }
  const size_t mask = slots_.size() - 1;
  for (size_t at = h & mask;; at = (at + 1) & mask) {
    uint32_t slot = slots_[at];
    if (slot == 0) return -1;
    size_t i = slot - 1;
    if (hashes_[i] == h && folded_[i] == folded) return static_cast<long>(i);
  }
}

void HeaderMap::rebuild_slots() {
  size_t cap = 16;
  while (cap < entries_.size() * 2 + 2) cap *= 2;
  slots_.assign(cap, 0);
  const size_t mask = cap - 1;
  for (size_t i = 0; i < entries_.size(); ++i) {
    size_t at = hashes_[i] & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = static_cast<uint32_t>(i + 1);
  }
}

std::optional<std::string> HeaderMap::insert(std::string name, std::string value) {
  std::string folded = case_fold(name);
  uint64_t h = hash(folded);
  long at = find(folded, h);
  if (at >= 0) {
    // A duplicate keeps its first name, folded text and hash, so the index stays valid and only
    // the value moves.
    std::string old = std::move(entries_[static_cast<size_t>(at)].value);
    entries_[static_cast<size_t>(at)].value = std::move(value);
    return old;
  }
  entries_.push_back(Entry{std::move(name), std::move(value)});
  folded_.push_back(std::move(folded));
  hashes_.push_back(h);
  // The 9th entry (9 > 8, 20 > 0 slots) builds the first index. Later entries rebuild whenever 2n
  // + 2 outgrows the table; otherwise they probe into the existing one, storing the new entry's
  // index + 1.
  if (entries_.size() > kScanLimit && entries_.size() * 2 + 2 > slots_.size()) rebuild_slots();
  else if (!slots_.empty()) {
    const size_t mask = slots_.size() - 1;
    size_t pos = h & mask;
    while (slots_[pos] != 0) pos = (pos + 1) & mask;
    slots_[pos] = static_cast<uint32_t>(entries_.size());
  }
  return std::nullopt;
}

const std::string* HeaderMap::get(std::string_view name) const {
  // Lookups match only when append_case_folded folds as insert's case_fold does, since both feed
  // hash and the text comparison.
  if (entries_.empty()) return nullptr;
  std::string folded;
  folded.reserve(name.size());
  append_case_folded(name, folded);
  long at = find(folded, hash(folded));
  return at < 0 ? nullptr : &entries_[static_cast<size_t>(at)].value;
}

}  // namespace vo
