// The basic URL parser: the URL Standard's state machine (its state names kept so each
// branch can be checked against it), run over UTF-8 bytes, writing the serialisation
// of the URL as it goes.
#include <cstddef>      // size_t, ptrdiff_t
#include <cstdint>      // uint32_t, int32_t, UINT32_MAX
#include <string>       // std::string, std::to_string
#include <string_view>  // std::string_view
#include <utility>      // std::move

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
  const bool has_tab_or_newline = input.find('\t') != std::string_view::npos ||
                                  input.find('\n') != std::string_view::npos ||
                                  input.find('\r') != std::string_view::npos;
  if (!has_tab_or_newline) return input;
  scratch.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') scratch.push_back(c);
  }
  return scratch;
}

}  // namespace

// Builds a Url in place. The state machine produces the components in the order href
// holds them, so each is appended to the one buffer; only the last component written
// so far is ever truncated or replaced. Offsets are kept as size_t while building and
// narrowed once the total size is known to fit.
class UrlBuilder {
 public:
  UrlBuilder(std::string_view input, const Url* base) : in_(input), base_(base) {}
  Result<Url, UrlError> run();

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  size_t here() const { return b_.size(); }
  void set_scheme(std::string_view scheme);
  void begin_authority();
  void append_credential_byte(unsigned char c, bool password);
  void append_at_sign(bool password);
  void end_credentials();
  void copy_authority(const Url& base);
  void replace_host(std::string_view host);
  void ensure_path();
  void shorten_path();
  void begin_query();
  void copy_query(const Url& base);
  void drop_query();
  void begin_fragment();
  Result<Url, UrlError> finish();

  std::string_view in_;
  const Url* base_;
  std::string b_;
  size_t scheme_end_ = 0;
  size_t username_start_ = 0;
  size_t username_end_ = 0;
  size_t host_start_ = 0;
  size_t host_end_ = 0;
  size_t path_start_ = kNone;
  size_t query_start_ = kNone;
  size_t fragment_start_ = kNone;
  int32_t port_ = -1;
  int32_t default_port_ = -1;
  bool special_ = false;
  bool is_file_ = false;
  bool has_host_ = false;
  bool opaque_path_ = false;
  bool in_password_ = false;
};

void UrlBuilder::set_scheme(std::string_view scheme) {
  b_.clear();
  for (char ch : scheme) b_.push_back(ascii_lower(ch));
  scheme_end_ = here();
  b_.push_back(':');
  username_start_ = username_end_ = host_start_ = host_end_ = here();
  const std::string_view lowered(b_.data(), scheme_end_);
  special_ = true;
  is_file_ = false;
  if (lowered == "http" || lowered == "ws") {
    default_port_ = 80;
  } else if (lowered == "https" || lowered == "wss") {
    default_port_ = 443;
  } else if (lowered == "ftp") {
    default_port_ = 21;
  } else if (lowered == "file") {
    default_port_ = -1;
    is_file_ = true;
  } else {
    special_ = false;
    default_port_ = -1;
  }
}

void UrlBuilder::begin_authority() {
  b_ += "//";
  has_host_ = true;
  username_start_ = username_end_ = host_start_ = host_end_ = here();
  in_password_ = false;
}

// The user name is written first; the first byte of a non-empty password brings the ':'.
void UrlBuilder::append_credential_byte(unsigned char c, bool password) {
  if (password && !in_password_) {
    username_end_ = here();
    b_.push_back(':');
    in_password_ = true;
  }
  append_encoded(b_, c, kUserinfoSet);
}

// A second '@' in the authority is kept as "%40" in whichever credential it falls.
void UrlBuilder::append_at_sign(bool password) {
  append_credential_byte('%', password);
  b_ += "40";
}

void UrlBuilder::end_credentials() {
  if (!in_password_) username_end_ = here();
  if (here() > username_start_) b_.push_back('@');
  host_start_ = host_end_ = here();
}

// Scheme, credentials, host and port are those of the base: the authority text is
// copied as it stands.
void UrlBuilder::copy_authority(const Url& base) {
  if (!base.has_host()) return;
  const size_t shift = here() - (base.scheme_end_ + 1);
  b_.append(base.buffer_, base.scheme_end_ + 1, base.path_start_ - (base.scheme_end_ + 1));
  has_host_ = true;
  username_start_ = base.username_start_ + shift;
  username_end_ = base.username_end_ + shift;
  host_start_ = base.host_start_ + shift;
  host_end_ = base.host_end_ + shift;
  port_ = base.port_;
}

