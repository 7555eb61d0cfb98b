// Operation builders of both description versions and the responses step they share.
#include "openapi/operation_builders.h"

#include <algorithm>  // std::sort
#include <string>     // std::string
#include <utility>    // std::move
#include <variant>    // std::holds_alternative

#include "http/method.h"                   // parse_http_method
#include "json/type_mask.h"                // kTypeObject
#include "openapi/operation_parameters.h"  // add_declared_parameter, ...
#include "openapi/request_bodies.h"        // build_request_body_parameters, is_concrete_media_type
#include "openapi/value_hints.h"           // is_plain_text_media_type

namespace vo {
namespace {

// Up to this many responses are ordered by straight insertion, which keeps equally
// specific keys in byte-wise order; longer lists take an unstable sort.
constexpr size_t kStableResponseSortLimit = 20;

// `status` names the response in what is noted of its left-out media types.
ResponseEntry response_entry(const JsonValue& response, const RefResolver& resolver,
                             SchemaDraft draft, std::string_view status, ResponseBodies bodies,
                             LeftOutParts& left_out) {
  ResponseEntry entry;
  if (const JsonValue* d = response.find("description"); d != nullptr && d->is_string()) {
    entry.description = d->as_string();
  }
  const size_t first = left_out.size();
  const MediaRangeKeys ranges = resolver.version == SpecVersion::Swagger20
                                    ? MediaRangeKeys::Exact
                                    : MediaRangeKeys::Holding;
  entry.content = build_content_entries(response, *resolver.root, draft, resolver.schema_cache,
                                        &left_out, ranges, bodies);
  for (size_t i = first; i < left_out.size(); ++i) {
    left_out[i].part.insert(0, "response " + std::string(status) + " ");
  }
  return entry;
}

void read_operation_fields(Operation& op, const JsonValue& operation) {
  if (const JsonValue* id = operation.find("operationId"); id != nullptr && id->is_string()) {
    op.operation_id = id->as_string();
  }
  if (const JsonValue* d = operation.find("deprecated"); d != nullptr && d->is_bool()) {
    op.deprecated = d->as_bool();
  }
  if (const JsonValue* tags = operation.find("tags"); tags != nullptr && tags->is_array()) {
    for (const JsonValue& tag : tags->as_array()) {
      if (tag.is_string()) op.tags.push_back(tag.as_string());
    }
  }
}

// Every part left out becomes an error of the operation, so that it is never shown as
// covered while something it declares could not be checked.
void note_left_out(Operation& op, const LeftOutParts& left_out) {
  for (const LeftOutPart& part : left_out) op.errors.insert(left_out_message(part));
}

void store_responses(Operation& op, HttpMethod method, const JsonValue& operation,
                     RefResolver& resolver, SchemaDraft draft) {
  auto built = build_documented_responses(operation, method, resolver, draft);
  if (!built) {  // no documented responses
    op.errors.insert(left_out_message(responses_left_out(built.error())));
    return;
  }
  note_left_out(op, built->left_out);
  op.responses = std::move(built->responses);
  if (built->default_response) {
    op.default_response = std::move(*built->default_response);
    op.has_default_response = true;
  }
}

bool is_form_media_type(std::string_view media_type) {
  return media_type == "application/x-www-form-urlencoded" || media_type.starts_with("multipart/") ||
         is_plain_text_media_type(media_type);
}

}  // namespace

LeftOutPart responses_left_out(const ResponsesError& error) {
  if (error.key.empty()) return {"responses", parse_error_reason(error.error)};
  if (std::holds_alternative<StatusKeyLength>(error.error) ||
      std::holds_alternative<StatusKeyChar>(error.error)) {
    return {"responses",
            "the key \"" + error.key + "\" is neither \"default\" nor a status such as 200 or 2XX"};
  }
  return {"responses", "response " + error.key + ": " + parse_error_reason(error.error)};
}

Result<DocumentedResponses, ResponsesError> build_documented_responses(const JsonValue& operation,
                                                                       HttpMethod method,
                                                                       RefResolver& resolver,
                                                                       SchemaDraft draft) {
  DocumentedResponses out;
  const JsonValue* responses = operation.find("responses");
  if (responses == nullptr) return out;
  if (!responses->is_object()) {
    return make_err(ResponsesError{std::string(), ParseError(WrongType{"responses", kTypeObject})});
  }
  // An answer to HEAD never carries the body its GET would have.
  const ResponseBodies head_bodies =
      method == HttpMethod::Head ? ResponseBodies::NeverCarried : ResponseBodies::Carried;
  for (const auto& [key, member] : responses->as_object()) {
    // Every version of the format allows extensions here; they document no response.
    if (key.starts_with("x-")) continue;
    const JsonValue* value = &member;
    if (member.is_object() && member.size() > 0) {
      if (const JsonValue* ref = member.find("$ref")) {
        auto resolved = resolve_ref(resolver, *ref, false);
        if (!resolved) return make_err(ResponsesError{key, std::move(resolved).error()});
        value = *resolved;
      }
    }
    if (key == "default") {
      out.default_response = response_entry(*value, resolver, draft, key, head_bodies, out.left_out);
      continue;
    }
    auto pattern = parse_status_pattern(key);
    if (!pattern) return make_err(ResponsesError{key, std::move(pattern).error()});
    const ResponseBodies bodies =
        status_pattern_carries_no_body(*pattern) ? ResponseBodies::NeverCarried : head_bodies;
    ResponseEntry entry = response_entry(*value, resolver, draft, key, bodies, out.left_out);
    entry.status = *pattern;
    out.responses.push_back(std::move(entry));
  }
  if (out.responses.size() > kStableResponseSortLimit) {
    std::sort(out.responses.begin(), out.responses.end(),
              [](const ResponseEntry& a, const ResponseEntry& b) {
                return a.status.specificity() > b.status.specificity();
              });
  } else if (out.responses.size() >= 2) {
    sort_response_entries(out.responses);
  }
  return out;
}

void build_operation_v3(PathItem& item, std::string_view method_key, std::string_view template_text,
                        const JsonValue& operation, RefResolver& resolver,
                        std::span<const JsonValue> path_parameters) {
  HttpMethod method = parse_http_method(method_key);
  if (method == HttpMethod::None) return;
  Operation* op = operation_slot(item, method);
  if (op == nullptr) return;  // a tenth method of one path item: skipped
  read_operation_fields(*op, operation);
  LeftOutParts left_out;
  for (const JsonValue& declaration : path_parameters) {
    add_declared_parameter(resolver, op->parameters, declaration, &left_out);
  }
  add_operation_parameters(resolver, op->parameters, operation, &left_out);
  add_implicit_path_parameters(resolver, op->parameters, template_text, &left_out);
  op->implied_body_media_type =
      build_request_body_parameters(operation, op->parameters, resolver, &left_out);
  note_left_out(*op, left_out);
  store_responses(*op, method, operation, resolver, schema_draft_of(resolver.version));
}

std::optional<std::string> form_media_type_of(const JsonValue* consumes) {
  if (consumes == nullptr || !consumes->is_array()) return std::nullopt;
  std::optional<std::string> held;
  for (const JsonValue& entry : consumes->as_array()) {
    if (!entry.is_string() || !is_form_media_type(entry.as_string())) return std::nullopt;
    if (!held) held = entry.as_string();
  }
  return held;
}

std::string body_media_type_of(const JsonValue* consumes) {
  if (consumes != nullptr && consumes->is_array()) {
    for (const JsonValue& entry : consumes->as_array()) {
      if (entry.is_string()) return entry.as_string();
    }
  }
  return "application/json";
}

std::optional<std::string> sole_body_media_type_of(const JsonValue* consumes) {
  const std::string* sole = nullptr;
  if (consumes != nullptr && consumes->is_array()) {
    for (const JsonValue& entry : consumes->as_array()) {
      if (!entry.is_string()) continue;
      if (sole != nullptr) return std::nullopt;
      sole = &entry.as_string();
    }
  }
  // Without any declared media type a Swagger 2.0 body is JSON. A lone "*/*" declares no
  // media type either, only that the server takes any (Kubernetes declares it on every
  // create and replace, and its clients send those bodies as JSON without a header): the
  // body is read as the same default. Any other range says too little to read it by.
  if (sole == nullptr || *sole == "*/*") return std::string("application/json");
  if (!is_concrete_media_type(*sole)) return std::nullopt;
  return *sole;
}

void build_operation_v2(PathItem& item, std::string_view method_key, std::string_view template_text,
                        const JsonValue& operation, RefResolver& resolver,
                        std::span<const JsonValue> path_parameters) {
  HttpMethod method = parse_http_method(method_key);
  if (method == HttpMethod::None) return;
  Operation* op = operation_slot(item, method);
  if (op == nullptr) return;  // a tenth method of one path item: skipped
  read_operation_fields(*op, operation);

  const JsonValue* consumes = operation.find("consumes");
  if (consumes == nullptr || !consumes->is_array()) {
    consumes = resolver.root->find("consumes");
    if (consumes != nullptr && !consumes->is_array()) consumes = nullptr;
  }
  resolver.form_media_type = form_media_type_of(consumes);
  resolver.body_media_type = body_media_type_of(consumes);
  op->implied_body_media_type = sole_body_media_type_of(consumes);
  LeftOutParts left_out;
  for (const JsonValue& declaration : path_parameters) {
    add_declared_parameter(resolver, op->parameters, declaration, &left_out);
  }
  add_operation_parameters(resolver, op->parameters, operation, &left_out);
  resolver.form_media_type.reset();
  resolver.body_media_type = "application/json";

  add_implicit_path_parameters(resolver, op->parameters, template_text, &left_out);
  note_left_out(*op, left_out);
  store_responses(*op, method, operation, resolver, SchemaDraft::Draft4);
}

}  // namespace vo
