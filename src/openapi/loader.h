// From one parsed API description to its ApiSpec: base path, description version, every
// path template with its operations in the route table, and the alias links.
#pragma once

#include <memory>       // std::shared_ptr
#include <optional>     // std::optional
#include <string>       // std::string
#include <string_view>  // std::string_view

#include "json/value.h"          // JsonValue
#include "openapi/api_spec.h"    // ApiSpec
#include "openapi/references.h"  // SpecVersion

namespace vo {

// Never fails: whatever of the description cannot be read is left out. `base_path` is the
// caller's, taken as given; `location` is the description's file path or URL, against
// whose directory file references are read. `downloaded`: the description was fetched by
// URL, so no file reference of it is read (neither is one of a description whose location
// is an http or https URL).
ApiSpec build_api_spec(const JsonValue& root, std::optional<std::string_view> base_path,
                       std::optional<std::string_view> location, bool downloaded = false);

// The same for a caller that shares the document (not null): the schemas prepared only when
// first read are then made from it, where the other form keeps a copy for them.
ApiSpec build_api_spec(std::shared_ptr<const JsonValue> root,
                       std::optional<std::string_view> base_path,
                       std::optional<std::string_view> location, bool downloaded = false);

// Swagger 2.0 when the root has "swagger" (any value); OpenAPI 3.1 when "openapi" is a
// text beginning "3.1" ("3.10" too); OpenAPI 3.0 otherwise.
SpecVersion detect_spec_version(const JsonValue& root);

// The base path of the document when the caller gave none: "basePath" of a Swagger 2.0
// document ("swagger" exactly "2.0"), else the first server's URL with its variables'
// defaults filled in. Trailing "/"s are still there.
std::optional<std::string> document_base_path(const JsonValue& root);

}  // namespace vo
