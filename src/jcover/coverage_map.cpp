// Entry map, entries, covered rule and address sets of the keyword coverage map.
#include "jcover/coverage_map.h"


namespace vo {



const char* satisfiability_text(uint8_t code) {
  switch (code) {
    case 0: return "Normal";
    case 1: return "Positive";
    case 2: return "Negative";
    default: return nullptr;
  }
}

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

KeywordEntry make_unsupported_entry(UnsupportedReason reason) {
  KeywordEntry e;
  e.kind = KeywordKind::Unsupported;
  e.satisfiability = static_cast<uint8_t>(reason);
  return e;
}

bool is_entry_covered(const KeywordEntry& entry) {
  switch (entry.kind) {
    case KeywordKind::Keyword:
    case KeywordKind::Value:
    case KeywordKind::Schema:
      switch (entry.satisfiability) {
        case 0: return entry.valid > 0 && entry.invalid > 0;
        case 1: return entry.valid > 0;
        case 2: return entry.invalid > 0;
        default: return false;
      }
    case KeywordKind::Example:
      return entry.valid > 0 && entry.invalid > 0;
    default:
      return false;  // unsupported entries are never covered
  }
}

// ---- KeywordEntryMap ----

KeywordEntryMap::KeywordEntryMap() : seed_(draw_hash_seed()) {}

uint64_t KeywordEntryMap::hash(std::string_view s) const { return seeded_text_hash(seed_, s); }

uint32_t KeywordEntryMap::index_of(std::string_view location) const {
  if (table_.empty()) return npos;
  const uint64_t h = hash(location);
  const size_t mask = table_.size() - 1;
  for (size_t slot = h & mask;; slot = (slot + 1) & mask) {
    uint32_t idx = table_[slot];
    if (idx == npos) return npos;
    if (hashes_[idx] == h && items_[idx].location == location) return idx;
  }
}

KeywordEntry* KeywordEntryMap::find(std::string_view location) {
  uint32_t i = index_of(location);
  return i == npos ? nullptr : &items_[i].entry;
}

const KeywordEntry* KeywordEntryMap::find(std::string_view location) const {
  uint32_t i = index_of(location);
  return i == npos ? nullptr : &items_[i].entry;
}

void KeywordEntryMap::grow() {
  size_t cap = table_.empty() ? 16 : table_.size() * 2;
  table_.assign(cap, npos);
  const size_t mask = cap - 1;
  for (uint32_t idx = 0; idx < items_.size(); ++idx) {
    size_t slot = hashes_[idx] & mask;
    while (table_[slot] != npos) slot = (slot + 1) & mask;
    table_[slot] = idx;
  }
}

std::pair<uint32_t, bool> KeywordEntryMap::reserve(std::string&& location) {
  // Keep the load at most one half so that probe runs stay short.
  if ((items_.size() + 1) * 2 > table_.size()) grow();
  const uint64_t h = hash(location);
  const size_t mask = table_.size() - 1;
  size_t slot = h & mask;
  for (;; slot = (slot + 1) & mask) {
    uint32_t idx = table_[slot];
    if (idx == npos) break;
    if (hashes_[idx] == h && items_[idx].location == location) return {idx, false};
  }
  const auto idx = static_cast<uint32_t>(items_.size());
  table_[slot] = idx;
  items_.push_back(Item{std::move(location), KeywordEntry{}});
  hashes_.push_back(h);
  return {idx, true};
}

void KeywordEntryMap::clear() {
  std::vector<Item>().swap(items_);
  std::vector<uint64_t>().swap(hashes_);
  std::vector<uint32_t>().swap(table_);
}

// ---- operations ----

std::pair<uint32_t, bool> reserve_keyword_entry(KeywordEntryMap& entries, std::string location) {
  return entries.reserve(std::move(location));
}

void add_keyword_entry(KeywordEntryMap& entries, std::string location, KeywordKind kind,
                       uint8_t satisfiability) {
  auto [idx, inserted] = entries.reserve(std::move(location));
  if (!inserted) return;
  KeywordEntry& e = entries.entry_at(idx);
  e.kind = kind;
  e.satisfiability = satisfiability;
}

void add_keyword_entry(KeywordEntryMap& entries, std::string location, KeywordKind kind,
                       Satisfiability satisfiability) {
  add_keyword_entry(entries, std::move(location), kind, static_cast<uint8_t>(satisfiability));
}

std::optional<KeywordEntry> set_keyword_entry(KeywordEntryMap& entries, std::string location,
                                              const KeywordEntry& entry) {
  auto [idx, inserted] = entries.reserve(std::move(location));
  KeywordEntry& slot = entries.entry_at(idx);
  if (inserted) {
    slot = entry;
    return std::nullopt;
  }
  KeywordEntry old = slot;
  slot = entry;
  return old;
}

std::vector<std::string> keyword_entry_locations(const KeywordEntryMap& entries) {
  std::vector<std::string> out;
  out.reserve(entries.size());
  for (const auto& item : entries) out.push_back(item.location);
  return out;
}

void drop_keyword_entries(KeywordEntryMap& entries) { entries.clear(); }

// ---- AddressSet ----

size_t AddressSet::SeededHash::operator()(const void* p) const {
  return static_cast<size_t>(splitmix64(reinterpret_cast<uintptr_t>(p) ^ seed));
}

AddressSet::AddressSet() : set_(0, SeededHash{draw_hash_seed()}) {}

bool AddressSet::insert(const JsonValue& node) { return !set_.insert(node.identity()).second; }

void AddressSet::remove(const JsonValue& node) { set_.erase(node.identity()); }

bool AddressSet::contains(const JsonValue& node) const {
  return set_.find(node.identity()) != set_.end();
}

AddressSet new_address_set() { return AddressSet(); }

bool address_set_insert(AddressSet& set, const JsonValue& node) { return set.insert(node); }

void address_set_remove(AddressSet& set, const JsonValue& node) { set.remove(node); }

}  // namespace vo
