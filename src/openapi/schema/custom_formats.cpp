// The format checks and keyword objects the system adds to every schema compile.
#include "openapi/schema/custom_formats.h"

#include <unicode/uidna.h>

#include <array>    // std::array
#include <climits>  // INT32_MAX
#include <cmath>    // std::isfinite, std::trunc, std::fabs
#include <cstdint>  // uint64_t
#include <utility>  // std::move

#include "json/type_mask.h"              // kTypeString, kTypeInteger, kTypeNumber
#include "jsonschema/formats/formats.h"  // check_builtin_format

namespace vo {

namespace {

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Reads an integer text (an optional sign, then ASCII digits only) exactly: the magnitude
// saturates at UINT64_MAX, beyond both ranges. False when the text is not of that form.
bool read_integer_text(std::string_view text, bool& negative, uint64_t& magnitude) {
  negative = false;
  size_t i = 0;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return false;
  magnitude = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    if (magnitude > (UINT64_MAX - digit) / 10) {
      magnitude = UINT64_MAX;
    } else {
      magnitude = magnitude * 10 + digit;
    }
  }
  return true;
}

// Both integer formats: integer texts exactly within [-(limit + 1), limit]; other texts
// through their nearest double, which must be a whole number of magnitude at most 2^53.
bool is_integer_in_range(const JsonNumber& number, uint64_t limit) {
  bool negative = false;
  uint64_t magnitude = 0;
  if (read_integer_text(number.text, negative, magnitude)) {
    return negative ? magnitude <= limit + 1 : magnitude <= limit;
  }
  double v = number.real;
  if (!std::isfinite(v) || std::fabs(v) > 9007199254740992.0 || std::trunc(v) != v) return false;
  double low = -static_cast<double>(limit) - 1.0;
  return v >= low && v <= static_cast<double>(limit);
}

bool is_uuid_layout(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < 36; ++i) {
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? s[i] != '-' : !is_hex_digit(s[i])) return false;
  }
  return true;
}

// "binary", "byte" and "password": every instance passes; only strings are concerned.
class PassthroughFormat final : public FormatChecker {
 public:
  bool check(const JsonValue&) const override { return true; }
  bool applies_to(const JsonValue& instance) const override { return instance.is_string(); }
  uint8_t concerned_types() const override { return kTypeString; }
};

// A name nobody defines ("unix-time", "phone-number", "decimal", ...) says nothing any value
// could break, so every value passes, and every value it is traced with has reached it.
class UnknownFormat final : public FormatChecker {
 public:
  bool check(const JsonValue&) const override { return true; }
  bool applies_to(const JsonValue&) const override { return true; }
};

// A string format: non-strings pass and are not concerned.
class StringFormat final : public FormatChecker {
 public:
  explicit StringFormat(bool (*check)(std::string_view)) : check_(check) {}
  bool check(const JsonValue& instance) const override {
    return !instance.is_string() || check_(instance.as_string());
  }
  bool applies_to(const JsonValue& instance) const override { return instance.is_string(); }
  uint8_t concerned_types() const override { return kTypeString; }

 private:
  bool (*check_)(std::string_view);
};

// A number format: non-numbers pass and are not concerned, as for a string format. Failing
// them would count a value the description admits as violating the format: the null of a
// nullable int32, the "auto" of a schema typed ["integer", "string"]; "type" alone judges
// a value of the wrong kind.
class NumberFormat final : public FormatChecker {
 public:
  explicit NumberFormat(bool (*check)(const JsonNumber&)) : check_(check) {}
  bool check(const JsonValue& instance) const override {
    return !instance.is_number() || check_(instance.as_number());
  }
  bool applies_to(const JsonValue& instance) const override { return instance.is_number(); }
  uint8_t concerned_types() const override { return kTypeInteger | kTypeNumber; }

 private:
  bool (*check_)(const JsonNumber&);
};

// The validator's own checks where their grammar is the one the system states.
template <const char* Name>
bool builtin(std::string_view text) {
  return check_builtin_format(JsonSchemaDraft::Draft2020_12, Name, text).value_or(true);
}
constexpr char kDate[] = "date";
constexpr char kTime[] = "time";
constexpr char kIdnEmail[] = "idn-email";
constexpr char kIri[] = "iri";
constexpr char kIriReference[] = "iri-reference";
constexpr char kJsonPointer[] = "json-pointer";
constexpr char kRelativeJsonPointer[] = "relative-json-pointer";
constexpr char kUriReference[] = "uri-reference";
constexpr char kUriTemplate[] = "uri-template";

const UIDNA* uts46() {
  // Opened once; ICU allows concurrent conversions on one UIDNA object.
  static const UIDNA* idna = [] {
    UErrorCode err = U_ZERO_ERROR;
    UIDNA* p = uidna_openUTS46(UIDNA_USE_STD3_RULES | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                   UIDNA_NONTRANSITIONAL_TO_ASCII |
                                   UIDNA_NONTRANSITIONAL_TO_UNICODE,
                               &err);
    return U_SUCCESS(err) ? p : nullptr;
  }();
  return idna;
}

