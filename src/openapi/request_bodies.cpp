// Body parameters of OpenAPI 3.x request bodies.
#include "openapi/request_bodies.h"

#include <string_view>  // std::string_view
#include <utility>      // std::move

#include "jcover/premarks.h"                // mark_string_typed, mark_property_names, mark_binary_string
#include "openapi/operation_parameters.h"   // add_or_replace_parameter
#include "openapi/parameter_premarks.h"     // mark_form_body_entries
#include "openapi/responses.h"              // is_xml_media_type
#include "openapi/schema/prepare.h"                 // prepare_schema
#include "openapi/value_hints.h"            // is_plain_text_media_type, build_field_hints

namespace vo {
namespace {

enum class BodyClass { PlainText, Urlencoded, Multipart, Other };

// The cache identity of each class: its pre-marks are all that set its preparations apart.
const char* body_class_identity(BodyClass body_class) {
  switch (body_class) {
    case BodyClass::PlainText: return "body/plain-text";
    case BodyClass::Urlencoded: return "body/urlencoded";
    case BodyClass::Multipart: return "body/multipart";
    case BodyClass::Other: return "body/other";
  }
  return "";
}

BodyClass body_class_of(std::string_view media_type) {
  if (is_plain_text_media_type(media_type)) return BodyClass::PlainText;
  if (media_type == "application/x-www-form-urlencoded") return BodyClass::Urlencoded;
  if (media_type.starts_with("multipart/")) return BodyClass::Multipart;
  return BodyClass::Other;
}

void apply_body_premarks(BodyClass body_class, const JsonValue& schema, KeywordEntryMap& map) {
  switch (body_class) {
    case BodyClass::PlainText:
      mark_string_typed(schema, schema, map, std::string());
      break;
    case BodyClass::Urlencoded:
      mark_form_body_entries(schema, map);
      break;
    case BodyClass::Multipart:
      mark_binary_string(schema, map);
      mark_form_body_entries(schema, map);
      break;
    case BodyClass::Other:
      mark_binary_string(schema, map);
      break;
  }
  mark_property_names(schema, map);
}

// The same for a schema walked against the load's shared definitions, for the classes whose
// marks resolve "$ref"s through a root given apart (the form classes keep the hydrated way).
bool has_shared_premarks(BodyClass body_class) {
  return body_class == BodyClass::PlainText || body_class == BodyClass::Other;
}

void apply_shared_body_premarks(BodyClass body_class, const JsonValue& schema,
                                PropertyNamesReach& names, KeywordEntryMap& map) {
  if (body_class == BodyClass::PlainText) {
    mark_string_typed(names.definitions(), schema, map, std::string());
  } else {
    mark_binary_string(schema, map);
  }
  mark_property_names(schema, names, map);
}

}  // namespace

bool is_concrete_media_type(std::string_view text) {
  auto parsed = parse_media_type(text);
  return parsed.ok() && parsed->type() != "*" && parsed->subtype_without_suffix() != "*";
}

std::optional<std::string> build_request_body_parameters(const JsonValue& operation,
                                                         std::vector<Parameter>& parameters,
                                                         RefResolver& resolver,
                                                         LeftOutParts* left_out) {
  const JsonValue* body = operation.find("requestBody");
  if (body == nullptr || !body->is_object() || body->size() == 0) return std::nullopt;
  if (const JsonValue* ref = body->find("$ref")) {
    auto resolved = resolve_ref(resolver, *ref, false);
    if (!resolved) {
      if (left_out != nullptr) left_out->push_back({"request body", parse_error_reason(resolved.error())});
      return std::nullopt;
    }
    body = *resolved;
    if (!body->is_object()) {
      if (left_out != nullptr) {
        left_out->push_back({"request body", "its reference does not lead to an object"});
      }
      return std::nullopt;
    }
    if (body->size() == 0) return std::nullopt;
  }
  const JsonValue* content = body->find("content");
  if (content == nullptr || !content->is_object()) return std::nullopt;
  std::optional<std::string> implied;
  if (content->size() == 1 && is_concrete_media_type(content->as_object().begin()->first)) {
    implied = content->as_object().begin()->first;
  }
  const SchemaDraft draft = schema_draft_of(resolver.version);
  for (const auto& [key, media] : content->as_object()) {
    if (!media.is_object()) continue;
    const JsonValue* schema = media.find("schema");
    if (schema == nullptr) continue;
    const JsonValue* encoding = media.find("encoding");
    if (encoding != nullptr && !encoding->is_object()) encoding = nullptr;
    const BodyClass body_class = body_class_of(key);
    SchemaPreparation how;
    how.hydrate_against = resolver.root;
    // Only a request whose media type has this key's essence reaches this parameter, and
    // only an XML one is converted with the hints: other keys never need them.
    auto parsed = parse_media_type(key);
    how.xml_hints = parsed.ok() && is_xml_media_type(*parsed);
    how.premarks = [body_class](const JsonValue& prepared, KeywordEntryMap& map) {
      apply_body_premarks(body_class, prepared, map);
      return true;
    };
    if (has_shared_premarks(body_class)) {
      how.shared_premarks = [body_class](const JsonValue& prepared, PropertyNamesReach& names,
                                         KeywordEntryMap& map) {
        apply_shared_body_premarks(body_class, prepared, names, map);
        return true;
      };
    }
    how.cache = resolver.schema_cache;
    how.cache_identity = body_class_identity(body_class);
    auto prepared = prepare_schema(*schema, draft, how);
    if (!prepared) {  // hydration or compilation failed: this media type is skipped
      if (left_out != nullptr) {
        left_out->push_back({"request body " + key, parse_error_reason(prepared.error())});
      }
      continue;
    }
    // Read once here: a value not in hand nor kept yet is made for this reading alone, so a
    // schema whose copy the load did not need is not kept hydrated for the hints' sake.
    std::shared_ptr<const JsonValue> read = prepared->lend_prepared();
    FieldHints hints = build_field_hints(*read, encoding);
    read.reset();
    add_or_replace_parameter(
        parameters, Parameter(ParameterV3(BodyParameterV3{key, std::move(prepared->compiled),
                                                          std::move(hints),
                                                          std::move(prepared->xml_hints)})));
  }
  return implied;
}

}  // namespace vo
