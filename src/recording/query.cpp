// The request query decoded once per exchange, and objects and arrays rebuilt from its
// deepObject, dotted and exploded-form keys.
#include "recording/query.h"

#include <algorithm>  // std::stable_sort

#include "openapi/parameter_settings.h"  // ValueHints, QueryStyle
#include "openapi/value_hints.h"         // schema_type_set, schema_expects_digits
#include "recording/coercion.h"          // coerce_value, kDefaultValueHints, empty_schema,
                                          // array_items_schema
#include "text/percent.h"                // form_urlencoded_decode

namespace vo {

namespace {

// Rebuilding descends one schema level per step, and the schema is finite, but a schema
// handed in from outside may be nested arbitrarily deep: past this depth a value is read
// as a leaf instead of recursing further.
constexpr int kMaxNestedDepth = 128;

// The hints of a property or items schema: its own types and digit expectation, exploded
// form; the default hints when its types cannot be read.
ValueHints schema_hints(const JsonValue& schema) {
  ValueHints hints = kDefaultValueHints;
  auto types = schema_type_set(schema);
  if (types.ok()) {
    hints.types = *types;
    hints.expects_digits = schema_expects_digits(schema);
  }
  return hints;
}

JsonValue coerce_leaf(std::string_view text, const JsonValue& schema) {
  return coerce_value(text, schema_hints(schema), true, QueryStyle::Form, schema);
}

// "base[inner]" with a non-empty base and inner; inner may hold further brackets.
bool split_deep_key(std::string_view key, std::string_view& base, std::string_view& inner) {
  size_t open = key.find('[');
  if (open == std::string_view::npos || open == 0) return false;
  if (key.back() != ']' || key.size() - 1 <= open + 1) return false;
  base = key.substr(0, open);
  inner = key.substr(open + 1, key.size() - open - 2);
  return true;
}

// Most query components need no decoding: a parsed URL's query is ASCII, so a component
// without '%' or '+' decodes to itself and the decoder's pass is skipped.
std::string decode_component(std::string_view raw) {
  for (char c : raw) {
    if (c == '%' || c == '+' || static_cast<unsigned char>(c) >= 0x80) {
      return form_urlencoded_decode(raw);
    }
  }
  return std::string(raw);
}

template <class V>
V& entry_for(TextMap<V>& map, std::string_view key) {
  auto it = map.find(key);
  if (it == map.end()) it = map.emplace(std::string(key), V{}).first;
  return it->second;
}

// A path split at its first '.'; no '.' leaves the tail empty.
struct PathStep {
  std::string_view head;
  std::string_view tail;
  std::string_view value;
};

PathStep split_path(const DottedPair& pair) {
  size_t dot = pair.path.find('.');
  if (dot == std::string_view::npos) return {pair.path, {}, pair.value};
  return {pair.path.substr(0, dot), pair.path.substr(dot + 1), pair.value};
}

// An array head: optional '+', then decimal digits, at most 4294967295 (leading zeros kept).
bool read_array_index(std::string_view head, uint32_t& out) {
  if (!head.empty() && head.front() == '+') head.remove_prefix(1);
  if (head.empty()) return false;
  uint64_t v = 0;
  for (char c : head) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > UINT32_MAX) return false;
  }
  out = static_cast<uint32_t>(v);
  return true;
}

JsonValue build_nested(std::span<const DottedPair> pairs, const JsonValue& schema, int depth);

// One group (pairs sharing a head, in input order) under its member schema: the nested
// value of the pairs that go deeper, or the leaf value of the group's first pair.
template <class Step>
JsonValue group_value(std::span<const Step> group, const JsonValue& member, int depth) {
  std::vector<DottedPair> nested;
  for (const Step& s : group) {
    if (!s.tail.empty()) nested.push_back({s.tail, s.value});
  }
  if (!nested.empty()) return build_nested(nested, member, depth + 1);
  return coerce_leaf(group.front().value, member);
}

JsonValue build_object(std::span<const DottedPair> pairs, const JsonValue& schema, int depth) {
  const JsonValue* properties = schema.find("properties");
  if (properties != nullptr && !properties->is_object()) properties = nullptr;
  std::vector<PathStep> steps;
  steps.reserve(pairs.size());
  for (const DottedPair& p : pairs) steps.push_back(split_path(p));
  std::stable_sort(steps.begin(), steps.end(),
                   [](const PathStep& a, const PathStep& b) { return a.head < b.head; });
  JsonObject members;
  for (size_t i = 0; i < steps.size();) {
    size_t j = i + 1;
    while (j < steps.size() && steps[j].head == steps[i].head) ++j;
    const JsonValue* member = properties != nullptr ? properties->find(steps[i].head) : nullptr;
    std::span<const PathStep> group(steps.data() + i, j - i);
    members.emplace_back(std::string(steps[i].head),
                         group_value(group, member != nullptr ? *member : empty_schema(), depth));
    i = j;
  }
  return JsonValue(std::move(members));
}

