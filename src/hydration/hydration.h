// Makes a schema cut out of a description self-contained: every definition it reaches
// through local "#/" references is copied into it at the same pointer path, so the "$ref"
// texts, left as they are, resolve inside the fragment itself.
#pragma once

#include <cstddef>   // size_t
#include <cstdint>   // uint8_t
#include <optional>  // std::optional
#include <string>    // std::string

#include "base/result.h"  // Result
#include "json/value.h"   // JsonValue
#include "text/utf8.h"   // Utf8Error

namespace vo {

// Where percent-decoded bytes stop being UTF-8: the text library's report, under the name
// this interface has always used.
using Utf8DecodeError = Utf8Error;

struct HydrationError {
  enum class Kind : uint8_t {
    InvalidPointerUtf8 = 0,     // the pointer is not UTF-8 after percent-decoding
    UnresolvableReference = 1,  // the pointer leads to no value of the document
    NonLocalReference = 2,      // the text does not begin with "#/"
  };
  Kind kind = Kind::NonLocalReference;
  std::string reference;  // the "$ref" text as written
  Utf8DecodeError utf8;   // InvalidPointerUtf8 only
};

// Takes the fragment over and gives it back with the copied definitions, or the first error
// met in walk order (the fragment is then released). A fragment without string "$ref"s comes
// back untouched; a non-object fragment is returned unmerged.
Result<JsonValue, HydrationError> hydrate_local_refs(JsonValue fragment, const JsonValue& document);

}  // namespace vo
