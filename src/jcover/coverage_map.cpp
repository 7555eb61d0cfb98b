// Entry map, entries, covered rule and address sets of the keyword coverage map.
#include "jcover/coverage_map.h"

#include <utility>  // std::as_const

namespace vo {

// Gives the name of a verdict byte: 0, 1 and 2 only; any other byte yields nullptr, so callers
// must check before printing.
const char* satisfiability_text(uint8_t code) {
  switch (code) {
    case 0: return "Normal";
    case 1: return "Positive";
    case 2: return "Negative";
    default: return nullptr;
  }
}

// Names the reason code that make_unsupported_entry stores in the verdict byte of an Unsupported
// entry; codes other than 0 and 1 yield nullptr.
const char* unsupported_reason_text(uint8_t code) {
  switch (code) {
    case 0: return "invalid_pattern";
    case 1: return "untraceable_media_type";
    default: return nullptr;
  }
}

KeywordEntry make_keyword_entry(KeywordKind kind, Satisfiability satisfiability) {
  KeywordEntry e;
  e.kind = kind;
  e.satisfiability = static_cast<uint8_t>(satisfiability);
  return e;
}

// Unsupported entries reuse the satisfiability byte to hold the reason, so that byte must be read
// with unsupported_reason_text, not satisfiability_text.
KeywordEntry make_unsupported_entry(UnsupportedReason reason) {
  KeywordEntry e;
  e.kind = KeywordKind::Unsupported;
  e.satisfiability = static_cast<uint8_t>(reason);
  return e;
}

// ---- KeywordEntryLayout ----

KeywordEntryLayout::KeywordEntryLayout() : seed_(draw_hash_seed()) {}

// Linear probing over a power-of-two table (16 slots, then doubling), so `& mask` wraps the slot.
// The stored hash is compared before the text to skip most string compares. The first empty slot
// ends the search; reserve keeps the table at most half full, so one always exists. Example: 16
// slots and hash 0x23 start at slot 3, then try 4, 5, and so on.
uint32_t KeywordEntryLayout::index_of(std::string_view location) const {
  if (table_.empty()) return npos;
  const uint32_t h = hash(location);
  const size_t mask = table_.size() - 1;
  for (size_t slot = h & mask;; slot = (slot + 1) & mask) {
    const uint32_t idx = table_[slot];
    if (idx == npos) return npos;
    if (hashes_[idx] == h && location_at(idx) == location) return idx;
  }
}

// Rebuilds every slot from hashes_ at the new size, so no earlier slot position survives; `slots`
// must be a power of two for the mask.
void KeywordEntryLayout::grow_index(size_t slots) {
  table_.assign(slots, npos);
  const size_t mask = slots - 1;
  for (uint32_t idx = 0; idx < hashes_.size(); ++idx) {
    size_t slot = hashes_[idx] & mask;
    while (table_[slot] != npos) slot = (slot + 1) & mask;
    table_[slot] = idx;
  }
}

// Growing before probing means the empty slot found is a slot of the final table. Example: with 8
// entries and 16 slots, (8+1)*2 = 18 > 16, so the table grows to 32 first.
std::pair<uint32_t, bool> KeywordEntryLayout::reserve(std::string_view location) {
  // Keep the load at most one half so that probe runs stay short.
  if ((size() + 1) * 2 > table_.size()) grow_index(table_.empty() ? 16 : table_.size() * 2);
  const uint32_t h = hash(location);
  const size_t mask = table_.size() - 1;
  size_t slot = h & mask;
  for (;; slot = (slot + 1) & mask) {
    const uint32_t idx = table_[slot];
    if (idx == npos) break;
    // A location already present returns its index with false and leaves its verdict untouched.
    if (hashes_[idx] == h && location_at(idx) == location) return {idx, false};
  }
  // The new index is the count before insertion, so indices stay dense and follow insertion order.
  // text_ holds all locations end to end and ends_ the end offset of each; Keyword with byte 0 is
  // a placeholder verdict until set_verdict.
  const auto idx = static_cast<uint32_t>(size());
  table_[slot] = idx;
  text_.append(location.data(), location.size());
  ends_.push_back(text_.size());
  verdicts_.push_back(Verdict{KeywordKind::Keyword, 0});
  hashes_.push_back(h);
  return {idx, true};
}

void KeywordEntryLayout::reserve_capacity(size_t entries, size_t text_bytes) {
  text_.reserve(text_bytes);
  ends_.reserve(entries);
  verdicts_.reserve(entries);
  hashes_.reserve(entries);
  // Picks the smallest power of two, starting from 16 or the current size, that is at least twice
  // `entries`; the table only ever grows. Example: 20 entries: 16 → 32 → 64 slots.
  size_t slots = table_.empty() ? 16 : table_.size();
  while (slots < entries * 2) slots *= 2;
  if (slots > table_.size()) grow_index(slots);
}

void KeywordEntryLayout::shrink() {
  text_.shrink_to_fit();
  ends_.shrink_to_fit();
  verdicts_.shrink_to_fit();
  hashes_.shrink_to_fit();
}

size_t KeywordEntryLayout::count_kind(KeywordKind kind) const {
  size_t count = 0;
  const size_t n = size();
  for (size_t i = 0; i < n; ++i) count += verdicts_[i].kind == kind;
  return count;
}

// ---- KeywordEntryMap ----

const KeywordEntry& KeywordEntryMap::zero_entry(KeywordKind kind, uint8_t satisfiability) {
  // Kinds 0 to 4 and kNoKeywordEntry, each with every verdict byte.
  static const std::vector<KeywordEntry> table = [] {
    // Six rows of 256 verdict bytes; row 5 serves kNoKeywordEntry and any kind byte of 5 or more.
    // Example: kind 2 with byte 1 is slot 2*256+1 = 513. The static is built once and the returned
    // reference lasts for the whole program.
    std::vector<KeywordEntry> out(6 * 256);
    for (size_t k = 0; k < 6; ++k) {
      for (size_t v = 0; v < 256; ++v) {
        KeywordEntry& e = out[k * 256 + v];
        e.kind = k < 5 ? static_cast<KeywordKind>(k) : kNoKeywordEntry;
        e.satisfiability = static_cast<uint8_t>(v);
      }
    }
    return out;
  }();
  const size_t row = static_cast<uint8_t>(kind) < 5 ? static_cast<uint8_t>(kind) : 5;
  return table[row * 256 + satisfiability];
}

// Copy-on-write: a layout held by another map is copied before any change, so edits never reach
// the maps that share it.
KeywordEntryLayout& KeywordEntryMap::make_own_layout() {
  if (!layout_) {
    layout_ = std::make_shared<KeywordEntryLayout>();
  } else if (layout_.use_count() != 1) {
    layout_ = std::make_shared<KeywordEntryLayout>(*layout_);
  }
  // Every layout is made non-const (above), and this map is now its only holder.
  return const_cast<KeywordEntryLayout&>(*layout_);
}

// Counters are made only when first needed; the first call copies each kind and verdict from the
// layout, so own_ starts equal to the layout.
KeywordEntry* KeywordEntryMap::make_counted() {
  if (own_.empty() && !empty()) {
    own_.resize(size());
    for (uint32_t i = 0; i < own_.size(); ++i) {
      own_[i].kind = layout_->kind_at(i);
      own_[i].satisfiability = layout_->satisfiability_at(i);
    }
    size_written_blocks();
  }
  return own_.data();
}

void KeywordEntryMap::size_written_blocks() {
  // One bit per block of 2^kBlockShift entries, rounded up, packed 64 to a word; resize adds zero
  // words and keeps bits already set.
  const size_t blocks = (own_.size() + (size_t{1} << kBlockShift) - 1) >> kBlockShift;
  written_.resize((blocks + 63) / 64, 0);
}

std::pair<uint32_t, bool> KeywordEntryMap::reserve(std::string_view location) {
  // Looks the location up first so that a shared layout is copied only when a new location must
  // really be added.
  if (layout_ && layout_.use_count() != 1) {
    // A location already there changes nothing, so a shared layout is not copied for it.
    const uint32_t found = layout_->index_of(location);
    if (found != npos) return {found, false};
  }
  auto made = own_layout().reserve(location);
  // Once counters exist, a new location also gets a default entry in own_, keeping own_ as long as
  // the layout.
  if (!own_.empty() && made.second) {
    own_.push_back(KeywordEntry{});
    size_written_blocks();
  }
  return made;
}

void KeywordEntryMap::set_verdict(uint32_t index, KeywordKind kind, uint8_t satisfiability) {
  // Writes the layout only on a real change, so setting an equal verdict never copies a shared
  // layout; own_ is kept in step.
  if (layout_->kind_at(index) != kind || layout_->satisfiability_at(index) != satisfiability) {
    own_layout().set_verdict(index, kind, satisfiability);
  }
  if (!own_.empty()) {
    own_[index].kind = kind;
    own_[index].satisfiability = satisfiability;
  }
}

void KeywordEntryMap::set_entry(uint32_t index, const KeywordEntry& entry) {
  set_verdict(index, entry.kind, entry.satisfiability);
  // While the map holds no counters, an entry without counts or coverage time changes only the
  // verdict and makes no own_.
  if (own_.empty() && entry.valid == 0 && entry.invalid == 0 && entry.skipped == 0 &&
      entry.covered_at == 0.0) {
    return;  // nothing of the map's own to keep
  }
  counted()[index] = entry;
  mark_written(index);
}

void KeywordEntryMap::settle() {
  if (!own_.empty()) {
    // Any counted or covered entry keeps own_ as it is.
    for (const KeywordEntry& e : own_) {
      if (e.valid != 0 || e.invalid != 0 || e.skipped != 0 || e.covered_at != 0.0) return;
    }
    // own_ is emptied before the writes below, so set_verdict touches only the layout; each
    // verdict, including those written through counted(), is carried back into it.
    std::vector<KeywordEntry> own;
    own.swap(own_);
    std::vector<uint64_t>().swap(written_);
    for (uint32_t i = 0; i < own.size(); ++i) {
      set_verdict(i, own[i].kind, own[i].satisfiability);
    }
  }
  // Only a layout held by this map alone is trimmed; trimming a shared one would first copy it.
  if (layout_ && layout_.use_count() == 1) own_layout().shrink();
}

void KeywordEntryMap::reserve_capacity(size_t entries, size_t text_bytes) {
  // Asking for no more than the present size does nothing, so a shared layout is not copied for
  // it.
  if (entries <= size()) return;
  own_layout().reserve_capacity(entries, text_bytes);
  if (!own_.empty()) own_.reserve(entries);
}

void KeywordEntryMap::clear() {
  layout_.reset();
  // Swapping with empty vectors frees their memory, not only their contents.
  std::vector<KeywordEntry>().swap(own_);
  std::vector<uint64_t>().swap(written_);
}

// ---- operations ----

std::pair<uint32_t, bool> reserve_keyword_entry(KeywordEntryMap& entries, std::string location) {
  return entries.reserve(location);
}

void add_keyword_entry(KeywordEntryMap& entries, std::string_view location, KeywordKind kind,
                       uint8_t satisfiability) {
  // An existing location keeps its entry, so marks made before the walk stay.
  auto [idx, inserted] = entries.reserve(location);
  if (!inserted) return;
  entries.set_verdict(idx, kind, satisfiability);
}

void add_keyword_entry(KeywordEntryMap& entries, std::string_view location, KeywordKind kind,
                       Satisfiability satisfiability) {
  add_keyword_entry(entries, location, kind, static_cast<uint8_t>(satisfiability));
}

void add_keyword_entry(KeywordEntryMap& entries, std::string location, KeywordKind kind,
                       uint8_t satisfiability) {
  add_keyword_entry(entries, std::string_view(location), kind, satisfiability);
}

void add_keyword_entry(KeywordEntryMap& entries, std::string location, KeywordKind kind,
                       Satisfiability satisfiability) {
  add_keyword_entry(entries, std::string_view(location), kind,
                    static_cast<uint8_t>(satisfiability));
}

void add_keyword_entry(KeywordEntryMap& entries, const char* location, KeywordKind kind,
                       uint8_t satisfiability) {
  add_keyword_entry(entries, std::string_view(location), kind, satisfiability);
}

void add_keyword_entry(KeywordEntryMap& entries, const char* location, KeywordKind kind,
                       Satisfiability satisfiability) {
  add_keyword_entry(entries, std::string_view(location), kind,
                    static_cast<uint8_t>(satisfiability));
}

std::optional<KeywordEntry> set_keyword_entry(KeywordEntryMap& entries, std::string location,
                                              const KeywordEntry& entry) {
  auto [idx, inserted] = entries.reserve(location);
  std::optional<KeywordEntry> old;
  // The old entry is read before set_entry overwrites it; new locations return nullopt.
  // std::as_const selects the const entry_at overload.
  if (!inserted) old = std::as_const(entries).entry_at(idx);
  entries.set_entry(idx, entry);
  return old;
}

std::vector<std::string> keyword_entry_locations(const KeywordEntryMap& entries) {
  std::vector<std::string> out;
  out.reserve(entries.size());
  // Copies each location in index order, which is insertion order.
  for (uint32_t i = 0; i < entries.size(); ++i) out.emplace_back(entries.location_at(i));
  return out;
}

void drop_keyword_entries(KeywordEntryMap& entries) { entries.clear(); }

// ---- AddressSet ----

size_t AddressSet::SeededHash::operator()(const void* p) const {
  // Mixes the address with this set's seed through splitmix64, so bucket order differs from one
  // set to the next.
  return static_cast<size_t>(splitmix64(reinterpret_cast<uintptr_t>(p) ^ seed));
}

AddressSet::AddressSet() : set_(0, SeededHash{draw_hash_seed()}) {}

// Returns true when the node was already present, the reverse of the bool from unordered_set
// insert. Nodes are keyed by identity, so equal JSON at two places counts twice.
bool AddressSet::insert(const JsonValue& node) { return !set_.insert(node.identity()).second; }

void AddressSet::remove(const JsonValue& node) { set_.erase(node.identity()); }

bool AddressSet::contains(const JsonValue& node) const {
  return set_.find(node.identity()) != set_.end();
}

AddressSet new_address_set() { return AddressSet(); }

bool address_set_insert(AddressSet& set, const JsonValue& node) { return set.insert(node); }

void address_set_remove(AddressSet& set, const JsonValue& node) { set.remove(node); }

}  // namespace vo