struct IndexStep {
  uint32_t index;
  std::string_view tail;
  std::string_view value;
};

JsonValue build_array(std::span<const DottedPair> pairs, const JsonValue& schema, int depth) {
  const JsonValue& items = array_items_schema(schema);
  const JsonValue& item_schema = items.is_object() ? items : empty_schema();
  std::vector<IndexStep> steps;
  steps.reserve(pairs.size());
  for (const DottedPair& p : pairs) {
    PathStep s = split_path(p);
    uint32_t index = 0;
    if (read_array_index(s.head, index)) steps.push_back({index, s.tail, s.value});
  }
  std::stable_sort(steps.begin(), steps.end(),
                   [](const IndexStep& a, const IndexStep& b) { return a.index < b.index; });
  // The numbers only order the elements: no gaps are filled.
  JsonArray out;
  for (size_t i = 0; i < steps.size();) {
    size_t j = i + 1;
    while (j < steps.size() && steps[j].index == steps[i].index) ++j;
    out.push_back(group_value(std::span<const IndexStep>(steps.data() + i, j - i), item_schema,
                              depth));
    i = j;
  }
  return JsonValue(std::move(out));
}

JsonValue build_nested(std::span<const DottedPair> pairs, const JsonValue& schema, int depth) {
  const JsonValue* type = schema.find("type");
  if (type != nullptr && type->is_string() && depth < kMaxNestedDepth) {
    if (type->as_string() == "object") return build_object(pairs, schema, depth);
    if (type->as_string() == "array") return build_array(pairs, schema, depth);
  }
  if (pairs.empty()) return JsonValue();
  return coerce_leaf(pairs.front().value, schema);
}

}  // namespace

RequestQuery new_request_query() { return RequestQuery{}; }

void parse_query_string(RequestQuery& query, const Url& url, bool deep_object) {
  if (!url.has_query()) return;
  std::string_view text = url.query();
  size_t start = 0;
  while (start <= text.size()) {
    size_t amp = text.find('&', start);
    size_t end = amp == std::string_view::npos ? text.size() : amp;
    std::string_view piece = text.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    std::string key = decode_component(piece.substr(0, eq));
    std::string value =
        eq == std::string_view::npos ? std::string() : decode_component(piece.substr(eq + 1));
    std::string_view base;
    std::string_view inner;
    if (deep_object && split_deep_key(key, base, inner)) {
      entry_for(entry_for(query.deep, base), inner).push_back(value);
    }
    entry_for(query.values, key).push_back(std::move(value));
  }
}

JsonValue object_from_query_properties(const RequestQuery& query, const JsonValue& properties) {
  JsonObject members;
  if (!properties.is_object() || query.values.empty()) return JsonValue(std::move(members));
  for (const JsonMember& property : properties.as_object()) {
    auto it = query.values.find(property.first);
    if (it == query.values.end()) continue;
    members.emplace_back(property.first, coerce_leaf(it->second.front(), property.second));
  }
  return JsonValue(std::move(members));
}

std::optional<std::vector<DottedPair>> collect_dotted_query_keys(const QueryValues& values,
                                                                 std::string_view name) {
  std::vector<DottedPair> pairs;
  for (const auto& [key, list] : values) {
    std::string_view k = key;
    if (k.size() <= name.size() + 1 || k.substr(0, name.size()) != name || k[name.size()] != '.') {
      continue;
    }
    pairs.push_back({k.substr(name.size() + 1), list.front()});
  }
  if (pairs.empty()) return std::nullopt;
  // The map's order changes between processes; key order makes the rebuilt value repeatable
  // when several keys reach one position.
  std::sort(pairs.begin(), pairs.end(),
            [](const DottedPair& a, const DottedPair& b) { return a.path < b.path; });
  return pairs;
}

JsonValue build_nested_value(std::span<const DottedPair> pairs, const JsonValue& schema) {
  return build_nested(pairs, schema, 0);
}

}  // namespace vo
