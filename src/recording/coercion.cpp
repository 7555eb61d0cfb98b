// Raw parameter text into JSON values: scalar readings, query-style and collection-format
// splitting, value lists and the form-field helpers.
#include "recording/coercion.h"

#include <bit>           // std::popcount
#include <charconv>      // std::from_chars
#include <cstdint>       // uint8_t
#include <system_error>  // std::errc
#include <utility>       // std::move

#include "json/pointer.h"         // pointer_get
#include "openapi/value_hints.h"  // schema_type_set, schema_expects_digits, follow_refs_in
#include "text/percent.h"         // form_urlencoded_decode

namespace vo {

// ---- ValueCandidates ----

void ValueCandidates::clear() {
  // Values are released now rather than on the next overwrite, so a reused list does not
  // keep a large split array alive between requests; the heap vector keeps its capacity.
  for (uint8_t i = 0; i < count_; ++i) inline_[i] = JsonValue();
  count_ = 0;
  more_.clear();
  spilled_ = false;
}

void ValueCandidates::push_back(JsonValue value) {
  if (!spilled_ && count_ < inline_.size()) {
    inline_[count_++] = std::move(value);
    return;
  }
  if (!spilled_) {
    more_.reserve(inline_.size() * 2);
    for (uint8_t i = 0; i < count_; ++i) more_.push_back(std::move(inline_[i]));
    for (uint8_t i = 0; i < count_; ++i) inline_[i] = JsonValue();
    count_ = 0;
    spilled_ = true;
  }
  more_.push_back(std::move(value));
}

// ---- scalar steps ----

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// `word` is lower case; length first, then bytes, without building a lowered copy.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (ascii_lower(text[i]) != word[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool starts_with_double_zero(std::string_view text) {
  return text.size() >= 2 && text[0] == '0' && text[1] == '0';
}

// Where a decimal float text (grammar already checked, no sign) has its first significant
// digit, as a power of ten; only asked when the reader reports the value out of range, to
// tell overflow (infinite, so null) from underflow (zero).
bool decimal_overflows(std::string_view text) {
  size_t e = text.find_first_of("eE");
  std::string_view mantissa = text.substr(0, e);
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view x = text.substr(e + 1);
    bool negative = !x.empty() && x[0] == '-';
    if (!x.empty() && (x[0] == '-' || x[0] == '+')) x.remove_prefix(1);
    for (char c : x) {
      // Far beyond any double's range either way; stop before the sum could overflow.
      if (exponent < 100000000) exponent = exponent * 10 + (c - '0');
    }
    if (negative) exponent = -exponent;
  }
  size_t point = mantissa.find('.');
  size_t int_digits = point == std::string_view::npos ? mantissa.size() : point;
  long long position = 0;  // power of ten of the first non-zero digit, plus one
  bool found = false;
  for (size_t i = 0; i < mantissa.size(); ++i) {
    char c = mantissa[i];
    if (c == '.' || c == '0') continue;
    long long index = static_cast<long long>(i);
    long long ints = static_cast<long long>(int_digits);
    position = i < int_digits ? ints - index : ints - index + 1;
    found = true;
    break;
  }
  if (!found) return false;
  return position + exponent > 0;
}

// The decimal part of the number grammar: digits with an optional '.', at least one digit
// in all, then an optional exponent with at least one digit.
bool is_decimal_float_text(std::string_view t) {
  size_t i = 0;
  size_t digits = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == t.size();
}

}  // namespace

bool read_null_word(std::string_view text, JsonTypeMask types) {
  return (types & kTypeNull) != 0 && equals_ignoring_ascii_case(text, "null");
}

std::optional<bool> read_boolean_word(std::string_view text, JsonTypeMask types) {
  if ((types & kTypeBoolean) == 0 || text.empty() || text.size() > 5) return std::nullopt;
  static constexpr std::string_view kFalse[] = {"0", "no", "off", "false"};
  static constexpr std::string_view kTrue[] = {"1", "on", "yes", "true"};
  for (std::string_view w : kFalse) {
    if (equals_ignoring_ascii_case(text, w)) return false;
  }
  for (std::string_view w : kTrue) {
    if (equals_ignoring_ascii_case(text, w)) return true;
  }
  return std::nullopt;
}

std::optional<JsonValue> read_integer_text(std::string_view text, JsonTypeMask types) {
  if ((types & kTypeInteger) == 0 || starts_with_double_zero(text)) return std::nullopt;
  // Any length: a client that sends 2^64 sends an integer, and the schema's own "maximum"
  // or "format" is what may refuse it, not "type".
  JsonValue value;
  if (!JsonValue::integer_from_literal(text, value)) return std::nullopt;
  return value;
}

