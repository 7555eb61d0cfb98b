// The basic URL parser: the URL Standard's state machine (its state names kept so each
// branch can be checked against it), run over UTF-8 bytes, and the serialiser that
// turns the parsed components into one Url buffer.
#include <cstddef>      // size_t, ptrdiff_t
#include <cstdint>      // uint32_t, int32_t, UINT32_MAX
#include <string>       // std::string, std::to_string
#include <string_view>  // std::string_view

#include "url/encode.h"
#include "url/host.h"
#include "url/url.h"

namespace vo {

using namespace url_detail;

namespace {

enum class State : uint8_t {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// The components while the state machine runs. The path is kept serialised: every
// segment preceded by '/', so removing the last segment is a truncation.
struct Parts {
  std::string scheme;
  std::string username;
  std::string password;
  std::string host;
  std::string path;
  std::string query;
  std::string fragment;
  int32_t port = -1;
  int32_t default_port = -1;
  bool special = false;
  bool has_host = false;
  bool opaque_path = false;
  bool has_query = false;
  bool has_fragment = false;
};

void set_scheme(Parts& parts, std::string_view scheme) {
  parts.scheme.assign(scheme);
  parts.special = true;
  if (scheme == "http" || scheme == "ws") {
    parts.default_port = 80;
  } else if (scheme == "https" || scheme == "wss") {
    parts.default_port = 443;
  } else if (scheme == "ftp") {
    parts.default_port = 21;
  } else if (scheme == "file") {
    parts.default_port = -1;
  } else {
    parts.special = false;
    parts.default_port = -1;
  }
}

void copy_authority(const Url& base, Parts& parts) {
  parts.username.assign(base.username());
  parts.password.assign(base.password());
  parts.has_host = base.has_host();
  parts.host.assign(base.host());
  auto port = base.port();
  parts.port = port ? static_cast<int32_t>(*port) : -1;
}

void copy_query(const Url& base, Parts& parts) {
  parts.has_query = base.has_query();
  parts.query.assign(base.query());
}

// Two code points: an ASCII letter, then ':' or '|'.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// The first segment of a serialised non-opaque path ("/C:/x" gives "C:").
std::string_view first_segment(std::string_view path) {
  if (path.empty()) return {};
  size_t end = path.find('/', 1);
  return path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
}

bool is_dot_encoded(std::string_view s) {
  return s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e';
}

bool is_single_dot_segment(std::string_view s) { return s == "." || is_dot_encoded(s); }

bool is_double_dot_segment(std::string_view s) {
  if (s == "..") return true;
  if (s.size() == 4) {
    return (s[0] == '.' && is_dot_encoded(s.substr(1))) ||
           (is_dot_encoded(s.substr(0, 3)) && s[3] == '.');
  }
  return s.size() == 6 && is_dot_encoded(s.substr(0, 3)) && is_dot_encoded(s.substr(3));
}

// Removes the last path segment, except a file URL's lone drive letter.
void shorten_path(Parts& parts) {
  std::string& path = parts.path;
  if (path.empty()) return;
  if (parts.scheme == "file" && path.find('/', 1) == std::string::npos &&
      is_normalized_windows_drive_letter(std::string_view(path).substr(1))) {
    return;
  }
  path.resize(path.rfind('/'));
}

bool is_scheme_byte(int c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

constexpr int kEof = -1;

// Strips leading and trailing C0 controls and spaces; tabs and newlines anywhere are
// removed into scratch only when there are some, so most inputs are not copied.
std::string_view preprocess(std::string_view input, std::string& scratch) {
  size_t begin = 0;
  size_t end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  input = input.substr(begin, end - begin);
  bool has_tab_or_newline = false;
  for (char c : input) {
    if (c == '\t' || c == '\n' || c == '\r') {
      has_tab_or_newline = true;
      break;
    }
  }
  if (!has_tab_or_newline) return input;
  scratch.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') scratch.push_back(c);
  }
  return scratch;
}

}  // namespace

class UrlBuilder {
 public:
  static Result<Url, UrlError> run(std::string_view input, const Url* base);

