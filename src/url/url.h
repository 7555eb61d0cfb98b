// WHATWG URLs: the basic URL parser (every scheme, optional base) and the serialised
// components the router and the recorder read.
#pragma once

#include <cstdint>      // uint8_t, uint16_t, uint32_t
#include <optional>     // std::optional
#include <string>       // std::string
#include <string_view>  // std::string_view

#include "base/result.h"

namespace vo {

// Why a text is not a URL. The numbers are fixed: the binding layer hands them on as
// one byte and looks their descriptions up with url_failure_description.
enum class UrlFailure : uint8_t {
  EmptyHost = 0,                   // "empty host"
  InvalidDomain = 1,               // "invalid international domain name"
  InvalidPort = 2,                 // "invalid port number"
  InvalidIpv4 = 3,                 // "invalid IPv4 address"
  InvalidIpv6 = 4,                 // "invalid IPv6 address"
  InvalidDomainCharacter = 5,      // "invalid domain character"
  RelativeWithoutBase = 6,         // "relative URL without a base"
  RelativeWithOpaqueBase = 7,      // "relative URL with a cannot-be-a-base base"
  SetHostOnOpaque = 8,             // only a host setter can meet it; the parser never does
  TooLong = 9,                     // "URLs more than 4 GB are not supported"
};

inline constexpr uint8_t kUrlFailureCount = 10;

// The fixed description of a failure kind ("empty host", ...). An out-of-range code
// gives the empty text.
std::string_view url_failure_description(UrlFailure kind);
std::string_view url_failure_description(uint8_t kind);

struct UrlError {
  UrlFailure kind = UrlFailure::RelativeWithoutBase;
  uint8_t code() const { return static_cast<uint8_t>(kind); }
  std::string_view description() const { return url_failure_description(kind); }
};

// A parsed URL. It holds one text, its serialisation (href), and the offsets of the
// components inside it, so every accessor is a view into that text and copying a Url
// copies one string.
//
//   https://user:pass@example.com:8080/a/b?q=1#frag
//   ^    ^  ^   ^     ^          ^    ^   ^   ^
//   |    |  |   |     |          |    |   |   fragment_start_ ('#')
//   |    |  |   |     |          |    |   query_start_ ('?')
//   |    |  |   |     |          |    path_start_
//   |    |  |   |     |          host_end_
//   |    |  |   |     host_start_
//   |    |  |   username_end_ (':' or '@')
//   |    |  username_start_
//   |    scheme_end_ (':')
//   0
//
// A URL without a host whose path begins with an empty segment ("web+demo:/.//p")
// carries "/." between scheme and path in href; path() starts after it.
class Url {
 public:
  // The whole serialisation, fragment included.
  std::string_view href() const { return buffer_; }
  // Lower-case scheme, without the ':'.
  std::string_view scheme() const { return view(0, scheme_end_); }
  bool is_special() const { return special_; }
  // Percent-encoded user name and password; empty when absent.
  std::string_view username() const { return view(username_start_, username_end_); }
  std::string_view password() const;
  // False when the URL has no host at all ("mailto:x", "web+demo:/p"); "file:///p" has
  // the empty host.
  bool has_host() const { return has_host_; }
  // The serialised host: a domain in ASCII, "1.2.3.4", "[::1]", an opaque host, or empty.
  std::string_view host() const { return view(host_start_, host_end_); }
  // The port when present; a port equal to the scheme's default is never kept.
  std::optional<uint16_t> port() const {
    return port_ < 0 ? std::nullopt : std::optional<uint16_t>(static_cast<uint16_t>(port_));
  }
  // The serialised path: percent-encoded, dot segments resolved, "/" at least for
  // special schemes; an opaque path ("mailto:x" gives "x") is kept as written, encoded.
  std::string_view path() const { return view(path_start_, path_end()); }
  bool has_opaque_path() const { return opaque_path_; }
  // The query without its '?'; has_query distinguishes "no query" from "empty query".
  bool has_query() const { return query_start_ != kNone; }
  std::string_view query() const;
  // The fragment without its '#'.
  bool has_fragment() const { return fragment_start_ != kNone; }
  std::string_view fragment() const;

 private:
  friend class UrlBuilder;
  static constexpr uint32_t kNone = UINT32_MAX;

  std::string_view view(uint32_t from, uint32_t to) const {
    return std::string_view(buffer_).substr(from, to - from);
  }
  uint32_t path_end() const;

  std::string buffer_;
  uint32_t scheme_end_ = 0;
  uint32_t username_start_ = 0;
  uint32_t username_end_ = 0;
  uint32_t host_start_ = 0;
  uint32_t host_end_ = 0;
  uint32_t path_start_ = 0;
  uint32_t query_start_ = kNone;
  uint32_t fragment_start_ = kNone;
  int32_t port_ = -1;
  bool special_ = false;
  bool has_host_ = false;
  bool opaque_path_ = false;
};

// Parses input as the URL Standard's basic URL parser does: leading and trailing C0
// controls and spaces are stripped, tabs and newlines removed, and a relative reference
// is resolved against base when one is given. The input is UTF-8; a byte sequence that
// is not is percent-encoded byte by byte where the component is encoded, and refused in
// a domain. Inputs longer than 4 GB fail with TooLong.
Result<Url, UrlError> parse_url(std::string_view input, const Url* base = nullptr);

}  // namespace vo
