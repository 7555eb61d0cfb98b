// Response recording: which documented response a status counts on, and the tracing of
// response bodies through the matching content entry.
#include "recording/responses.h"

#include <array>  // std::array

#include "openapi/schema/tracing.h"    // trace_instance
#include "recording/body_decoding.h"  // parse_json_body
#include "text/media_type.h"          // parse_media_type
#include "text/unicode.h"             // trim_white_space
#include "text/utf8.h"                // utf8_lossy
#include "xml/body.h"                 // parse_xml_body

namespace vo {

namespace {

// Every pattern text, indexed by its three positions (0-9 a digit, 10 open), built by the
// compiler: reports ask for the text of every response row, so none is formatted.
constexpr int kOpen = 10;
using PatternTexts = std::array<std::array<char, 4>, 11 * 11 * 11>;

constexpr PatternTexts make_pattern_texts() {
  PatternTexts texts{};
  for (int h = 0; h <= kOpen; ++h) {
    for (int t = 0; t <= kOpen; ++t) {
      for (int u = 0; u <= kOpen; ++u) {
        auto& text = texts[static_cast<size_t>((h * 11 + t) * 11 + u)];
        text[0] = h == kOpen ? 'X' : static_cast<char>('0' + h);
        text[1] = t == kOpen ? 'X' : static_cast<char>('0' + t);
        text[2] = u == kOpen ? 'X' : static_cast<char>('0' + u);
        text[3] = '\0';
      }
    }
  }
  return texts;
}

constexpr PatternTexts kPatternTexts = make_pattern_texts();

int position_index(const StatusDigit& digit) {
  return digit.known && digit.digit <= 9 ? digit.digit : kOpen;
}

// HTTP gives these responses no body: servers still send the headers of the body a GET
// would have had, and tracing the empty rest as that body would count violations the
// server never made.
bool bodiless_response(const ResponseInfo& info) {
  return info.method == HttpMethod::Head || status_carries_no_body(info.status);
}

void count_hit(ResponseEntry& entry, const ResponseInfo& info) {
  if (entry.hits == 0) entry.first_hit_at = info.timestamp;
  entry.elapsed_sum += info.elapsed;
  entry.hits += 1;
}

}  // namespace

bool status_pattern_admits(const StatusPattern& pattern, uint16_t status) {
  // Whole-number arithmetic on the status: a status of 1000 or more has a "hundreds"
  // value above 9 and so never meets a known hundreds digit.
  const unsigned digits[3] = {static_cast<unsigned>(status / 100),
                              static_cast<unsigned>((status / 10) % 10),
                              static_cast<unsigned>(status % 10)};
  for (size_t i = 0; i < 3; ++i) {
    const StatusDigit& position = pattern.positions[i];
    if (position.known && position.digit != digits[i]) return false;
  }
  return true;
}

std::string_view status_pattern_text(const StatusPattern& pattern) {
  const int index = (position_index(pattern.positions[0]) * 11 +
                     position_index(pattern.positions[1])) * 11 +
                    position_index(pattern.positions[2]);
  return std::string_view(kPatternTexts[static_cast<size_t>(index)].data(), 3);
}

std::optional<InvariantViolation> record_response(Operation& operation,
                                                  const ResponseInfo& info) {
  ResponseEntry* taken = nullptr;
  for (ResponseEntry& entry : operation.responses) {
    if (status_pattern_admits(entry.status, info.status)) {
      taken = &entry;
      break;
    }
  }
  if (taken == nullptr && operation.has_default_response) taken = &operation.default_response;

  if (taken != nullptr) {
    count_hit(*taken, info);
    if (bodiless_response(info)) return std::nullopt;
    return evaluate_response_body(taken->content, info);
  }

  // Nobody documented this status: its row counts it, and its body is not looked at.
  for (UnexpectedStatus& row : operation.unexpected_statuses) {
    if (row.status != info.status) continue;
    if (row.hits == 0) row.first_hit_at = info.timestamp;
    row.elapsed_sum += info.elapsed;
    row.hits += 1;
    return std::nullopt;
  }
  operation.unexpected_statuses.push_back(
      UnexpectedStatus{info.status, info.timestamp, 1, info.elapsed});
  return std::nullopt;
}

std::optional<InvariantViolation> evaluate_response_body(std::vector<ContentEntry>& content,
                                                         const ResponseInfo& info) {
  if (content.empty() || !info.body || !info.content_type) return std::nullopt;
  auto media_type = parse_media_type(trim_white_space(*info.content_type));
  if (!media_type) return std::nullopt;

  // The one entry that takes the media type: the entry of its essence (parameters never
  // count), else the range entry its rules leave it to, the most specific that holds it
  // ("application/*" before "*/*"), unless a key without an entry describes it.
  ContentEntry* entry = nullptr;
  for (ContentEntry& candidate : content) {
    if (media_key_takes(candidate.media_type, candidate.range, candidate.range_rules,
                        *media_type)) {
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr) return std::nullopt;

  SchemaCoverageMap& map = entry->schema.coverage_map;
  const bool was_fully_covered = map.fully_covered;

  std::optional<InvariantViolation> violation;
  // A range describes every body it holds: a text one ("text/plain" under "*/*") is that
  // one string, as a request body of text is. An exact key of a type neither JSON nor XML
  // stays untraced: descriptions list "text/plain" beside "application/json" with the
  // object schema the JSON body has.
  const BodyReading reading = body_reading(*media_type);
  if (entry->binary_string_body || (entry->range && reading == kReadText)) {
    violation = trace_instance(entry->schema, JsonValue(utf8_lossy(*info.body)), info.timestamp);
  } else if (reading == kReadJson) {
    auto value = parse_json_body(*info.body);
    if (value) violation = trace_instance(entry->schema, *value, info.timestamp);
  } else if (reading == kReadXml) {
    auto value = parse_xml_body(*info.body, entry->xml_hints);
    if (value) violation = trace_instance(entry->schema, *value, info.timestamp);
  }
  // The entry counts the response whether or not anything was traced.
  if (!was_fully_covered && map.fully_covered) map.fully_covered_at = info.timestamp;
  map.hits += 1;
  return violation;
}

}  // namespace vo
