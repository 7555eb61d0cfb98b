// The system's own "format" checkers and keywords, registered into the validator's
// compile options: pass-through "binary", "byte" and "password", UUIDs, the OpenAPI number
// formats, the dates, times and string grammars of JSON Schema checked in every draft, a
// check for every other format name that asserts nothing, "nullable"/"x-nullable" and the
// annotation-only "example"/"default", "contentMediaType" and "contentEncoding".
#pragma once

#include <memory>       // std::shared_ptr, std::unique_ptr
#include <optional>     // std::optional
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <vector>       // std::vector

#include "json/value.h"            // JsonValue, JsonNumber
#include "jsonschema/validator.h"  // CompileOptions, FormatChecker, CustomKeyword(Factory)

namespace vo {

inline constexpr const char* kNullableNotBoolean = "`nullable` value should be boolean";
inline constexpr const char* kNullButNotNullable = "instance is null but nullable=false";
inline constexpr const char* kExampleDoesNotMatch = "Example does not match";

// Each takes the options over and hands them back with one registration more; a name
// already registered keeps one entry and gets the new checker or factory.
CompileOptions add_passthrough_format(CompileOptions options, std::string name);
CompileOptions add_format(CompileOptions options, std::string name,
                          std::shared_ptr<const FormatChecker> checker);
CompileOptions add_example_keyword(CompileOptions options, std::string name);
CompileOptions add_nullable_keyword(CompileOptions options, std::string name);
CompileOptions add_content_keyword(CompileOptions options, std::string name);
// Every format name that neither the table nor the validator knows passes every value and
// is traced as holding for it (instead of being dropped without a node).
CompileOptions add_unknown_format_check(CompileOptions options);

// The twenty formats, then "example", "default", "nullable", "x-nullable",
// "contentMediaType", "contentEncoding", in the order compile_schema registers them.
CompileOptions add_system_formats_and_keywords(CompileOptions options);

// The checker registered under a name by add_system_formats_and_keywords; nullptr for a
// name it does not register.
std::shared_ptr<const FormatChecker> system_format_checker(std::string_view name);

// The number checks behind "int64", "int32" and "double".
bool is_int64_number(const JsonNumber& number);
bool is_int32_number(const JsonNumber& number);
bool is_finite_double_number(const JsonNumber& number);

// 36 characters, hyphens at 9, 14, 19 and 24, hexadecimal digits elsewhere; for version 4
// also "4" at 15 and one of 8, 9, a, b (either case) at 20.
bool is_uuid_text(std::string_view text);
bool is_uuid4_text(std::string_view text);

// "P", then weeks alone or years, months, days in that order without gaps, then optionally
// "T" and hours, minutes, seconds in that order without gaps; whole numbers; at least one
// unit, and at least one after a "T". Weeks may take a time part.
bool is_duration_text(std::string_view text);

// IDNA (UTS #46) to ASCII, then a host name of 1 to 253 characters, labels of letters,
// digits and inner hyphens of at most 63 characters each, no trailing dot.
bool is_idn_hostname(std::string_view text);

// The JSON null, or exactly the string "null".
bool counts_as_null(const JsonValue& instance);

// A validation error raised by one of the system's keywords. The keyword knows only its
// message; whoever runs it fills in where the keyword stands and which value it judged,
// as for every other validation error.
struct CustomKeywordError {
  std::string message;
  std::string keyword_location;
  std::string instance_location;
};

// An error carrying the message, its locations still empty.
CustomKeywordError custom_keyword_error(std::string_view message);

// Both keywords answer plain validation with one error or none, and error iteration with
// the same error as a sequence of at most one.
class NullableKeyword final : public CustomKeyword {
 public:
  explicit NullableKeyword(bool nullable) : nullable_(nullable) {}
  // Nothing when the instance passes; "instance is null but nullable=false" otherwise.
  std::optional<CustomKeywordError> validate(const JsonValue& instance) const;
  bool is_valid(const JsonValue& instance) const override;
  std::vector<CustomKeywordError> iter_errors(const JsonValue& instance) const;
  bool is_annotation_only() const override { return false; }
  bool nullable() const { return nullable_; }

 private:
  bool nullable_;
};

class ExampleKeyword final : public CustomKeyword {
 public:
  explicit ExampleKeyword(JsonValue value) : value_(std::move(value)) {}
  // Nothing when the instance equals the kept value; "Example does not match" otherwise.
  std::optional<CustomKeywordError> validate(const JsonValue& instance) const;
  bool is_valid(const JsonValue& instance) const override { return instance == value_; }
  std::vector<CustomKeywordError> iter_errors(const JsonValue& instance) const;
  bool is_annotation_only() const override { return true; }
  const JsonValue& value() const { return value_; }

 private:
  JsonValue value_;
};

// "contentMediaType" and "contentEncoding". Nothing here decodes content, so the keyword
// holds for every value it sits on, like the pass-through formats "binary" and "byte";
// it is compiled only so that a trace reports the value as seen, which is what covers its
// coverage entry.
class ContentKeyword final : public CustomKeyword {
 public:
  bool is_valid(const JsonValue&) const override { return true; }
  bool is_annotation_only() const override { return true; }
};

class NullableKeywordFactory final : public CustomKeywordFactory {
 public:
  Result<std::unique_ptr<CustomKeyword>, std::string> create_keyword(
      const JsonValue& value, std::string_view keyword_location,
      const JsonValue& schema_object) const override;
  // "nullable": true adds null to the types that the "type" beside it names, null being
  // what counts_as_null says, as for "nullable": false.
  TypeWidening type_widening(const JsonValue& value) const override {
    return value.is_bool() && value.as_bool() ? TypeWidening::NullAndNullText
                                              : TypeWidening::None;
  }
};

// Accepts a value of every type (the meta-schema has already judged it).
class ContentKeywordFactory final : public CustomKeywordFactory {
 public:
  Result<std::unique_ptr<CustomKeyword>, std::string> create_keyword(
      const JsonValue& value, std::string_view keyword_location,
      const JsonValue& schema_object) const override;
};

class ExampleKeywordFactory final : public CustomKeywordFactory {
 public:
  Result<std::unique_ptr<CustomKeyword>, std::string> create_keyword(
      const JsonValue& value, std::string_view keyword_location,
      const JsonValue& schema_object) const override;
};

}  // namespace vo
