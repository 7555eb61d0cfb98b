// Server URL formatting and the base path it yields.
#include "openapi/server_url.h"

#include <cstddef>  // size_t

#include "url/url.h"  // parse_url

namespace vo {
namespace {

// Width and precision above this are refused: a server URL has no use for them, and a
// huge width would make the formatter allocate without bound.
constexpr size_t kMaxFormatWidth = 4096;

// Length in code points, for padding and precision.
size_t code_points(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// The first `count` code points of s.
std::string_view first_code_points(std::string_view s, size_t count) {
  size_t i = 0, seen = 0;
  while (i < s.size()) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (seen == count) break;
      ++seen;
    }
    ++i;
  }
  return s.substr(0, i);
}

bool is_align(std::string_view s, size_t i) {
  return i < s.size() && (s[i] == '<' || s[i] == '>' || s[i] == '^');
}

// Reads decimal digits at i; false when there are none or the number is above the limit.
bool read_number(std::string_view s, size_t& i, size_t& out) {
  size_t start = i;
  out = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    out = out * 10 + static_cast<size_t>(s[i] - '0');
    if (out > kMaxFormatWidth) return false;
    ++i;
  }
  return i > start;
}

// Applies a text spec to one value; false when the spec is not understood.
bool apply_spec(std::string_view spec, std::string_view value, std::string& out) {
  std::string_view fill = " ";
  char align = '<';
  size_t i = 0;
  // A fill is any one character directly before an align character.
  size_t first_len = spec.empty() ? 0 : first_code_points(spec, 1).size();
  if (first_len > 0 && is_align(spec, first_len)) {
    fill = spec.substr(0, first_len);
    align = spec[first_len];
    i = first_len + 1;
  } else if (is_align(spec, 0)) {
    align = spec[0];
    i = 1;
  }
  size_t width = 0;
  if (i < spec.size() && spec[i] >= '0' && spec[i] <= '9' && !read_number(spec, i, width)) {
    return false;
  }
  if (i < spec.size() && spec[i] == '.') {
    ++i;
    size_t precision = 0;
    if (!read_number(spec, i, precision)) return false;
    value = first_code_points(value, precision);
  }
  if (i < spec.size() && spec[i] == 's') ++i;
  if (i != spec.size()) return false;
  size_t len = code_points(value);
  size_t pad = width > len ? width - len : 0;
  size_t before = align == '>' ? pad : align == '^' ? pad / 2 : 0;
  for (size_t k = 0; k < before; ++k) out.append(fill);
  out.append(value);
  for (size_t k = before; k < pad; ++k) out.append(fill);
  return true;
}

}  // namespace

std::optional<std::string> format_server_url(std::string_view url,
                                             const ServerVariables& variables) {
  std::string out;
  out.reserve(url.size());
  size_t i = 0;
  while (i < url.size()) {
    char c = url[i];
    if (c == '}') {
      if (i + 1 < url.size() && url[i + 1] == '}') {
        out.push_back('}');
        i += 2;
        continue;
      }
      return std::nullopt;  // a single closing brace
    }
    if (c != '{') {
      out.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 < url.size() && url[i + 1] == '{') {
      out.push_back('{');
      i += 2;
      continue;
    }
    size_t close = url.find('}', i + 1);
    if (close == std::string_view::npos) return std::nullopt;  // never closed
    std::string_view inside = url.substr(i + 1, close - i - 1);
    if (inside.find('{') != std::string_view::npos) return std::nullopt;
    size_t colon = inside.find(':');
    std::string_view name = inside.substr(0, colon);
    auto found = variables.find(std::string(name));
    if (found == variables.end()) return std::nullopt;
    if (colon == std::string_view::npos) {
      out.append(found->second);
    } else if (!apply_spec(inside.substr(colon + 1), found->second, out)) {
      return std::nullopt;
    }
    i = close + 1;
  }
  return out;
}

std::optional<std::string> base_path_from_server_url(std::string_view formatted) {
  if (formatted.size() > 1 && formatted.starts_with("//")) {
    size_t slash = formatted.find('/', 2);
    if (slash == std::string_view::npos) return std::nullopt;
    return std::string(formatted.substr(slash));
  }
  if (formatted.starts_with('/')) return std::string(formatted);
  auto url = parse_url(formatted);
  if (url && (url->scheme() == "http" || url->scheme() == "https")) {
    return std::string(url->path());
  }
  size_t slash = formatted.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return std::string(formatted.substr(slash));
}

}  // namespace vo
