// The words for a part of an operation that loading had to leave out: the part as the
// description names it and the reason its load error gives. They become errors of the
// operation, so that a part nothing can check never lets the operation pass for covered.
#pragma once

#include <string>       // std::string
#include <string_view>  // std::string_view
#include <vector>       // std::vector

#include "jsonschema/validator.h"  // SchemaCompileError
#include "openapi/parse_error.h"   // ParseError

namespace vo {

struct LeftOutPart {
  std::string part;    // "query parameter limit", "request body application/json", ...
  std::string reason;  // "its schema does not compile: ..."
};

// Where the parts of one operation that were left out are noted; none: nobody asks.
using LeftOutParts = std::vector<LeftOutPart>;

// The reason a load error gives, as a phrase about the part it concerns ("its schema does
// not compile: ...", "\"name\" is missing").
std::string parse_error_reason(const ParseError& error);

// What the validator refused in a schema, and where.
std::string schema_compile_error_text(const SchemaCompileError& error);

// "<part> left out: <reason>".
std::string left_out_message(const LeftOutPart& left_out);

}  // namespace vo
