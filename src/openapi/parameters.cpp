// Parameter objects of the description into records, and what every record answers.
#include "openapi/parameters.h"

#include <utility>  // std::move

#include "base/overloaded.h"  // Overloaded

namespace vo {

namespace {

// Maps by variant index, so it relies on ParameterV2 listing Path, Query, Header, Body, FormData
// in that order; index 4, the only other value, falls to the default. Reordering the variant's
// alternatives changes the answers without a compile error.
ParameterLocation location_v2(const ParameterV2& p) {
  switch (p.index()) {
    case 0: return ParameterLocation::Path;
    case 1: return ParameterLocation::Query;
    case 2: return ParameterLocation::Header;
    case 3: return ParameterLocation::Body;
    default: return ParameterLocation::FormData;
  }
}

// Same reliance on the order of ParameterV3: Path, Query, Header, Cookie, then Body at index 4.
ParameterLocation location_v3(const ParameterV3& p) {
  switch (p.index()) {
    case 0: return ParameterLocation::Path;
    case 1: return ParameterLocation::Query;
    case 2: return ParameterLocation::Header;
    case 3: return ParameterLocation::Cookie;
    default: return ParameterLocation::Body;
  }
}

ParseError hydration_failed(HydrationError error) {
  return ParseError(HydrationFailed{std::move(error)});
}

}  // namespace

// The outer variant picks the version's own mapping; the inner index alone cannot tell, since
// index 3 is Body in one version and Cookie in the other.
ParameterLocation parameter_location(const Parameter& parameter) {
  return std::visit(Overloaded{[](const ParameterV2& p) { return location_v2(p); },
                               [](const ParameterV3& p) { return location_v3(p); }},
                    parameter);
}

const std::string& parameter_identity_text(const Parameter& parameter) {
  return std::visit(
      [](const auto& version) -> const std::string& {
        return std::visit(
            [](const auto& p) -> const std::string& {
              // Only the two body records have media_type, and it is tried first, so a Swagger 2.0
              // body gives its media type, not its name, though it holds both.
              if constexpr (requires { p.media_type; }) {
                return p.media_type;
              } else {
                return p.name;
              }
            },
            version);
      },
      parameter);
}

bool same_parameter(const Parameter& a, const Parameter& b) {
  // The outer index compares versions and the location compares kinds, so a 3.x query "id" and
  // header "id" differ, while two Swagger 2.0 body parameters with different names but the same
  // media type count as one.
  return a.index() == b.index() && parameter_location(a) == parameter_location(b) &&
         parameter_identity_text(a) == parameter_identity_text(b);
}

bool body_key_takes(const BodyKeyMatch* match, const MediaType& request_type) {
  // A null match, or a key that did not parse as a media type, takes no request.
  if (match == nullptr || !match->key) return false;
  return media_key_takes(*match->key, match->range, match->rules, request_type);
}

CompiledSchema& parameter_schema(Parameter& parameter) {
  return std::visit(
      [](auto& version) -> CompiledSchema& {
        return std::visit([](auto& p) -> CompiledSchema& { return p.schema; }, version);
      },
      parameter);
}

const CompiledSchema& parameter_schema(const Parameter& parameter) {
  // Reuses the non-const overload; the reference comes back const, so nothing is written through
  // it.
  return parameter_schema(const_cast<Parameter&>(parameter));
}

const ValueHints* parameter_hints(const Parameter& parameter) {
  return std::visit(
      [](const auto& version) -> const ValueHints* {
        return std::visit(
            [](const auto& p) -> const ValueHints* {
              // Every non-body record has hints; both body records carry field_hints instead and
              // give nullptr.
              if constexpr (requires { p.hints; }) {
                return &p.hints;
              } else {
                return nullptr;
              }
            },
            version);
      },
      parameter);
}

Result<JsonValue, HydrationError> parameter_schema_v2(const JsonValue& parameter,
                                                      std::span<const std::string_view> keys,
                                                      const JsonValue& root) {
  // Only the listed keys the parameter holds are copied, so a parameter holding none of them
  // yields an empty object schema; members outside the list, such as "description", never reach
  // it.
  JsonValue schema = JsonValue::object();
  for (std::string_view key : keys) {
    if (const JsonValue* value = parameter.find(key)) schema.set(std::string(key), *value);
  }
  return hydrate_local_refs(std::move(schema), root);
}

namespace {

// "name" and "in" as texts, or the error naming the first one at fault.
struct NameAndIn {
  // Both point into the parameter object and are valid only while it lives.
  const std::string* name;
  const std::string* in;
};

Result<NameAndIn, ParseError> read_name_and_in(const JsonValue& parameter) {
  // A non-object or an empty object reports the same MissingKey "name" as an object lacking it.
  if (!parameter.is_object() || parameter.as_object().empty()) {
    return make_err(ParseError(MissingKey{"name"}));
  }
  const JsonValue* name = parameter.find("name");
  if (name == nullptr) return make_err(ParseError(MissingKey{"name"}));
  if (!name->is_string()) return make_err(ParseError(WrongType{"name", kTypeString}));
  // "name" is checked fully before "in" is looked up, so an object lacking both reports "name".
  const JsonValue* in = parameter.find("in");
  if (in == nullptr) return make_err(ParseError(MissingKey{"in"}));
  if (!in->is_string()) return make_err(ParseError(WrongType{"in", kTypeString}));
  return NameAndIn{&name->as_string(), &in->as_string()};
}

Result<Parameter, ParseError> build_parameter_v3(const RefResolver& resolver,
                                                 const JsonValue& parameter,
                                                 const std::string& name, const std::string& in) {
  ParameterLocation location;
  if (in == "path") {
    location = ParameterLocation::Path;
  } else if (in == "query") {
    location = ParameterLocation::Query;
  } else if (in == "header") {
    location = ParameterLocation::Header;
  } else if (in == "cookie") {
    location = ParameterLocation::Cookie;
  } else {
    // Exact comparison: "body", "formData" or "Query" in a 3.x description are all InvalidValue.
    return make_err(ParseError(InvalidValue{in, "in"}));
  }
  const JsonValue* schema_member = parameter.find("schema");
  if (schema_member == nullptr) return make_err(ParseError(MissingKey{"schema"}));
  // Errors come in this order: missing schema, hydration, style, explode; a bad style is not
  // reported while the schema fails to hydrate.
  auto schema = hydrate_local_refs(*schema_member, *resolver.root);
  if (!schema) return make_err(hydration_failed(std::move(schema).error()));

  // Header and cookie read no "style" member at all; these defaults only fill the branch their
  // builders do not take.
  PathStyle path_style = PathStyle::Simple;
  QueryStyle query_style = QueryStyle::Form;
  if (location == ParameterLocation::Path) {
    auto style = parse_path_style(parameter);
    if (!style) return make_err(std::move(style).error());
    path_style = *style;
  } else if (location == ParameterLocation::Query) {
    auto style = parse_query_style(parameter);
    if (!style) return make_err(std::move(style).error());
    query_style = *style;
  }

  bool explode;
  if (const JsonValue* value = parameter.find("explode")) {
    if (!value->is_bool()) return make_err(ParseError(WrongType{"explode", kTypeBoolean}));
    explode = value->as_bool();
  } else {
    // Absent explode is true only for a cookie or a form-style query: a deepObject query, a simple
    // path or a header gets false.
    explode = location == ParameterLocation::Cookie ||
              (location == ParameterLocation::Query && query_style == QueryStyle::Form);
  }

  SchemaDraft draft = schema_draft_of(resolver.version);
  switch (location) {
    case ParameterLocation::Path:
      return build_path_parameter_v3(name, path_style, explode, std::move(schema).value(), draft,
                                     resolver.schema_cache);
    case ParameterLocation::Query:
      return build_query_parameter_v3(name, query_style, explode, std::move(schema).value(),
                                       draft, resolver.schema_cache);
    case ParameterLocation::Header:
      return build_header_parameter_v3(name, explode, std::move(schema).value(), draft,
                                       resolver.schema_cache);
    // Only Cookie reaches here, since every other text returned above.
    default:
      return build_cookie_parameter_v3(name, explode, std::move(schema).value(), draft,
                                       resolver.schema_cache);
  }
}

Result<Parameter, ParseError> build_parameter_v2(const RefResolver& resolver,
                                                 const JsonValue& parameter,
                                                 const std::string& name, const std::string& in) {
  // Every Swagger 2.0 schema is compiled as draft 4.
  constexpr SchemaDraft draft = SchemaDraft::Draft4;
  const JsonValue& root = *resolver.root;
  if (in == "body") {
    const JsonValue* schema_member = parameter.find("schema");
    if (schema_member == nullptr) return make_err(ParseError(MissingKey{"schema"}));
    auto schema = hydrate_local_refs(*schema_member, root);
    if (!schema) return make_err(hydration_failed(std::move(schema).error()));
    std::optional<std::string_view> form;
    // Carries the resolver's form media type when it has one; otherwise it stays empty, which
    // FormClass counts as Other.
    if (resolver.form_media_type) form = *resolver.form_media_type;
    return build_body_parameter_v2(name, resolver.body_media_type, std::move(schema).value(),
                                   form, draft, resolver.schema_cache);
  }
  if (in == "formData") {
    auto schema = parameter_schema_v2(parameter, kFormDataSchemaKeys, root);
    if (!schema) return make_err(hydration_failed(std::move(schema).error()));
    // "type" is not among kFormDataSchemaKeys; it is set after hydration, copied as written
    // ("file" included), and only when the hydrated schema is an object.
    if (const JsonValue* type = parameter.find("type"); type != nullptr && schema->is_object()) {
      schema->set("type", *type);
    }
    auto format = parse_collection_format_multi(parameter);
    if (!format) return make_err(std::move(format).error());
    return build_form_data_parameter_v2(name, *format, std::move(schema).value(), draft,
                                        resolver.schema_cache);
  }
  // Reached only after body and formData, so "cookie" or any unknown text in a Swagger 2.0
  // description fails here.
  if (in != "path" && in != "query" && in != "header") {
    return make_err(ParseError(InvalidValue{in, "in"}));
  }
  // Hydration precedes collectionFormat parsing, so a broken reference is reported before a bad
  // format.
  auto schema = parameter_schema_v2(parameter, kGeneralSchemaKeys, root);
  if (!schema) return make_err(hydration_failed(std::move(schema).error()));
  if (in == "query") {
    // Query accepts "multi"; path and header use the four-name parser, so "multi" there is
    // InvalidValue.
    auto format = parse_collection_format_multi(parameter);
    if (!format) return make_err(std::move(format).error());
    return build_query_parameter_v2(name, *format, std::move(schema).value(), draft,
                                    resolver.schema_cache);
  }
  auto format = parse_collection_format(parameter);
  if (!format) return make_err(std::move(format).error());
  if (in == "path") return build_path_parameter_v2(name, *format, std::move(schema).value(), draft,
                                                   resolver.schema_cache);
  return build_header_parameter_v2(name, *format, std::move(schema).value(), draft,
                                   resolver.schema_cache);
}

}  // namespace

Result<Parameter, ParseError> build_parameter(const RefResolver& resolver,
                                              const JsonValue& parameter) {
  // "name" and "in" are read for both versions before anything else, so their errors always come
  // first.
  auto keys = read_name_and_in(parameter);
  if (!keys) return make_err(std::move(keys).error());
  // Only Swagger20 takes the 2.0 builder; every other version is read as 3.x.
  if (resolver.version == SpecVersion::Swagger20) {
    return build_parameter_v2(resolver, parameter, *keys->name, *keys->in);
  }
  return build_parameter_v3(resolver, parameter, *keys->name, *keys->in);
}

}  // namespace vo
