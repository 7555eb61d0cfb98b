// XML request and response bodies as JSON values, typed and named by the schema's hints.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "json/value.h"
#include "xml/hints.h"
#include "xml/tokenizer.h"

namespace vo {

struct XmlError {
  enum class Kind {
    ReaderError,    // malformed markup, as the tokenizer reported it
    InvalidText,    // a name, value or text that is not UTF-8, or an undecodable reference
    UnexpectedEnd,  // the input ended inside an element
    TooDeep,        // elements nested deeper than the conversion follows
  };
  Kind kind = Kind::ReaderError;
  std::string message;
};

// Elements nested deeper than this end the conversion with TooDeep.
inline constexpr size_t kMaxXmlDepth = 256;

// The whole conversion: null for a body without an element.
Result<JsonValue, XmlError> parse_xml_body(std::string_view body, const XmlHints& hints);

// The pieces of the conversion, exposed for their own tests.
std::string xml_child_hint_path(const XmlHints& hints, std::string_view parent,
                                std::string_view local_name);
// The path whose hints describe the content of an element met at `child_path` below an
// element that is not wrapped: an unwrapped array's element is one of its items, so its text,
// attributes and children take the items' hints, as a wrapped array's elements do.
std::string xml_element_hint_path(const XmlHints& hints, const std::string& child_path);
JsonTypeMask xml_hint_types(const XmlHints& hints, std::string_view path);
// Stores a child element's value in the children map (an object JsonValue).
void insert_xml_child(const XmlHints& hints, JsonValue& children, std::string_view local_name,
                      JsonValue value, const std::string& child_path);
void push_xml_item(JsonValue& children, JsonValue value);
std::optional<JsonValue> take_xml_items(JsonValue& children);

}  // namespace vo
