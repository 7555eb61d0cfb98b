// Fuzz target: arbitrary exchanges recorded against small fixed descriptions (OpenAPI 3.0,
// 3.1 and Swagger 2.0), with buffering off and on, then read back as statistics and report.
//
// Input: one byte choosing the description (byte % 3), then up to four exchanges separated
// by a line "==". Each exchange is up to eight parts separated by a line "~": method, URL,
// request headers, request body, status, response headers, response body, then the
// exchange's timestamp and the response's elapsed seconds as two numbers (strtod's forms,
// "nan" and "inf" included: the binding takes any float for both). Headers are
// "name: value" lines. A body part that is missing or one NUL byte means no body; a missing
// status part means no response. A URL without "://" is taken on "http://fuzz.test".
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "http/header_map.h"
#include "http/interaction.h"
#include "http/method.h"
#include "json/reader.h"
#include "openapi/api_spec.h"
#include "openapi/fallback.h"
#include "openapi/loader.h"
#include "recording/coverage_state.h"
#include "recording/process.h"
#include "reports/json_report.h"
#include "reports/statistics.h"

namespace {

// Inputs longer than this return -1, which tells libFuzzer not to add them to its corpus.
constexpr size_t kMaxInputBytes = 16 * 1024;
// Only the first four parts split off by "\n==\n" are read; any text after the fourth separator is
// ignored.
constexpr size_t kMaxExchanges = 4;
// Caps lines read per header block, not headers kept: a line without a colon is skipped but still
// counts toward the 32.
constexpr size_t kMaxHeaders = 32;

// Exercises OpenAPI 3.0 parameter styles (form, deepObject, pipeDelimited, spaceDelimited, matrix,
// label), header and cookie parameters, a segment holding two parameters ("{name}.{ext}"), ranged
// and default responses, several request media types and a server prefix "/v1" that request URLs
// must carry to route.
constexpr const char* kOpenApi30 = R"({
 "openapi": "3.0.3", "info": {"title": "f", "version": "1"}, "servers": [{"url": "/v1"}],
 "paths": {
  "/items/{id}": {
   "parameters": [{"name": "id", "in": "path", "required": true,
                   "schema": {"type": "integer", "minimum": 1}}],
   "get": {
    "parameters": [
     {"name": "tags", "in": "query", "style": "form", "explode": false,
      "schema": {"type": "array", "items": {"type": "string", "enum": ["a", "b"]}}},
     {"name": "filter", "in": "query", "style": "deepObject", "explode": true,
      "schema": {"type": "object", "properties": {"min": {"type": "number"},
                 "max": {"type": "number", "maximum": 10}}}},
     {"name": "pipe", "in": "query", "style": "pipeDelimited",
      "schema": {"type": "array", "items": {"type": "integer"}}},
     {"name": "space", "in": "query", "style": "spaceDelimited", "explode": false,
      "schema": {"type": "array", "items": {"type": "boolean"}}},
     {"name": "free", "in": "query", "schema": {"type": "object",
      "additionalProperties": {"type": "integer"}}},
     {"name": "X-Rate", "in": "header", "schema": {"type": "integer", "maximum": 100}},
     {"name": "X-Obj", "in": "header", "explode": true,
      "schema": {"type": "object", "properties": {"r": {"type": "integer"}}}},
     {"name": "session", "in": "cookie", "schema": {"type": "string", "pattern": "^[a-z]+$"}},
     {"name": "prefs", "in": "cookie", "explode": false,
      "schema": {"type": "array", "items": {"type": "number"}}}],
    "responses": {
     "200": {"description": "ok",
             "headers": {"X-Count": {"schema": {"type": "integer", "minimum": 0}}},
             "content": {"application/json": {"schema": {"$ref": "#/components/schemas/Item"}},
                         "application/xml": {"schema": {"$ref": "#/components/schemas/Item"}}}},
     "4XX": {"description": "client", "content": {"text/plain": {"schema": {"type": "string"}}}},
     "default": {"description": "e", "content": {"application/problem+json": {
       "schema": {"type": "object", "required": ["title"],
                  "properties": {"title": {"type": "string"}}}}}}}},
   "put": {
    "requestBody": {"content": {
     "application/json": {"schema": {"$ref": "#/components/schemas/Item"}},
     "application/x-www-form-urlencoded": {"schema": {"type": "object",
       "properties": {"name": {"type": "string"}, "count": {"type": "integer"},
                      "flags": {"type": "array", "items": {"type": "boolean"}}}},
       "encoding": {"flags": {"style": "form", "explode": true}}},
     "multipart/form-data": {"schema": {"type": "object", "properties": {
       "file": {"type": "string", "format": "binary"},
       "meta": {"type": "object", "properties": {"a": {"type": "integer"}}}}},
       "encoding": {"meta": {"contentType": "application/json"}}},
     "application/xml": {"schema": {"$ref": "#/components/schemas/Item"}},
     "text/plain": {"schema": {"type": "string", "maxLength": 10}}}},
    "responses": {"204": {"description": "none"}}}},
  "/m/{m}/l/{l}": {
   "get": {"parameters": [
     {"name": "m", "in": "path", "required": true, "style": "matrix", "explode": true,
      "schema": {"type": "object", "properties": {"x": {"type": "integer"}}}},
     {"name": "l", "in": "path", "required": true, "style": "label",
      "schema": {"type": "array", "items": {"type": "string", "minLength": 2}}}],
    "responses": {"200": {"description": "ok"}}}},
  "/files/{name}.{ext}": {
   "get": {"parameters": [
     {"name": "name", "in": "path", "required": true, "schema": {"type": "string"}},
     {"name": "ext", "in": "path", "required": true, "schema": {"enum": ["png", "txt"]}}],
    "responses": {"200": {"description": "ok", "content": {
      "application/octet-stream": {"schema": {"type": "string", "format": "binary"}}}}}}},
  "/search": {
   "post": {
    "parameters": [{"name": "q", "in": "query", "content": {"application/json": {
      "schema": {"type": "object", "properties": {"term": {"type": "string"}}}}}}],
    "requestBody": {"required": true, "content": {"application/octet-stream": {
      "schema": {"type": "string", "format": "binary"}}}},
    "responses": {"200": {"description": "ok", "content": {"application/json": {
      "schema": {"type": "array", "items": {"$ref": "#/components/schemas/Item"}}}}}}}}},
 "components": {"schemas": {"Item": {
  "type": "object", "required": ["id"], "xml": {"name": "item"},
  "properties": {
   "id": {"type": "integer", "format": "int64", "xml": {"attribute": true}},
   "name": {"type": "string", "minLength": 1, "maxLength": 20},
   "tags": {"type": "array", "maxItems": 3, "uniqueItems": true,
            "items": {"type": "string"}, "xml": {"wrapped": true}},
   "price": {"type": "number", "multipleOf": 0.01},
   "status": {"type": "string", "enum": ["on", "off"]},
   "note": {"type": "string", "nullable": true},
   "kind": {"oneOf": [{"type": "string"}, {"type": "integer"}]}},
  "additionalProperties": false}}}
})";

