// Media-type parser: one pass over the text with the token and quoted-string rules of
// HTTP field values.
#include "text/media_type.h"

namespace vo {
namespace {

// tchar of RFC 9110: letters, digits and !#$%&'*+-.^_`|~
bool is_tchar(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

bool is_ows(char c) { return c == ' ' || c == '\t'; }

// Only ASCII capitals move, by 32 ('A' 0x41 to 'a' 0x61); any other byte, including those of UTF-8
// sequences, stays as it is.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Reads a token at pos, appending it lower-cased to out; returns its length.
size_t read_token(std::string_view s, size_t& pos, std::string& out) {
  // Appends rather than replaces, so the subtype lands in essence after the '/'; a return of 0
  // means no token character at pos, which every caller treats as an error.
  size_t start = pos;
  while (pos < s.size() && is_tchar(static_cast<unsigned char>(s[pos]))) {
    out.push_back(ascii_lower(s[pos]));
    ++pos;
  }
  return pos - start;
}

void skip_ows(std::string_view s, size_t& pos) {
  while (pos < s.size() && is_ows(s[pos])) ++pos;
}

// qdtext and the second character of a quoted-pair: tab, space, visible ASCII, obs-text.
bool is_quoted_char(unsigned char c) { return c == '\t' || c == ' ' || (c >= 0x21 && c != 0x7F); }

}  // namespace

std::optional<std::string_view> MediaType::suffix() const {
  std::string_view sub = subtype();
  size_t plus = sub.rfind('+');
  // A '+' at the start ("+json") or the end ("json+") gives no suffix; for "a+b+c" the last '+'
  // wins, giving "c".
  if (plus == std::string_view::npos || plus == 0 || plus + 1 == sub.size()) return std::nullopt;
  return sub.substr(plus + 1);
}

std::string_view MediaType::subtype_without_suffix() const {
  std::string_view sub = subtype();
  // Without a valid suffix the subtype comes back whole, so "+json" keeps its '+'.
  if (!suffix()) return sub;
  return sub.substr(0, sub.rfind('+'));
}

bool is_media_range(const MediaType& media_type) {
  return media_type.type() == "*" || media_type.subtype_without_suffix() == "*";
}

bool media_range_contains(const MediaType& range, const MediaType& media_type) {
  if (range.essence == media_type.essence) return true;
  if (range.type() != "*" && range.type() != media_type.type()) return false;
  if (range.subtype_without_suffix() != "*") return range.subtype() == media_type.subtype();
  const std::optional<std::string_view> suffix = range.suffix();
  return !suffix || media_type.suffix() == suffix;
}

// Exact comparison against the stored lower-case names, so a mixed-case name never matches.
const std::string* MediaType::parameter(std::string_view name) const {
  for (const auto& p : parameters) {
    if (p.name == name) return &p.value;
  }
  return nullptr;
}

Result<MediaType, MediaTypeError> parse_media_type(std::string_view s) {
  MediaType mt;
  size_t pos = 0;
  skip_ows(s, pos);
  if (read_token(s, pos, mt.essence) == 0) return make_err(MediaTypeError::InvalidType);
  if (pos >= s.size() || s[pos] != '/') return make_err(MediaTypeError::MissingSlash);
  // The type's length, e.g. 4 for "text/plain".
  mt.slash = static_cast<uint32_t>(mt.essence.size());
  mt.essence.push_back('/');
  ++pos;
  if (read_token(s, pos, mt.essence) == 0) return make_err(MediaTypeError::InvalidSubtype);
  // parameters = *( OWS ";" OWS [ parameter ] )
  while (true) {
    skip_ows(s, pos);
    if (pos == s.size()) break;
    if (s[pos] != ';') {
      // Junk right after the subtype, as in "text/pl@in", reports InvalidSubtype; after a space or
      // a parameter it reports InvalidParameter.
      return make_err(mt.parameters.empty() && pos > 0 && !is_ows(s[pos - 1])
                          ? MediaTypeError::InvalidSubtype
                          : MediaTypeError::InvalidParameter);
    }
    ++pos;
    skip_ows(s, pos);
    // Continuing without advancing lets the loop top see this ';' again, skipping ";;" and a
    // trailing ";".
    if (pos == s.size() || s[pos] == ';') continue;
    MediaTypeParameter param;
    if (read_token(s, pos, param.name) == 0) return make_err(MediaTypeError::InvalidParameter);
    // Whitespace before '=' fails here, as the grammar allows none.
    if (pos == s.size() || s[pos] != '=') return make_err(MediaTypeError::InvalidParameter);
    ++pos;
    if (pos < s.size() && s[pos] == '"') {
      ++pos;
      bool closed = false;
      while (pos < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[pos]);
        if (c == '"') {
          closed = true;
          ++pos;
          break;
        }
        if (c == '\\') {
          // A backslash as the last byte leaves closed false, reported as UnclosedQuote.
          if (pos + 1 == s.size()) break;
          unsigned char next = static_cast<unsigned char>(s[pos + 1]);
          if (!is_quoted_char(next)) return make_err(MediaTypeError::InvalidParameter);
          param.value.push_back(static_cast<char>(next));
          pos += 2;
          continue;
        }
        if (!is_quoted_char(c)) return make_err(MediaTypeError::InvalidParameter);
        param.value.push_back(static_cast<char>(c));
        ++pos;
      }
      if (!closed) return make_err(MediaTypeError::UnclosedQuote);
    } else {
      size_t start = pos;
      while (pos < s.size() && is_tchar(static_cast<unsigned char>(s[pos]))) ++pos;
      if (pos == start) return make_err(MediaTypeError::InvalidParameter);
      // Unlike the name, a token value keeps its case.
      param.value.assign(s.substr(start, pos - start));
    }
    mt.parameters.push_back(std::move(param));
  }
  return mt;
}

}  // namespace vo
