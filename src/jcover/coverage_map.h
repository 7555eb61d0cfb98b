// The keyword coverage map of one schema: one entry per keyword location, counting the
// outcomes of the validator's trace, plus the address sets with which walks over a schema
// enter each "$ref" target once.
#pragma once

#include <algorithm>      // std::max
#include <cstddef>        // size_t
#include <cstdint>        // uint8_t, uint32_t, uint64_t
#include <cstdlib>        // std::free, std::realloc
#include <cstring>        // std::memcpy
#include <new>            // std::bad_alloc
#include <memory>         // std::shared_ptr
#include <optional>       // std::optional
#include <string>         // std::string
#include <string_view>    // std::string_view
#include <type_traits>    // std::is_trivially_copyable_v
#include <unordered_set>  // std::unordered_set
#include <utility>        // std::pair
#include <vector>         // std::vector

#include "base/random.h"  // draw_hash_seed, seeded_text_hash
#include "json/pointer.h"  // join_pointer, the one way member names become location segments
#include "json/value.h"    // JsonValue

namespace vo {

// The validator's draft numbering. The system compiles only Draft 4 and Draft 2020-12, but
// the numbering keeps the gaps so that "below 2019-09" reads as a comparison.
enum class SchemaDraft : uint8_t {
  Draft4 = 0,
  Draft6 = 1,
  Draft7 = 2,
  Draft2019_09 = 3,
  Draft2020_12 = 4,
};

enum class KeywordKind : uint8_t {
  Keyword = 0,      // one constraint keyword of a schema object
  Value = 1,        // one element of "enum"/"type"/"required", or a name list of a dependency
  Example = 2,      // an "example" or "default" keyword; carries no verdict
  Schema = 3,       // a schema or subschema itself
  Unsupported = 4,  // a location whose keyword cannot be traced
};

// Marks an annotated line without an entry; never stored in a map.
inline constexpr KeywordKind kNoKeywordEntry = static_cast<KeywordKind>(255);

enum class Satisfiability : uint8_t {
  Normal = 0,    // can hold and can fail; both must be seen
  Positive = 1,  // can never fail: one conforming value covers it
  Negative = 2,  // can never hold
};

// Stored in the satisfiability byte of an entry of kind Unsupported.
enum class UnsupportedReason : uint8_t {
  InvalidPattern = 0,
  UntraceableMediaType = 1,
};

// "Normal", "Positive", "Negative"; nullptr for a byte outside the table.
const char* satisfiability_text(uint8_t code);
// "invalid_pattern", "untraceable_media_type"; nullptr for a byte outside the table.
const char* unsupported_reason_text(uint8_t code);

struct KeywordEntry {
  uint64_t valid = 0;    // trace outcomes "holds"
  uint64_t invalid = 0;  // trace outcomes "fails"
  uint64_t skipped = 0;  // trace outcomes "does not apply to the instance's type"
  double covered_at = 0.0;  // seconds since the epoch of first coverage; 0 = never
  KeywordKind kind = KeywordKind::Keyword;
  // A Satisfiability for kinds Keyword, Value and Schema, an UnsupportedReason for
  // Unsupported; meaningless for Example.
  uint8_t satisfiability = 0;
};

KeywordEntry make_keyword_entry(KeywordKind kind, Satisfiability satisfiability);
KeywordEntry make_unsupported_entry(UnsupportedReason reason);

// Whether an entry of this kind and verdict is covered, given whether it has held at least
// once and failed at least once.
inline bool covers(KeywordKind kind, uint8_t satisfiability, bool held, bool failed) {
  switch (kind) {
    case KeywordKind::Keyword:
    case KeywordKind::Value:
    case KeywordKind::Schema:
      switch (satisfiability) {
        case 0: return held && failed;
        case 1: return held;
        case 2: return failed;
        default: return false;
      }
    case KeywordKind::Example:
      return held && failed;
    default:
      return false;  // unsupported entries are never covered
  }
}

// Whether the counters cover the entry, by its kind and verdict.
inline bool is_entry_covered(const KeywordEntry& entry) {
  return covers(entry.kind, entry.satisfiability, entry.valid > 0, entry.invalid > 0);
}

namespace detail {

// A growable array of plain values kept with realloc: growing a large array can then move
// its pages instead of copying them, and giving back unused room never copies. It grows
// fourfold: room never written costs no memory pages, and settling gives it back, so a
// larger step only saves copies.
template <typename T>
class PodBuffer {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  PodBuffer() = default;
  PodBuffer(const PodBuffer& other) {
    if (other.size_ == 0) return;
    reallocate(other.size_);
    std::memcpy(data_, other.data_, other.size_ * sizeof(T));
    size_ = other.size_;
  }
  PodBuffer(PodBuffer&& other) noexcept
      : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  PodBuffer& operator=(PodBuffer other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    return *this;
  }
  ~PodBuffer() { std::free(data_); }

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  const T* data() const { return data_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }

