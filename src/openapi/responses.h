// Documented responses of an operation: status patterns of the response keys, the media
// types of each response with their prepared schemas, the rows of statuses nobody
// documented, and the media-type notions loading and recording share.
#pragma once

#include <array>        // std::array
#include <cstddef>      // size_t
#include <cstdint>      // uint8_t, uint16_t, uint32_t
#include <span>         // std::span
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <utility>      // std::pair
#include <vector>       // std::vector

#include "base/result.h"             // Result
#include "jcover/compiled_schema.h"  // CompiledSchema
#include "jcover/coverage_map.h"     // SchemaDraft
#include "json/value.h"              // JsonValue
#include "openapi/left_out.h"        // LeftOutParts
#include "openapi/parse_error.h"     // ParseError
#include "text/media_type.h"         // MediaType
#include "xml/hints.h"               // XmlHints

namespace vo {

struct SchemaCache;  // openapi/schema.h

// One position of a status pattern: a fixed digit, or open ("X").
struct StatusDigit {
  bool known = false;
  uint8_t digit = 0;  // meaningful only when known
};

// A response key such as "200", "2XX" or "X0X": hundreds, tens, units.
struct StatusPattern {
  std::array<StatusDigit, 3> positions{};
  // How many digits the key fixes (0 to 3): the order of an operation's responses.
  int specificity() const;
};

// What a range key of a "content" map needs to tell, alone, which bodies it takes.
struct MediaRangeRules {
  std::vector<std::string> taken_elsewhere;  // essences of the other keys the range holds
  std::vector<MediaType> outranking;         // the ranges matched before this one
};

// The rules of the range key at `own` among `keys`, every key of one "content" map that is a
// media type, in document order. A key takes the bodies of its own essence; a body no key
// has the essence of goes to the most specific range that holds it (media_type_specificity),
// the first of equally specific ones; ranges of one essence, which differ in letter case
// only, take alike. Keys left without an entry (no schema, or one that cannot be prepared)
// count too: their bodies are described there, not by a range.
MediaRangeRules media_range_rules(std::span<const MediaType> keys, size_t own);

// Whether a key of a "content" map takes a body of `body_type`: its own essence, or, for a
// range key, one it holds that its rules leave to it. At most one key of a map takes a body.
bool media_key_takes(const MediaType& key, bool range, const MediaRangeRules& rules,
                     const MediaType& body_type);

// Every key of a "content" object that parses as a media type, in document order.
std::vector<MediaType> content_media_types(const JsonValue& content);

// One media type of a documented response.
struct ContentEntry {
  MediaType media_type;  // the "content" key as parsed
  CompiledSchema schema;
  // Taken before compiling removes the "xml" members. Only the XML conversion reads them,
  // and only for an entry that can receive application/xml or text/xml bodies (its own
  // essence, or a range holding one); the others keep an empty map.
  XmlHints xml_hints;
  // A range key that also receives the responses it holds when no entry has their essence
  // (OpenAPI 3.x); under Swagger 2.0 a range key only meets its own text.
  bool range = false;
  // A range entry, or one that decodes its bodies (JSON, XML), whose schema is an opaque
  // binary string: every body it receives is traced as that one string, whatever its own
  // media type, so that the string's pre-marks hold.
  bool binary_string_body = false;
  MediaRangeRules range_rules;  // for a range entry
};

// How the range keys of a description ("*/*", "application/*") meet bodies.
enum class MediaRangeKeys : uint8_t {
  Exact,    // only a body of the same text (Swagger 2.0)
  Holding,  // also the bodies they hold that no key of their essence takes (OpenAPI 3.x)
};

// One documented response (or the operation's "default" one, held apart).
struct ResponseEntry {
  std::string description;
  std::vector<ContentEntry> content;  // most specific media type first
  double first_hit_at = 0.0;
  uint32_t hits = 0;
  float elapsed_sum = 0.0f;
  StatusPattern status;  // unused in the default response
};

// A status that no documented response admitted; appended while recording.
struct UnexpectedStatus {
  uint16_t status = 0;
  double first_hit_at = 0.0;
  uint32_t hits = 0;
  float elapsed_sum = 0.0f;
};

// Exactly three characters, each a digit or an upper-case "X". Fails with StatusKeyLength
// or with StatusKeyChar carrying the first character that is neither.
Result<StatusPattern, ParseError> parse_status_pattern(std::string_view key);

// The content entries of one response object: every member of its "content" with a
// "schema", prepared for checking with the given draft, local references hydrated from
// `root`. A media type that cannot be read or prepared is left out, and noted in
// `left_out` under its key when given; nothing fails. With the load's cache (bound to
// `root`), equal schemas share what never changes.
std::vector<ContentEntry> build_content_entries(const JsonValue& response, const JsonValue& root,
                                                SchemaDraft draft, SchemaCache* cache = nullptr,
                                                LeftOutParts* left_out = nullptr,
                                                MediaRangeKeys ranges = MediaRangeKeys::Exact);

// Most known status digits first; equal ones keep their order (straight insertion, meant
// for the short lists of one operation).
void sort_response_entries(std::vector<ResponseEntry>& entries);

// Most specific media type first; equal ones keep their order.
void sort_content_entries(std::vector<ContentEntry>& entries);

// 1 for a type that is not "*", plus 1 for a subtype (less its suffix) that is not "*" or
// for a "*" subtype with a suffix: "application/*+json" holds fewer media types than
// "application/*" and ranks with "application/json" (2), "application/*" and "*/*+json" 1,
// "*/*" 0.
int media_type_specificity(const ContentEntry& entry);
int media_type_specificity(const MediaType& media_type);

// The essence split at its "/": (type, subtype with suffix), lower case, no parameters.
std::pair<std::string_view, std::string_view> media_type_parts(const MediaType& media_type);

// The JSON media types, compared byte for byte on lower-case parts: text/json,
// application/json, jwt, x-json, jose+jwe, and application subtypes ending in "+json".
bool is_json_media_type(std::string_view type, std::string_view subtype);

// Bodies that are decoded and traced: JSON media types, application/xml and text/xml.
bool is_traceable_media_type(const MediaType& media_type);

// application/xml and text/xml: the only media types whose bodies are converted from XML.
bool is_xml_media_type(const MediaType& media_type);

// How a body of one media type is read into a value: parsed as JSON, converted from XML,
// decoded as a form or split as multipart, left unread, or, for any other type, taken as
// one string.
enum BodyReading : uint8_t {
  kReadJson = 1,
  kReadXml = 2,
  kReadUrlencoded = 4,
  kReadMultipart = 8,
  kReadText = 16,
  // A structured document no reader here converts: an XML type other than application/xml
  // and text/xml (any "+xml": Atom, RSS, problem+xml) or a YAML one, and a body labelled
  // with a range ("*/*"), which names no type. It is counted, never traced: as one string a
  // conforming document would fail its object schema.
  kNotRead = 32,
};
using BodyReadings = uint8_t;  // a set of BodyReading bits

BodyReading body_reading(const MediaType& media_type);

// The readings of every media type a key holds: the key's own for a key that is no range.
// "multipart/*" holds only multipart bodies, "application/*+json" only JSON ones,
// "application/*+xml" only unread ones, "text/*" JSON, XML, text and unread ones.
BodyReadings held_body_readings(const MediaType& key);

// The readings of a key's bodies that are traced: all it holds but the unread ones. A key
// without any (an exact "application/atom+xml", "application/*+xml") never traces a body.
BodyReadings traced_body_readings(const MediaType& key);

// A body schema as written whose prepared form is_binary_string_schema takes: compiling
// removes its "xml" member, nothing else that test looks at.
bool is_binary_string_schema_as_written(const JsonValue& schema);

}  // namespace vo
