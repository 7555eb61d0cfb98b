// Builders of parameter records: each runs the schema through the common preparation with
// the pre-marks its location calls for, then computes the value hints.
#include "openapi/parameters.h"

#include <utility>  // std::move

#include "jcover/premarks.h"  // mark_string_typed, mark_field_value, mark_binary_string
#include "openapi/schema/prepare.h"   // prepare_schema

namespace vo {

namespace {

struct NonBodyParts {
  CompiledSchema schema;
  ValueHints hints;
};

// Hints of a non-body parameter: the schema's types and digit expectation; explode and
// style stay at true and form whatever the parameter declares.
Result<ValueHints, ParseError> non_body_hints(const JsonValue& schema) {
  auto types = schema_type_set(schema);
  if (!types) return make_err(std::move(types).error());
  ValueHints hints;
  hints.types = *types;
  hints.expects_digits = schema_expects_digits(schema);
  hints.explode = true;
  hints.style = QueryStyle::Form;
  return hints;
}

enum class Marking : uint8_t { Plain, Path, Header };

Result<NonBodyParts, ParseError> build_non_body(const std::string& name, JsonValue schema,
                                                SchemaDraft draft, Marking marking,
                                                SchemaCache* cache) {
  SchemaPreparation how;
  how.premarks = [marking](const JsonValue& s, KeywordEntryMap& entries) {
    if (marking == Marking::Path) mark_path_min_length(s, entries);
    mark_container_type(s, entries);
    mark_field_value(s, s, entries, std::string(), coerced_kinds(s, s));
    return true;
  };
  const bool transport = marking == Marking::Header && is_transport_header(name);
  if (transport) how.after_propagation = mark_transport_header_entries;
  // Only the path minimum length and the transport marking set these apart: a header
  // that is no transport header prepares exactly like a query or cookie parameter.
  how.cache = cache;
  how.cache_identity = marking == Marking::Path ? "parameter/path"
                       : transport              ? "parameter/transport-header"
                                                : "parameter/plain";
  auto prepared = prepare_schema(std::move(schema), draft, how);
  if (!prepared) return make_err(std::move(prepared).error());
  auto hints = non_body_hints(*prepared->compiled.schema_json);
  if (!hints) return make_err(std::move(hints).error());
  return NonBodyParts{std::move(prepared->compiled), *hints};
}

// The cache identity of a Swagger 2.0 body: its form class chooses its pre-marks.
const char* form_class_identity(FormClass form) {
  switch (form) {
    case FormClass::Urlencoded: return "body-v2/urlencoded";
    case FormClass::Multipart: return "body-v2/multipart";
    case FormClass::PlainText: return "body-v2/plain-text";
    case FormClass::Other: return "body-v2/other";
  }
  return "";
}

}  // namespace

Result<Parameter, ParseError> build_path_parameter_v2(std::string name, CollectionFormat format,
                                                      JsonValue schema, SchemaDraft draft,
                                                      SchemaCache* cache) {
  auto parts = build_non_body(name, std::move(schema), draft, Marking::Path, cache);
  if (!parts) return make_err(std::move(parts).error());
  return Parameter(ParameterV2(
      PathParameterV2{std::move(name), std::move(parts->schema), parts->hints, format}));
}

Result<Parameter, ParseError> build_query_parameter_v2(std::string name, CollectionFormat format,
                                                       JsonValue schema, SchemaDraft draft,
                                                       SchemaCache* cache) {
  auto parts = build_non_body(name, std::move(schema), draft, Marking::Plain, cache);
  if (!parts) return make_err(std::move(parts).error());
  return Parameter(ParameterV2(
      QueryParameterV2{std::move(name), std::move(parts->schema), parts->hints, format}));
}

Result<Parameter, ParseError> build_header_parameter_v2(std::string name, CollectionFormat format,
                                                        JsonValue schema, SchemaDraft draft,
                                                        SchemaCache* cache) {
  auto parts = build_non_body(name, std::move(schema), draft, Marking::Header, cache);
  if (!parts) return make_err(std::move(parts).error());
  return Parameter(ParameterV2(
      HeaderParameterV2{std::move(name), std::move(parts->schema), parts->hints, format}));
}

Result<Parameter, ParseError> build_path_parameter_v3(std::string name, PathStyle style,
                                                      bool explode, JsonValue schema,
                                                      SchemaDraft draft, SchemaCache* cache) {
  auto parts = build_non_body(name, std::move(schema), draft, Marking::Path, cache);
  if (!parts) return make_err(std::move(parts).error());
  return Parameter(ParameterV3(PathParameterV3{std::move(name), std::move(parts->schema),
                                               parts->hints, explode, style}));
}

Result<Parameter, ParseError> build_query_parameter_v3(std::string name, QueryStyle style,
                                                       bool explode, JsonValue schema,
                                                       SchemaDraft draft, SchemaCache* cache) {
  auto parts = build_non_body(name, std::move(schema), draft, Marking::Plain, cache);
  if (!parts) return make_err(std::move(parts).error());
  return Parameter(ParameterV3(QueryParameterV3{std::move(name), std::move(parts->schema),
                                                parts->hints, explode, style}));
}

Result<Parameter, ParseError> build_header_parameter_v3(std::string name, bool explode,
                                                        JsonValue schema, SchemaDraft draft,
                                                        SchemaCache* cache) {
  auto parts = build_non_body(name, std::move(schema), draft, Marking::Header, cache);
  if (!parts) return make_err(std::move(parts).error());
  return Parameter(ParameterV3(
      HeaderParameterV3{std::move(name), std::move(parts->schema), parts->hints, explode}));
}

Result<Parameter, ParseError> build_cookie_parameter_v3(std::string name, bool explode,
                                                        JsonValue schema, SchemaDraft draft,
                                                        SchemaCache* cache) {
  auto parts = build_non_body(name, std::move(schema), draft, Marking::Plain, cache);
  if (!parts) return make_err(std::move(parts).error());
  return Parameter(ParameterV3(
      CookieParameterV3{std::move(name), std::move(parts->schema), parts->hints, explode}));
}

Result<Parameter, ParseError> build_body_parameter_v2(std::string name, std::string media_type,
                                                      JsonValue schema,
                                                      std::optional<std::string_view> form_media_type,
                                                      SchemaDraft draft, SchemaCache* cache) {
  SchemaPreparation how;
  how.xml_hints = true;
  FormClass form = form_class_of(form_media_type);
  how.premarks = [form](const JsonValue& s, KeywordEntryMap& entries) {
    switch (form) {
      case FormClass::Urlencoded:
        mark_form_body_entries(s, entries);
        mark_container_type(s, entries);
        return true;
      case FormClass::Multipart:
        (void)mark_binary_string(s, entries);
        mark_form_body_entries(s, entries);
        mark_container_type(s, entries);
        return true;
      case FormClass::PlainText:
        mark_string_typed(s, s, entries, std::string());  // the whole body is one string
        return true;
      case FormClass::Other:
        // An opaque binary body can only be valid: its three entries are all there is.
        return !mark_binary_string(s, entries);
    }
    return true;
  };
  how.cache = cache;
  how.cache_identity = form_class_identity(form);
  auto prepared = prepare_schema(std::move(schema), draft, how);
  if (!prepared) return make_err(std::move(prepared).error());
  FieldHints field_hints = build_field_hints(*prepared->compiled.schema_json, nullptr);
  return Parameter(ParameterV2(BodyParameterV2{std::move(name), std::move(media_type),
                                               std::move(prepared->compiled),
                                               std::move(field_hints),
                                               std::move(prepared->xml_hints)}));
}

namespace {

bool is_file_type(const JsonValue& schema) {
  const JsonValue* type = schema.is_object() ? schema.find("type") : nullptr;
  return type != nullptr && type->is_string() && type->as_string() == "file";
}

}  // namespace

Result<Parameter, ParseError> build_form_data_parameter_v2(std::string name,
                                                           CollectionFormat format,
                                                           JsonValue schema, SchemaDraft draft,
                                                           SchemaCache* cache) {
  // "file" is no JSON Schema type: the validator is compiled without it, the stored schema
  // keeps it, and evaluation counts the "/type" entry of a file field itself.
  bool removed_file_type = false;
  SchemaPreparation how;
  how.before_compile = [&removed_file_type](JsonValue& s) {
    if (is_file_type(s)) removed_file_type = s.erase("type");
  };
  how.after_compile = [&removed_file_type](JsonValue& s) {
    if (removed_file_type && s.is_object()) s.set("type", JsonValue("file"));
  };
  how.premarks = [](const JsonValue& s, KeywordEntryMap& entries) {
    if (is_file_type(s) && s.as_object().size() == 1) {
      (void)set_keyword_entry(entries, std::string(),
                              make_keyword_entry(KeywordKind::Schema, Satisfiability::Positive));
      (void)set_keyword_entry(entries, "/type",
                              make_keyword_entry(KeywordKind::Keyword, Satisfiability::Positive));
    } else {
      // A form field is text, or what coercion makes of it.
      mark_field_value(s, s, entries, std::string(), coerced_kinds(s, s));
    }
    mark_container_type(s, entries);
    return true;
  };
  how.cache = cache;
  how.cache_identity = "parameter/form-data";  // the compile hooks and pre-marks above
  auto prepared = prepare_schema(std::move(schema), draft, how);
  if (!prepared) return make_err(std::move(prepared).error());
  auto hints = non_body_hints(*prepared->compiled.schema_json);
  if (!hints) return make_err(std::move(hints).error());
  return Parameter(ParameterV2(FormDataParameterV2{std::move(name), std::move(prepared->compiled),
                                                   *hints, format}));
}

}  // namespace vo
