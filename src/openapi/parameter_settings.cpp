// Parsers of the serialisation settings of a parameter object.
#include "openapi/parameter_settings.h"

#include <array>    // std::array
#include <utility>  // std::pair

namespace vo {

namespace {

// The text of `key` when the parameter holds it as a string; nullptr otherwise (which
// every parser reads as the default).
const std::string* text_member(const JsonValue& parameter, std::string_view key) {
  const JsonValue* v = parameter.find(key);
  // Any non-text member counts as absent, so "style": 3 or "collectionFormat": true falls to the
  // caller's default instead of failing.
  return v != nullptr && v->is_string() ? &v->as_string() : nullptr;
}

// Scans the table in order and returns the first exact, case-sensitive name match; "Simple" or
// "CSV" matches nothing and, like the empty text, becomes InvalidValue carrying the text as
// written and `key`.
template <class E, size_t N>
Result<E, ParseError> pick(const std::array<std::pair<std::string_view, E>, N>& table,
                           std::string_view text, const char* key) {
  for (const auto& [name, value] : table) {
    if (name == text) return value;
  }
  return make_err(ParseError(InvalidValue{std::string(text), key}));
}

// Names are the exact texts the description may hold; no name repeats, so table order does not
// change any result.
constexpr std::array<std::pair<std::string_view, PathStyle>, 3> kPathStyles = {{
    {"simple", PathStyle::Simple},
    {"label", PathStyle::Label},
    {"matrix", PathStyle::Matrix},
}};

constexpr std::array<std::pair<std::string_view, QueryStyle>, 4> kQueryStyles = {{
    {"form", QueryStyle::Form},
    {"spaceDelimited", QueryStyle::SpaceDelimited},
    {"pipeDelimited", QueryStyle::PipeDelimited},
    {"deepObject", QueryStyle::DeepObject},
}};

constexpr std::array<std::pair<std::string_view, CollectionFormat>, 4> kCollectionFormats = {{
    {"csv", CollectionFormat::Csv},
    {"ssv", CollectionFormat::Ssv},
    {"tsv", CollectionFormat::Tsv},
    {"pipes", CollectionFormat::Pipes},
}};

// Differs from kCollectionFormats only by "multi", which is the one text on which the two
// collection-format parsers disagree.
constexpr std::array<std::pair<std::string_view, CollectionFormat>, 5> kCollectionFormatsMulti = {{
    {"csv", CollectionFormat::Csv},
    {"ssv", CollectionFormat::Ssv},
    {"tsv", CollectionFormat::Tsv},
    {"pipes", CollectionFormat::Pipes},
    {"multi", CollectionFormat::Multi},
}};

}  // namespace

// Each of the six locations has its text; the return after the switch serves only a value outside
// them, such as one cast from a number.
const char* parameter_location_text(ParameterLocation location) {
  switch (location) {
    case ParameterLocation::Path: return "path";
    case ParameterLocation::Query: return "query";
    case ParameterLocation::Header: return "header";
    case ParameterLocation::Cookie: return "cookie";
    case ParameterLocation::Body: return "body";
    case ParameterLocation::FormData: return "form_data";
  }
  return "";
}

Result<PathStyle, ParseError> parse_path_style(const JsonValue& parameter) {
  const std::string* text = text_member(parameter, "style");
  if (text == nullptr) return PathStyle::Simple;
  return pick(kPathStyles, *text, "style");
}

Result<QueryStyle, ParseError> parse_query_style(const JsonValue& parameter) {
  const std::string* text = text_member(parameter, "style");
  if (text == nullptr) return QueryStyle::Form;
  // Delegates so that an explicit text is judged by the same table and error key as
  // query_style_from_text.
  return query_style_from_text(*text);
}

Result<QueryStyle, ParseError> query_style_from_text(std::string_view text) {
  return pick(kQueryStyles, text, "style");
}

Result<CollectionFormat, ParseError> parse_collection_format(const JsonValue& parameter) {
  const std::string* text = text_member(parameter, "collectionFormat");
  // Absent or non-text gives csv here and in the multi variant alike; "multi" is never a default.
  if (text == nullptr) return CollectionFormat::Csv;
  return pick(kCollectionFormats, *text, "collectionFormat");
}

Result<CollectionFormat, ParseError> parse_collection_format_multi(const JsonValue& parameter) {
  const std::string* text = text_member(parameter, "collectionFormat");
  if (text == nullptr) return CollectionFormat::Csv;
  return pick(kCollectionFormatsMulti, *text, "collectionFormat");
}

}  // namespace vo