// Exercises 3.1-only schema keywords: type lists with "null", const, prefixItems,
// dependentRequired, if/then/else, unevaluatedProperties and a $ref into a schema's own $defs;
// there are no servers, so paths route without a prefix.
constexpr const char* kOpenApi31 = R"({
 "openapi": "3.1.0", "info": {"title": "f", "version": "1"},
 "paths": {
  "/things/{tid}": {
   "get": {
    "parameters": [
     {"name": "tid", "in": "path", "required": true,
      "schema": {"type": "string", "format": "uuid"}},
     {"name": "q", "in": "query", "schema": {"type": ["string", "null"], "maxLength": 4}},
     {"name": "c", "in": "query", "schema": {"const": 3}},
     {"name": "obj", "in": "query", "style": "form", "explode": true,
      "schema": {"type": "object", "properties": {"a": {"type": "integer"}},
                 "dependentRequired": {"a": ["b"]}}},
     {"name": "X-List", "in": "header", "schema": {"type": "array",
      "prefixItems": [{"type": "integer"}, {"type": "string"}]}}],
    "responses": {
     "200": {"description": "ok", "content": {"application/json": {
      "schema": {"$ref": "#/components/schemas/Thing"}}}},
     "201": {"description": "csv", "content": {"text/csv": {"schema": {"type": "string"}}}},
     "5XX": {"description": "err"}}},
   "post": {
    "requestBody": {"content": {
     "application/json": {"schema": {"$ref": "#/components/schemas/Thing"}},
     "multipart/form-data": {"schema": {"type": "object", "properties": {
       "parts": {"type": "array", "items": {"type": "integer"}},
       "doc": {"type": "string", "contentMediaType": "application/pdf"}}}}}},
    "responses": {"201": {"description": "made"}}}}},
 "components": {"schemas": {"Thing": {
  "type": "object",
  "properties": {
   "n": {"type": ["integer", "null"], "exclusiveMinimum": 0},
   "pair": {"type": "array", "prefixItems": [{"type": "string"}, {"type": "number"}],
            "items": false},
   "mode": {"$ref": "#/components/schemas/Thing/$defs/Mode"}},
  "patternProperties": {"^x-": {"type": "string"}},
  "if": {"required": ["n"]}, "then": {"required": ["mode"]}, "else": {"maxProperties": 3},
  "unevaluatedProperties": false,
  "$defs": {"Mode": {"enum": ["a", "b", null]}}}}}
})";