 private:
  static Result<Url, UrlError> assemble(const Parts& parts);
};

Result<Url, UrlError> UrlBuilder::run(std::string_view raw_input, const Url* base) {
  auto fail = [](UrlFailure kind) { return make_err(UrlError{kind}); };
  if (raw_input.size() > UINT32_MAX) return fail(UrlFailure::TooLong);

  std::string scratch;
  const std::string_view in = preprocess(raw_input, scratch);
  const ptrdiff_t n = static_cast<ptrdiff_t>(in.size());

  Parts parts;
  State state = State::SchemeStart;
  ptrdiff_t p = 0;
  // The state's buffer is the input from buf_start up to p (only the path needs a
  // buffer of its own, and it writes straight into parts.path).
  ptrdiff_t buf_start = 0;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  bool segment_open = false;
  size_t segment_start = 0;

  auto at = [&](ptrdiff_t i) -> int {
    return i >= 0 && i < n ? static_cast<unsigned char>(in[static_cast<size_t>(i)]) : kEof;
  };
  auto buffer = [&]() {
    return in.substr(static_cast<size_t>(buf_start), static_cast<size_t>(p - buf_start));
  };
  auto rest = [&]() { return in.substr(static_cast<size_t>(p)); };

  // Every step either moves p forward or changes state towards the end, so the loop
  // ends after a bounded number of rounds per input byte.
  for (;; ++p) {
    const int c = at(p);
    switch (state) {
      case State::SchemeStart:
        if (is_ascii_alpha(c)) {
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --p;
        }
        break;

      case State::Scheme:
        if (is_scheme_byte(c)) break;
        if (c == ':') {
          std::string lowered(buffer());
          for (char& ch : lowered) ch = ascii_lower(ch);
          set_scheme(parts, lowered);
          if (parts.scheme == "file") {
            state = State::File;
          } else if (parts.special && base != nullptr && base->scheme() == parts.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (parts.special) {
            state = State::SpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {
            state = State::PathOrAuthority;
            ++p;
          } else {
            parts.opaque_path = true;
            state = State::OpaquePath;
          }
        } else {
          // Not a scheme after all: start over from the first byte.
          state = State::NoScheme;
          p = -1;
        }
        break;

      case State::NoScheme:
        if (base == nullptr) return fail(UrlFailure::RelativeWithoutBase);
        if (base->has_opaque_path()) {
          if (c != '#') return fail(UrlFailure::RelativeWithOpaqueBase);
          set_scheme(parts, base->scheme());
          parts.path.assign(base->path());
          parts.opaque_path = true;
          copy_query(*base, parts);
          parts.has_fragment = true;
          state = State::Fragment;
        } else if (base->scheme() != "file") {
          state = State::Relative;
          --p;
        } else {
          state = State::File;
          --p;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && at(p + 1) == '/') {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::Relative;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
          buf_start = p + 1;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Relative:
        set_scheme(parts, base->scheme());
        if (c == '/' || (parts.special && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          copy_authority(*base, parts);
          parts.path.assign(base->path());
          copy_query(*base, parts);
          if (c == '?') {
            parts.has_query = true;
            parts.query.clear();
            state = State::Query;
          } else if (c == '#') {
            parts.has_fragment = true;
            state = State::Fragment;
          } else if (c != kEof) {
            parts.has_query = false;
            parts.query.clear();
            shorten_path(parts);
            state = State::Path;
            --p;
          }
        }
        break;

      case State::RelativeSlash:
        if (parts.special && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
          buf_start = p + 1;
        } else {
          copy_authority(*base, parts);
          state = State::Path;
          --p;
        }
        break;

      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(p + 1) == '/') {
          ++p;
        } else {
          --p;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
          buf_start = p + 1;
        }
        break;

      case State::Authority:
        if (c == '@') {
          std::string& first = password_token_seen ? parts.password : parts.username;
          if (at_sign_seen) first += "%40";
          at_sign_seen = true;
          for (char ch : buffer()) {
            if (ch == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? parts.password : parts.username,
                           static_cast<unsigned char>(ch), kUserinfoSet);
          }
          buf_start = p + 1;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                   (parts.special && c == '\\')) {
          if (at_sign_seen && buf_start == p) return fail(UrlFailure::EmptyHost);
          // Read the host part again, from where the credentials ended.
          p = buf_start - 1;
          inside_brackets = false;
          state = State::Host;
        }
        break;

      case State::Host:
        if (c == ':' && !inside_brackets) {
          if (buf_start == p) return fail(UrlFailure::EmptyHost);
          if (auto err = parse_host(buffer(), !parts.special, parts.host)) return fail(*err);
          parts.has_host = true;
          state = State::Port;
          buf_start = p + 1;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' ||
                   (parts.special && c == '\\')) {
          if (parts.special && buf_start == p) return fail(UrlFailure::EmptyHost);
          if (auto err = parse_host(buffer(), !parts.special, parts.host)) return fail(*err);
          parts.has_host = true;
          state = State::PathStart;
          --p;
        } else if (c == '[') {
          inside_brackets = true;
        } else if (c == ']') {
          inside_brackets = false;
        }
        break;

      case State::Port:
        if (is_ascii_digit(c)) break;
        if (c == kEof || c == '/' || c == '?' || c == '#' || (parts.special && c == '\\')) {
          if (buf_start < p) {
            uint32_t value = 0;
            for (char ch : buffer()) {
              value = value * 10 + static_cast<uint32_t>(ch - '0');
              if (value > 65535) return fail(UrlFailure::InvalidPort);
            }
            parts.port = static_cast<int32_t>(value) == parts.default_port
                             ? -1
                             : static_cast<int32_t>(value);
          }
          state = State::PathStart;
          --p;
        } else {
          return fail(UrlFailure::InvalidPort);
        }
        break;

      case State::File:
        set_scheme(parts, "file");
        parts.has_host = true;
        parts.host.clear();
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base != nullptr && base->scheme() == "file") {
          parts.host.assign(base->host());
          parts.path.assign(base->path());
          copy_query(*base, parts);
          if (c == '?') {
            parts.has_query = true;
            parts.query.clear();
            state = State::Query;
          } else if (c == '#') {
            parts.has_fragment = true;
            state = State::Fragment;
          } else if (c != kEof) {
            parts.has_query = false;
            parts.query.clear();
            if (!starts_with_windows_drive_letter(rest())) {
              shorten_path(parts);
            } else {
              parts.path.clear();
            }
            state = State::Path;
            --p;
          }
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
          buf_start = p + 1;
        } else {
          if (base != nullptr && base->scheme() == "file") {
            parts.host.assign(base->host());
            std::string_view base_first = first_segment(base->path());
            if (!starts_with_windows_drive_letter(rest()) &&
                is_normalized_windows_drive_letter(base_first)) {
              parts.path.push_back('/');
              parts.path.append(base_first);
            }
          }
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          const std::string_view host = buffer();
          --p;
          if (is_windows_drive_letter(host)) {
            // "file://C:/x": the drive letter is the first path segment, not a host.
            parts.path.push_back('/');
            segment_start = parts.path.size();
            parts.path.append(host);
            segment_open = true;
            state = State::Path;
          } else if (host.empty()) {
            parts.host.clear();
            state = State::PathStart;
          } else {
            parts.host.clear();
            if (auto err = parse_host(host, false, parts.host)) return fail(*err);
            if (parts.host == "localhost") parts.host.clear();
            state = State::PathStart;
          }
        }
        break;

      case State::PathStart:
        if (parts.special) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          parts.has_query = true;
          state = State::Query;
        } else if (c == '#') {
          parts.has_fragment = true;
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path: {
        if (!segment_open) {
          parts.path.push_back('/');
          segment_start = parts.path.size();
          segment_open = true;
        }
        const bool slash = c == '/' || (parts.special && c == '\\');
        if (slash || c == kEof || c == '?' || c == '#') {
          const std::string_view segment = std::string_view(parts.path).substr(segment_start);
          if (is_double_dot_segment(segment)) {
            parts.path.resize(segment_start - 1);
            shorten_path(parts);
            if (!slash) parts.path.push_back('/');
          } else if (is_single_dot_segment(segment)) {
            parts.path.resize(segment_start - (slash ? 1 : 0));
          } else if (parts.scheme == "file" && segment_start == 1 &&
                     is_windows_drive_letter(segment)) {
            parts.path[2] = ':';
          }
          segment_open = false;
          if (c == '?') {
            parts.has_query = true;
            state = State::Query;
          } else if (c == '#') {
            parts.has_fragment = true;
            state = State::Fragment;
          }
        } else {
          // Bytes up to the next delimiter go in one run.
          ptrdiff_t q = p;
          while (q < n) {
            const unsigned char b = static_cast<unsigned char>(in[static_cast<size_t>(q)]);
            if (b == '/' || b == '?' || b == '#' || (b == '\\' && parts.special)) break;
            append_encoded(parts.path, b, kPathSet);
            ++q;
          }
          p = q - 1;
        }
        break;
      }

      case State::OpaquePath:
        if (c == '?') {
          parts.has_query = true;
          state = State::Query;
        } else if (c == '#') {
          parts.has_fragment = true;
          state = State::Fragment;
        } else if (c == ' ') {
          // A space just before the query or fragment would otherwise end the path
          // when the URL is read back; elsewhere it stays.
          const int next = at(p + 1);
          if (next == '?' || next == '#') {
            parts.path += "%20";
          } else {
            parts.path.push_back(' ');
          }
        } else if (c != kEof) {
          append_encoded(parts.path, static_cast<unsigned char>(c), kC0Control);
        }
        break;

      case State::Query: {
        const EncodeSet set = parts.special ? kSpecialQuerySet : kQuerySet;
        ptrdiff_t q = p;
        while (q < n && in[static_cast<size_t>(q)] != '#') {
          append_encoded(parts.query, static_cast<unsigned char>(in[static_cast<size_t>(q)]), set);
          ++q;
        }
        if (q < n) {
          parts.has_fragment = true;
          state = State::Fragment;
        }
        p = q < n ? q : n;
        break;
      }

      case State::Fragment: {
        ptrdiff_t q = p < 0 ? 0 : p;
        while (q < n) {
          append_encoded(parts.fragment, static_cast<unsigned char>(in[static_cast<size_t>(q)]),
                         kFragmentSet);
          ++q;
        }
        p = n;
        break;
      }
    }
    if (p >= n) break;
  }
  return assemble(parts);
}

Result<Url, UrlError> UrlBuilder::assemble(const Parts& parts) {
  const bool has_credentials = !parts.username.empty() || !parts.password.empty();
  const bool dot_prefix = !parts.has_host && !parts.opaque_path && parts.path.size() >= 2 &&
                          parts.path[0] == '/' && parts.path[1] == '/';
  const size_t size = parts.scheme.size() + 1 +
                      (parts.has_host ? 2 + parts.username.size() + parts.password.size() + 2 +
                                            parts.host.size() + 6
                                      : 0) +
                      (dot_prefix ? 2 : 0) + parts.path.size() + 1 + parts.query.size() + 1 +
                      parts.fragment.size();
  // Offsets are 32-bit, with UINT32_MAX meaning "absent".
  if (size >= UINT32_MAX) return make_err(UrlError{UrlFailure::TooLong});

  Url url;
  std::string& b = url.buffer_;
  b.reserve(size);
  auto here = [&b]() { return static_cast<uint32_t>(b.size()); };
  b += parts.scheme;
  url.scheme_end_ = here();
  b.push_back(':');
  if (parts.has_host) {
    b += "//";
    url.username_start_ = here();
    b += parts.username;
    url.username_end_ = here();
    if (!parts.password.empty()) {
      b.push_back(':');
      b += parts.password;
    }
    if (has_credentials) b.push_back('@');
    url.host_start_ = here();
    b += parts.host;
    url.host_end_ = here();
    if (parts.port >= 0) {
      b.push_back(':');
      b += std::to_string(parts.port);
    }
  } else {
    url.username_start_ = url.username_end_ = url.host_start_ = url.host_end_ = here();
  }
  // Without "/." the empty first segment would read back as an authority.
  if (dot_prefix) b += "/.";
  url.path_start_ = here();
  b += parts.path;
  if (parts.has_query) {
    url.query_start_ = here();
    b.push_back('?');
    b += parts.query;
  }
  if (parts.has_fragment) {
    url.fragment_start_ = here();
    b.push_back('#');
    b += parts.fragment;
  }
  url.port_ = parts.port;
  url.special_ = parts.special;
  url.has_host_ = parts.has_host;
  url.opaque_path_ = parts.opaque_path;
  return url;
}

Result<Url, UrlError> parse_url(std::string_view input, const Url* base) {
  return UrlBuilder::run(input, base);
}

}  // namespace vo
