// Status patterns, content entries and the orders of both.
#include "openapi/responses.h"

#include <algorithm>    // std::stable_sort
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <utility>      // std::move

#include "jcover/premarks.h"  // mark_binary_string, mark_property_names, mark_string_typed
#include "openapi/schema/prepare.h"   // prepare_schema

namespace vo {

int StatusPattern::specificity() const {
  int n = 0;
  for (const StatusDigit& d : positions) n += d.known ? 1 : 0;
  return n;
}

namespace {

// The code point that starts at `pos`; U+FFFD where no valid sequence starts there.
char32_t code_point_at(std::string_view s, size_t pos) {
  unsigned char b = static_cast<unsigned char>(s[pos]);
  if (b < 0x80) return b;
  size_t len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
  if (len == 1 || pos + len > s.size()) return 0xFFFD;
  char32_t cp = b & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    unsigned char c = static_cast<unsigned char>(s[pos + i]);
    if ((c & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (c & 0x3F);
  }
  return cp;
}

}  // namespace

Result<StatusPattern, ParseError> parse_status_pattern(std::string_view key) {
  if (key.size() != 3) return make_err(ParseError(StatusKeyLength{}));
  StatusPattern pattern;
  for (size_t i = 0; i < 3; ++i) {
    char c = key[i];
    if (c == 'X') continue;
    if (c >= '0' && c <= '9') {
      pattern.positions[i] = StatusDigit{true, static_cast<uint8_t>(c - '0')};
      continue;
    }
    return make_err(ParseError(StatusKeyChar{code_point_at(key, i)}));
  }
  return pattern;
}

bool status_carries_no_body(uint16_t status) {
  return (status >= 100 && status <= 199) || status == 204 || status == 304;
}

bool status_pattern_carries_no_body(const StatusPattern& pattern) {
  const auto& [hundreds, tens, units] = pattern.positions;
  if (hundreds.known && hundreds.digit == 1) return true;
  if (!hundreds.known || !tens.known || !units.known) return false;
  return status_carries_no_body(static_cast<uint16_t>(hundreds.digit * 100 + tens.digit * 10 + units.digit));
}

bool is_binary_string_schema_as_written(const JsonValue& schema) {
  if (!schema.is_object() || !schema.contains("xml")) return is_binary_string_schema(schema);
  JsonValue cleaned = schema;
  cleaned.erase("xml");
  return is_binary_string_schema(cleaned);
}

int media_type_specificity(const ContentEntry& entry) {
  return media_type_specificity(entry.media_type);
}

void sort_content_entries(std::vector<ContentEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const ContentEntry& a, const ContentEntry& b) {
    return media_type_specificity(a) > media_type_specificity(b);
  });
}

void sort_response_entries(std::vector<ResponseEntry>& entries) {
  for (size_t i = 1; i < entries.size(); ++i) {
    size_t j = i;
    int key = entries[i].status.specificity();
    while (j > 0 && entries[j - 1].status.specificity() < key) --j;
    if (j == i) continue;
    ResponseEntry moving = std::move(entries[i]);
    for (size_t k = i; k > j; --k) entries[k] = std::move(entries[k - 1]);
    entries[j] = std::move(moving);
  }
}

namespace {

// The pre-marks of a response entry beside its property names, by what its bodies are.
enum class ResponseMarks : uint8_t {
  BinaryString,   // a concrete key, or any key whose every body is one opaque string
  Text,           // a range whose every body is a text, taken as one string
  PropertyNames,  // a range of several readings: only what holds for all of them
};

// `root` resolves the "$ref"s a string's marks follow: the prepared schema itself, or the
// load's shared definitions for a schema walked against them.
void apply_response_premarks(ResponseMarks marks, const JsonValue& root, const JsonValue& schema,
                             KeywordEntryMap& map) {
  switch (marks) {
    case ResponseMarks::BinaryString: mark_binary_string(schema, map); break;
    case ResponseMarks::Text: mark_string_typed(root, schema, map, std::string()); break;
    case ResponseMarks::PropertyNames: break;
  }
}

}  // namespace

