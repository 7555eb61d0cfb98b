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

// The part of a cache identity that tells the container readings apart.
std::string reading_identity(const ContainerReading& reading) {
  std::string out;
  out += "/whole-text-" + std::to_string(static_cast<int>(reading.whole_text));
  if (reading.objects_as_arrays) out += "/objects-as-arrays";
  if (reading.arrays_may_be_empty) out += "/empty-arrays";
  return out;
}

// Swagger 2.0 splits objects and arrays alike by the collection format; "multi" leaves a
// lone value whole where no array is admitted.
ContainerReading reading_v2(CollectionFormat format) {
  return ContainerReading{
      format == CollectionFormat::Multi ? WholeText::WithoutArrays : WholeText::Never, true, false};
}

Result<NonBodyParts, ParseError> build_non_body(const std::string& name, JsonValue schema,
                                                SchemaDraft draft, Marking marking,
                                                const ContainerReading& reading,
                                                SchemaCache* cache) {
  SchemaPreparation how;
  how.premarks = [marking, reading](const JsonValue& s, KeywordEntryMap& entries) {
    if (marking == Marking::Path) mark_path_min_length(s, entries);
    const ArrivingKinds arriving = coerced_kinds(s, s, reading);
    mark_container_type(s, entries, arriving[0], reading.arrays_may_be_empty);
    mark_field_value(s, s, entries, std::string(), arriving);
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
  how.cache_identity += reading_identity(reading);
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
  auto parts =
      build_non_body(name, std::move(schema), draft, Marking::Path, reading_v2(format), cache);
  if (!parts) return make_err(std::move(parts).error());
  return Parameter(ParameterV2(
      PathParameterV2{std::move(name), std::move(parts->schema), parts->hints, format}));
}

Result<Parameter, ParseError> build_query_parameter_v2(std::string name, CollectionFormat format,
                                                       JsonValue schema, SchemaDraft draft,
                                                       SchemaCache* cache) {
  auto parts =
      build_non_body(name, std::move(schema), draft, Marking::Plain, reading_v2(format), cache);
  if (!parts) return make_err(std::move(parts).error());
  return Parameter(ParameterV2(
      QueryParameterV2{std::move(name), std::move(parts->schema), parts->hints, format}));
}

Result<Parameter, ParseError> build_header_parameter_v2(std::string name, CollectionFormat format,
                                                        JsonValue schema, SchemaDraft draft,
                                                        SchemaCache* cache) {
  auto parts =
      build_non_body(name, std::move(schema), draft, Marking::Header, reading_v2(format), cache);
  if (!parts) return make_err(std::move(parts).error());
  return Parameter(ParameterV2(
      HeaderParameterV2{std::move(name), std::move(parts->schema), parts->hints, format}));
}

Result<Parameter, ParseError> build_path_parameter_v3(std::string name, PathStyle style,
                                                      bool explode, JsonValue schema,
                                                      SchemaDraft draft, SchemaCache* cache) {
  // Every path style splits its containers; a matrix value without "=" is an empty one.
  const ContainerReading reading{WholeText::Never, false, style == PathStyle::Matrix};
  auto parts = build_non_body(name, std::move(schema), draft, Marking::Path, reading, cache);
  if (!parts) return make_err(std::move(parts).error());
  return Parameter(ParameterV3(PathParameterV3{std::move(name), std::move(parts->schema),
                                               parts->hints, explode, style}));
}

Result<Parameter, ParseError> build_query_parameter_v3(std::string name, QueryStyle style,
                                                       bool explode, JsonValue schema,
                                                       SchemaDraft draft, SchemaCache* cache) {
  // Repeated keys make an exploded array, and the properties' keys an exploded form
  // object; an exploded delimited object stays whole, and a deepObject parameter sent as a
  // plain key is read under its other types. The delimited styles split an object into an
  // array.
  const bool delimited = style == QueryStyle::SpaceDelimited || style == QueryStyle::PipeDelimited;
  const WholeText whole = style == QueryStyle::DeepObject ? WholeText::WithScalars
                          : explode && delimited          ? WholeText::WithoutArrays
                                                          : WholeText::Never;
  const ContainerReading reading{whole, delimited, false};
  auto parts = build_non_body(name, std::move(schema), draft, Marking::Plain, reading, cache);
  if (!parts) return make_err(std::move(parts).error());
  return Parameter(ParameterV3(QueryParameterV3{std::move(name), std::move(parts->schema),
                                                parts->hints, explode, style}));
}

Result<Parameter, ParseError> build_header_parameter_v3(std::string name, bool explode,
                                                        JsonValue schema, SchemaDraft draft,
                                                        SchemaCache* cache) {
  // The simple style splits arrays and objects, exploded or not.
  auto parts = build_non_body(name, std::move(schema), draft, Marking::Header,
                              ContainerReading{WholeText::Never, false, false}, cache);
  if (!parts) return make_err(std::move(parts).error());
  return Parameter(ParameterV3(
      HeaderParameterV3{std::move(name), std::move(parts->schema), parts->hints, explode}));
}

Result<Parameter, ParseError> build_cookie_parameter_v3(std::string name, bool explode,
                                                        JsonValue schema, SchemaDraft draft,
                                                        SchemaCache* cache) {
  // An exploded cookie keeps its value whole.
  auto parts = build_non_body(name, std::move(schema), draft, Marking::Plain,
                              ContainerReading{explode ? WholeText::Always : WholeText::Never,
                                               false, false},
                              cache);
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
  // Decided on the schema as given, as the pre-marks below decide on it.
  const bool binary_string_body = (form == FormClass::Other || form == FormClass::Multipart) &&
                                  is_binary_string_schema(schema);
  how.premarks = [form](const JsonValue& s, KeywordEntryMap& entries) {
    switch (form) {
      case FormClass::Urlencoded:
        mark_form_body_entries(s, entries);
        mark_container_type(s, entries, kTypeObject, false);  // a form is always an object
        return true;
      case FormClass::Multipart:
        (void)mark_binary_string(s, entries);
        mark_form_body_entries(s, entries, true);
        mark_container_type(s, entries, kTypeObject, false);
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
                                               std::move(prepared->xml_hints),
                                               binary_string_body}));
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
  const ContainerReading reading = reading_v2(format);
  how.premarks = [reading](const JsonValue& s, KeywordEntryMap& entries) {
    const ArrivingKinds arriving = coerced_kinds(s, s, reading);
    if (is_file_type(s) && s.as_object().size() == 1) {
      (void)set_keyword_entry(entries, std::string(),
                              make_keyword_entry(KeywordKind::Schema, Satisfiability::Positive));
      (void)set_keyword_entry(entries, "/type",
                              make_keyword_entry(KeywordKind::Keyword, Satisfiability::Positive));
    } else {
      // A form field is text, or what coercion makes of it.
      mark_field_value(s, s, entries, std::string(), arriving);
    }
    mark_container_type(s, entries, arriving[0], reading.arrays_may_be_empty);
    return true;
  };
  how.cache = cache;
  // The compile hooks and pre-marks above.
  how.cache_identity = "parameter/form-data" + reading_identity(reading);
  auto prepared = prepare_schema(std::move(schema), draft, how);
  if (!prepared) return make_err(std::move(prepared).error());
  auto hints = non_body_hints(*prepared->compiled.schema_json);
  if (!hints) return make_err(std::move(hints).error());
  return Parameter(ParameterV2(FormDataParameterV2{std::move(name), std::move(prepared->compiled),
                                                   *hints, format}));
}

}  // namespace vo
