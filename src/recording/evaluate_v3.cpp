// Evaluation of OpenAPI 3.x parameters: each location's raw value out of the request,
// coerced by its style, traced, and counted once per occurrence.
#include "recording/evaluate_v3.h"

#include <bit>          // std::popcount
#include <optional>     // std::optional
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <utility>      // std::move
#include <variant>      // std::visit, std::get_if
#include <vector>       // std::vector

#include "http/header_map.h"           // get_header
#include "jcover/premarks.h"           // is_binary_string_schema
#include "json/type_mask.h"            // kTypeArray, kTypeObject
#include "openapi/media_keys.h"        // body_reading
#include "openapi/schema/tracing.h"    // trace_instance
#include "recording/body_decoding.h"   // parse_json_body, multipart_boundary, ...
#include "recording/coercion.h"        // ValueCandidates, coerce_value, coerce_value_list
#include "recording/query.h"           // RequestQuery, object_from_query_properties, ...
#include "recording/style_coercion.h"  // the location candidate builders
#include "text/percent.h"              // percent_decode_utf8
#include "text/unicode.h"              // trim_white_space
#include "text/utf8.h"                 // utf8_lossy
#include "xml/body.h"                  // parse_xml_body

namespace vo {

namespace {

bool at_most_one_type(JsonTypeMask types) { return std::popcount(types) <= 1; }

// The schema's own member of that name when the schema is an object and the member is
// one too; no "$ref" is followed.
const JsonValue* object_member(const JsonValue& schema, std::string_view key) {
  if (!schema.is_object()) return nullptr;
  const JsonValue* member = schema.find(key);
  return member != nullptr && member->is_object() ? member : nullptr;
}

std::optional<InvariantViolation> count_one(CompiledSchema& schema, JsonValue instance,
                                            double timestamp) {
  return count_occurrence(schema, std::span<const JsonValue>(&instance, 1), timestamp);
}

std::optional<InvariantViolation> count_candidates(CompiledSchema& schema,
                                                   const ValueCandidates& candidates,
                                                   double timestamp) {
  return count_occurrence(schema, candidates.values(), timestamp);
}

std::optional<InvariantViolation> evaluate_path(const RouteParams& route_params,
                                                PathParameterV3& parameter,
                                                const ParameterRenames* renames,
                                                double timestamp) {
  std::optional<std::string> text = path_parameter_text(route_params, parameter.name, renames);
  if (!text) return std::nullopt;
  const JsonValue& schema = *parameter.schema.schema_json;
  if (at_most_one_type(parameter.hints.types)) {
    return count_one(parameter.schema,
                     coerce_path_value(*text, parameter.hints, parameter.explode, parameter.style,
                                       schema),
                     timestamp);
  }
  ValueCandidates candidates;
  coerce_path_candidates_v3(*text, parameter.hints, parameter.explode, parameter.style, schema,
                            candidates);
  return count_candidates(parameter.schema, candidates, timestamp);
}

// Keys "name[...]" nested by their brackets under the parameter's schema; none when the
// query sends none. A repeated leaf gives the array of its values, as a repeated deepObject
// member always has.
std::optional<JsonValue> bracketed_value(const RequestQuery& query,
                                         const QueryParameterV3& parameter) {
  if (query.bracketed.empty()) return std::nullopt;
  const JsonValue& schema = *parameter.schema.schema_json;
  std::vector<PathPair> pairs = bracketed_pairs(query, parameter.name, schema);
  if (pairs.empty()) return std::nullopt;
  return build_bracketed_value(pairs, schema, schema, RepeatedLeaf::Array);
}

// deepObject: the bracketed keys of the name; else a plain "name=value" when the schema
// admits a value that is neither object nor array (Stripe's "created" is a range object or
// one timestamp), coerced under those of its types alone.
std::optional<InvariantViolation> evaluate_deep_object(const RequestQuery& query,
                                                       QueryParameterV3& parameter,
                                                       double timestamp) {
  if (auto value = bracketed_value(query, parameter)) {
    return count_one(parameter.schema, std::move(*value), timestamp);
  }
  ValueHints hints = parameter.hints;
  hints.types = static_cast<JsonTypeMask>(hints.types & ~(kTypeArray | kTypeObject));
  if (hints.types == 0) return std::nullopt;
  auto found = query.values.find(parameter.name);
  if (found == query.values.end()) return std::nullopt;
  return count_one(parameter.schema,
                   coerce_value(found->second[0], hints, true, QueryStyle::DeepObject,
                                *parameter.schema.schema_json),
                   timestamp);
}

// Keys that spell the value's structure below the name: dotted keys, else bracketed ones
// (a client's "include[]=a" for a form-style array); nothing counted when neither is sent.
std::optional<InvariantViolation> evaluate_structured_keys(const RequestQuery& query,
                                                           QueryParameterV3& parameter,
                                                           double timestamp) {
  if (auto pairs = collect_dotted_query_keys(query.values, parameter.name)) {
    return count_one(parameter.schema,
                     build_nested_value(*pairs, *parameter.schema.schema_json), timestamp);
  }
  if (auto value = bracketed_value(query, parameter)) {
    return count_one(parameter.schema, std::move(*value), timestamp);
  }
  return std::nullopt;
}

std::optional<InvariantViolation> evaluate_query(const RequestQuery& query,
                                                 QueryParameterV3& parameter, double timestamp) {
  const JsonValue& schema = *parameter.schema.schema_json;
  const JsonTypeMask types = parameter.hints.types;
  const QueryStyle style = parameter.style;
  if (style == QueryStyle::DeepObject) return evaluate_deep_object(query, parameter, timestamp);

  const bool repeated_keys = parameter.explode && (types & kTypeArray) != 0 &&
                             (style == QueryStyle::Form || style == QueryStyle::SpaceDelimited ||
                              style == QueryStyle::PipeDelimited);
  if (repeated_keys) {
    auto found = query.values.find(parameter.name);
    if (found == query.values.end()) return evaluate_structured_keys(query, parameter, timestamp);
    JsonArray items = coerce_value_list(found->second.texts(), schema);
    return count_one(parameter.schema, JsonValue(std::move(items)), timestamp);
  }

  const bool exploded_object = parameter.explode && style == QueryStyle::Form &&
                               (types & kTypeObject) != 0 && (types & kTypeArray) == 0;
  if (exploded_object) {
    if (const JsonValue* properties = object_member(schema, "properties")) {
      JsonValue object = object_from_query_properties(query, *properties);
      if (object.size() != 0) return count_one(parameter.schema, std::move(object), timestamp);
    }
    return evaluate_structured_keys(query, parameter, timestamp);
  }

  auto found = query.values.find(parameter.name);
  if (found == query.values.end()) {
    if (auto value = bracketed_value(query, parameter)) {
      return count_one(parameter.schema, std::move(*value), timestamp);
    }
    return std::nullopt;
  }
  ValueCandidates candidates;
  coerce_query_candidates_v3(found->second[0], parameter.hints, parameter.explode, style, schema,
                             candidates);
  return count_candidates(parameter.schema, candidates, timestamp);
}

std::optional<InvariantViolation> evaluate_header(const Interaction& interaction,
                                                  HeaderParameterV3& parameter,
                                                  double timestamp) {
  // Used whole: a HeaderMap holds one value per name, and the value is not trimmed.
  const std::string* raw = get_header(interaction.request.headers, parameter.name);
  if (raw == nullptr) return std::nullopt;
  const JsonValue& schema = *parameter.schema.schema_json;
  if (at_most_one_type(parameter.hints.types)) {
    return count_one(parameter.schema,
                     coerce_header_value(*raw, parameter.hints, parameter.explode, schema),
                     timestamp);
  }
  ValueCandidates candidates;
  coerce_header_candidates_v3(*raw, parameter.hints, parameter.explode, schema, candidates);
  return count_candidates(parameter.schema, candidates, timestamp);
}

// The value of the first cookie named `name` in a "cookie" header; pieces without "=" or
// with an empty name are passed over, and values are not percent-decoded.
std::optional<std::string_view> cookie_value(std::string_view header, std::string_view name) {
  size_t start = 0;
  while (start <= header.size()) {
    size_t end = header.find(';', start);
    if (end == std::string_view::npos) end = header.size();
    const std::string_view piece = header.substr(start, end - start);
    start = end + 1;
    const size_t equals = piece.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trim_white_space(piece.substr(0, equals));
    if (key.empty() || key != name) continue;
    return trim_white_space(piece.substr(equals + 1));
  }
  return std::nullopt;
}

std::optional<InvariantViolation> evaluate_cookie(const Interaction& interaction,
                                                  CookieParameterV3& parameter,
                                                  double timestamp) {
  const std::string* header = get_header(interaction.request.headers, "cookie");
  if (header == nullptr) return std::nullopt;
  std::optional<std::string_view> value = cookie_value(*header, parameter.name);
  if (!value) return std::nullopt;
  ValueCandidates candidates;
  coerce_cookie_candidates_v3(*value, parameter.hints, parameter.explode,
                              *parameter.schema.schema_json, candidates);
  return count_candidates(parameter.schema, candidates, timestamp);
}

std::optional<InvariantViolation> evaluate_body(const Interaction& interaction,
                                                BodyParameterV3& parameter, double timestamp) {
  const InteractionRequest& request = interaction.request;
  if (!request.body) return std::nullopt;
  const std::string* content_type = get_header(request.headers, "content-type");
  if (content_type == nullptr) return std::nullopt;
  auto request_type = parse_media_type(*content_type);
  if (!request_type) return std::nullopt;
  if (!body_key_takes(parameter.match.get(), *request_type)) return std::nullopt;
  if (parameter.match->binary_string_body) {
    return count_one(parameter.schema, JsonValue(utf8_lossy(*request.body)), timestamp);
  }
  return trace_request_body(*request.body, *request_type, parameter.schema,
                            parameter.field_hints, parameter.xml_hints, timestamp);
}

}  // namespace

bool all_keywords_covered(const KeywordEntryMap& entries) {
  for (const auto& item : entries) {
    if (item.entry.kind == KeywordKind::Keyword && !is_entry_covered(item.entry)) return false;
  }
  return true;
}

std::optional<InvariantViolation> count_occurrence(CompiledSchema& schema,
                                                   std::span<const JsonValue> instances,
                                                   double timestamp) {
  SchemaCoverageMap& map = schema.coverage_map;
  const bool was_fully_covered = map.fully_covered;
  for (const JsonValue& instance : instances) {
    if (auto violation = trace_instance(schema, instance, timestamp)) return violation;
  }
  // Nothing traced, so the tracer never looked: a map whose keywords are all unsupported,
  // or all covered already, is as covered as this occurrence leaves it.
  if (instances.empty() && !map.fully_covered) map.fully_covered = all_keywords_covered(map.entries);
  if (!was_fully_covered && map.fully_covered) map.fully_covered_at = timestamp;
  map.hits += 1;
  return std::nullopt;
}

std::optional<InvariantViolation> trace_request_body(std::string_view body,
                                                     const MediaType& media_type,
                                                     CompiledSchema& schema,
                                                     const FieldHints& field_hints,
                                                     const XmlHints& xml_hints,
                                                     double timestamp) {
  const JsonValue& schema_json = *schema.schema_json;
  const std::span<const JsonValue> nothing;
  switch (body_reading(media_type)) {
    case kReadJson: {
      auto parsed = parse_json_body(body);
      if (!parsed) return count_occurrence(schema, nothing, timestamp);
      return count_one(schema, std::move(parsed).value(), timestamp);
    }
    case kReadMultipart: {
      if (is_binary_string_schema(schema_json)) {
        return count_one(schema, JsonValue(utf8_lossy(body)), timestamp);
      }
      std::optional<std::string_view> boundary = multipart_boundary(media_type);
      if (!boundary) return count_occurrence(schema, nothing, timestamp);
      return count_one(schema,
                       multipart_body_to_object(body, *boundary, schema_json, field_hints),
                       timestamp);
    }
    case kReadXml: {
      auto converted = parse_xml_body(body, xml_hints);
      if (!converted) return count_occurrence(schema, nothing, timestamp);
      return count_one(schema, std::move(converted).value(), timestamp);
    }
    case kReadUrlencoded:
      return count_one(schema, urlencoded_body_to_object(body, schema_json, field_hints),
                       timestamp);
    case kReadText:
      // Bytes no reader takes ("image/png", "application/zip") are the one string they are,
      // under their own key as under a range, as a text is.
      return count_one(schema, JsonValue(utf8_lossy(body)), timestamp);
    case kNotRead:
      break;
  }
  // A structured document this system does not parse: as one string it would fail the
  // object schema it conforms to.
  return count_occurrence(schema, nothing, timestamp);
}

std::optional<std::string> path_parameter_text(const RouteParams& route_params,
                                               const std::string& name,
                                               const ParameterRenames* renames) {
  std::string_view lookup = name;
  if (renames != nullptr && !renames->empty()) {
    auto renamed = renames->find(name);
    if (renamed != renames->end()) lookup = renamed->second;
  }
  std::optional<std::string_view> raw = route_param_value(route_params, lookup);
  if (!raw) return std::nullopt;
  // "+" stays: only "%" escapes are decoded in a path.
  auto decoded = percent_decode_utf8(*raw);
  if (!decoded) return std::nullopt;
  return std::move(decoded).value();
}

std::optional<InvariantViolation> evaluate_parameter_v3(const RouteParams& route_params,
                                                        const Interaction& interaction,
                                                        const RequestQuery& query,
                                                        ParameterV3& parameter,
                                                        const ParameterRenames* renames,
                                                        double timestamp) {
  if (auto* path = std::get_if<PathParameterV3>(&parameter)) {
    return evaluate_path(route_params, *path, renames, timestamp);
  }
  if (auto* query_parameter = std::get_if<QueryParameterV3>(&parameter)) {
    return evaluate_query(query, *query_parameter, timestamp);
  }
  if (auto* header = std::get_if<HeaderParameterV3>(&parameter)) {
    return evaluate_header(interaction, *header, timestamp);
  }
  if (auto* cookie = std::get_if<CookieParameterV3>(&parameter)) {
    return evaluate_cookie(interaction, *cookie, timestamp);
  }
  return evaluate_body(interaction, std::get<BodyParameterV3>(parameter), timestamp);
}

}  // namespace vo