// Only file URLs replace a host after it was set, and a file URL has no credentials or
// port, so the host is the end of the buffer.
void UrlBuilder::replace_host(std::string_view host) {
  b_.resize(host_start_);
  b_.append(host);
  host_end_ = here();
}

void UrlBuilder::ensure_path() {
  if (path_start_ == kNone) path_start_ = here();
}

// Removes the last path segment, except a file URL's lone drive letter.
void UrlBuilder::shorten_path() {
  ensure_path();
  const std::string_view path = std::string_view(b_).substr(path_start_);
  if (path.empty()) return;
  if (is_file_ && path.find('/', 1) == std::string_view::npos &&
      is_normalized_windows_drive_letter(path.substr(1))) {
    return;
  }
  b_.resize(path_start_ + path.rfind('/'));
}

void UrlBuilder::begin_query() {
  ensure_path();
  if (query_start_ != kNone) {
    b_.resize(query_start_ + 1);
  } else {
    query_start_ = here();
    b_.push_back('?');
  }
}

void UrlBuilder::copy_query(const Url& base) {
  ensure_path();
  if (!base.has_query()) return;
  query_start_ = here();
  b_.push_back('?');
  b_.append(base.query());
}

void UrlBuilder::drop_query() {
  if (query_start_ == kNone) return;
  b_.resize(query_start_);
  query_start_ = kNone;
}

void UrlBuilder::begin_fragment() {
  ensure_path();
  fragment_start_ = here();
  b_.push_back('#');
}