// Exercises Swagger 2.0: a "/api" basePath, collectionFormat arrays, body and formData parameters,
// and consumes/produces given both at the root and per operation.
constexpr const char* kSwagger20 = R"({
 "swagger": "2.0", "info": {"title": "f", "version": "1"}, "basePath": "/api",
 "consumes": ["application/json"], "produces": ["application/json", "application/xml"],
 "paths": {
  "/pets/{petId}": {
   "get": {
    "parameters": [
     {"name": "petId", "in": "path", "required": true, "type": "integer", "format": "int32"},
     {"name": "tags", "in": "query", "type": "array", "collectionFormat": "multi",
      "items": {"type": "string"}},
     {"name": "ids", "in": "query", "type": "array", "collectionFormat": "csv",
      "items": {"type": "integer", "maximum": 9}},
     {"name": "names", "in": "query", "type": "array", "collectionFormat": "pipes",
      "items": {"type": "string"}},
     {"name": "X-Trace", "in": "header", "type": "string", "maxLength": 8}],
    "responses": {
     "200": {"description": "ok", "schema": {"$ref": "#/definitions/Pet"},
             "headers": {"X-Rate-Limit": {"type": "integer"}}},
     "default": {"description": "e"}}},
   "delete": {"responses": {"204": {"description": "gone"}}}},
  "/pets": {
   "post": {
    "parameters": [{"name": "pet", "in": "body", "required": true,
                    "schema": {"$ref": "#/definitions/Pet"}}],
    "responses": {"201": {"description": "made", "schema": {"$ref": "#/definitions/Pet"}}}}},
  "/pets/{petId}/photo": {
   "post": {
    "consumes": ["multipart/form-data"],
    "parameters": [
     {"name": "petId", "in": "path", "required": true, "type": "integer"},
     {"name": "file", "in": "formData", "type": "file", "required": true},
     {"name": "caption", "in": "formData", "type": "string", "maxLength": 5}],
    "responses": {"200": {"description": "ok"}}}},
  "/pets/find": {
   "put": {
    "consumes": ["application/x-www-form-urlencoded"],
    "parameters": [
     {"name": "name", "in": "formData", "type": "string"},
     {"name": "status", "in": "formData", "type": "string", "enum": ["free", "sold"]},
     {"name": "ages", "in": "formData", "type": "array", "collectionFormat": "ssv",
      "items": {"type": "integer"}}],
    "responses": {"200": {"description": "ok",
      "schema": {"type": "array", "items": {"$ref": "#/definitions/Pet"}}}}}}},
 "definitions": {"Pet": {
  "type": "object", "required": ["name"], "xml": {"name": "pet"},
  "properties": {
   "id": {"type": "integer", "format": "int64", "readOnly": true},
   "name": {"type": "string", "x-nullable": true},
   "tag": {"type": "string", "xml": {"attribute": true}},
   "age": {"type": "number", "minimum": 0, "exclusiveMinimum": true}}}}
})";

