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

namespace vo {

// Where percent-decoded bytes stop being UTF-8.
struct Utf8DecodeError {
  size_t valid_up_to = 0;            // offset of the first invalid byte
  std::optional<uint8_t> error_len;  // length of the invalid sequence; none when the text
                                     // ends inside a sequence
  bool operator==(const Utf8DecodeError&) const = default;
};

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
