// The request query decoded once per exchange, and objects and arrays rebuilt from its
// bracketed, dotted and exploded-form keys.
#include "recording/query.h"

#include <algorithm>  // std::stable_sort, std::sort

#include "json/type_mask.h"              // kTypeObject, kTypeArray, kAllJsonTypes
#include "openapi/parameter_settings.h"  // ValueHints, QueryStyle
#include "openapi/value_hints.h"         // schema_type_set, follow_refs_in
#include "recording/coercion.h"          // coerce_value, schema_value_hints, empty_schema,
                                          // array_items_schema
#include "text/percent.h"                // form_urlencoded_decode

namespace vo {

namespace {

// Rebuilding descends one schema level per step, and the schema is finite, but a schema
// handed in from outside may be nested arbitrarily deep: past this depth a value is read
// as a leaf instead of recursing further.
constexpr int kMaxNestedDepth = 128;
// Schemas visited while looking through "anyOf"/"oneOf" for a container alternative: a
// description may nest alternatives, and refer back to itself, without end.
constexpr int kAlternativeVisitBudget = 64;

JsonValue coerce_leaf(std::string_view text, const JsonValue& schema) {
  return coerce_value(text, schema_value_hints(schema), true, QueryStyle::Form, schema);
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

enum class PathSyntax : uint8_t { Dotted, Bracketed };

// How one walk reads its paths and schemas; the same for every level of the walk.
struct Nesting {
  PathSyntax syntax;
  const JsonValue* root;  // where "$ref"s resolve (dotted: those of "items" alone)
  RepeatedLeaf repeated;
};

// A path split at its first step: at its first '.', or after its first "[...]"; `append`
// marks the empty segment "[]".
struct PathStep {
  std::string_view head;
  std::string_view tail;
  std::string_view value;
  const JsonValue* parsed;
  bool append;
};

PathStep split_path(const PathPair& pair, PathSyntax syntax) {
  if (syntax == PathSyntax::Bracketed) {
    // Checked when the pair was made: the path opens with '[' and holds its ']'.
    const size_t close = pair.path.find(']');
    std::string_view head = pair.path.substr(1, close - 1);
    return {head, pair.path.substr(close + 1), pair.value, pair.parsed, head.empty()};
  }
  size_t dot = pair.path.find('.');
  if (dot == std::string_view::npos) return {pair.path, {}, pair.value, pair.parsed, false};
  return {pair.path.substr(0, dot), pair.path.substr(dot + 1), pair.value, pair.parsed, false};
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

// The schema (itself, or one of its "anyOf"/"oneOf" alternatives, references followed)
// whose types admit `container`; null when none does. An untyped schema admits both.
const JsonValue* container_schema(const JsonValue& schema, JsonTypeMask container,
                                  const JsonValue& root, int& budget) {
  if (--budget < 0) return nullptr;
  if (schema.is_object() && schema.find("type") == nullptr) {
    for (std::string_view keyword : {"anyOf", "oneOf"}) {
      const JsonValue* alternatives = schema.find(keyword);
      if (alternatives == nullptr || !alternatives->is_array()) continue;
      for (const JsonValue& alternative : alternatives->as_array()) {
        const JsonValue& target = follow_refs_in(alternative, root);
        if (const JsonValue* found = container_schema(target, container, root, budget)) {
          return found;
        }
      }
      return nullptr;
    }
  }
  auto types = schema_type_set(schema);
  if (types.ok() && (*types & container) == 0) return nullptr;
  return &schema;
}

const JsonValue* container_schema(const JsonValue& schema, JsonTypeMask container,
                                  const JsonValue& root) {
  int budget = kAlternativeVisitBudget;
  return container_schema(schema, container, root, budget);
}

// The schema a bracketed member's value follows inside an object: the property of its name,
// else an object "additionalProperties" (Stripe's metadata), else the empty schema.
const JsonValue& bracketed_member_schema(const JsonValue& object, std::string_view name) {
  const JsonValue* properties = object.find("properties");
  const JsonValue* member =
      properties != nullptr && properties->is_object() ? properties->find(name) : nullptr;
  if (member == nullptr) {
    member = object.find("additionalProperties");
    if (member != nullptr && !member->is_object()) member = nullptr;
  }
  return member != nullptr ? *member : empty_schema();
}

// The schema a bracketed element's value follows inside an array: its own "items", else the
// empty schema.
const JsonValue& bracketed_items_schema(const JsonValue& array) {
  const JsonValue* items = array.find("items");
  return items != nullptr ? *items : empty_schema();
}

// The kind of a JSON value as a type bit: a number written without fraction or exponent is
// an integer, as the readers of text make one.
JsonTypeMask json_kind(const JsonValue& value) {
  const JsonTypeMask kind = value_kind(value);
  return kind == kTypeNumber && value.as_number().is_integer_text() ? kTypeInteger : kind;
}

// Deeper than this a JSON part's elements are not looked at: they may be anything.
constexpr int kJsonPartFitDepth = 8;

bool json_part_fits_at(const JsonValue& value, const JsonValue& written, const JsonValue& root,
                       int depth) {
  const JsonValue& schema = follow_refs_in(written, root);
  auto types = schema_type_set(schema);
  if (types.ok()) {
    JsonTypeMask admitted = *types;
    if ((admitted & kTypeNumber) != 0) admitted |= kTypeInteger;
    if ((json_kind(value) & admitted) == 0) return false;
  }
  if (!value.is_array() || depth >= kJsonPartFitDepth) return true;
  // The elements follow the items of the alternative that takes arrays, as bracketed
  // elements do; without one they are not constrained.
  const JsonValue* array = container_schema(schema, kTypeArray, root);
  if (array == nullptr) return true;
  const JsonValue& items = bracketed_items_schema(*array);
  for (const JsonValue& element : value.as_array()) {
    if (!json_part_fits_at(element, items, root, depth + 1)) return false;
  }
  return true;
}

enum class Container : uint8_t { Object, Array, Leaf };

// What one level builds, and the schema whose "properties" or "items" guide it.
struct Level {
  Container container;
  const JsonValue* shape;
};

Level dotted_level(const JsonValue& schema) {
  const JsonValue* type = schema.find("type");
  if (type != nullptr && type->is_string()) {
    if (type->as_string() == "object") return {Container::Object, &schema};
    if (type->as_string() == "array") return {Container::Array, &schema};
  }
  return {Container::Leaf, &schema};
}

Level bracketed_level(std::span<const PathPair> pairs, const JsonValue& resolved,
                      const JsonValue& root) {
  const JsonValue* object = container_schema(resolved, kTypeObject, root);
  const JsonValue* array = container_schema(resolved, kTypeArray, root);
  if (object != nullptr && array == nullptr) return {Container::Object, object};
  if (array != nullptr && object == nullptr) return {Container::Array, array};
  // Both admitted, or neither (the value then fails the schema's "type", as sent): the
  // first segment says which container the client meant.
  const PathStep first = split_path(pairs.front(), PathSyntax::Bracketed);
  uint32_t index = 0;
  if (first.append || read_array_index(first.head, index)) {
    return {Container::Array, array != nullptr ? array : &resolved};
  }
  return {Container::Object, object != nullptr ? object : &resolved};
}

JsonValue build_nested(std::span<const PathPair> pairs, const JsonValue& schema,
                       const Nesting& nesting, int depth);

template <class Step>
JsonValue leaf_value(const Step& step, const JsonValue& schema, const JsonValue& root) {
  if (step.parsed != nullptr && json_part_fits(*step.parsed, schema, root)) {
    return *step.parsed;
  }
  return coerce_leaf(step.value, schema);
}

// A bracketed leaf: its pairs (one or more, in the order sent) under its own schema;
// `repeated` says what several pairs become when the schema admits no array.
template <class Step>
JsonValue bracketed_leaf(std::span<const Step> group, const JsonValue& member,
                         const Nesting& nesting, RepeatedLeaf repeated) {
  const JsonValue& schema = follow_refs_in(member, *nesting.root);
  auto types = schema_type_set(schema);
  const JsonValue* array = nullptr;
  if (types.ok() && (*types & kTypeArray) != 0 && *types != kAllJsonTypes) {
    array = container_schema(schema, kTypeArray, *nesting.root);
  }
  // An array field's values are its items, as a repeated plain field's are; one value
  // stays itself when the schema admits a single value besides arrays (and null).
  const bool single_too = types.ok() && (*types & ~(kTypeArray | kTypeNull)) != 0;
  if (array != nullptr && !(group.size() == 1 && single_too)) {
    const JsonValue& item_schema = follow_refs_in(bracketed_items_schema(*array), *nesting.root);
    JsonArray out;
    out.reserve(group.size());
    for (const Step& step : group) out.push_back(leaf_value(step, item_schema, *nesting.root));
    return JsonValue(std::move(out));
  }
  if (group.size() == 1) return leaf_value(group.front(), schema, *nesting.root);
  if (repeated == RepeatedLeaf::Last) return leaf_value(group.back(), schema, *nesting.root);
  JsonArray out;
  out.reserve(group.size());
  for (const Step& step : group) out.push_back(leaf_value(step, schema, *nesting.root));
  return JsonValue(std::move(out));
}

// One group (pairs sharing a head, in input order) under its member schema: the nested
// value of the pairs that go deeper, or the leaf value of the group (several pairs read
// as `repeated` says, for this level alone: deeper levels read as the nesting says).
template <class Step>
JsonValue group_value(std::span<const Step> group, const JsonValue& member,
                      const Nesting& nesting, int depth, RepeatedLeaf repeated) {
  std::vector<PathPair> nested;
  for (const Step& s : group) {
    if (!s.tail.empty()) nested.push_back({s.tail, s.value, s.parsed});
  }
  if (!nested.empty()) return build_nested(nested, member, nesting, depth + 1);
  if (nesting.syntax == PathSyntax::Bracketed) {
    return bracketed_leaf(group, member, nesting, repeated);
  }
  return coerce_leaf(group.front().value, member);
}

JsonValue build_object(std::span<const PathPair> pairs, const JsonValue& schema,
                       const Nesting& nesting, int depth) {
  const JsonValue* properties = schema.find("properties");
  if (properties != nullptr && !properties->is_object()) properties = nullptr;
  std::vector<PathStep> steps;
  steps.reserve(pairs.size());
  for (const PathPair& p : pairs) steps.push_back(split_path(p, nesting.syntax));
  std::stable_sort(steps.begin(), steps.end(),
                   [](const PathStep& a, const PathStep& b) { return a.head < b.head; });
  JsonObject members;
  for (size_t i = 0; i < steps.size();) {
    size_t j = i + 1;
    while (j < steps.size() && steps[j].head == steps[i].head) ++j;
    // Dotted keys have always read members that no property names under the empty schema.
    const JsonValue* member = nullptr;
    if (nesting.syntax == PathSyntax::Bracketed) {
      member = &bracketed_member_schema(schema, steps[i].head);
    } else if (properties != nullptr) {
      member = properties->find(steps[i].head);
    }
    std::span<const PathStep> group(steps.data() + i, j - i);
    members.emplace_back(std::string(steps[i].head),
                         group_value(group, member != nullptr ? *member : empty_schema(),
                                     nesting, depth, nesting.repeated));
    i = j;
  }
  return JsonValue(std::move(members));
}

struct IndexStep {
  uint32_t index;
  std::string_view tail;
  std::string_view value;
  const JsonValue* parsed;
};

JsonValue build_array(std::span<const PathPair> pairs, const JsonValue& schema,
                      const Nesting& nesting, int depth) {
  const JsonValue* item_schema = &empty_schema();
  if (nesting.syntax == PathSyntax::Bracketed) {
    item_schema = &bracketed_items_schema(schema);
  } else {
    // Items that are a reference are read at its target, as the other readers of a
    // parameter's elements read them.
    const JsonValue& items = follow_refs_in(array_items_schema(schema), *nesting.root);
    if (items.is_object()) item_schema = &items;
  }
  std::vector<IndexStep> steps;
  std::vector<IndexStep> appended;
  steps.reserve(pairs.size());
  for (const PathPair& p : pairs) {
    PathStep s = split_path(p, nesting.syntax);
    uint32_t index = 0;
    if (s.append) {
      appended.push_back({0, s.tail, s.value, s.parsed});
    } else if (read_array_index(s.head, index)) {
      steps.push_back({index, s.tail, s.value, s.parsed});
    }
  }
  std::stable_sort(steps.begin(), steps.end(),
                   [](const IndexStep& a, const IndexStep& b) { return a.index < b.index; });
  // The numbers only order the elements: no gaps are filled. A number sent again names
  // the same element once more, so its last value is the element, in a query as in a form:
  // nesting the values into an array would feed an element schema a value never sent as
  // one element, and fail keywords that no text of the element could fail.
  JsonArray out;
  out.reserve(steps.size() + appended.size());
  for (size_t i = 0; i < steps.size();) {
    size_t j = i + 1;
    while (j < steps.size() && steps[j].index == steps[i].index) ++j;
    out.push_back(group_value(std::span<const IndexStep>(steps.data() + i, j - i), *item_schema,
                              nesting, depth, RepeatedLeaf::Last));
    i = j;
  }
  for (const IndexStep& step : appended) {
    out.push_back(group_value(std::span<const IndexStep>(&step, 1), *item_schema, nesting, depth,
                              nesting.repeated));
  }
  return JsonValue(std::move(out));
}

JsonValue build_nested(std::span<const PathPair> pairs, const JsonValue& schema,
                       const Nesting& nesting, int depth) {
  if (nesting.syntax == PathSyntax::Bracketed) {
    const JsonValue& resolved = follow_refs_in(schema, *nesting.root);
    if (pairs.empty()) return JsonValue();
    if (depth >= kMaxNestedDepth) {
      std::vector<PathStep> steps;
      steps.reserve(pairs.size());
      for (const PathPair& p : pairs) steps.push_back({{}, {}, p.value, p.parsed, false});
      return bracketed_leaf(std::span<const PathStep>(steps), resolved, nesting,
                            nesting.repeated);
    }
    const Level level = bracketed_level(pairs, resolved, *nesting.root);
    if (level.container == Container::Array) return build_array(pairs, *level.shape, nesting, depth);
    return build_object(pairs, *level.shape, nesting, depth);
  }
  const Level level = dotted_level(schema);
  if (depth < kMaxNestedDepth) {
    if (level.container == Container::Object) return build_object(pairs, schema, nesting, depth);
    if (level.container == Container::Array) return build_array(pairs, schema, nesting, depth);
  }
  if (pairs.empty()) return JsonValue();
  return coerce_leaf(pairs.front().value, schema);
}

}  // namespace

RequestQuery new_request_query() { return RequestQuery{}; }

void parse_query_string(RequestQuery& query, const Url& url, bool bracketed_keys) {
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
    if (bracketed_keys) {
      if (const size_t base = bracket_base_length(key)) {
        const std::string_view whole = key;
        entry_for(query.bracketed, whole.substr(0, base))
            .push_back({std::string(whole.substr(base)), value});
      }
    }
    entry_for(query.values, key).push_back(std::move(value));
  }
}

void forget_bracketed_key(RequestQuery& query, std::string_view key) {
  const size_t base = bracket_base_length(key);
  if (base == 0) return;
  auto found = query.bracketed.find(key.substr(0, base));
  if (found == query.bracketed.end()) return;
  std::vector<BracketedKey>& keys = found->second;
  std::erase_if(keys, [path = key.substr(base)](const BracketedKey& k) { return k.path == path; });
  if (keys.empty()) query.bracketed.erase(found);
}

size_t bracket_base_length(std::string_view name) {
  const size_t open = name.find('[');
  if (open == 0 || open == std::string_view::npos || name.back() != ']') return 0;
  // One turn per segment: bounded by the name's length.
  for (size_t at = open; at < name.size();) {
    if (name[at] != '[') return 0;
    const size_t close = name.find_first_of("[]", at + 1);
    if (close == std::string_view::npos || name[close] != ']') return 0;
    at = close + 1;
  }
  return open;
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
  const Nesting dotted{PathSyntax::Dotted, &schema, RepeatedLeaf::Array};
  return build_nested(pairs, schema, dotted, 0);
}

std::vector<PathPair> bracketed_pairs(const RequestQuery& query, std::string_view name,
                                      const JsonValue& schema) {
  std::vector<PathPair> pairs;
  auto found = query.bracketed.find(name);
  if (found == query.bracketed.end()) return pairs;
  pairs.reserve(found->second.size());
  for (const BracketedKey& key : found->second) {
    if (bracketed_path_fits(key.path, schema, schema)) pairs.push_back({key.path, key.value});
  }
  return pairs;
}

bool bracketed_path_fits(std::string_view path, const JsonValue& schema, const JsonValue& root) {
  const JsonValue* at = &schema;
  // One turn per segment, bounded by the path's length and by the nesting depth, past
  // which the rest of a path is read as one leaf.
  for (int depth = 0; !path.empty() && depth < kMaxNestedDepth; ++depth) {
    const size_t close = path.find(']');
    if (path.front() != '[' || close == std::string_view::npos) return false;
    const std::string_view head = path.substr(1, close - 1);
    path.remove_prefix(close + 1);
    const JsonValue& resolved = follow_refs_in(*at, root);
    uint32_t index = 0;
    const bool digits = read_array_index(head, index);
    const JsonValue* array =
        head.empty() || digits ? container_schema(resolved, kTypeArray, root) : nullptr;
    if (array != nullptr) {
      at = &bracketed_items_schema(*array);
      continue;
    }
    if (head.empty()) return false;
    const JsonValue* object = container_schema(resolved, kTypeObject, root);
    if (object == nullptr) return false;
    at = &bracketed_member_schema(*object, head);
  }
  return true;
}

JsonValue build_bracketed_value(std::span<const PathPair> pairs, const JsonValue& schema,
                                const JsonValue& root, RepeatedLeaf repeated) {
  const Nesting bracketed{PathSyntax::Bracketed, &root, repeated};
  return build_nested(pairs, schema, bracketed, 0);
}

bool json_part_fits(const JsonValue& value, const JsonValue& schema, const JsonValue& root) {
  // A schema of strings alone takes every part as its text, a JSON string's quotes included
  // (a .json file uploaded as a binary string is the file).
  return !schema_admits_only_strings(schema) && json_part_fits_at(value, schema, root, 0);
}

}  // namespace vo