std::vector<ContentEntry> build_content_entries(const JsonValue& response, const JsonValue& root,
                                                SchemaDraft draft, SchemaCache* cache,
                                                LeftOutParts* left_out, MediaRangeKeys ranges,
                                                ResponseBodies bodies) {
  std::vector<ContentEntry> entries;
  const JsonValue* content = response.find("content");
  if (content == nullptr || !content->is_object()) return entries;
  std::vector<MediaType> keys;
  if (ranges == MediaRangeKeys::Holding) keys = content_media_types(*content);
  size_t key_index = 0;  // of the next key that parses, in `keys`
  for (const auto& [key, media] : content->as_object()) {
    auto parsed = parse_media_type(key);
    const size_t own = key_index;
    if (parsed) ++key_index;
    if (!media.is_object()) continue;
    const JsonValue* schema = media.find("schema");
    if (schema == nullptr) continue;
    if (!parsed) {
      if (left_out != nullptr) left_out->push_back({key, "it is not a media type"});
      continue;
    }
    const ContentEntry* earlier = nullptr;
    for (const ContentEntry& entry : entries) {
      if (same_media_type_essence(entry.media_type, *parsed)) earlier = &entry;
    }
    if (earlier != nullptr) {  // the earlier one stays
      if (left_out != nullptr) {
        left_out->push_back({key, "it repeats the media type " + earlier->media_type.essence});
      }
      continue;
    }
    const bool range = ranges == MediaRangeKeys::Holding && is_media_range(*parsed);
    // Decided on the schema as written, before preparing it: the pre-marks below then
    // write the binary string's entries only for an entry that traces every body as one.
    // An entry that decodes what it takes (JSON, XML) traces it as that one string too:
    // a JSON object under "application/json" would fail the string's valid-only marks.
    // What the entry traces of the bodies it takes: JSON and XML decoded, and under a range
    // any other body as one string but a form or multipart one (never decoded in a
    // response) and a document left unread (Atom, YAML).
    // Content HTTP never carries traces nothing, as an exact key no reader takes.
    const BodyReadings traced =
        bodies == ResponseBodies::NeverCarried ? 0
        : range ? held_body_readings(*parsed) & (kReadJson | kReadXml | kReadText)
                : body_reading(*parsed) & (kReadJson | kReadXml);
    const bool binary_string_body = bodies == ResponseBodies::Carried && (range || traced != 0) &&
                                    is_binary_string_schema_as_written(*schema);
    SchemaPreparation how;
    how.hydrate_against = &root;
    // A body is converted from XML only when this entry takes XML bodies; for any other
    // entry the hints would never be read, and on descriptions whose schemas reference
    // each other densely they are the largest part of the load.
    how.xml_hints = (traced & kReadXml) != 0 && !(range && binary_string_body);
    how.untraceable_media_type = !binary_string_body && traced == 0;
    // A response carries the read-only properties and never the write-only ones.
    how.cleaning = SchemaCleaning::Response;
    // A range entry receives bodies of every decoding it holds (a JSON object under "*/*"),
    // so it keeps only the marks that hold for each: property names, the binary string when
    // every body is traced as that one string, and a string's marks when every body is text.
    const ResponseMarks marks = !range || binary_string_body ? ResponseMarks::BinaryString
                                : traced == kReadText        ? ResponseMarks::Text
                                                             : ResponseMarks::PropertyNames;
    how.premarks = [marks](const JsonValue& prepared, KeywordEntryMap& map) {
      apply_response_premarks(marks, prepared, prepared, map);
      mark_property_names(prepared, map);
      return true;
    };
    how.shared_premarks = [marks](const JsonValue& prepared, PropertyNamesReach& names,
                                  KeywordEntryMap& map) {
      apply_response_premarks(marks, names.definitions(), prepared, map);
      mark_property_names(prepared, names, map);
      return true;
    };
    how.cache = cache;
    // The pre-marks above, nothing else.
    how.cache_identity = marks == ResponseMarks::BinaryString ? "response"
                         : marks == ResponseMarks::Text       ? "response/text"
                                                              : "response/range";
    auto prepared = prepare_schema(*schema, draft, how);
    if (!prepared) {  // HydrationFailed or CompileFailed
      if (left_out != nullptr) left_out->push_back({key, parse_error_reason(prepared.error())});
      continue;
    }
    entries.push_back(ContentEntry{std::move(parsed).value(), std::move(prepared->compiled),
                                   std::move(prepared->xml_hints), range, binary_string_body,
                                   range ? media_range_rules(keys, own) : MediaRangeRules{}});
  }
  if (entries.size() >= 2) sort_content_entries(entries);
  return entries;
}

}  // namespace vo