bool is_ldh_host_name(std::string_view s) {
  if (s.empty() || s.size() > 253 || s.back() == '.') return false;
  size_t start = 0;
  while (start <= s.size()) {
    size_t dot = s.find('.', start);
    size_t end = dot == std::string_view::npos ? s.size() : dot;
    std::string_view label = s.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    for (char c : label) {
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '-';
      if (!ok) return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
  return false;
}

struct SystemFormat {
  const char* name;
  std::shared_ptr<const FormatChecker> checker;
};

// The pass-through formats come first. The checkers hold no state, so one set serves every
// compile.
constexpr size_t kPassthroughFormats = 3;
const std::array<SystemFormat, 20>& system_formats() {
  static const auto passthrough = std::make_shared<PassthroughFormat>();
  static const auto finite_double = std::make_shared<NumberFormat>(is_finite_double_number);
  static const std::array<SystemFormat, 20> formats = {{
      {"binary", passthrough},
      {"byte", passthrough},
      // OpenAPI's hint to hide the value: nothing to check.
      {"password", passthrough},
      {"uuid", std::make_shared<StringFormat>(is_uuid_text)},
      {"uuid4", std::make_shared<StringFormat>(is_uuid4_text)},
      {"int64", std::make_shared<NumberFormat>(is_int64_number)},
      {"int32", std::make_shared<NumberFormat>(is_int32_number)},
      {"double", finite_double},
      // A single-precision float travels as the same JSON number as a double.
      {"float", finite_double},
      // The dates and the address of JSON Schema's later drafts, judged in every version
      // as the OpenAPI 3.0 and Swagger 2.0 descriptions that use them mean them.
      {"date", std::make_shared<StringFormat>(builtin<kDate>)},
      {"time", std::make_shared<StringFormat>(builtin<kTime>)},
      {"idn-email", std::make_shared<StringFormat>(builtin<kIdnEmail>)},
      {"duration", std::make_shared<StringFormat>(is_duration_text)},
      {"idn-hostname", std::make_shared<StringFormat>(is_idn_hostname)},
      {"iri", std::make_shared<StringFormat>(builtin<kIri>)},
      {"iri-reference", std::make_shared<StringFormat>(builtin<kIriReference>)},
      {"json-pointer", std::make_shared<StringFormat>(builtin<kJsonPointer>)},
      {"relative-json-pointer", std::make_shared<StringFormat>(builtin<kRelativeJsonPointer>)},
      {"uri-reference", std::make_shared<StringFormat>(builtin<kUriReference>)},
      {"uri-template", std::make_shared<StringFormat>(builtin<kUriTemplate>)},
  }};
  return formats;
}

}  // namespace

bool is_int64_number(const JsonNumber& number) {
  return is_integer_in_range(number, 9223372036854775807ULL);
}

bool is_int32_number(const JsonNumber& number) { return is_integer_in_range(number, 2147483647ULL); }

bool is_finite_double_number(const JsonNumber& number) { return std::isfinite(number.real); }

bool is_uuid_text(std::string_view text) { return is_uuid_layout(text); }

bool is_duration_text(std::string_view s) {
  if (s.empty() || s[0] != 'P') return false;
  size_t i = 1;
  // Number-unit pairs whose units follow one another without a gap in `order` (so "1Y1D"
  // is refused: the month is missing between them). Answers the number of pairs read, or
  // -1 for digits without a unit or a unit out of place.
  auto units = [&](std::string_view order) {
    int count = 0;
    size_t last = std::string_view::npos;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
      if (i == s.size()) return -1;
      size_t k = order.find(s[i]);
      if (k == std::string_view::npos) return -1;
      if (last != std::string_view::npos && k != last + 1) return -1;
      last = k;
      ++i;
      ++count;
    }
    return count;
  };
  // Date part: weeks alone, or days, months and years.
  int date_units = 0;
  size_t digits_end = i;
  while (digits_end < s.size() && s[digits_end] >= '0' && s[digits_end] <= '9') ++digits_end;
  if (digits_end > i && digits_end < s.size() && s[digits_end] == 'W') {
    i = digits_end + 1;
    date_units = 1;
  } else {
    date_units = units("YMD");
    if (date_units < 0) return false;
  }
  int time_units = 0;
  if (i < s.size()) {
    if (s[i] != 'T') return false;
    ++i;
    time_units = units("HMS");
    if (time_units <= 0 || i != s.size()) return false;
  }
  return date_units + time_units > 0;
}

bool is_uuid4_text(std::string_view text) {
  if (!is_uuid_layout(text) || text[14] != '4') return false;
  switch (text[19]) {
    case '8': case '9': case 'a': case 'b': case 'A': case 'B':
      return true;
    default:
      return false;
  }
}

