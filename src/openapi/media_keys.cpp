// The media-type keys of a "content" map: body readings, the readings a range holds, how
// ranges rank and which key takes a body.
#include "openapi/media_keys.h"

#include <optional>     // std::optional
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <utility>      // std::move

namespace vo {

std::pair<std::string_view, std::string_view> media_type_parts(const MediaType& media_type) {
  return {media_type.type(), media_type.subtype()};
}

bool is_json_media_type(std::string_view type, std::string_view subtype) {
  if (type == "text") return subtype == "json";
  if (type != "application") return false;
  if (subtype == "json" || subtype == "jwt" || subtype == "x-json" || subtype == "jose+jwe") {
    return true;
  }
  return subtype.size() > 4 && subtype.ends_with("+json");
}

bool is_xml_media_type(const MediaType& media_type) {
  auto [type, subtype] = media_type_parts(media_type);
  return subtype == "xml" && (type == "application" || type == "text");
}

bool is_traceable_media_type(const MediaType& media_type) {
  auto [type, subtype] = media_type_parts(media_type);
  return is_json_media_type(type, subtype) || is_xml_media_type(media_type);
}

namespace {

// XML beyond the two types the converter reads, and YAML: by the subtype's name or suffix.
bool is_unread_document(const MediaType& media_type) {
  const std::string_view name = media_type.subtype_without_suffix();
  const std::optional<std::string_view> suffix = media_type.suffix();
  if (suffix == "xml" || suffix == "yaml") return true;
  return !suffix && (name == "xml" || name == "yaml" || name == "x-yaml");
}

}  // namespace

BodyReading body_reading(const MediaType& media_type) {
  const auto [type, subtype] = media_type_parts(media_type);
  if (is_json_media_type(type, subtype)) return kReadJson;
  if (is_xml_media_type(media_type)) return kReadXml;
  if (type == "application" && subtype == "x-www-form-urlencoded") return kReadUrlencoded;
  if (type == "multipart") return kReadMultipart;
  // A body labelled with a range ("*/*") names no type to read it by: what it holds may as
  // well be the JSON document Kubernetes' clients send.
  if (is_unread_document(media_type) || is_media_range(media_type)) return kNotRead;
  return kReadText;
}

namespace {

// The media types read by their exact names: a range holds one of them exactly when it
// holds some media type of that name.
constexpr std::string_view kNamedMediaTypes[] = {
    "application/json", "application/jwt",     "application/x-json",
    "application/jose+jwe", "text/json",       "application/xml",
    "text/xml",         "application/x-www-form-urlencoded",
    "application/yaml", "application/x-yaml",  "text/yaml",
    "text/x-yaml"};

// Suffixes that decide a reading whatever the subtype's name: "+json" read as JSON under
// "application", the rest left unread.
constexpr std::string_view kReadingSuffixes[] = {"json", "xml", "yaml"};

// A name no reader knows, standing for every name a "*" of a range holds.
constexpr std::string_view kAnyName = "x-any";

// The readings of the media types of `type` that `range` holds with each "*" as a name no
// reader knows: the range's own suffix, or, without one, no suffix and each suffix that
// decides a reading.
BodyReadings held_member_readings(const MediaType& range, std::string_view type) {
  std::string text(type);
  text += '/';
  const std::string_view subtype = range.subtype_without_suffix();
  text += subtype == "*" ? kAnyName : subtype;
  BodyReadings readings = 0;
  auto add = [&readings](const std::string& member) {
    if (auto parsed = parse_media_type(member)) readings |= body_reading(*parsed);
  };
  if (const std::optional<std::string_view> suffix = range.suffix()) {
    add(text + '+' + std::string(*suffix));
    return readings;
  }
  add(text);
  if (subtype == "*") {
    for (std::string_view suffix : kReadingSuffixes) add(text + '+' + std::string(suffix));
  }
  return readings;
}

}  // namespace

BodyReadings held_body_readings(const MediaType& key) {
  if (!is_media_range(key)) return body_reading(key);
  // A reading depends on the type (application, text, multipart or another), on a few
  // exact subtype names and on a few suffixes: the named types and the members of each
  // kind of type, its "*" an unknown name, meet every reading the range holds.
  BodyReadings readings = 0;
  for (std::string_view text : kNamedMediaTypes) {
    auto media_type = parse_media_type(text);
    if (media_type && media_range_contains(key, *media_type)) readings |= body_reading(*media_type);
  }
  if (key.type() != "*") return readings | held_member_readings(key, key.type());
  for (std::string_view type : {std::string_view("application"), std::string_view("text"),
                                std::string_view("multipart"), kAnyName}) {
    readings |= held_member_readings(key, type);
  }
  return readings;
}

BodyReadings traced_body_readings(const MediaType& key) {
  return held_body_readings(key) & ~kNotRead;
}

MediaRangeRules media_range_rules(std::span<const MediaType> keys, size_t own) {
  MediaRangeRules rules;
  const MediaType& range = keys[own];
  const int specificity = media_type_specificity(range);
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i == own) continue;
    const MediaType& other = keys[i];
    if (media_range_contains(range, other)) rules.taken_elsewhere.push_back(other.essence);
    // A range of the same essence ("TEXT/*" beside "text/*") is the same range, not another:
    // like two keys of one media type, both take what it holds.
    if (!is_media_range(other) || other.essence == range.essence) continue;
    const int other_specificity = media_type_specificity(other);
    if (other_specificity > specificity || (other_specificity == specificity && i < own)) {
      rules.outranking.push_back(other);
    }
  }
  return rules;
}

bool media_key_takes(const MediaType& key, bool range, const MediaRangeRules& rules,
                     const MediaType& body_type) {
  if (key.essence == body_type.essence) return true;
  if (!range || !media_range_contains(key, body_type)) return false;
  for (const std::string& essence : rules.taken_elsewhere) {
    if (essence == body_type.essence) return false;
  }
  for (const MediaType& other : rules.outranking) {
    if (media_range_contains(other, body_type)) return false;
  }
  return true;
}

std::vector<MediaType> content_media_types(const JsonValue& content) {
  std::vector<MediaType> keys;
  if (!content.is_object()) return keys;
  for (const auto& [key, media] : content.as_object()) {
    if (auto parsed = parse_media_type(key)) keys.push_back(std::move(parsed).value());
  }
  return keys;
}

int media_type_specificity(const MediaType& media_type) {
  int n = media_type.type() != "*" ? 1 : 0;
  if (media_type.subtype_without_suffix() != "*" || media_type.suffix()) ++n;
  return n;
}

}  // namespace vo
