// The decoded query of one request, read by every query parameter of its operation, and
// the rebuilding of objects and arrays from bracketed, dotted and exploded-form keys.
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

template <class V>
using TextMap = std::unordered_map<std::string, V, SeededTextHash, std::equal_to<>>;

using QueryValues = TextMap<QueryValueList>;

// One key "base[a][b]" of a query: the brackets after its base, and one of its values.
struct BracketedKey {
  std::string path;  // "[a][b]"
  std::string value;
};
// Base -> its bracketed keys, one entry per pair in query order: an empty segment "[]"
// appends an element in the order sent, so the order between different keys matters.
using BracketedKeys = TextMap<std::vector<BracketedKey>>;

// Every map draws its own seed, so none has a fixed order.
struct RequestQuery {
  QueryValues values;       // decoded key -> decoded values
  BracketedKeys bracketed;  // filed only when asked for; every such key is in `values` too
};

RequestQuery new_request_query();

// Decodes the URL's query (form-urlencoded: '+' is a space, broken escapes stay literal,
// invalid UTF-8 becomes U+FFFD) into `query`. With bracketed_keys, every key "base[...]"
// (see bracket_base_length) is also filed under `bracketed`, its brackets decoded from
// "%5B" and "%5D" as any other byte.
void parse_query_string(RequestQuery& query, const Url& url, bool bracketed_keys);

// A key that a parameter declares by its whole name ("ids[]") is that parameter's own, not
// a part of the parameter its base names: its pairs leave `bracketed`.
void forget_bracketed_key(RequestQuery& query, std::string_view key);

// The length of the base of a bracketed name "base[a][]...": a non-empty base followed by
// one or more segments "[...]" up to the end, no segment holding '[' or ']'; 0 for any
// other name. Names without '[' cost one scan.
size_t bracket_base_length(std::string_view name);

// An exploded form-style object: each property the query names, coerced from its first
// value under that property's schema; properties the query lacks are left out.
JsonValue object_from_query_properties(const RequestQuery& query, const JsonValue& properties);

// Whether a multipart part's JSON value is taken as that value: the schema admits more than
// strings, and admits the value's kind and, down the items of its arrays, every element's
// ("$ref"s resolve in `root`). A part whose value is not is read as its text, as any other
// part: a JSON document uploaded where the schema wants something else stays the document.
bool json_part_fits(const JsonValue& value, const JsonValue& schema, const JsonValue& root);

// A key below a parameter or property name, borrowed: `path` is the key after the name,
// without the dot of a dotted key ("a.b" of "name.a.b") and with the brackets of a bracketed
// one ("[a][b]" of "name[a][b]"); `value` one of its texts. A multipart JSON part at a
// bracketed name carries its parsed value in `parsed`, which is then the leaf as it is
// (its text under a leaf schema that admits only strings).
struct PathPair {
  std::string_view path;
  std::string_view value;
  const JsonValue* parsed = nullptr;
};
using DottedPair = PathPair;

// The pairs of every key "name.<something>", ordered by key bytes so that the same query
// always rebuilds the same value; nothing when no key qualifies.
std::optional<std::vector<DottedPair>> collect_dotted_query_keys(const QueryValues& values,
                                                                 std::string_view name);

// Nested objects and arrays from dotted paths, guided by the schema's "type", "properties"
// and "items" (a reference there followed in `schema`, the parameter's, which holds the
// definitions it reaches); a leaf is the coercion of its first value under its own schema.
JsonValue build_nested_value(std::span<const DottedPair> pairs, const JsonValue& schema);

// The pairs of the bracketed keys filed under `name`, in query order, whose paths fit the
// schema (bracketed_path_fits, references resolved in the schema itself); empty when none.
std::vector<PathPair> bracketed_pairs(const RequestQuery& query, std::string_view name,
                                      const JsonValue& schema);

// Whether a bracketed path ("[a][0][]", the text after its base) spells a structure the
// schema can hold: at each level the schema, through its "$ref"s (resolved in `root`) and
// "anyOf"/"oneOf" alternatives, admits the container its segment needs (an object for a
// name, an array for "[]", either for digits) or says nothing of its types. A path that
// does not fit is no part of the value: its field stays a member named as written, its key
// one that no parameter declares. A text could never fail a keyword that the schema's
// verdicts mark as holding for every text (a "type": "string"), and neither could a
// container built from brackets, which only reaches schemas that admit one.
bool bracketed_path_fits(std::string_view path, const JsonValue& schema, const JsonValue& root);

// What a named leaf sent more than once becomes when its schema admits no array: a query's
// repeated deepObject member has always been the array of its values; a form keeps the
// last value of a repeated name. A repeated element number ("[0]" twice) names one
// element either way, and keeps its last value.
enum class RepeatedLeaf : uint8_t { Array, Last };

// Nested objects and arrays from bracketed paths, by the same walk as dotted paths, with
// the schema read more closely at each level: through local "$ref"s (resolved in `root`,
// the parameter or body schema that holds the definitions they reach) and through the
// "anyOf"/"oneOf" alternative that admits the container a level needs. A schema that
// admits only objects or only arrays decides the container; otherwise the first segment
// does: digits or "[]" an array, a name an object. Name segments are members (the
// property's schema, else "additionalProperties"); digit segments are elements ordered by
// number, the last value of a number sent again; each "[]" appends one element in the
// order sent, after the numbered ones. A leaf is coerced by its own schema's hints; a
// schema admitting an array takes its leaf values as items (one value stays itself when a
// single value is admitted too).
JsonValue build_bracketed_value(std::span<const PathPair> pairs, const JsonValue& schema,
                                const JsonValue& root, RepeatedLeaf repeated);

}  // namespace vo