std::optional<JsonValue> read_number_text(std::string_view text, JsonTypeMask types) {
  if ((types & kTypeNumber) == 0 || text.empty() || starts_with_double_zero(text)) {
    return std::nullopt;
  }
  // A sign and digits is the integer it writes, of any length, as under "integer": a
  // float would turn 2^64+2 into a value that is no multiple of 3 and 10^400 into null.
  if (JsonValue integer; JsonValue::integer_from_literal(text, integer)) return integer;
  std::string_view body = text;
  bool negative = false;
  if (body[0] == '+' || body[0] == '-') {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (equals_ignoring_ascii_case(body, "inf") || equals_ignoring_ascii_case(body, "infinity") ||
      equals_ignoring_ascii_case(body, "nan")) {
    return JsonValue();  // not finite
  }
  if (!is_decimal_float_text(body)) return std::nullopt;
  double value = 0.0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value,
                                   std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    if (decimal_overflows(body)) return JsonValue();
    value = 0.0;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  if (negative) value = -value;
  return JsonValue::from_double(value);
}

std::optional<JsonValue> coerce_scalar(std::string_view text, ValueHints hints) {
  if (read_null_word(text, hints.types)) return JsonValue();
  if (auto b = read_boolean_word(text, hints.types)) return JsonValue(*b);
  if (numeric_vetoed(hints)) return std::nullopt;
  if (auto i = read_integer_text(text, hints.types)) return i;
  return read_number_text(text, hints.types);
}

void append_scalar_candidates(std::string_view text, ValueHints hints, ValueCandidates& out) {
  if (read_null_word(text, hints.types)) out.push_back(JsonValue());
  if (auto b = read_boolean_word(text, hints.types)) out.push_back(JsonValue(*b));
  if (!numeric_vetoed(hints)) {
    if (auto i = read_integer_text(text, hints.types)) out.push_back(std::move(*i));
    if (auto n = read_number_text(text, hints.types)) out.push_back(std::move(*n));
  }
  if ((hints.types & kTypeString) != 0) out.push_back(JsonValue(std::string(text)));
}

// ---- hints ----

const JsonValue& empty_schema() {
  static const JsonValue kEmpty = JsonValue::object();
  return kEmpty;
}

namespace {

}  // namespace

const JsonValue& array_items_schema(const JsonValue& schema) {
  const JsonValue* items = schema.find("items");  // nullptr for a non-object schema
  if (items != nullptr) return *items;
  // An array among the alternatives (pydantic's Optional[List[str]] is an "anyOf" of an
  // array and null) guides its items as the same array under a "type" list would.
  for (std::string_view keyword : {"anyOf", "oneOf"}) {
    const JsonValue* alternatives = schema.find(keyword);
    if (alternatives == nullptr || !alternatives->is_array()) continue;
    for (const JsonValue& alternative : alternatives->as_array()) {
      const JsonValue* alternative_items = alternative.find("items");
      if (alternative_items == nullptr) continue;
      auto types = schema_type_set(alternative);
      if (types.ok() && (*types & kTypeArray) != 0) return *alternative_items;
    }
  }
  return empty_schema();
}

ItemsHints items_value_hints(const JsonValue& schema, const JsonValue& root) {
  const JsonValue& items = follow_refs_in(array_items_schema(schema), root);
  ValueHints hints;
  auto types = schema_type_set(items);
  if (types.ok()) {
    hints.types = static_cast<JsonTypeMask>(*types & ~(kTypeArray | kTypeObject));
    hints.expects_digits = schema_expects_digits(items) || (hints.types & kTypeString) != 0;
  } else {
    hints.types = kTypeNull | kTypeBoolean | kTypeInteger | kTypeNumber | kTypeString;
    hints.expects_digits = true;
  }
  hints.explode = true;
  hints.style = QueryStyle::Form;
  return ItemsHints{hints, &items};
}

// ---- single coercion and splitting ----

JsonValue coerce_value(std::string_view text, ValueHints hints, bool explode, QueryStyle style,
                       const JsonValue& schema, const JsonValue& root) {
  if (auto v = coerce_scalar(text, hints)) return std::move(*v);
  if ((hints.types & kTypeArray) != 0) {
    return split_query_style(text, explode, style, false, schema, root);
  }
  if ((hints.types & kTypeObject) != 0) {
    return split_query_style(text, explode, style, true, schema, root);
  }
  return JsonValue(std::string(text));
}

JsonValue split_query_style(std::string_view text, bool explode, QueryStyle style,
                            bool wants_object, const JsonValue& schema, const JsonValue& root) {
  if (explode || style == QueryStyle::DeepObject) return JsonValue(std::string(text));
  char separator = ',';
  if (style == QueryStyle::SpaceDelimited) {
    separator = ' ';
  } else if (style == QueryStyle::PipeDelimited) {
    separator = '|';
  } else if (wants_object) {
    return split_key_value_pairs(text);
  }
  // Element hints never admit arrays or objects, so this recursion is one level deep.
  ItemsHints items = items_value_hints(schema, root);
  return split_text_pieces(text, separator, [&](std::string_view piece) {
    return coerce_value(piece, items.hints, explode, style, *items.schema, root);
  });
}

JsonValue coerce_value_v2(std::string_view text, ValueHints hints, CollectionFormat format,
                          const JsonValue& schema) {
  if (auto v = coerce_scalar(text, hints)) return std::move(*v);
  if ((hints.types & (kTypeArray | kTypeObject)) != 0) {
    return split_collection_v2(text, format, schema);
  }
  return JsonValue(std::string(text));
}

JsonValue split_collection_v2(std::string_view text, CollectionFormat format,
                              const JsonValue& schema) {
  char separator = ',';
  switch (format) {
    case CollectionFormat::Csv: separator = ','; break;
    case CollectionFormat::Ssv: separator = ' '; break;
    case CollectionFormat::Tsv: separator = '\t'; break;
    case CollectionFormat::Pipes: separator = '|'; break;
    case CollectionFormat::Multi: return JsonValue(std::string(text));
  }
  ItemsHints items = items_value_hints(schema);
  return split_text_pieces(text, separator, [&](std::string_view piece) {
    return coerce_value_v2(piece, items.hints, format, *items.schema);
  });
}

void coerce_candidates_v2(std::string_view text, ValueHints hints, CollectionFormat format,
                          const JsonValue& schema, ValueCandidates& out) {
  out.clear();
  if (std::popcount(static_cast<unsigned>(hints.types)) <= 1) {
    out.push_back(coerce_value_v2(text, hints, format, schema));
    return;
  }
  append_scalar_candidates(text, hints, out);
  if ((hints.types & kTypeArray) != 0) out.push_back(split_collection_v2(text, format, schema));
  // Swagger 2.0 has no object serialisation: an object-admitting schema sees the same array.
  if ((hints.types & kTypeObject) != 0) out.push_back(split_collection_v2(text, format, schema));
  if (out.empty()) out.push_back(JsonValue(std::string(text)));
}

JsonValue split_key_value_pairs(std::string_view text) {
  JsonObject members;
  size_t start = 0;
  std::string_view key;
  bool have_key = false;
  for (;;) {
    size_t at = text.find(',', start);
    std::string_view piece =
        text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    if (have_key) {
      members.emplace_back(std::string(key), JsonValue(std::string(piece)));
    } else {
      key = piece;
    }
    have_key = !have_key;
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return JsonValue(std::move(members));  // sorted; the last of a repeated key wins
}

// ---- value lists ----

namespace {

template <class Text>
std::vector<JsonValue> coerce_texts(std::span<const Text> texts, const JsonValue& schema) {
  const ItemsHints items = value_list_hints(schema);
  std::vector<JsonValue> out;
  out.reserve(texts.size());
  for (const Text& text : texts) {
    out.push_back(coerce_value(text, items.hints, true, QueryStyle::Form, *items.schema));
  }
  return out;
}

}  // namespace

ValueHints schema_value_hints(const JsonValue& schema) {
  ValueHints hints = kDefaultValueHints;
  auto types = schema_type_set(schema);
  if (types.ok()) {
    hints.types = *types;
    hints.expects_digits = schema_expects_digits(schema);
  }
  return hints;
}

ItemsHints value_list_hints(const JsonValue& schema, const JsonValue& root) {
  const JsonValue& items = follow_refs_in(array_items_schema(schema), root);
  return ItemsHints{schema_value_hints(items), &items};
}

std::vector<JsonValue> coerce_value_list(std::span<const std::string> texts,
                                         const JsonValue& schema) {
  return coerce_texts(texts, schema);
}

std::vector<JsonValue> coerce_value_list(std::span<const std::string_view> texts,
                                         const JsonValue& schema) {
  return coerce_texts(texts, schema);
}

// ---- evaluation helpers ----

const JsonValue& resolve_local_ref(const JsonValue& schema) {
  const JsonValue* ref = schema.find("$ref");
  if (ref == nullptr || !ref->is_string()) return schema;
  std::string_view pointer = ref->as_string();
  while (!pointer.empty() && pointer.front() == '#') pointer.remove_prefix(1);
  const JsonValue* target = pointer_get(schema, pointer);
  return target != nullptr ? *target : schema;
}

std::vector<std::string> collect_form_field_values(std::string_view body, std::string_view name) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= body.size()) {
    size_t amp = body.find('&', start);
    size_t end = amp == std::string_view::npos ? body.size() : amp;
    std::string_view piece = body.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    std::string_view raw_name = piece.substr(0, eq);
    std::string_view raw_value =
        eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    if (form_urlencoded_decode(raw_name) == name) {
      out.push_back(form_urlencoded_decode(raw_value));
    }
  }
  return out;
}

KeywordEntry* find_type_entry(SchemaCoverageMap& map) { return map.entries.find("/type"); }

const KeywordEntry* find_type_entry(const SchemaCoverageMap& map) {
  return map.entries.find("/type");
}

}  // namespace vo
