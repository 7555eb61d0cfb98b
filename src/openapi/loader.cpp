// Description loading.
#include "openapi/loader.h"

#include <span>     // std::span
#include <tuple>    // std::tuple
#include <utility>  // std::move
#include <vector>   // std::vector

#include "openapi/operation_builders.h"  // build_operation_v2, build_operation_v3
#include "openapi/schema/prepare.h"              // SchemaCache
#include "openapi/server_url.h"          // format_server_url, base_path_from_server_url

namespace vo {

// Builds an ApiSpec from a parsed description document. build_spec takes the caller's base path or
// derives one from the document, and picks the Swagger 2.0 or OpenAPI 3 operation builder from the
// detected version. It walks "paths" in document order: each key goes through insert_route, and
// each object member, or each member of a resolved path-item "$ref", goes to the builder along
// with the path-level parameters. One SchemaCache and one RefResolver serve the whole load. Once
// every path is in, link_aliases marks alias operations that their canonical route also defines.
SpecVersion detect_spec_version(const JsonValue& root) {
  // Any "swagger" key means 2.0 whatever its value; only an "openapi" string starting with "3.1"
  // gives 3.1, and anything else, a missing key included, is taken as 3.0.
  if (root.contains("swagger")) return SpecVersion::Swagger20;
  const JsonValue* openapi = root.find("openapi");
  if (openapi != nullptr && openapi->is_string() && openapi->as_string().starts_with("3.1")) {
    return SpecVersion::OpenApi31;
  }
  return SpecVersion::OpenApi30;
}

std::optional<std::string> document_base_path(const JsonValue& root) {
  const JsonValue* swagger = root.find("swagger");
  // Unlike detection, "swagger" must be exactly "2.0" for basePath to be read; otherwise the first
  // server is used.
  if (swagger != nullptr && swagger->is_string() && swagger->as_string() == "2.0") {
    const JsonValue* base = root.find("basePath");
    if (base != nullptr && base->is_string()) return base->as_string();
    return std::nullopt;
  }
  const JsonValue* servers = root.find("servers");
  if (servers == nullptr || !servers->is_array() || servers->as_array().empty()) return std::nullopt;
  const JsonValue& first = servers->as_array().front();
  const JsonValue* url = first.find("url");
  if (url == nullptr || !url->is_string()) return std::nullopt;
  ServerVariables variables;
  // Only variables whose default is a string are passed to format_server_url.
  if (const JsonValue* vars = first.find("variables"); vars != nullptr && vars->is_object()) {
    for (const auto& [name, variable] : vars->as_object()) {
      const JsonValue* def = variable.find("default");
      if (def != nullptr && def->is_string()) variables.emplace(name, def->as_string());
    }
  }
  auto formatted = format_server_url(url->as_string(), variables);
  if (!formatted) return std::nullopt;
  return base_path_from_server_url(*formatted);
}

namespace {

using OperationBuilder = void (*)(PathItem&, std::string_view, std::string_view, const JsonValue&,
                                  RefResolver&, std::span<const JsonValue>);

// Marks the operations of every alias template that its canonical template also has.
void link_aliases(ApiSpec& spec) {
  // Marks are applied in a second pass, after the walk over every alias's method map has ended.
  std::vector<std::tuple<size_t, HttpMethod, const std::string*>> noted;
  for (const auto& [alias, route_alias] : spec.aliases) {
    auto alias_index = find_path_index(spec.paths, alias);
    auto canonical_index = find_path_index(spec.paths, route_alias.canonical);
    // An alias whose own or canonical template is not in the paths map is skipped.
    if (!alias_index || !canonical_index) continue;
    const PathItem& alias_item = spec.paths.entries[*alias_index].item;
    const PathItem& canonical_item = spec.paths.entries[*canonical_index].item;
    MethodMapCursor cursor = method_map_cursor(alias_item.method_map);
    while (true) {
      auto next = method_map_next(cursor);
      if (!next || !*next) break;  // a map operation_slot built never breaks its invariants
      HttpMethod method = (*next)->first;
      if (find_operation(canonical_item, method) != nullptr) {
        // The pointer is to the canonical text held in spec.aliases, which nothing here changes.
        noted.emplace_back(*alias_index, method, &route_alias.canonical);
      }
    }
  }
  for (const auto& [index, method, canonical] : noted) {
    if (Operation* op = find_operation(spec.paths.entries[index].item, method)) {
      // Only methods that both templates define are marked, each with the canonical template text.
      op->shadowed_by = *canonical;
    }
  }
}

}  // namespace

namespace {

// `owner`, when given, holds `root`.
ApiSpec build_spec(const JsonValue& root, std::shared_ptr<const JsonValue> owner,
                   std::optional<std::string_view> base_path,
                   std::optional<std::string_view> location, bool downloaded) {
  const JsonValue* paths = root.find("paths");
  // Without a "paths" object the spec is empty and no base path is derived from the document.
  if (paths == nullptr || !paths->is_object()) return new_api_spec(0, base_path, location);

  std::optional<std::string> derived;
  // `derived` keeps the string that base_path views alive until new_api_spec has copied it.
  if (!base_path) {
    derived = document_base_path(root);
    if (derived) base_path = *derived;
  }
  ApiSpec spec = new_api_spec(paths->size(), base_path, location);

  const SpecVersion version = detect_spec_version(root);
  const OperationBuilder build = version == SpecVersion::Swagger20 ? &build_operation_v2
                                                                   : &build_operation_v3;
  SchemaCache schemas(&root);
  // The owner, when given, is handed to the schema cache to keep.
  schemas.kept_document = std::move(owner);
  RefResolver resolver = new_ref_resolver(root, version, location, downloaded);
  resolver.schema_cache = &schemas;

  for (const auto& [template_text, path_value] : paths->as_object()) {
    // Non-object path values are skipped before insert_route, so they get no route.
    if (!path_value.is_object()) continue;
    std::span<const JsonValue> path_parameters;
    if (const JsonValue* p = path_value.find("parameters"); p != nullptr && p->is_array()) {
      path_parameters = p->as_array();
    }
    // The route is entered even when the item defines no operations.
    PathItem& item = insert_route(spec, template_text);
    for (const auto& [name, member] : path_value.as_object()) {
      if (name == "$ref") {
        auto target = resolve_ref(resolver, member, true);
        if (target && (*target)->is_object()) {
          for (const auto& [target_name, target_member] : (*target)->as_object()) {
            // Members of the referenced path item are built under this key's template text and
            // with this item's own path-level parameters.
            build(item, target_name, template_text, target_member, resolver, path_parameters);
          }
        }
        // Runs after every "$ref" resolution, whether or not it succeeded.
        leave_referenced_file(resolver);
      } else if (member.is_object()) {
        build(item, name, template_text, member, resolver, path_parameters);
      }
    }
  }

  // Alias linking needs every path's operations built, so it runs last.
  link_aliases(spec);
  return spec;
}

}  // namespace

ApiSpec build_api_spec(const JsonValue& root, std::optional<std::string_view> base_path,
                       std::optional<std::string_view> location, bool downloaded) {
  return build_spec(root, nullptr, base_path, location, downloaded);
}

ApiSpec build_api_spec(std::shared_ptr<const JsonValue> root,
                       std::optional<std::string_view> base_path,
                       std::optional<std::string_view> location, bool downloaded) {
  // The reference is taken before `root` is moved into the owner argument, so it does not depend
  // on which argument is evaluated first.
  const JsonValue& document = *root;
  return build_spec(document, std::move(root), base_path, location, downloaded);
}

}  // namespace vo