// Parses the three texts once, on the first call, into a function-local static; `which` must be
// below 3, as the byte % 3 from the entry point always is.
const vo::JsonValue& description(size_t which) {
  static const vo::JsonValue documents[3] = {
      std::move(vo::parse_json(kOpenApi30)).value(),
      std::move(vo::parse_json(kOpenApi31)).value(),
      std::move(vo::parse_json(kSwagger20)).value(),
  };
  // No bounds check here; callers keep `which` in range.
  return documents[which];
}

// Builds a fresh spec from the parsed description on each call, so states made for the same
// description share no counters.
vo::CoverageState new_state(size_t which, bool buffering) {
  return vo::new_coverage_state(vo::build_api_spec(description(which), std::nullopt, std::nullopt),
                                buffering, vo::CoverageOptions{});
}

// The text up to the next occurrence of `separator` (consumed), or the whole rest; nothing
// once the rest is gone.
std::optional<std::string_view> next_part(std::string_view& rest, bool& done,
                                          std::string_view separator) {
  // Once the last part has been returned, every later call yields nothing, so parts missing from
  // the end read as absent rather than as empty text.
  if (done) return std::nullopt;
  // Example: rest "GET\n~\n/x" gives "GET" and leaves "/x"; the next call finds no separator and
  // returns "/x" with done set. A trailing separator leaves rest empty, so the following call
  // returns an empty but present part.
  const size_t at = rest.find(separator);
  if (at == std::string_view::npos) {
    done = true;
    return rest;
  }
  std::string_view part = rest.substr(0, at);
  rest.remove_prefix(at + separator.size());
  return part;
}

vo::HeaderMap parse_headers(std::string_view block) {
  vo::HeaderMap headers;
  // Reads one line per pass and stops at kMaxHeaders lines or when the block is used up.
  for (size_t n = 0; n < kMaxHeaders && !block.empty(); ++n) {
    // A last line without '\n' has end == npos: substr takes the whole rest and the whole block is
    // consumed.
    const size_t end = block.find('\n');
    std::string_view line = block.substr(0, end);
    block.remove_prefix(end == std::string_view::npos ? block.size() : end + 1);
    const size_t colon = line.find(':');
    // Lines without a colon are dropped but still use up one of the kMaxHeaders passes.
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    // Only one space after the colon is removed: "X-Rate:  5" keeps the value " 5"; the name is
    // never trimmed.
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    headers.insert(std::string(line.substr(0, colon)), std::string(value));
  }
  return headers;
}

// "<timestamp> <elapsed>": each number replaces the default when strtod reads one.
void read_times(std::string_view text, vo::Interaction& interaction) {
  // strtod needs a NUL-terminated string, which a string_view need not be, so at most 64
  // characters are copied into an owned string.
  const std::string copy(text.substr(0, 64));
  const char* at = copy.c_str();
  char* end = nullptr;
  const double timestamp = std::strtod(at, &end);
  // Without a leading number neither time changes, and the elapsed number is only looked for after
  // a timestamp was read.
  if (end == at) return;
  // Replaces the 1000 + index default the caller passed.
  interaction.timestamp = timestamp;
  at = end;
  const double elapsed = std::strtod(at, &end);
  // An elapsed value is ignored when the exchange has no response to carry it.
  if (end == at || !interaction.response) return;
  // The binding's narrowing: finite values beyond the float range become its largest
  // value or infinity, never an undefined cast.
  if (std::isfinite(elapsed) && std::fabs(elapsed) > static_cast<double>(FLT_MAX)) {
    interaction.response->elapsed = std::signbit(elapsed) ? -INFINITY : INFINITY;
  } else {
    interaction.response->elapsed = static_cast<float>(elapsed);
  }
}

