// The error a loading step returns. The loader leaves the element concerned out and goes
// on; when that element is a part of an operation, the error becomes one of the
// operation's errors in words (openapi/left_out.h), and is otherwise dropped.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "hydration/hydration.h"
#include "json/type_mask.h"
#include "jsonschema/validator.h"

namespace vo {

struct MissingKey {
  const char* key;
};
struct WrongType {
  const char* key;
  JsonTypeMask expected;
};
struct InvalidValue {
  std::string value;
  const char* key;
};
struct PointerNotFound {
  std::string pointer;
};
struct RefNotString {
  std::string value;  // the member's value as compact JSON
};
struct UnsupportedRef {
  std::string reference;
};
struct ReferencedFile {
  std::string pointer;
  std::string file;
  const char* message;  // "Can't open file" or "Invalid JSON in referenced file"
};
struct StatusKeyLength {};
struct StatusKeyChar {
  char32_t character;
};
struct CompileFailed {
  std::shared_ptr<const SchemaCompileError> error;  // of the last failed attempt
};
struct HydrationFailed {
  HydrationError error;
};

// Alternatives in their fixed order: the index is the variant's code.
using ParseError = std::variant<MissingKey, WrongType, InvalidValue, PointerNotFound,
                                RefNotString, UnsupportedRef, ReferencedFile, StatusKeyLength,
                                StatusKeyChar, CompileFailed, HydrationFailed>;

inline constexpr const char* kCantOpenFile = "Can't open file";
inline constexpr const char* kInvalidJsonInReferencedFile = "Invalid JSON in referenced file";

}  // namespace vo