  void append(const T* values, size_t n) {
    if (n > capacity_ - size_) reallocate(std::max({size_ + n, capacity_ * 4, size_t{16}}));
    if (n != 0) std::memcpy(data_ + size_, values, n * sizeof(T));
    size_ += n;
  }
  void push_back(const T& value) { append(&value, 1); }
  // Room for `n` values in all, made now so that appending up to there never moves them.
  void reserve(size_t n) {
    if (n > capacity_) reallocate(n);
  }
  void shrink_to_fit() {
    if (capacity_ > size_) reallocate(size_);
  }

 private:
  void reallocate(size_t capacity) {
    if (capacity == 0) {
      std::free(data_);
      data_ = nullptr;
      capacity_ = 0;
      return;
    }
    if (capacity > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void* moved = std::realloc(data_, capacity * sizeof(T));
    if (moved == nullptr) throw std::bad_alloc();
    data_ = static_cast<T*>(moved);
    capacity_ = capacity;
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace detail

// What the schema fixes in an entry map: every location (one text arena, in insertion
// order), each entry's kind and verdict, and the open-addressed index by location under
// one seed. Built while a schema is prepared, then shared read-only by every map prepared
// from the same schema, so that the thousands of maps of a large description hold their
// locations once. An entry's index never changes once given.
class KeywordEntryLayout {
 public:
  static constexpr uint32_t npos = UINT32_MAX;

  KeywordEntryLayout();  // empty, with a freshly drawn seed

  size_t size() const { return verdicts_.size(); }

  uint32_t index_of(std::string_view location) const;
  std::string_view location_at(uint32_t index) const {
    const uint64_t begin = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(text_.data() + begin, static_cast<size_t>(ends_[index] - begin));
  }
  KeywordKind kind_at(uint32_t index) const { return verdicts_[index].kind; }
  uint8_t satisfiability_at(uint32_t index) const { return verdicts_[index].satisfiability; }
  uint64_t seed() const { return seed_; }
  // How many entries have this kind (without a branch per entry: reports ask it of every
  // map, however large).
  size_t count_kind(KeywordKind kind) const;

  // Find-or-insert; a new entry gets kind Keyword, verdict 0 until set.
  std::pair<uint32_t, bool> reserve(std::string_view location);
  void set_verdict(uint32_t index, KeywordKind kind, uint8_t satisfiability) {
    verdicts_[index] = Verdict{kind, satisfiability};
  }
  // Room for `entries` entries whose locations hold `text_bytes` bytes in all, made up
  // front by a caller that knows the sizes, so that inserting up to there moves nothing.
  void reserve_capacity(size_t entries, size_t text_bytes);
  // Gives back the room that growing left unused (the index keeps its size).
  void shrink();

 private:
  struct Verdict {
    KeywordKind kind;
    uint8_t satisfiability;
  };
  // 32 bits of each location's hash are kept beside it: checked before the text is read,
  // and enough to place every entry again when the index grows, without its text.
  uint32_t hash(std::string_view s) const {
    return static_cast<uint32_t>(seeded_text_hash(seed_, s));
  }
  void grow_index(size_t slots);

  uint64_t seed_;
  detail::PodBuffer<char> text_;      // every location, back to back
  detail::PodBuffer<uint64_t> ends_;  // where each location ends in text_
  detail::PodBuffer<Verdict> verdicts_;
  detail::PodBuffer<uint32_t> hashes_;  // parallel to verdicts_
  std::vector<uint32_t> table_;  // power-of-two slots holding entry indexes or npos, at most
                                 // half of them used
};

// Location text -> KeywordEntry: a shared layout (locations, kinds, verdicts, the index)
// and the map's own entries with their counters, made on the first write. A map that no
// exchange reaches holds no entries of its own and reads as all counters zero.
// Entries are never removed, so an entry's index is stable for the map's lifetime.
//
// The layout is copied on write: changing a location set or a verdict of a map whose
// layout is shared (which only the builders do, before sharing) gives the map a copy.
// Mutable access to an entry (`find`, `entry_at` of a non-const map, `counted`) makes the
// map's own entries; it changes this map only.
class KeywordEntryMap {
 public:
  static constexpr uint32_t npos = KeywordEntryLayout::npos;

  struct Item {
    std::string_view location;
    const KeywordEntry& entry;
  };

  class Iterator {
   public:
    Iterator(const KeywordEntryMap* map, uint32_t index) : map_(map), index_(index) {}
    Item operator*() const { return Item{map_->location_at(index_), map_->entry_at(index_)}; }
    struct Arrow {
      Item item;
      const Item* operator->() const { return &item; }
    };
    Arrow operator->() const { return Arrow{**this}; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }
    bool operator!=(const Iterator& other) const { return index_ != other.index_; }

   private:
    const KeywordEntryMap* map_;
    uint32_t index_;
  };

  KeywordEntryMap() = default;
  // A map over a layout built before, with counters all zero.
  explicit KeywordEntryMap(std::shared_ptr<const KeywordEntryLayout> layout)
      : layout_(std::move(layout)) {}

  size_t size() const { return layout_ ? layout_->size() : 0; }
  bool empty() const { return size() == 0; }

  // Index of the entry at the location, or npos.
  uint32_t index_of(std::string_view location) const {
    return layout_ ? layout_->index_of(location) : npos;
  }
  bool contains(std::string_view location) const { return index_of(location) != npos; }
  std::string_view location_at(uint32_t index) const { return layout_->location_at(index); }

  // Reading never makes the map's own entries: an untouched entry reads as the zero entry
  // of its kind and verdict.
  const KeywordEntry& entry_at(uint32_t index) const {
    return own_.empty() ? zero_entry(layout_->kind_at(index), layout_->satisfiability_at(index))
                        : own_[index];
  }
  const KeywordEntry* find(std::string_view location) const {
    const uint32_t i = index_of(location);
    return i == npos ? nullptr : &entry_at(i);
  }
  // Writing: the map's own entry, made (with every other) on first use.
  KeywordEntry& entry_at(uint32_t index) {
    KeywordEntry* own = counted();
    mark_written(index);
    return own[index];
  }
  KeywordEntry* find(std::string_view location) {
    const uint32_t i = index_of(location);
    return i == npos ? nullptr : &entry_at(i);
  }
  // The map's own entries, one per location in index order, made on first call. Inline
  // once made: the tracer asks for them at the start of every trace.
  KeywordEntry* counted() { return own_.empty() ? make_counted() : own_.data(); }
  // Whether the map has entries of its own (something has written to it).
  bool is_counted() const { return !own_.empty(); }
  // The map's own entries in index order, or nullptr while nothing has written to it: for
  // scans that read every counter and need no location.
  const KeywordEntry* counted_entries() const { return own_.empty() ? nullptr : own_.data(); }

  // Which blocks of 64 entries may hold counters other than zero, so that a scan of a large
  // map that a few values reached reads those blocks alone. The entry accessors above mark
  // what they hand out; a writer through `counted()` marks each entry it writes.
  static constexpr uint32_t kBlockShift = 6;
  void mark_written(uint32_t index) { mark_written_in(written_.data(), index); }
  // The marks themselves, for a writer that keeps them at hand (made with the counters by
  // `counted()`, and never moved while the map does not grow).
  uint64_t* written_marks() { return written_.data(); }
  static void mark_written_in(uint64_t* marks, uint32_t index) {
    const uint32_t block = index >> kBlockShift;
    marks[block >> 6] |= uint64_t{1} << (block & 63);
  }
  // Calls visit(first, end) with the index range of every marked block, ascending; none
  // while nothing has written to the map.
  template <typename Visit>
  void for_each_written_block(Visit&& visit) const {
    const auto n = static_cast<uint32_t>(own_.size());
    for (size_t w = 0; w < written_.size(); ++w) {
      for (uint64_t bits = written_[w]; bits != 0; bits &= bits - 1) {
        const auto block =
            static_cast<uint32_t>(w * 64 + static_cast<size_t>(__builtin_ctzll(bits)));
        const uint32_t first = block << kBlockShift;
        if (first >= n) return;
        visit(first, std::min(n, first + (uint32_t{1} << kBlockShift)));
      }
    }
  }

  // Find-or-insert: the index of the entry at the location and whether it was just made
  // (kind Keyword, verdict 0, counters zero; the caller then sets it).
  std::pair<uint32_t, bool> reserve(std::string_view location);
  // Room for `entries` entries whose locations hold `text_bytes` bytes in all, for a
  // builder that knows the sizes before inserting; changes no entry.
  void reserve_capacity(size_t entries, size_t text_bytes);
  // Sets the kind and verdict of an entry, in the layout and in the map's own entry.
  void set_verdict(uint32_t index, KeywordKind kind, uint8_t satisfiability);
  // Replaces the whole entry: kind and verdict in the layout, counters in the map.
  void set_entry(uint32_t index, const KeywordEntry& entry);

  // Ends the building: a map whose own entries hold only zero counters gives them up (their
  // kinds and verdicts go to the layout), and the layout gives back unused room. The map's
  // layout can then be shared.
  void settle();
  // The layout, for sharing with other maps; null for a map never filled.
  const std::shared_ptr<const KeywordEntryLayout>& layout() const { return layout_; }

  // Releases every location and the table.
  void clear();

  // The hash seed of the map's index (that of the layout, shared with the maps sharing it);
  // 0 for a map never filled.
  uint64_t seed() const { return layout_ ? layout_->seed() : 0; }

  // Iteration in the map's own order (insertion order).
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, static_cast<uint32_t>(size())); }

  // The entry with zero counters and this kind and verdict; a kind outside the table reads
  // as kNoKeywordEntry.
  static const KeywordEntry& zero_entry(KeywordKind kind, uint8_t satisfiability);

 private:
  // The layout, made or copied first unless this map is already its only holder. The
  // common case (a builder filling its own layout) stays inline.
  KeywordEntryLayout& own_layout() {
    // Every layout is made non-const, and this map is then its only holder.
    if (layout_ && layout_.use_count() == 1) return const_cast<KeywordEntryLayout&>(*layout_);
    return make_own_layout();
  }
  KeywordEntryLayout& make_own_layout();
  KeywordEntry* make_counted();

  std::shared_ptr<const KeywordEntryLayout> layout_;
  void size_written_blocks();

  std::vector<KeywordEntry> own_;  // empty, or one per location
  std::vector<uint64_t> written_;  // one bit per block of own_, while own_ is not empty
};

struct SchemaCoverageMap {
  uint64_t hits = 0;
  double fully_covered_at = 0.0;
  KeywordEntryMap entries;
  bool fully_covered = false;
};

// Inserts {0, 0, 0, 0, kind, satisfiability} when the location is absent; an entry already
// there stays as it is, so whatever was set before a build keeps precedence.
void add_keyword_entry(KeywordEntryMap& entries, std::string location, KeywordKind kind,
                       uint8_t satisfiability);
void add_keyword_entry(KeywordEntryMap& entries, std::string location, KeywordKind kind,
                       Satisfiability satisfiability);
// The same without a string of the caller's: the location is copied into the layout only
// when absent.
void add_keyword_entry(KeywordEntryMap& entries, std::string_view location, KeywordKind kind,
                       uint8_t satisfiability);
void add_keyword_entry(KeywordEntryMap& entries, std::string_view location, KeywordKind kind,
                       Satisfiability satisfiability);
// For literal locations, which would otherwise fit both forms above.
void add_keyword_entry(KeywordEntryMap& entries, const char* location, KeywordKind kind,
                       uint8_t satisfiability);
void add_keyword_entry(KeywordEntryMap& entries, const char* location, KeywordKind kind,
                       Satisfiability satisfiability);

// The find step of add_keyword_entry: the entry's index and whether it was absent (room made).
std::pair<uint32_t, bool> reserve_keyword_entry(KeywordEntryMap& entries, std::string location);

// Inserts or replaces the whole entry; gives the replaced entry, or nothing.
std::optional<KeywordEntry> set_keyword_entry(KeywordEntryMap& entries, std::string location,
                                              const KeywordEntry& entry);

// A copy of every location, in the map's iteration order.
std::vector<std::string> keyword_entry_locations(const KeywordEntryMap& entries);

// Releases every entry (a builder giving the map up).
void drop_keyword_entries(KeywordEntryMap& entries);

// A set of node identities (JsonValue::identity()), not of contents: two equal values at
// different places are different members. Hashed with a seed drawn per set.
class AddressSet {
 public:
  AddressSet();
  // True when the node was already a member (set unchanged), false when just added.
  bool insert(const JsonValue& node);
  void remove(const JsonValue& node);
  bool contains(const JsonValue& node) const;
  size_t size() const { return set_.size(); }

 private:
  struct SeededHash {
    uint64_t seed;
    size_t operator()(const void* p) const;
  };
  std::unordered_set<const void*, SeededHash> set_;
};

AddressSet new_address_set();
bool address_set_insert(AddressSet& set, const JsonValue& node);
void address_set_remove(AddressSet& set, const JsonValue& node);

}  // namespace vo