bool is_idn_hostname(std::string_view text) {
  if (text.empty() || text.size() > static_cast<size_t>(INT32_MAX)) return false;
  const UIDNA* idna = uts46();
  if (idna == nullptr) return false;
  // A longer ASCII form is no host name; ICU reports the overflow as an error.
  std::array<char, 256> ascii;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode err = U_ZERO_ERROR;
  int32_t len = uidna_nameToASCII_UTF8(idna, text.data(), static_cast<int32_t>(text.size()),
                                       ascii.data(), static_cast<int32_t>(ascii.size()), &info,
                                       &err);
  if (U_FAILURE(err) || info.errors != 0 || len <= 0 || len > 253) return false;
  return is_ldh_host_name(std::string_view(ascii.data(), static_cast<size_t>(len)));
}

bool counts_as_null(const JsonValue& instance) {
  return instance.is_null() || (instance.is_string() && instance.as_string() == "null");
}

bool NullableKeyword::is_valid(const JsonValue& instance) const {
  return nullable_ || !counts_as_null(instance);
}

CustomKeywordError custom_keyword_error(std::string_view message) {
  return CustomKeywordError{std::string(message), std::string(), std::string()};
}

std::optional<CustomKeywordError> NullableKeyword::validate(const JsonValue& instance) const {
  if (is_valid(instance)) return std::nullopt;
  return custom_keyword_error(kNullButNotNullable);
}

std::vector<CustomKeywordError> NullableKeyword::iter_errors(const JsonValue& instance) const {
  std::vector<CustomKeywordError> errors;
  if (std::optional<CustomKeywordError> error = validate(instance)) {
    errors.push_back(std::move(*error));
  }
  return errors;
}

std::optional<CustomKeywordError> ExampleKeyword::validate(const JsonValue& instance) const {
  if (is_valid(instance)) return std::nullopt;
  return custom_keyword_error(kExampleDoesNotMatch);
}

std::vector<CustomKeywordError> ExampleKeyword::iter_errors(const JsonValue& instance) const {
  std::vector<CustomKeywordError> errors;
  if (std::optional<CustomKeywordError> error = validate(instance)) {
    errors.push_back(std::move(*error));
  }
  return errors;
}

Result<std::unique_ptr<CustomKeyword>, std::string> NullableKeywordFactory::create_keyword(
    const JsonValue& value, std::string_view, const JsonValue&) const {
  if (!value.is_bool()) return make_err(std::string(kNullableNotBoolean));
  return std::unique_ptr<CustomKeyword>(std::make_unique<NullableKeyword>(value.as_bool()));
}

Result<std::unique_ptr<CustomKeyword>, std::string> ExampleKeywordFactory::create_keyword(
    const JsonValue& value, std::string_view, const JsonValue&) const {
  return std::unique_ptr<CustomKeyword>(std::make_unique<ExampleKeyword>(value));
}

Result<std::unique_ptr<CustomKeyword>, std::string> ContentKeywordFactory::create_keyword(
    const JsonValue&, std::string_view, const JsonValue&) const {
  return std::unique_ptr<CustomKeyword>(std::make_unique<ContentKeyword>());
}

CompileOptions add_passthrough_format(CompileOptions options, std::string name) {
  return add_format(std::move(options), std::move(name), system_formats()[0].checker);
}

CompileOptions add_unknown_format_check(CompileOptions options) {
  static const auto checker = std::make_shared<const UnknownFormat>();
  options.ignore_unknown_formats = true;
  options.unknown_format = checker;
  return options;
}

CompileOptions add_format(CompileOptions options, std::string name,
                          std::shared_ptr<const FormatChecker> checker) {
  options.formats.insert_or_assign(std::move(name), std::move(checker));
  return options;
}

CompileOptions add_example_keyword(CompileOptions options, std::string name) {
  static const auto factory = std::make_shared<const ExampleKeywordFactory>();
  options.keywords.insert_or_assign(std::move(name), factory);
  return options;
}

CompileOptions add_nullable_keyword(CompileOptions options, std::string name) {
  static const auto factory = std::make_shared<const NullableKeywordFactory>();
  options.keywords.insert_or_assign(std::move(name), factory);
  return options;
}

CompileOptions add_content_keyword(CompileOptions options, std::string name) {
  static const auto factory = std::make_shared<const ContentKeywordFactory>();
  options.keywords.insert_or_assign(std::move(name), factory);
  return options;
}

CompileOptions add_system_formats_and_keywords(CompileOptions options) {
  for (size_t i = 0; i < kPassthroughFormats; ++i) {
    options = add_passthrough_format(std::move(options), system_formats()[i].name);
  }
  for (size_t i = kPassthroughFormats; i < system_formats().size(); ++i) {
    const SystemFormat& f = system_formats()[i];
    options = add_format(std::move(options), f.name, f.checker);
  }
  options = add_example_keyword(std::move(options), "example");
  options = add_example_keyword(std::move(options), "default");
  options = add_nullable_keyword(std::move(options), "nullable");
  options = add_nullable_keyword(std::move(options), "x-nullable");
  options = add_content_keyword(std::move(options), "contentMediaType");
  options = add_content_keyword(std::move(options), "contentEncoding");
  return options;
}

std::shared_ptr<const FormatChecker> system_format_checker(std::string_view name) {
  for (const SystemFormat& f : system_formats()) {
    if (name == f.name) return f.checker;
  }
  return nullptr;
}

}  // namespace vo
