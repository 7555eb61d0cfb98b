// Body parameters of OpenAPI 3.x request bodies.
#include "openapi/request_bodies.h"

#include <memory>       // std::make_shared
#include <string_view>  // std::string_view
#include <utility>      // std::move
#include <vector>       // std::vector

#include "jcover/premarks.h"                // mark_string_typed, mark_property_names, mark_binary_string
#include "openapi/media_keys.h"             // traced_body_readings, media_range_rules
#include "openapi/operation_parameters.h"   // add_or_replace_parameter
#include "openapi/parameter_premarks.h"     // mark_form_body_entries
#include "openapi/responses.h"              // is_binary_string_schema_as_written
#include "openapi/schema/prepare.h"         // prepare_schema
#include "openapi/value_hints.h"            // is_plain_text_media_type, build_field_hints

namespace vo {
namespace {

// A range key ("*/*", "text/*") receives bodies of every decoding it holds: a "text/*" key
// gets "text/json" bodies decoded to objects, a "*/*" one form bodies. So it keeps only the
// marks that hold for all of them (property names), an opaque binary string's marks when
// every body it takes is traced as that one string, and a single decoding's own marks when
// it holds no other. A key whose bodies are all left unread (Atom, YAML) traces nothing:
// its rows are unsupported rather than waiting for a body that never reaches them.
enum class BodyClass {
  PlainText,
  Urlencoded,
  Multipart,
  Other,
  Range,
  RangeBinaryString,
  Untraceable,
};

// The cache identity of each class: its pre-marks are all that set its preparations apart.
const char* body_class_identity(BodyClass body_class) {
  switch (body_class) {
    case BodyClass::PlainText: return "body/plain-text";
    case BodyClass::Urlencoded: return "body/urlencoded";
    case BodyClass::Multipart: return "body/multipart";
    case BodyClass::Other: return "body/other";
    case BodyClass::Range: return "body/range";
    case BodyClass::RangeBinaryString: return "body/range-binary";
    case BodyClass::Untraceable: return "body/untraceable";
  }
  return "";
}

// The class of a key by its text as written: the form marks belong to the exact urlencoded
// key and to keys beginning "multipart/", plain-text marks to "text/" keys of text.
BodyClass body_class_of(std::string_view media_type) {
  if (is_plain_text_media_type(media_type)) return BodyClass::PlainText;
  if (media_type == "application/x-www-form-urlencoded") return BodyClass::Urlencoded;
  if (media_type.starts_with("multipart/")) return BodyClass::Multipart;
  return BodyClass::Other;
}

// An exact key: every body it takes is one string ("text/plain", and no less "image/png" or
// "application/octet-stream") or a document left unread (untraced); the others keep the
// class of their text as written.
BodyClass exact_body_class(BodyClass key_class, BodyReading reading) {
  switch (reading) {
    case kReadText: return BodyClass::PlainText;
    case kNotRead: return BodyClass::Untraceable;
    default: return key_class;
  }
}

// A range whose traced bodies are all read one way keeps that way's marks: "multipart/*"
// those of multipart bodies, "image/*" those of a string.
BodyClass range_body_class(BodyReadings traced) {
  switch (traced) {
    case 0: return BodyClass::Untraceable;
    case kReadText: return BodyClass::PlainText;
    case kReadUrlencoded: return BodyClass::Urlencoded;
    case kReadMultipart: return BodyClass::Multipart;
    default: return BodyClass::Range;
  }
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
      mark_form_body_entries(schema, map, true);
      break;
    case BodyClass::Other:
    case BodyClass::RangeBinaryString:
      mark_binary_string(schema, map);
      break;
    case BodyClass::Range:
    case BodyClass::Untraceable:
      break;
  }
  mark_property_names(schema, map);
}

// The same for a schema walked against the load's shared definitions, for the classes whose
// marks resolve "$ref"s through a root given apart (the form classes keep the hydrated way).
bool has_shared_premarks(BodyClass body_class) {
  return body_class == BodyClass::PlainText || body_class == BodyClass::Other ||
         body_class == BodyClass::Range || body_class == BodyClass::RangeBinaryString ||
         body_class == BodyClass::Untraceable;
}

void apply_shared_body_premarks(BodyClass body_class, const JsonValue& schema,
                                PropertyNamesReach& names, KeywordEntryMap& map) {
  if (body_class == BodyClass::PlainText) {
    mark_string_typed(names.definitions(), schema, map, std::string());
  } else if (body_class != BodyClass::Range && body_class != BodyClass::Untraceable) {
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
  const std::vector<MediaType> keys = content_media_types(*content);
  size_t key_index = 0;  // of the next key that parses, in `keys`
  for (const auto& [key, media] : content->as_object()) {
    auto parsed = parse_media_type(key);
    const size_t own = key_index;
    if (parsed) ++key_index;
    if (!media.is_object()) continue;
    const JsonValue* schema = media.find("schema");
    if (schema == nullptr) continue;
    const JsonValue* encoding = media.find("encoding");
    if (encoding != nullptr && !encoding->is_object()) encoding = nullptr;
    const bool range = parsed.ok() && is_media_range(*parsed);
    // Decided on the schema as written, before preparing it: the binary string's marks are
    // then written only for a key that traces every body it takes as one string.
    const BodyClass key_class = body_class_of(key);
    const bool binary_string_body =
        (range || key_class == BodyClass::Other) && is_binary_string_schema_as_written(*schema);
    const BodyReadings traced = parsed.ok() ? traced_body_readings(*parsed) : 0;
    const BodyClass body_class = binary_string_body ? (range ? BodyClass::RangeBinaryString
                                                             : BodyClass::Other)
                                 : range       ? range_body_class(traced)
                                 : parsed.ok() ? exact_body_class(key_class, body_reading(*parsed))
                                               : key_class;
    SchemaPreparation how;
    how.hydrate_against = resolver.root;
    // Only an XML request this key takes is converted with the hints: keys that take none
    // never need them.
    how.xml_hints = !binary_string_body && (traced & kReadXml) != 0;
    how.untraceable_media_type = body_class == BodyClass::Untraceable;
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
    auto match = std::make_shared<BodyKeyMatch>();
    if (range) match->rules = media_range_rules(keys, own);
    if (parsed) match->key = std::move(parsed).value();
    match->range = range;
    match->binary_string_body = binary_string_body;
    add_or_replace_parameter(
        parameters, Parameter(ParameterV3(BodyParameterV3{key, std::move(prepared->compiled),
                                                          std::move(hints),
                                                          std::move(prepared->xml_hints),
                                                          std::move(match)})));
  }
  return implied;
}

}  // namespace vo
