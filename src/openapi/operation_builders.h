// One member of a path item (a method name mapped to an operation object) into the
// Operation of that method, for OpenAPI 3.x and for Swagger 2.0.
#pragma once

#include <optional>     // std::optional
#include <span>         // std::span
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <vector>       // std::vector

#include "base/result.h"          // Result
#include "http/method.h"          // HttpMethod
#include "jcover/coverage_map.h"  // SchemaDraft
#include "json/value.h"           // JsonValue
#include "openapi/left_out.h"     // LeftOutPart, LeftOutParts
#include "openapi/operations.h"   // PathItem, Operation
#include "openapi/parse_error.h"  // ParseError
#include "openapi/references.h"   // RefResolver
#include "openapi/responses.h"    // ResponseEntry

namespace vo {

// Both take the path item, the member name, the "paths" key as written, the member's
// value (any JSON value), the load's resolver and the path item's "parameters" elements.
// A member name that is no HTTP method adds nothing; otherwise the operation exists
// whatever its parts yield: a part that cannot be read is left out.
void build_operation_v3(PathItem& item, std::string_view method_key, std::string_view template_text,
                        const JsonValue& operation, RefResolver& resolver,
                        std::span<const JsonValue> path_parameters);

// As build_operation_v3, with the form and body media types of "consumes" lent to the
// parameter builders, no request-body step and Draft 4 schemas.
void build_operation_v2(PathItem& item, std::string_view method_key, std::string_view template_text,
                        const JsonValue& operation, RefResolver& resolver,
                        std::span<const JsonValue> path_parameters);

struct DocumentedResponses {
  std::vector<ResponseEntry> responses;  // most specific status pattern first
  std::optional<ResponseEntry> default_response;
  // The media types left out of these responses ("response 200 application/json").
  LeftOutParts left_out;
};

// What failed the whole responses step: the response key it failed at (empty when
// "responses" itself is at fault) and the error.
struct ResponsesError {
  std::string key;
  ParseError error;
};

// The operation's "responses": nothing when absent; WrongType "responses" when not an
// object; a response "$ref" that does not resolve or a key that is neither "default" nor a
// status pattern fails the whole step. Extension keys ("x-...") are not responses and are
// passed over. The content of a response that carries no body (every response of a HEAD
// operation, a 1xx, 204 or 304 key) is built with untraceable rows.
Result<DocumentedResponses, ResponsesError> build_documented_responses(const JsonValue& operation,
                                                                       HttpMethod method,
                                                                       RefResolver& resolver,
                                                                       SchemaDraft draft);

// Why the whole responses step failed, in words.
LeftOutPart responses_left_out(const ResponsesError& error);

// The form media type that a "consumes" array gives: its first entry when every entry is a
// form media type (urlencoded exactly, "multipart/...", or plain text), else none (also
// without an array).
std::optional<std::string> form_media_type_of(const JsonValue* consumes);
// The body media type: the first string entry, else "application/json".
std::string body_media_type_of(const JsonValue* consumes);
// The media type a body sent without a Content-Type header is read as: the one string
// entry when there is exactly one and it names a media type, not a range; "application/json"
// when there is no string entry (or no array) or the one entry is "*/*"; none with two or
// more.
std::optional<std::string> sole_body_media_type_of(const JsonValue* consumes);

}  // namespace vo
