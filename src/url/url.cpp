// Failure descriptions and the accessors of Url that need more than one offset.
#include "url/url.h"

namespace vo {

std::string_view url_failure_description(UrlFailure kind) {
  return url_failure_description(static_cast<uint8_t>(kind));
}

std::string_view url_failure_description(uint8_t kind) {
  switch (kind) {
    case 0: return "empty host";
    case 1: return "invalid international domain name";
    case 2: return "invalid port number";
    case 3: return "invalid IPv4 address";
    case 4: return "invalid IPv6 address";
    case 5: return "invalid domain character";
    case 6: return "relative URL without a base";
    case 7: return "relative URL with a cannot-be-a-base base";
    // U+2019 RIGHT SINGLE QUOTATION MARK, written as UTF-8 bytes.
    case 8: return "a cannot-be-a-base URL doesn\xE2\x80\x99t have a host to set";
    case 9: return "URLs more than 4 GB are not supported";
    default: return {};
  }
}

std::string_view Url::password() const {
  if (username_end_ < host_start_ && buffer_[username_end_] == ':') {
    return view(username_end_ + 1, host_start_ - 1);
  }
  return {};
}

uint32_t Url::path_end() const {
  if (query_start_ != kNone) return query_start_;
  if (fragment_start_ != kNone) return fragment_start_;
  return static_cast<uint32_t>(buffer_.size());
}

std::string_view Url::query() const {
  if (query_start_ == kNone) return {};
  uint32_t end = fragment_start_ != kNone ? fragment_start_ : static_cast<uint32_t>(buffer_.size());
  return view(query_start_ + 1, end);
}

std::string_view Url::fragment() const {
  if (fragment_start_ == kNone) return {};
  return view(fragment_start_ + 1, static_cast<uint32_t>(buffer_.size()));
}

}  // namespace vo
