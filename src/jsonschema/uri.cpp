// URI references for schema identifiers and references.
#include "jsonschema/uri.h"

#include <cctype>
#include <cstring>

#include "text/percent.h"  // percent_decode_bytes

namespace vo::schema_detail {

namespace {

// Parses, resolves and checks URI references for schema identifiers and references. `parse` cuts a
// text into views of its scheme, authority, path, query and fragment, and `compose` joins such
// parts back into one string. `resolve_uri` parses both base and reference, picks each part from
// one or the other, and passes every path it takes from the reference or merges through
// `remove_dot_segments` before composing. `is_uri_reference` checks characters only, and
// `percent_decode_utf8` checks only the byte shape of the decoded text.
bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The views point into the parsed text, which must outlive them; the flags tell an empty part from
// an absent one, so "a?" has an empty query while "a" has none.
struct Parts {
  std::string_view scheme;  // without ":"
  bool has_authority = false;
  std::string_view authority;
  std::string_view path;
  bool has_query = false;
  std::string_view query;
  bool has_fragment = false;
  std::string_view fragment;
};

Parts parse(std::string_view s) {
  Parts p;
  size_t hash = s.find('#');
  if (hash != std::string_view::npos) {
    p.has_fragment = true;
    p.fragment = s.substr(hash + 1);
    s = s.substr(0, hash);
  }
  size_t q = s.find('?');
  if (q != std::string_view::npos) {
    p.has_query = true;
    p.query = s.substr(q + 1);
    s = s.substr(0, q);
  }
  // A scheme is letters, digits, "+", "-", "." starting with a letter, before the first ":"
  // that comes before any "/".
  size_t colon = s.find(':');
  // A colon at index 0, or a name with a disallowed first or later character such as "1a:b" or
  // "a/b:c", leaves the whole text as path.
  if (colon != std::string_view::npos && colon > 0) {
    bool ok = std::isalpha(static_cast<unsigned char>(s[0]));
    for (size_t i = 1; ok && i < colon; ++i) {
      char c = s[i];
      ok = std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    }
    if (ok) {
      p.scheme = s.substr(0, colon);
      s = s.substr(colon + 1);
    }
  }
  if (s.substr(0, 2) == "//") {
    p.has_authority = true;
    s = s.substr(2);
    size_t slash = s.find('/');
    p.authority = s.substr(0, slash);
    // The authority runs to the first "/" after "//"; without one the path is empty.
    s = slash == std::string_view::npos ? std::string_view() : s.substr(slash);
  }
  p.path = s;
  return p;
}

// Works segment by segment on the input; "/a/b/../c" copies "/a" and "/b", then "/../c" becomes
// "/c" and drops "/b", giving "/a/c".
std::string remove_dot_segments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.substr(0, 3) == "../") {
      in.remove_prefix(3);
    } else if (in.substr(0, 2) == "./") {
      in.remove_prefix(2);
    } else if (in.substr(0, 3) == "/./") {
      // Only two characters go, so the "/" stays as the start of the next segment.
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.substr(0, 4) == "/../" || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      // Drops the last output segment with its slash; an empty output stays empty, so ".." never
      // climbs above the root.
      size_t last = out.rfind('/');
      out.resize(last == std::string::npos ? 0 : last);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // Copies one segment together with its leading "/", if it has one.
      size_t start = in[0] == '/' ? 1 : 0;
      size_t next = in.find('/', start);
      if (next == std::string_view::npos) next = in.size();
      out.append(in.substr(0, next));
      in.remove_prefix(next);
    }
  }
  return out;
}

std::string compose(std::string_view scheme, bool has_authority, std::string_view authority,
                    std::string_view path, bool has_query, std::string_view query,
                    bool has_fragment, std::string_view fragment) {
  std::string out;
  if (!scheme.empty()) {
    out.append(scheme);
    out.push_back(':');
  }
  if (has_authority) {
    out.append("//");
    out.append(authority);
  }
  out.append(path);
  if (has_query) {
    out.push_back('?');
    out.append(query);
  }
  if (has_fragment) {
    out.push_back('#');
    out.append(fragment);
  }
  return out;
}

}  // namespace

// Bytes outside the allowed set, which includes every non-ASCII byte, fail.
bool is_uri_reference(std::string_view text) {
  static const char* kAllowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~:/?#[]@!$&'()*+,;=";
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // A "%" needs two more characters: "%4" at the end fails, "%41" passes.
      if (i + 2 >= text.size()) return false;
      if (!is_hex(text[i + 1]) || !is_hex(text[i + 2])) return false;
      i += 2;
      continue;
    }
    if (c == '\0' || std::strchr(kAllowed, c) == nullptr) return false;
  }
  // At most one "#".
  size_t hash = text.find('#');
  return hash == std::string_view::npos || text.find('#', hash + 1) == std::string_view::npos;
}

std::string resolve_uri(std::string_view base, std::string_view ref) {
  Parts r = parse(ref);
  Parts b = parse(base);
  if (!r.scheme.empty()) {
    return compose(r.scheme, r.has_authority, r.authority, remove_dot_segments(r.path),
                   r.has_query, r.query, r.has_fragment, r.fragment);
  }
  if (r.has_authority) {
    return compose(b.scheme, true, r.authority, remove_dot_segments(r.path), r.has_query,
                   r.query, r.has_fragment, r.fragment);
  }
  if (r.path.empty()) {
    return compose(b.scheme, b.has_authority, b.authority, b.path,
                   r.has_query || b.has_query, r.has_query ? r.query : b.query,
                   r.has_fragment, r.fragment);
  }
  std::string path;
  if (r.path[0] == '/') {
    path = remove_dot_segments(r.path);
  } else {
    std::string merged;
    if (b.has_authority && b.path.empty()) {
      merged = "/";
      merged.append(r.path);
    } else {
      size_t last = b.path.rfind('/');
      if (last != std::string_view::npos) merged.append(b.path.substr(0, last + 1));
      merged.append(r.path);
    }
    path = remove_dot_segments(merged);
  }
  return compose(b.scheme, b.has_authority, b.authority, path, r.has_query, r.query,
                 r.has_fragment, r.fragment);
}

// Splits at the first "#", so everything after it, any later "#" included, is fragment.
std::pair<std::string_view, std::string_view> split_fragment(std::string_view uri) {
  size_t hash = uri.find('#');
  if (hash == std::string_view::npos) return {uri, {}};
  return {uri.substr(0, hash), uri.substr(hash + 1)};
}

std::optional<std::string> percent_decode_utf8(std::string_view text) {
  std::string out = percent_decode_bytes(text);
  // Only the shape of each sequence is checked (its lead byte and continuation bytes), which
  // lets through some texts that check_utf8 refuses (overlong forms, surrogates, code points above U+10FFFF): identifiers
  // that resolved before must go on resolving, so this stays looser than the text library.
  for (size_t i = 0; i < out.size();) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    // Length from the lead byte: 0xxxxxxx 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4; a continuation
    // byte or 0xF8 and above gives 0 and refuses the text.
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A sequence cut short by the end of the text is refused.
    if (len == 0 || i + len > out.size()) return std::nullopt;
    for (size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(out[i + k]) & 0xC0) != 0x80) return std::nullopt;
    }
    i += len;
  }
  return out;
}

}  // namespace vo::schema_detail
