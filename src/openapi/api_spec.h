// The loaded description: its path templates with their operations, base path and
// location, and the route table: the router plus what it did not take (aliases,
// unroutable templates, fallback templates, templates holding "#").
#pragma once

#include <cstddef>        // size_t
#include <cstdint>        // uint8_t
#include <functional>     // std::equal_to
#include <optional>       // std::optional
#include <string>         // std::string
#include <string_view>    // std::string_view
#include <unordered_map>  // std::unordered_map
#include <vector>         // std::vector

#include "openapi/operations.h"     // PathItem
#include "openapi/path_template.h"  // PathTemplate
#include "openapi/text_hash.h"      // SeededTextHash
#include "router/router.h"          // Router

namespace vo {

// Text-keyed maps looked up with string_view, each with its own random hash seed.
template <class V>
using TextMap = std::unordered_map<std::string, V, SeededTextHash, std::equal_to<>>;

enum class UnroutableReason : uint8_t {
  MultipleParamsInSegment = 0,
  InvalidParam = 1,
  InvalidCatchAll = 2,
};

// "multiple_params_in_segment", "invalid_param", "invalid_catch_all"; nullptr otherwise.
const char* unroutable_reason_text(UnroutableReason reason);

// A later template the router refused as a duplicate of an earlier route.
struct RouteAlias {
  std::string canonical;  // the earlier route's text as the router names it
  TextMap<std::string> renames;  // alias parameter name -> canonical name, differing only
};

struct FallbackTemplate {
  PathTemplate segments;  // parsed from the template less one trailing "/"
  std::string template_text;  // the full template as written
};

struct PathEntry {
  std::string template_text;  // base path followed by the "paths" key
  PathItem item;
};

// Full template text -> PathItem in insertion order.
struct PathsMap {
  std::vector<PathEntry> entries;
  TextMap<size_t> index;
};

struct ApiSpec {
  Router router;  // route values are indexes into paths.entries
  PathsMap paths;
  std::vector<FallbackTemplate> fallback_templates;
  std::optional<std::string> base_path;  // no trailing "/"
  std::optional<std::string> location;
  TextMap<RouteAlias> aliases;
  TextMap<UnroutableReason> unroutable;
  TextMap<std::vector<std::string>> fragment_templates;
  // The router compares literal text in the percent-encoded form request paths have; for
  // the routes whose text that changed, the encoded text -> the text as written, so that a
  // conflict is reported with the template as the description writes it.
  TextMap<std::string> written_routes;
};

// An empty ApiSpec with room for `path_capacity` templates; every trailing "/" of the base
// path is dropped (one made of slashes only stays, empty).
ApiSpec new_api_spec(size_t path_capacity, std::optional<std::string_view> base_path,
                     std::optional<std::string_view> location);

std::optional<size_t> find_path_index(const PathsMap& paths, std::string_view template_text);

// Enters one "paths" key into the route table and the paths map and gives its PathItem
// to fill (the existing one when the full template is already there).
PathItem& insert_route(ApiSpec& spec, std::string_view path_key);

// The template with its "#" part taken out of the path ("/p#old/items" gives "/p/items");
// nothing when the text holds no "#".
std::optional<std::string> strip_path_fragment(std::string_view text);

void mark_unroutable(ApiSpec& spec, std::string template_text, UnroutableReason reason);

// Appends a fallback for the template (parsed less one trailing "/"); nothing when the
// template cannot be parsed.
void add_fallback_template(ApiSpec& spec, std::string_view template_text);

}  // namespace vo
