// The request body of an OpenAPI 3.x operation as body parameters: one per media type of
// its "content" that declares a "schema".
#pragma once

#include <vector>  // std::vector

#include "json/value.h"          // JsonValue
#include "openapi/parameters.h"  // Parameter
#include "openapi/references.h"  // RefResolver

namespace vo {

// Appends (or replaces, by media type) one body parameter per usable media type of the
// operation's "requestBody", in byte-wise key order. The schema of each is pre-marked for
// the way bodies of its media type arrive: plain text as one string, forms field by field
// as text, binary strings as opaque. Media types that cannot be prepared are left out.
void build_request_body_parameters(const JsonValue& operation, std::vector<Parameter>& parameters,
                                   RefResolver& resolver);

}  // namespace vo