// A missing part, or one that is exactly a single NUL byte, means no body; a present empty part is
// an empty body.
bool is_body(std::optional<std::string_view> part) {
  return part && *part != std::string_view("\0", 1);
}

// One exchange from its text, or nothing when the method or the URL is one a client
// cannot send (the binding refuses those before recording).
std::optional<vo::Interaction> parse_exchange(std::string_view text, double timestamp) {
  // One flag shared by all eight reads, so after the text runs out every later part is absent.
  bool done = false;
  const std::string_view separator = "\n~\n";
  // Method, URL and header parts default to empty text when missing; only the bodies, status and
  // times distinguish absent from empty.
  const std::string_view method_text = next_part(text, done, separator).value_or("");
  const std::string_view url_text = next_part(text, done, separator).value_or("");
  const std::string_view request_headers = next_part(text, done, separator).value_or("");
  const std::optional<std::string_view> request_body = next_part(text, done, separator);
  const std::optional<std::string_view> status_text = next_part(text, done, separator);
  const std::string_view response_headers = next_part(text, done, separator).value_or("");
  const std::optional<std::string_view> response_body = next_part(text, done, separator);
  const std::optional<std::string_view> times = next_part(text, done, separator);

  // An exchange whose method does not parse is dropped, not recorded.
  const vo::HttpMethod method = vo::parse_http_method(method_text);
  if (method == vo::HttpMethod::None) return std::nullopt;
  std::string url(url_text);
  if (url_text.find("://") == std::string_view::npos) url.insert(0, "http://fuzz.test");
  std::optional<std::string> body;
  if (is_body(request_body)) body.emplace(*request_body);
  auto request =
      vo::new_interaction_request(method, url, std::move(body), parse_headers(request_headers));
  // A request the binding refuses to build also drops the exchange.
  if (!request.ok()) return std::nullopt;

  vo::Interaction interaction{std::move(request).value(), std::nullopt, timestamp};
  // A present status part, even an empty one, creates a response; an empty part gives status 0.
  if (status_text) {
    uint32_t status = 0;
    // Reads at most five leading digits and stops at the first non-digit: "404 Not Found" gives
    // 404, "abc" gives 0.
    for (size_t i = 0; i < status_text->size() && i < 5; ++i) {
      const char c = (*status_text)[i];
      if (c < '0' || c > '9') break;
      status = status * 10 + static_cast<uint32_t>(c - '0');
    }
    vo::InteractionResponse response;
    // Five digits can exceed 16 bits; the cast wraps them, so 70000 becomes 4464.
    response.status = static_cast<uint16_t>(status);
    response.headers = parse_headers(response_headers);
    if (is_body(response_body)) response.body.emplace(*response_body);
    // Default elapsed time, kept unless the times part supplies a number.
    response.elapsed = 0.125f;
    interaction.response = std::move(response);
  }
  // Runs after the response is attached so that an elapsed value has somewhere to go.
  if (times) read_times(*times, interaction);
  return interaction;
}

// The hits of every operation in walking order.
std::vector<uint64_t> hits_of(const vo::ApiSpec& spec) {
  // Null operation slots are skipped; two specs built from the same description yield vectors
  // whose positions match operation by operation.
  std::vector<uint64_t> hits;
  for (const vo::PathEntry& entry : spec.paths.entries) {
    for (const auto& operation : entry.item.method_map.operations) {
      if (operation) hits.push_back(operation->hits);
    }
  }
  return hits;
}

