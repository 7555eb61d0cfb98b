// Documented responses of an operation: status patterns of the response keys, the media
// types of each response with their prepared schemas and the rows of statuses nobody
// documented.
#pragma once

#include <array>        // std::array
#include <cstddef>      // size_t
#include <cstdint>      // uint8_t, uint16_t, uint32_t
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <vector>       // std::vector

#include "base/result.h"             // Result
#include "jcover/compiled_schema.h"  // CompiledSchema
#include "jcover/coverage_map.h"     // SchemaDraft
#include "json/value.h"              // JsonValue
#include "openapi/left_out.h"        // LeftOutParts
#include "openapi/media_keys.h"      // MediaRangeRules, BodyReadings, media_type_specificity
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

// HTTP gives no body to a 1xx, 204 or 304 response, whatever its headers say.
bool status_carries_no_body(uint16_t status);

// Whether every status the pattern admits carries no body: "1XX", "100" to "199", "204" and
// "304". The content such a key declares can never be received.
bool status_pattern_carries_no_body(const StatusPattern& pattern);

// Exactly three characters, each a digit or an upper-case "X". Fails with StatusKeyLength
// or with StatusKeyChar carrying the first character that is neither.
Result<StatusPattern, ParseError> parse_status_pattern(std::string_view key);

// Whether the bodies a response's content describes can ever arrive.
enum class ResponseBodies : uint8_t {
  Carried,
  // A response HTTP sends without a body (a 1xx, 204 or 304, any answer to HEAD): its
  // entries trace nothing, so their rows are unsupported and out of every total.
  NeverCarried,
};

// The content entries of one response object: every member of its "content" with a
// "schema", prepared for checking with the given draft, local references hydrated from
// `root`. A media type that cannot be read or prepared is left out, and noted in
// `left_out` under its key when given; nothing fails. With the load's cache (bound to
// `root`), equal schemas share what never changes.
std::vector<ContentEntry> build_content_entries(const JsonValue& response, const JsonValue& root,
                                                SchemaDraft draft, SchemaCache* cache = nullptr,
                                                LeftOutParts* left_out = nullptr,
                                                MediaRangeKeys ranges = MediaRangeKeys::Exact,
                                                ResponseBodies bodies = ResponseBodies::Carried);

// Most known status digits first; equal ones keep their order (straight insertion, meant
// for the short lists of one operation).
void sort_response_entries(std::vector<ResponseEntry>& entries);

// Most specific media type first; equal ones keep their order.
void sort_content_entries(std::vector<ContentEntry>& entries);

// The specificity of the entry's media type (media_type_specificity).
int media_type_specificity(const ContentEntry& entry);

// A body schema as written whose prepared form is_binary_string_schema takes: compiling
// removes its "xml" member, nothing else that test looks at.
bool is_binary_string_schema_as_written(const JsonValue& schema);

}  // namespace vo
