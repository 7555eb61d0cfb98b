// The decoded query of one request, read by every query parameter of its operation, and
// the rebuilding of objects and arrays from deepObject, dotted and exploded-form keys.
#pragma once

#include <array>          // std::array
#include <cstddef>        // size_t
#include <cstdint>        // uint32_t
#include <functional>     // std::equal_to
#include <optional>       // std::optional
#include <span>           // std::span
#include <string>         // std::string
#include <string_view>    // std::string_view
#include <unordered_map>  // std::unordered_map
#include <utility>        // std::move
#include <vector>         // std::vector

#include "base/random.h"  // SeededTextHash
#include "json/value.h"   // JsonValue
#include "url/url.h"      // Url

namespace vo {

// The value texts given for one key, in query order, never empty once filed. The first N
// sit in place: most keys carry one value, and a query is decoded for every request.
// Storage stays contiguous (past N, every text moves to the heap vector), so the texts can
// be handed on as one span.
template <size_t N>
class SmallTextList {
 public:
  void push_back(std::string text) {
    if (!spilled_ && count_ < N) {
      inline_[count_++] = std::move(text);
      return;
    }
    if (!spilled_) {
      more_.reserve(N * 2);
      for (size_t i = 0; i < count_; ++i) more_.push_back(std::move(inline_[i]));
      inline_ = {};
      spilled_ = true;
    }
    more_.push_back(std::move(text));
  }
  size_t size() const { return spilled_ ? more_.size() : count_; }
  bool empty() const { return size() == 0; }
  const std::string& front() const { return data()[0]; }
  const std::string& operator[](size_t i) const { return data()[i]; }
  const std::string* begin() const { return data(); }
  const std::string* end() const { return data() + size(); }
  std::span<const std::string> texts() const { return {data(), size()}; }
  bool in_place() const { return !spilled_; }

 private:
  const std::string* data() const { return spilled_ ? more_.data() : inline_.data(); }

  std::array<std::string, N> inline_;
  std::vector<std::string> more_;
  uint32_t count_ = 0;
  bool spilled_ = false;
};

using QueryValueList = SmallTextList<4>;
using DeepValueList = SmallTextList<2>;

template <class V>
using TextMap = std::unordered_map<std::string, V, SeededTextHash, std::equal_to<>>;

using QueryValues = TextMap<QueryValueList>;
using DeepQueryValues = TextMap<TextMap<DeepValueList>>;

// Every map (each inner map of `deep` too) draws its own seed, so none has a fixed order.
struct RequestQuery {
  QueryValues values;    // decoded key -> decoded values
  DeepQueryValues deep;  // "base[inner]" keys: base -> inner -> values (deepObject only)
};

RequestQuery new_request_query();

// Decodes the URL's query (form-urlencoded: '+' is a space, broken escapes stay literal,
// invalid UTF-8 becomes U+FFFD) into `query`. With deep_object, keys "base[inner]" are also
// filed under `deep`.
void parse_query_string(RequestQuery& query, const Url& url, bool deep_object);

// An exploded form-style object: each property the query names, coerced from its first
// value under that property's schema; properties the query lacks are left out.
JsonValue object_from_query_properties(const RequestQuery& query, const JsonValue& properties);

// A key "name.path" of a query, borrowed: `path` is the key after "name.", `value` its
// first text.
struct DottedPair {
  std::string_view path;
  std::string_view value;
};

// The pairs of every key "name.<something>", ordered by key bytes so that the same query
// always rebuilds the same value; nothing when no key qualifies.
std::optional<std::vector<DottedPair>> collect_dotted_query_keys(const QueryValues& values,
                                                                 std::string_view name);

// Nested objects and arrays from dotted paths, guided by the schema's "type", "properties"
// and "items"; a leaf is the coercion of its first value under its own schema.
JsonValue build_nested_value(std::span<const DottedPair> pairs, const JsonValue& schema);

}  // namespace vo