// The operation the exchange routes to, found the way the recorder documents it: the
// router, else the fallback templates; then the routed template's own method.
const vo::Operation* routed_operation(vo::CoverageState& state, const vo::Interaction& exchange) {
  // Passed to routed_request_path and kept alive for the rest of the function, alongside the view
  // that call returns.
  std::string storage;
  const std::string_view path = vo::routed_request_path(state.spec, exchange.request.url, storage);
  vo::RouteMatch match;
  std::optional<size_t> index;
  // A router match is used only if its value indexes an existing path entry; otherwise the
  // exchange counts as unrouted.
  if (state.spec.router.lookup(path, match)) {
    if (match.value < state.spec.paths.entries.size()) index = match.value;
  } else {
    vo::PathParamPairs pairs;
    // Fallback templates are tried only when the router finds nothing, and the first that matches
    // wins, so their order decides.
    for (const vo::FallbackTemplate& fallback : state.spec.fallback_templates) {
      if (vo::match_fallback_template(fallback.segments, path, pairs)) {
        // An unknown template text leaves index empty, and the function returns null.
        index = vo::find_path_index(state.spec.paths, fallback.template_text);
        break;
      }
    }
  }
  if (!index) return nullptr;
  // Can still be null when the path matches but has no operation for the request's method.
  return vo::find_operation(state.spec.paths.entries[*index].item, exchange.request.method);
}

std::string report_text(const vo::CoverageState& state) {
  auto statistics = vo::compute_coverage_statistics(state.spec.paths);
  // Statistics are computed only to check that they succeed on the current counts.
  VO_FUZZ_CHECK(statistics.ok());
  // A fixed wall-clock time makes reports from different maps, and from different runs, comparable
  // byte for byte.
  auto report = vo::build_json_report_model(state.spec, vo::WallClockTime{1700000000, 0});
  VO_FUZZ_CHECK(report.ok());
  std::string text;
  vo::write_json_report(text, report.value());
  return text;
}

// What the statistics count, as text: a cheaper stand-in for the report where only a change
// matters.
std::string counts_text(const vo::CoverageState& state) {
  // Joins the counts in a fixed order, each followed by a space, so equal strings mean equal
  // counts.
  auto statistics = vo::compute_coverage_statistics(state.spec.paths);
  VO_FUZZ_CHECK(statistics.ok());
  const vo::CoverageStatistics& s = statistics.value();
  std::string text;
  for (uint64_t n : {s.operations.seen, s.parameters.positive, s.parameters.negative,
                     s.parameters.partial, s.parameters.full, s.keywords.positive,
                     s.keywords.negative, s.keywords.partial, s.keywords.full, s.examples.seen,
                     s.responses.seen, s.response_keywords.reached, s.response_keywords.violated,
                     static_cast<uint64_t>(s.parameters.timeline.size()),
                     static_cast<uint64_t>(s.keywords.timeline.size())}) {
    text.append(std::to_string(n)).push_back(' ');
  }
  return text;
}

// Records one exchange without a buffer and checks that exactly the routed operation
// counted it, or, when nothing routes, that nothing changed.
void record_checked(vo::CoverageState& state, const vo::Interaction& exchange) {
  // Taken before recording, because recording changes the hits being compared.
  const vo::Operation* expected = routed_operation(state, exchange);
  const std::vector<uint64_t> before = hits_of(state.spec);
  const uint64_t expected_before = expected != nullptr ? expected->hits : 0;
  // The full counts are snapshotted only when nothing routes, the one case in which no statistic
  // may change.
  const std::string counts_before = expected == nullptr ? counts_text(state) : std::string();

  auto broken = vo::record_interaction(state, exchange);
  // The message is printed before the check so that it appears in the crash log.
  if (broken) std::fprintf(stderr, "invariant violation: %s\n", broken->message.c_str());
  VO_FUZZ_CHECK(!broken);

  const std::vector<uint64_t> after = hits_of(state.spec);
  VO_FUZZ_CHECK(before.size() == after.size());
  uint64_t grown = 0;
  // Unsigned subtraction: a count that fell would wrap to a huge number and fail both checks
  // below.
  for (size_t i = 0; i < before.size(); ++i) grown += after[i] - before[i];
  if (expected == nullptr) {
    VO_FUZZ_CHECK(grown == 0);
    VO_FUZZ_CHECK(counts_text(state) == counts_before);
  } else {
    // Exactly one hit was added, and it went to the routed operation.
    VO_FUZZ_CHECK(grown == 1);
    VO_FUZZ_CHECK(expected->hits == expected_before + 1);
  }
}

