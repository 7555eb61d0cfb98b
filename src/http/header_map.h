// HeaderMap: header names to one value each, names equal under Unicode full case
// folding (ASCII names: without regard to case).
#pragma once

#include <cstddef>      // size_t
#include <cstdint>      // uint32_t, uint64_t
#include <optional>     // std::optional
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <vector>       // std::vector

namespace vo {

class HeaderMap {
 public:
  struct Entry {
    std::string name;   // as first inserted
    std::string value;  // as last inserted
  };

  HeaderMap();
  explicit HeaderMap(size_t capacity);

  // Adds the pair, or, when a name equal under case folding is present, keeps that
  // entry's name and replaces its value; returns the value replaced.
  std::optional<std::string> insert(std::string name, std::string value);

  // The value of the entry whose name equals `name` under case folding.
  const std::string* get(std::string_view name) const;

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // Iteration over (name, value) entries. The order is not part of the contract (it is
  // the insertion order today); nothing may depend on it.
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }

 private:
  // Index of the entry with this folded name and hash, or -1.
  long find(std::string_view folded, uint64_t hash) const;
  uint64_t hash(std::string_view folded) const;
  void rebuild_slots();

  std::vector<Entry> entries_;
  std::vector<std::string> folded_;  // folded names, beside entries_
  std::vector<uint64_t> hashes_;     // hashes of the folded names
  std::vector<uint32_t> slots_;      // open addressing over entry index + 1, once the map grows
  uint64_t seed_;
};

// The value of the header named `name` (case folded), or nullptr. An empty map answers
// without folding or hashing.
inline const std::string* get_header(const HeaderMap& headers, std::string_view name) {
  return headers.empty() ? nullptr : headers.get(name);
}

}  // namespace vo
