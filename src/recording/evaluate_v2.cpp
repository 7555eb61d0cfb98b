// Evaluation of Swagger 2.0 parameters: values split by collection format, the body
// decoded as the request says, and form fields read out of multipart or urlencoded bodies.
#include "recording/evaluate_v2.h"

#include <span>         // std::span
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <utility>      // std::move
#include <variant>      // std::get_if
#include <vector>       // std::vector

#include "http/header_map.h"          // get_header
#include "jcover/coverage_map.h"       // KeywordEntryMap, is_entry_covered
#include "json/type_mask.h"           // kTypeArray
#include "openapi/schema/tracing.h"   // trace_instance
#include "recording/body_decoding.h"  // multipart_boundary
#include "recording/coercion.h"       // ValueCandidates, coerce_candidates_v2, ...
#include "recording/multipart.h"      // MultipartReader, next_multipart_part
#include "recording/query.h"          // RequestQuery
#include "text/media_type.h"          // parse_media_type
#include "text/percent.h"             // form_urlencoded_decode
#include "text/utf8.h"                // utf8_lossy

namespace vo {

namespace {

// Collection format multi over a schema admitting arrays: the values of every field or
// key of the name together form one array.
template <class P>
bool is_multi_array(const P& parameter) {
  // Both the query and form paths test this first; a multi parameter whose schema admits no array
  // is read like any other format, from the key's first value or the first matching field only.
  return parameter.collection_format == CollectionFormat::Multi &&
         (parameter.hints.types & kTypeArray) != 0;
}

// Only an object whose "type" is exactly the string "file" counts; a non-object schema or a "type"
// array never matches.
bool is_file_schema(const JsonValue& schema) {
  if (!schema.is_object()) return false;
  const JsonValue* type = schema.find("type");
  return type != nullptr && type->is_string() && type->as_string() == "file";
}

// One occurrence of a single form field. A file field's contents say nothing about its
// schema, so its presence alone counts one valid "type" outcome.
std::optional<InvariantViolation> count_form_field(FormDataParameterV2& parameter,
                                                   std::span<const JsonValue> instances,
                                                   double timestamp) {
  SchemaCoverageMap& map = parameter.schema.coverage_map;
  // Taken before any tracing, so that fully_covered_at below is stamped only by the occurrence
  // that makes the map fully covered, and never moved by later ones.
  const bool was_fully_covered = map.fully_covered;
  for (const JsonValue& instance : instances) {
    // Each candidate reading is traced in turn; the first broken invariant ends the count there,
    // with hits left unchanged.
    if (auto violation = trace_instance(parameter.schema, instance, timestamp)) return violation;
  }
  if (is_file_schema(*parameter.schema.schema_json)) {
    if (KeywordEntry* entry = find_type_entry(map)) {
      // covered_at keeps the time of the first valid outcome only; later presences just add to the
      // count.
      if (entry->valid == 0) entry->covered_at = timestamp;
      entry->valid += 1;
      // The trace examined the entries before this outcome was counted; without a second
      // look, a field whose only keyword is its file "type" would turn fully covered one
      // presence late, with that later time.
      if (!map.fully_covered) map.fully_covered = all_keywords_covered(map.entries);
    }
  }
  if (!was_fully_covered && map.fully_covered) map.fully_covered_at = timestamp;
  // One hit per occurrence of the field, however many candidate readings were traced for it.
  map.hits += 1;
  return std::nullopt;
}

std::optional<InvariantViolation> count_array(CompiledSchema& schema,
                                              const std::vector<std::string>& texts,
                                              double timestamp) {
  // All gathered texts become one array value, each element coerced under the items hints, and
  // that array is counted as a single occurrence; e.g. fields a=1 and a=2 under integer items give
  // [1, 2].
  JsonValue array(coerce_value_list(std::span<const std::string>(texts), *schema.schema_json));
  return count_occurrence(schema, std::span<const JsonValue>(&array, 1), timestamp);
}

template <class P>
std::optional<InvariantViolation> count_text_candidates(P& parameter, std::string_view text,
                                                        double timestamp) {
  // Fresh for each text; with one or two readings it stays in its in-place slots.
  ValueCandidates candidates;
  coerce_candidates_v2(text, parameter.hints, parameter.collection_format,
                       *parameter.schema.schema_json, candidates);
  // All readings the schema admits are handed over together as one occurrence of the parameter.
  return count_occurrence(parameter.schema, candidates.values(), timestamp);
}

std::optional<InvariantViolation> evaluate_query(const RequestQuery& query,
                                                 QueryParameterV2& parameter, double timestamp) {
  // A key absent from the query is no occurrence: nothing is counted.
  auto found = query.values.find(parameter.name);
  if (found == query.values.end()) return std::nullopt;
  if (is_multi_array(parameter)) {
    // Every value given for the repeated key forms one array, traced once.
    JsonValue array(coerce_value_list(found->second.texts(), *parameter.schema.schema_json));
    return count_occurrence(parameter.schema, std::span<const JsonValue>(&array, 1), timestamp);
  }
  // Otherwise only the key's first value is read: with ?a=1&a=2, only "1" is coerced.
  return count_text_candidates(parameter, found->second[0], timestamp);
}

std::optional<InvariantViolation> evaluate_body(const Interaction& interaction,
                                                BodyParameterV2& parameter, double timestamp) {
  const InteractionRequest& request = interaction.request;
  // Without a body or a Content-Type header the body parameter is not counted at all.
  if (!request.body) return std::nullopt;
  const std::string* content_type = get_header(request.headers, "content-type");
  if (content_type == nullptr) return std::nullopt;
  // A binary string body skips media-type decoding: its bytes, read lossily as UTF-8, are traced
  // as a single string.
  if (parameter.binary_string_body) {
    const JsonValue text(utf8_lossy(*request.body));
    return count_occurrence(parameter.schema, std::span<const JsonValue>(&text, 1), timestamp);
  }
  auto media_type = parse_media_type(*content_type);
  // The request carries a body the parameter describes, even when it cannot say how to
  // read it: the occurrence counts with nothing traced.
  if (!media_type) return count_occurrence(parameter.schema, {}, timestamp);
  // Decoding by media type, with the field and XML hints, is left to trace_request_body.
  return trace_request_body(*request.body, *media_type, parameter.schema, parameter.field_hints,
                            parameter.xml_hints, timestamp);
}

std::optional<InvariantViolation> evaluate_multipart_field(std::string_view body,
                                                           std::string_view boundary,
                                                           FormDataParameterV2& parameter,
                                                           double timestamp) {
  MultipartReader reader{body, boundary, 0};
  const bool multi = is_multi_array(parameter);
  std::vector<std::string> texts;
  // Every call either ends the walk or moves the position past one delimiter, so the
  // loop is bounded by the body's length.
  for (;;) {
    MultipartStep step = next_multipart_part(reader);
    MultipartPart* part = std::get_if<MultipartPart>(&step);
    if (part == nullptr) break;
    // Parts without a name, or with any other name, are skipped; names compare exactly as written
    // in the part.
    if (!part->name || *part->name != parameter.name) continue;
    if (multi) {
      // A multi array gathers every matching part before anything is counted.
      texts.push_back(utf8_lossy(part->body));
      continue;
    }
    // A non-multi field is counted at its first matching part only, under the single
    // coerce_value_v2 reading, not every candidate as the urlencoded path traces.
    JsonValue value = coerce_value_v2(utf8_lossy(part->body), parameter.hints,
                                      parameter.collection_format, *parameter.schema.schema_json);
    return count_form_field(parameter, std::span<const JsonValue>(&value, 1), timestamp);
  }
  // No matching part in a multi walk: no occurrence.
  if (texts.empty()) return std::nullopt;
  return count_array(parameter.schema, texts, timestamp);
}

std::optional<InvariantViolation> evaluate_urlencoded_field(std::string_view body,
                                                            FormDataParameterV2& parameter,
                                                            double timestamp) {
  if (is_multi_array(parameter)) {
    std::vector<std::string> texts = collect_form_field_values(body, parameter.name);
    if (texts.empty()) return std::nullopt;
    return count_array(parameter.schema, texts, timestamp);
  }
  size_t start = 0;
  // Pieces between '&'s are walked by hand; empty pieces, such as those from "&&" or a trailing
  // '&', are skipped.
  while (start < body.size()) {
    size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view piece = body.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    const size_t equals = piece.find('=');
    // With no '=', substr(0, npos) takes the whole piece as the key and the value below is empty:
    // "flag" gives name "flag" with value "".
    const std::string_view raw_key = piece.substr(0, equals);
    // Names compare after decoding, so "a%20b" and "a+b" both match a field named "a b".
    if (form_urlencoded_decode(raw_key) != parameter.name) continue;
    const std::string value = equals == std::string_view::npos
                                  ? std::string()
                                  : form_urlencoded_decode(piece.substr(equals + 1));
    ValueCandidates candidates;
    coerce_candidates_v2(value, parameter.hints, parameter.collection_format,
                         *parameter.schema.schema_json, candidates);
    // Only the first matching field is counted; later repeats of the name are ignored.
    return count_form_field(parameter, candidates.values(), timestamp);
  }
  return std::nullopt;
}

std::optional<InvariantViolation> evaluate_form_field(const Interaction& interaction,
                                                      FormDataParameterV2& parameter,
                                                      double timestamp) {
  const InteractionRequest& request = interaction.request;
  if (!request.body) return std::nullopt;
  const std::string* content_type = get_header(request.headers, "content-type");
  if (content_type == nullptr) return std::nullopt;
  auto media_type = parse_media_type(*content_type);
  if (!media_type) return std::nullopt;
  const std::string_view type = media_type->type();
  // Any multipart subtype is read as parts; a multipart type without a boundary parameter counts
  // nothing.
  if (type == "multipart") {
    std::optional<std::string_view> boundary = multipart_boundary(*media_type);
    if (!boundary) return std::nullopt;
    return evaluate_multipart_field(*request.body, *boundary, parameter, timestamp);
  }
  // The subtype is compared with any suffix removed, so only the type and base subtype have to
  // match.
  if (type == "application" && media_type->subtype_without_suffix() == "x-www-form-urlencoded") {
    return evaluate_urlencoded_field(*request.body, parameter, timestamp);
  }
  // Any other media type has no form fields to read, so nothing is counted.
  return std::nullopt;
}

}  // namespace

std::optional<InvariantViolation> evaluate_parameter_v2(const RouteParams& route_params,
                                                        const Interaction& interaction,
                                                        const RequestQuery& query,
                                                        ParameterV2& parameter,
                                                        const ParameterRenames* renames,
                                                        double timestamp) {
  // Dispatch by location; the form-field case is the remaining alternative, reached only when none
  // of the others matched.
  if (auto* path = std::get_if<PathParameterV2>(&parameter)) {
    // The text comes from the route's captured values, looked up through the renames when given; a
    // parameter the route did not capture counts nothing.
    std::optional<std::string> text = path_parameter_text(route_params, path->name, renames);
    if (!text) return std::nullopt;
    return count_text_candidates(*path, *text, timestamp);
  }
  if (auto* query_parameter = std::get_if<QueryParameterV2>(&parameter)) {
    return evaluate_query(query, *query_parameter, timestamp);
  }
  if (auto* header = std::get_if<HeaderParameterV2>(&parameter)) {
    // Looked up under the parameter's own name; an absent header is no occurrence.
    const std::string* raw = get_header(interaction.request.headers, header->name);
    if (raw == nullptr) return std::nullopt;
    return count_text_candidates(*header, *raw, timestamp);
  }
  if (auto* body = std::get_if<BodyParameterV2>(&parameter)) {
    return evaluate_body(interaction, *body, timestamp);
  }
  return evaluate_form_field(interaction, std::get<FormDataParameterV2>(parameter), timestamp);
}

}  // namespace vo
