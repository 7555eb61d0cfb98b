// Assembly of an operation's parameter list.
#include "openapi/operation_parameters.h"

#include <string>   // std::string
#include <utility>  // std::move
#include <vector>   // std::erase_if

namespace vo {

// Keeps the list's order: a parameter that same_parameter matches replaces the earlier entry where
// it stands, so a path-level declaration overridden by the operation keeps its position; otherwise
// it is appended.
void add_or_replace_parameter(std::vector<Parameter>& parameters, Parameter parameter) {
  for (Parameter& existing : parameters) {
    if (same_parameter(existing, parameter)) {
      existing = std::move(parameter);
      return;
    }
  }
  parameters.push_back(std::move(parameter));
}

namespace {

// "query parameter limit": the location and name a declaration gives, as far as it gives
// them as texts.
std::string declared_parameter_part(const JsonValue& declaration) {
  // Example: {"in":"query","name":"limit"} gives "query parameter limit", one without "in" gives
  // "parameter limit", and a non-object gives just "parameter".
  std::string part;
  const JsonValue* in = declaration.is_object() ? declaration.find("in") : nullptr;
  const JsonValue* name = declaration.is_object() ? declaration.find("name") : nullptr;
  if (in != nullptr && in->is_string()) part = in->as_string() + " ";
  part += "parameter";
  if (name != nullptr && name->is_string()) part += " " + name->as_string();
  return part;
}

}  // namespace

void add_declared_parameter(RefResolver& resolver, std::vector<Parameter>& parameters,
                            const JsonValue& declaration, LeftOutParts* left_out) {
  // A "$ref" is looked for only in a non-empty object; any other value is built as it stands.
  const JsonValue* target = &declaration;
  if (declaration.is_object() && declaration.size() > 0) {
    if (const JsonValue* ref = declaration.find("$ref")) {
      auto resolved = resolve_ref(resolver, *ref, false);
      if (!resolved) {
        if (left_out != nullptr) {
          // The reference text names the part here, so this entry never matches a later
          // declaration's location-and-name part and is never erased below.
          std::string part = "parameter";
          if (ref->is_string()) part += " " + ref->as_string();
          left_out->push_back({std::move(part), parse_error_reason(resolved.error())});
        }
        return;
      }
      target = *resolved;
    }
  }
  auto built = build_parameter(resolver, *target);
  if (!built) {
    if (left_out != nullptr) {
      left_out->push_back({declared_parameter_part(*target), parse_error_reason(built.error())});
    }
    return;
  }
  // An operation's own declaration replaces a path-level one of the same location and
  // name: the one left out before no longer concerns the operation.
  if (left_out != nullptr && !left_out->empty()) {
    const std::string part = declared_parameter_part(*target);
    std::erase_if(*left_out, [&part](const LeftOutPart& earlier) { return earlier.part == part; });
  }
  add_or_replace_parameter(parameters, std::move(built).value());
}

void add_operation_parameters(RefResolver& resolver, std::vector<Parameter>& parameters,
                              const JsonValue& operation, LeftOutParts* left_out) {
  // A missing or non-array "parameters" adds nothing and notes nothing.
  const JsonValue* declared = operation.find("parameters");
  if (declared == nullptr || !declared->is_array()) return;
  for (const JsonValue& declaration : declared->as_array()) {
    add_declared_parameter(resolver, parameters, declaration, left_out);
  }
}

namespace {

bool has_path_parameter(const std::vector<Parameter>& parameters, std::string_view name) {
  for (const Parameter& p : parameters) {
    if (parameter_location(p) == ParameterLocation::Path && parameter_identity_text(p) == name) {
      return true;
    }
  }
  return false;
}

// The 15 skipped characters are the length of "path parameter ".
bool left_out_path_parameter(const LeftOutParts* left_out, std::string_view name) {
  if (left_out == nullptr) return false;
  for (const LeftOutPart& part : *left_out) {
    std::string_view text = part.part;
    if (text.starts_with("path parameter ") && text.substr(15) == name) return true;
  }
  return false;
}

}  // namespace

// Needs the declared parameters added first: a template name already declared, or whose path
// declaration failed, gets no implicit parameter.
void add_implicit_path_parameters(const RefResolver& resolver, std::vector<Parameter>& parameters,
                                  std::string_view template_text,
                                  const LeftOutParts* left_out) {
  size_t i = 0;
  while (i < template_text.size()) {
    size_t open = template_text.find('{', i);
    if (open == std::string_view::npos) break;
    // Example: "/pets/{id}/{" yields "id", then an empty name that is skipped; an unclosed "/a/{x"
    // takes "x" to the end of the text.
    size_t close = template_text.find('}', open + 1);
    std::string_view name = close == std::string_view::npos
                                ? template_text.substr(open + 1)
                                : template_text.substr(open + 1, close - open - 1);
    i = close == std::string_view::npos ? template_text.size() : close + 1;
    if (name.empty() || has_path_parameter(parameters, name)) continue;
    // A declared path parameter that failed stays reported instead of being silently covered by a
    // plain string one.
    if (left_out_path_parameter(left_out, name)) continue;
    // Each implicit parameter is a string: simple style and not exploded for OpenAPI 3.x, csv for
    // Swagger 2.0.
    JsonValue schema = JsonValue::object();
    schema.set("type", JsonValue("string"));
    auto built = resolver.version == SpecVersion::Swagger20
                     ? build_path_parameter_v2(std::string(name), CollectionFormat::Csv,
                                               std::move(schema), SchemaDraft::Draft4,
                                               resolver.schema_cache)
                     : build_path_parameter_v3(std::string(name), PathStyle::Simple, false,
                                               std::move(schema), schema_draft_of(resolver.version),
                                               resolver.schema_cache);
    // A parameter that cannot be built is dropped without a left-out entry.
    if (built) add_or_replace_parameter(parameters, std::move(built).value());
  }
}

}  // namespace vo
