// Texts of the load errors that leave a part of an operation out.
#include "openapi/left_out.h"

#include <string>  // std::to_string

#include "base/overloaded.h"  // Overloaded
#include "text/utf8.h"            // append_utf8

namespace vo {

namespace {

// Turns load errors into the phrases used when part of an operation is left out.
// parse_error_reason chooses a phrase for each ParseError alternative, helped by quoted,
// expected_types, hydration_reason and schema_compile_error_text. left_out_message joins the part
// and the reason into "<part> left out: <reason>". Text taken from the description is put in
// double quotes as it stands, with no escaping.
std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

// "a string", "an object", ...: the expected types of a WrongType error.
std::string expected_types(JsonTypeMask mask) {
  static constexpr struct {
    JsonTypeMask bit;
    const char* words;
  } kNames[] = {
      {kTypeNull, "null"},      {kTypeBoolean, "a boolean"}, {kTypeInteger, "an integer"},
      {kTypeNumber, "a number"}, {kTypeString, "a string"},   {kTypeArray, "an array"},
      {kTypeObject, "an object"},
  };
  std::string out;
  // Bits are read in the table's fixed order, so a mask with string and null always reads "null or
  // a string".
  for (const auto& name : kNames) {
    if ((mask & name.bit) == 0) continue;
    if (!out.empty()) out += " or ";
    out += name.words;
  }
  // An empty mask, or one with only bits outside the table, gives "of another type".
  return out.empty() ? std::string("of another type") : out;
}

std::string hydration_reason(const HydrationError& error) {
  std::string out = "its schema's reference " + quoted(error.reference);
  switch (error.kind) {
    case HydrationError::Kind::InvalidPointerUtf8:
      out += " is not UTF-8 once decoded";
      break;
    case HydrationError::Kind::UnresolvableReference:
      out += " does not resolve";
      break;
    case HydrationError::Kind::NonLocalReference:
      out += " points outside the description";
      break;
  }
  return out;
}

}  // namespace

std::string schema_compile_error_text(const SchemaCompileError& error) {
  std::string out = error.message;
  // Meta-schema failures are located by instance location, other failures by keyword location; an
  // empty location adds nothing.
  const std::string& where =
      error.kind == SchemaCompileErrorKind::MetaSchema ? error.instance_location : error.keyword_location;
  if (!where.empty()) out += " at " + where;
  return out;
}

std::string parse_error_reason(const ParseError& error) {
  return std::visit(
      Overloaded{
          [](const MissingKey& e) { return quoted(e.key) + " is missing"; },
          [](const WrongType& e) {
            return quoted(e.key) + " is not " + expected_types(e.expected);
          },
          [](const InvalidValue& e) { return quoted(e.key) + " cannot be " + quoted(e.value); },
          [](const PointerNotFound& e) {
            return "its reference's pointer " + quoted(e.pointer) + " finds nothing";
          },
          [](const RefNotString& e) { return "its \"$ref\" is not a string: " + e.value; },
          [](const UnsupportedRef& e) {
            std::string_view text = e.reference;
            const bool remote = text.starts_with("http://") || text.starts_with("https://");
            return "its reference " + quoted(e.reference) +
                   (remote ? " names a remote document, which is never read"
                           : " holds no \"#\"");
          },
          [](const ReferencedFile& e) {
            return "its reference into " + quoted(e.file) + " does not resolve: " + e.message;
          },
          [](const StatusKeyLength&) {
            return std::string("a response key is not three characters long");
          },
          [](const StatusKeyChar& e) {
            std::string character;
            // The code point is written as UTF-8 so that the character prints as itself.
            append_utf8(e.character, character);
            return "a response key holds " + quoted(character) + ", neither a digit nor X";
          },
          [](const CompileFailed& e) {
            // A compile failure may carry no error, and then "no reason given" stands in for its
            // text.
            return "its schema does not compile: " +
                   (e.error ? schema_compile_error_text(*e.error) : std::string("no reason given"));
          },
          [](const HydrationFailed& e) { return hydration_reason(e.error); },
      },
      error);
}

std::string left_out_message(const LeftOutPart& left_out) {
  std::string out;
  // 11 is the length of " left out: ".
  out.reserve(left_out.part.size() + left_out.reason.size() + 11);
  out += left_out.part;
  out += " left out: ";
  out += left_out.reason;
  return out;
}

}  // namespace vo
