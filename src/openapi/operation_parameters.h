// The parameter list of one operation: path-level declarations, the operation's own
// declarations (an equal parameter replacing the earlier in its place), then a string
// path parameter for every template parameter nobody declared.
#pragma once

#include <string_view>  // std::string_view
#include <vector>       // std::vector

#include "json/value.h"          // JsonValue
#include "openapi/left_out.h"    // LeftOutParts
#include "openapi/parameters.h"  // Parameter
#include "openapi/references.h"  // RefResolver

namespace vo {

// Resolves one level of the declaration's "$ref" (without entering its file), builds the
// parameter and adds or replaces it. A declaration that fails is left out, and noted in
// `left_out` when given.
void add_declared_parameter(RefResolver& resolver, std::vector<Parameter>& parameters,
                            const JsonValue& declaration, LeftOutParts* left_out = nullptr);

// Every element of the operation's "parameters" array, in order.
void add_operation_parameters(RefResolver& resolver, std::vector<Parameter>& parameters,
                              const JsonValue& operation, LeftOutParts* left_out = nullptr);

// Replaces the first parameter of the same version, location and identity text in its
// place, or appends.
void add_or_replace_parameter(std::vector<Parameter>& parameters, Parameter parameter);

// A string path parameter (style simple without explode, or csv) for every "{name}" of the
// template without a path parameter of that name; "{}" is skipped, and an unclosed "{"
// names the rest of the template. A name whose declared path parameter was left out
// (noted in `left_out`) gets none: a string stand-in would count as checked what was not.
void add_implicit_path_parameters(const RefResolver& resolver, std::vector<Parameter>& parameters,
                                  std::string_view template_text,
                                  const LeftOutParts* left_out = nullptr);

}  // namespace vo