// Loading a description takes far longer than recording an exchange, so each description is
// loaded once per process into three maps that every input then records into alike: one
// recording at once, one buffering (flushed, then drained, after each input) and one
// collector replaying the drained records, as a collecting process does. Their reports must
// stay equal input after input.
struct Maps {
  // Fed through record_checked, one exchange at a time.
  vo::CoverageState direct;
  // Built with buffering on; flushed and drained after every input.
  vo::CoverageState buffered;
  // Built without buffering and fed only the records drained from `buffered`.
  vo::CoverageState collector;
};

Maps& maps_of(size_t which) {
  // One lazily built set of maps per description, kept for the life of the process, so counts and
  // reports accumulate across inputs.
  static std::optional<Maps> maps[3];
  if (!maps[which]) {
    // Three separate states, so the three maps share no counters.
    maps[which].emplace(Maps{new_state(which, false), new_state(which, true), new_state(which, false)});
  }
  return *maps[which];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Returns before reading any byte, so oversized inputs load nothing.
  if (size > kMaxInputBytes) return -1;
  vo::fuzz::FuzzInput input(data, size);
  // The first byte picks the description; the remaining bytes are the exchanges.
  const size_t which = input.byte() % 3;
  std::string_view rest = input.rest();

  std::vector<vo::Interaction> exchanges;
  bool done = false;
  for (size_t i = 0; i < kMaxExchanges; ++i) {
    std::optional<std::string_view> text = next_part(rest, done, "\n==\n");
    if (!text) break;
    // The default timestamp follows the part's position, not the kept count: if the second part is
    // dropped, the third still gets 1002.
    if (auto exchange = parse_exchange(*text, 1000.0 + static_cast<double>(i))) {
      exchanges.push_back(std::move(*exchange));
    }
  }
  // Returning here, before maps_of, means inputs with no usable exchange never build any map.
  if (exchanges.empty()) return 0;

  Maps& maps = maps_of(which);
  for (const vo::Interaction& exchange : exchanges) {
    // Each exchange goes to `direct` and `buffered` in the same order, so their counts can be
    // compared once the buffer is flushed.
    record_checked(maps.direct, exchange);
    auto broken = vo::record_interaction(maps.buffered, exchange);
    VO_FUZZ_CHECK(!broken);
  }
  // Flushing must apply everything `buffered` held without reporting a broken invariant.
  auto broken = vo::flush_interaction_buffer(maps.buffered);
  if (broken) std::fprintf(stderr, "invariant violation: %s\n", broken->message.c_str());
  VO_FUZZ_CHECK(!broken);
  // Draining must yield exactly this input's exchanges, nothing kept from earlier inputs, and
  // reset the processed count to zero.
  vo::InteractionBuffer drained = vo::drain_interaction_buffer(maps.buffered);
  VO_FUZZ_CHECK(drained.size() == exchanges.size());
  VO_FUZZ_CHECK(maps.buffered.processed == 0);
  for (vo::BufferedInteraction& record : drained) {
    // Drained records must carry no path of their own; the collector routes each one again from
    // its URL.
    VO_FUZZ_CHECK(!record.path);
    // Each drained interaction is moved into the collector, which must record it without a broken
    // invariant.
    VO_FUZZ_CHECK(!vo::record_interaction(maps.collector, std::move(record.interaction)));
  }

  // Buffering then flushing, and replaying what was drained, count what recording at once
  // counts; the report reads back as JSON.
  const std::string direct_report = report_text(maps.direct);
  // Per-operation hits must match position by position, not only in total.
  VO_FUZZ_CHECK(hits_of(maps.direct.spec) == hits_of(maps.buffered.spec));
  VO_FUZZ_CHECK(report_text(maps.buffered) == direct_report);
  VO_FUZZ_CHECK(report_text(maps.collector) == direct_report);
  // The report text must parse back as JSON.
  VO_FUZZ_CHECK(vo::parse_json(direct_report, 1024).ok());
  return 0;
}