Result<Url, UrlError> UrlBuilder::run() {
  auto fail = [](UrlFailure kind) { return make_err(UrlError{kind}); };
  if (in_.size() > UINT32_MAX) return fail(UrlFailure::TooLong);

  std::string scratch;
  const std::string_view in = preprocess(in_, scratch);
  const ptrdiff_t n = static_cast<ptrdiff_t>(in.size());
  const Url* base = base_;
  b_.reserve(in.size() + (base != nullptr ? base->href().size() : 0) + 8);

  State state = State::SchemeStart;
  ptrdiff_t p = 0;
  // The buffer of the scheme, authority, host, port and file host states is the input
  // from buf_start up to p; the path writes its segments straight into the URL.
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
  // Moves p to the first byte at or after it for which stop is true (or to the end).
  auto skip_until = [&](auto stop) {
    while (p < n && !stop(static_cast<unsigned char>(in[static_cast<size_t>(p)]))) ++p;
    return at(p);
  };

  // p moves back at most twice (a scheme that turns out not to be one; the host read
  // again after the credentials), and a round that does not move p forward moves to a
  // later state, so the loop ends after a bounded number of rounds.
  for (;; ++p) {
    int c = at(p);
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
        c = skip_until([](unsigned char x) { return !is_scheme_byte(x); });
        if (c == ':') {
          set_scheme(buffer());
          if (is_file_) {
            state = State::File;
          } else if (special_ && base != nullptr && base->scheme() == std::string_view(b_).substr(0, scheme_end_)) {
            state = State::SpecialRelativeOrAuthority;
          } else if (special_) {
            state = State::SpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {
            state = State::PathOrAuthority;
            ++p;
          } else {
            opaque_path_ = true;
            ensure_path();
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
          set_scheme(base->scheme());
          opaque_path_ = true;
          ensure_path();
          b_.append(base->path());
          copy_query(*base);
          begin_fragment();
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
          begin_authority();
          buf_start = p + 1;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Relative:
        set_scheme(base->scheme());
        if (c == '/' || (special_ && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          copy_authority(*base);
          ensure_path();
          b_.append(base->path());
          copy_query(*base);
          if (c == '?') {
            begin_query();
            state = State::Query;
          } else if (c == '#') {
            begin_fragment();
            state = State::Fragment;
          } else if (c != kEof) {
            drop_query();
            shorten_path();
            state = State::Path;
            --p;
          }
        }
        break;

      case State::RelativeSlash:
        if (special_ && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
          begin_authority();
          buf_start = p + 1;
        } else {
          copy_authority(*base);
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
          begin_authority();
          --p;
          buf_start = p + 1;
        }
        break;

      case State::Authority: {
        const bool special = special_;
        c = skip_until([special](unsigned char x) {
          return x == '@' || x == '/' || x == '?' || x == '#' || (special && x == '\\');
        });
        if (c == '@') {
          if (at_sign_seen) append_at_sign(password_token_seen);
          at_sign_seen = true;
          for (char ch : buffer()) {
            if (ch == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_credential_byte(static_cast<unsigned char>(ch), password_token_seen);
          }
          buf_start = p + 1;
        } else {
          if (at_sign_seen && buf_start == p) return fail(UrlFailure::EmptyHost);
          end_credentials();
          // Read the host part again, from where the credentials ended.
          p = buf_start - 1;
          inside_brackets = false;
          state = State::Host;
        }
        break;
      }

      case State::Host: {
        const bool special = special_;
        c = skip_until([special](unsigned char x) {
          return x == ':' || x == '[' || x == ']' || x == '/' || x == '?' || x == '#' ||
                 (special && x == '\\');
        });
        if (c == ':' && !inside_brackets) {
          if (buf_start == p) return fail(UrlFailure::EmptyHost);
          if (auto err = parse_host(buffer(), !special_, b_)) return fail(*err);
          host_end_ = here();
          state = State::Port;
          buf_start = p + 1;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
          if (special_ && buf_start == p) return fail(UrlFailure::EmptyHost);
          if (auto err = parse_host(buffer(), !special_, b_)) return fail(*err);
          host_end_ = here();
          state = State::PathStart;
          --p;
        } else if (c == '[') {
          inside_brackets = true;
        } else if (c == ']') {
          inside_brackets = false;
        }
        break;
      }

      case State::Port:
        c = skip_until([](unsigned char x) { return !is_ascii_digit(x); });
        if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
          if (buf_start < p) {
            uint32_t value = 0;
            for (char ch : buffer()) {
              value = value * 10 + static_cast<uint32_t>(ch - '0');
              if (value > 65535) return fail(UrlFailure::InvalidPort);
            }
            if (static_cast<int32_t>(value) != default_port_) {
              port_ = static_cast<int32_t>(value);
              b_.push_back(':');
              b_ += std::to_string(value);
            }
          }
          state = State::PathStart;
          --p;
        } else {
          return fail(UrlFailure::InvalidPort);
        }
        break;

      case State::File:
        set_scheme("file");
        begin_authority();
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base != nullptr && base->scheme() == "file") {
          replace_host(base->host());
          ensure_path();
          b_.append(base->path());
          copy_query(*base);
          if (c == '?') {
            begin_query();
            state = State::Query;
          } else if (c == '#') {
            begin_fragment();
            state = State::Fragment;
          } else if (c != kEof) {
            drop_query();
            if (!starts_with_windows_drive_letter(rest())) {
              shorten_path();
            } else {
              b_.resize(path_start_);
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
            replace_host(base->host());
            const std::string_view base_first = first_segment(base->path());
            if (!starts_with_windows_drive_letter(rest()) &&
                is_normalized_windows_drive_letter(base_first)) {
              ensure_path();
              b_.push_back('/');
              b_.append(base_first);
            }
          }
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        c = skip_until([](unsigned char x) {
          return x == '/' || x == '\\' || x == '?' || x == '#';
        });
        {
          const std::string_view host = buffer();
          --p;
          if (is_windows_drive_letter(host)) {
            // "file://C:/x": the drive letter is the first path segment, not a host.
            ensure_path();
            b_.push_back('/');
            segment_start = here();
            b_.append(host);
            segment_open = true;
            state = State::Path;
          } else {
            b_.resize(host_start_);
            if (!host.empty()) {
              if (auto err = parse_host(host, false, b_)) return fail(*err);
              if (std::string_view(b_).substr(host_start_) == "localhost") b_.resize(host_start_);
            }
            host_end_ = here();
            state = State::PathStart;
          }
        }
        break;

      case State::PathStart:
        if (special_) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          begin_query();
          state = State::Query;
        } else if (c == '#') {
          begin_fragment();
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path: {
        if (!segment_open) {
          ensure_path();
          b_.push_back('/');
          segment_start = here();
          segment_open = true;
        }
        const bool slash = c == '/' || (special_ && c == '\\');
        if (slash || c == kEof || c == '?' || c == '#') {
          const std::string_view segment = std::string_view(b_).substr(segment_start);
          if (is_double_dot_segment(segment)) {
            b_.resize(segment_start - 1);
            shorten_path();
            if (!slash) b_.push_back('/');
          } else if (is_single_dot_segment(segment)) {
            b_.resize(segment_start - (slash ? 1 : 0));
          } else if (is_file_ && segment_start == path_start_ + 1 &&
                     is_windows_drive_letter(segment)) {
            b_[segment_start + 1] = ':';
          }
          segment_open = false;
          if (c == '?') {
            begin_query();
            state = State::Query;
          } else if (c == '#') {
            begin_fragment();
            state = State::Fragment;
          }
        } else {
          // Bytes up to the next delimiter go in one pass; runs that need no encoding
          // are copied whole.
          size_t q = static_cast<size_t>(p);
          size_t run = q;
          while (q < in.size()) {
            const unsigned char x = static_cast<unsigned char>(in[q]);
            const uint8_t kind = kEncodeTable[x];
            if ((kind & (kPathSet | kPathDelimiter)) == 0) {
              ++q;
            } else if (kind & kPathDelimiter) {
              if (x != '\\' || special_) break;
              ++q;  // '\\' is an ordinary byte in the paths of non-special URLs
            } else {
              b_.append(in.data() + run, q - run);
              append_encoded_byte(b_, x);
              run = ++q;
            }
          }
          b_.append(in.data() + run, q - run);
          p = static_cast<ptrdiff_t>(q) - 1;
        }
        break;
      }

      case State::OpaquePath:
        if (c == '?') {
          begin_query();
          state = State::Query;
        } else if (c == '#') {
          begin_fragment();
          state = State::Fragment;
        } else if (c == ' ') {
          // A space just before the query or fragment would be lost when the URL is
          // read back; elsewhere it stays.
          const int next = at(p + 1);
          if (next == '?' || next == '#') {
            b_ += "%20";
          } else {
            b_.push_back(' ');
          }
        } else if (c != kEof) {
          append_encoded(b_, static_cast<unsigned char>(c), kC0Control);
        }
        break;

      case State::Query: {
        const ptrdiff_t from = p;
        c = skip_until([](unsigned char x) { return x == '#'; });
        append_encoded(b_, in.substr(static_cast<size_t>(from), static_cast<size_t>(p - from)),
                       special_ ? kSpecialQuerySet : kQuerySet);
        if (c == '#') {
          begin_fragment();
          state = State::Fragment;
        }
        break;
      }

      case State::Fragment:
        append_encoded(b_, in.substr(static_cast<size_t>(p)), kFragmentSet);
        p = n;
        break;
    }
    if (p >= n) break;
  }
  return finish();
}

Result<Url, UrlError> UrlBuilder::finish() {
  ensure_path();
  // Without "/." a path whose first segment is empty would read back as an authority.
  if (!has_host_ && !opaque_path_ && b_.size() >= path_start_ + 2 && b_[path_start_] == '/' &&
      b_[path_start_ + 1] == '/') {
    b_.insert(path_start_, "/.");
    path_start_ += 2;
    if (query_start_ != kNone) query_start_ += 2;
    if (fragment_start_ != kNone) fragment_start_ += 2;
  }
  // Offsets are 32-bit, with UINT32_MAX meaning "absent".
  if (b_.size() >= UINT32_MAX) return make_err(UrlError{UrlFailure::TooLong});
  auto narrow = [](size_t v) {
    return v == kNone ? Url::kNone : static_cast<uint32_t>(v);
  };
  Url url;
  url.buffer_ = std::move(b_);
  url.scheme_end_ = narrow(scheme_end_);
  url.username_start_ = narrow(username_start_);
  url.username_end_ = narrow(username_end_);
  url.host_start_ = narrow(host_start_);
  url.host_end_ = narrow(host_end_);
  url.path_start_ = narrow(path_start_);
  url.query_start_ = narrow(query_start_);
  url.fragment_start_ = narrow(fragment_start_);
  url.port_ = port_;
  url.special_ = special_;
  url.has_host_ = has_host_;
  url.opaque_path_ = opaque_path_;
  return url;
}

Result<Url, UrlError> parse_url(std::string_view input, const Url* base) {
  return UrlBuilder(input, base).run();
}

}  // namespace vo
