// The request body of an OpenAPI 3.x operation as body parameters: one per media type of
// its "content" that declares a "schema".
#pragma once

#include <optional>  // std::optional
#include <string>    // std::string
#include <vector>    // std::vector

#include "json/value.h"          // JsonValue
#include "openapi/left_out.h"    // LeftOutParts
#include "openapi/parameters.h"  // Parameter
#include "openapi/references.h"  // RefResolver

namespace vo {

// Appends (or replaces, by media type) one body parameter per usable media type of the
// operation's "requestBody", in byte-wise key order. The schema of each is pre-marked for
// the way bodies of its media type arrive: plain text as one string, forms field by field
// as text, binary strings as opaque; a range key only with what holds for every body it
// may take. Each knows which requests it takes (BodyKeyMatch), so that exactly one key's
// essence or range takes a request. Media types that cannot be prepared are left out, and
// noted in `left_out` when given (so is the whole body when its "$ref" fails).
// Gives the media type a body sent without a Content-Type header is read as: the one key
// of "content" when there is exactly one and it names a media type, not a range; every
// key counts, also one that was left out or declares no schema.
std::optional<std::string> build_request_body_parameters(const JsonValue& operation,
                                                         std::vector<Parameter>& parameters,
                                                         RefResolver& resolver,
                                                         LeftOutParts* left_out = nullptr);

// True for a text that parses as a media type whose type and subtype name no range ("*").
bool is_concrete_media_type(std::string_view text);

}  // namespace vo
