// The request path offered to the router, and the matching of a request path against a
// template the router does not hold.
#pragma once

#include <string>       // std::string
#include <string_view>  // std::string_view

#include "openapi/path_template.h"  // PathTemplate, PathParamPairs
#include "url/url.h"                // Url

namespace vo {

// For descriptions whose templates hold "#": the URL's path followed by "#" and its
// fragment when the fragment is not empty ("%23" in the path then stays); otherwise the
// path with every "%23" turned into "#".
std::string request_path_with_fragment(const Url& url);

// Matches a request path (one trailing "/" already removed) against a template segment by
// segment, pieces compared as they stand. On a match the pairs of every parameter are
// appended in template order; on a miss `pairs` is left as it was.
bool match_fallback_template(const PathTemplate& tpl, std::string_view path, PathParamPairs& pairs);

// Request paths arrive as the URL parser serialises them, percent-encoded, while
// templates are written as people read them ("/café/{id}", "/a b"). A byte of literal
// template text that the parser would encode in a path is compared in its encoded form:
// controls, space, non-ASCII bytes and " < > ? ^ ` { }. "#" stays, since templates holding
// it are matched against the request path with its fragment.
bool is_encoded_in_request_path(unsigned char c);

// Appends the literal text as a request path would carry it.
void append_request_path_literal(std::string& out, std::string_view literal);

// Rewrites every literal piece of the template (whole Literal segments and the Literal
// parts of Mixed ones) as a request path would carry it; parameter names stay.
void encode_template_literals(PathTemplate& tpl);

}  // namespace vo
