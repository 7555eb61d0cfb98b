// The media-type keys of a "content" map, for request bodies and responses alike: how a
// body of a media type is read, which readings a key holds, how range keys rank and share
// out the bodies, and which key of a map takes a body.
#pragma once

#include <cstddef>      // size_t
#include <cstdint>      // uint8_t
#include <span>         // std::span
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <utility>      // std::pair
#include <vector>       // std::vector

#include "json/value.h"       // JsonValue
#include "text/media_type.h"  // MediaType

namespace vo {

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

// 1 for a type that is not "*", plus 1 for a subtype (less its suffix) that is not "*" or
// for a "*" subtype with a suffix: "application/*+json" holds fewer media types than
// "application/*" and ranks with "application/json" (2), "application/*" and "*/*+json" 1,
// "*/*" 0.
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

}  // namespace vo
