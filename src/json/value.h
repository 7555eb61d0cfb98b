// JsonValue: the document model every part of the system reads and writes.
// Numbers keep the decimal text they were written with; objects keep their members
// sorted byte-wise by key, one member per key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vo {

enum class JsonType : uint8_t { Null, Boolean, Number, String, Array, Object };

// A JSON number: its exact text plus the values a reader usually wants.
struct JsonNumber {
  std::string text;          // as written, e.g. "1.0", "-0", "1e400"
  double real = 0.0;         // nearest double; +-inf when out of range
  // One word for both integer readings: where both fit, their bits are the same.
  union {
    int64_t i64 = 0;  // valid when fits_i64
    uint64_t u64;     // valid when fits_u64
  };
  bool fits_i64 = false;     // the text is an integer (no fraction, no exponent) within int64
  bool fits_u64 = false;     // the text is an integer within uint64
  // True when the text has neither a fraction nor an exponent.
  bool is_integer_text() const;
  // True when the value is mathematically an integer ("1.0", "1e2", "10e-1" are).
  bool is_integral() const;
};

class JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonMember = std::pair<std::string, JsonValue>;
using JsonObject = std::vector<JsonMember>;  // sorted by key, keys unique

class JsonValue {
 public:
  JsonValue() = default;  // null
  JsonValue(std::nullptr_t) {}
  explicit JsonValue(bool b) : v_(b) {}
  explicit JsonValue(std::string s) : v_(std::move(s)) {}
  explicit JsonValue(const char* s) : v_(std::string(s)) {}
  explicit JsonValue(JsonNumber n) : v_(std::move(n)) {}
  explicit JsonValue(JsonArray a) : v_(std::move(a)) {}
  // The members are sorted by key; for a repeated key the last one wins.
  explicit JsonValue(JsonObject o);

  static JsonValue array() { return JsonValue(JsonArray{}); }
  static JsonValue object() { return JsonValue(JsonObject{}); }
  static JsonValue from_int(int64_t v);
  static JsonValue from_uint(uint64_t v);
  // Shortest text that reads back as the same double; NaN and infinities give null.
  static JsonValue from_double(double v);
  // Builds a number from its text; false when the text is not a JSON number.
  static bool number_from_text(std::string_view text, JsonValue& out);
  // An optional "+" or "-" and one or more ASCII digits, of any length, as the integer
  // they write: no "+", no leading zeros, "-0" as 0. False for any other text.
  static bool integer_from_literal(std::string_view text, JsonValue& out);

  JsonType type() const { return static_cast<JsonType>(v_.index()); }
  bool is_null() const { return type() == JsonType::Null; }
  bool is_bool() const { return type() == JsonType::Boolean; }
  bool is_number() const { return type() == JsonType::Number; }
  bool is_string() const { return type() == JsonType::String; }
  bool is_array() const { return type() == JsonType::Array; }
  bool is_object() const { return type() == JsonType::Object; }

  // Accessors; calling one for another type is a programming error (std::get throws).
  bool as_bool() const { return std::get<bool>(v_); }
  const JsonNumber& as_number() const { return std::get<JsonNumber>(v_); }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  std::string& as_string() { return std::get<std::string>(v_); }
  const JsonArray& as_array() const { return std::get<JsonArray>(v_); }
  JsonArray& as_array() { return std::get<JsonArray>(v_); }
  // Mutating the object directly must keep it sorted with unique keys; prefer set/erase.
  const JsonObject& as_object() const { return std::get<JsonObject>(v_); }
  JsonObject& as_object() { return std::get<JsonObject>(v_); }

  // Object member look-up by exact key (binary search); nullptr when absent or not an object.
  const JsonValue* find(std::string_view key) const;
  JsonValue* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Inserts or replaces a member, keeping the order; the value must be an object.
  JsonValue& set(std::string key, JsonValue value);
  // Removes a member; true when it was there. `removed` receives its value when given.
  bool erase(std::string_view key, JsonValue* removed = nullptr);

  // Array element or object member count; 0 for scalars.
  size_t size() const;

  // Identity of this node while the document is not changed (address sets use it).
  const void* identity() const { return this; }

  // JSON equality as JSON Schema defines it: numbers compare by mathematical value
  // (1 equals 1.0, exactly, also beyond 64 bits), objects by members, arrays in order.
  friend bool operator==(const JsonValue& a, const JsonValue& b);
  // Equality that also requires number texts to match exactly.
  static bool identical(const JsonValue& a, const JsonValue& b);

 private:
  std::variant<std::nullptr_t, bool, JsonNumber, std::string, JsonArray, JsonObject> v_{nullptr};
};

// Compares two JSON numbers by mathematical value, exactly: -1, 0 or 1.
int compare_numbers(const JsonNumber& a, const JsonNumber& b);

// The name of a type as JSON Schema spells it ("null", "boolean", "number", ...);
// numbers are always "number" here.
const char* json_type_name(JsonType t);

}  // namespace vo
