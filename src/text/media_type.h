// Media types (RFC 9110): type "/" subtype with an optional "+suffix", then parameters.
#pragma once

#include <cstdint>      // uint8_t, uint32_t
#include <optional>     // std::optional
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <vector>       // std::vector

#include "base/result.h"

namespace vo {

struct MediaTypeParameter {
  std::string name;   // ASCII lower case
  std::string value;  // as written; a quoted value without its quotes and backslashes
};

// A parsed media type. The essence, type "/" subtype with any suffix, is kept as one
// lower-case text because comparing essences is what callers do most.
struct MediaType {
  std::string essence;  // "application/vnd.api+json"
  uint32_t slash = 0;   // offset of the '/' in essence
  std::vector<MediaTypeParameter> parameters;  // in order of appearance, repeats kept

  std::string_view type() const { return std::string_view(essence).substr(0, slash); }
  // The subtype with its suffix ("vnd.api+json").
  std::string_view subtype() const { return std::string_view(essence).substr(slash + 1); }
  // The text after the last '+' of the subtype when the '+' has text on both sides
  // ("json" for "vnd.api+json"); absent otherwise.
  std::optional<std::string_view> suffix() const;
  // The subtype less "+" and its suffix ("vnd.api"); the whole subtype without a suffix.
  std::string_view subtype_without_suffix() const;
  // The value of the first parameter with this (lower-case) name.
  const std::string* parameter(std::string_view name) const;
};

enum class MediaTypeError : uint8_t {
  InvalidType,       // empty, or a character outside the token set
  MissingSlash,      // no "/" after the type
  InvalidSubtype,    // empty, or a character outside the token set
  InvalidParameter,  // a parameter that is not name "=" value, or junk between them
  UnclosedQuote,     // a quoted value without its closing quote
};

// Parses a media type. Spaces and tabs around the whole text and around each ";" are
// allowed; none around "=", as the grammar has it. Empty parameters (";;", a trailing
// ";") are allowed and skipped. Type, subtype and parameter names are lower-cased.
Result<MediaType, MediaTypeError> parse_media_type(std::string_view text);

// True when both have the same essence: parameters never count. A range is only the same
// as the same range text here ("application/*" is not "application/json"); what a range
// holds is media_range_contains.
inline bool same_media_type_essence(const MediaType& a, const MediaType& b) {
  return a.essence == b.essence;
}

// A media range: "*" as the type ("*/*") or as the subtype less its suffix ("application/*",
// "application/*+json").
bool is_media_range(const MediaType& media_type);

// Whether `range` holds `media_type`, parameters aside: a "*" type holds every type, a "*"
// subtype every subtype of the type, and "*+suffix" exactly the subtypes that carry that
// suffix ("application/*+json" holds "application/vnd.x+json", not "application/json").
// A media type that is no range holds only its own essence.
bool media_range_contains(const MediaType& range, const MediaType& media_type);

}  // namespace vo
