// JSON Pointer (RFC 6901): token escaping and look-up in a JsonValue.
#include "json/pointer.h"

#include <cstdint>

namespace vo {

namespace {

// "~" -> "~0", "/" -> "~1", appended to out.
void append_escaped_token(std::string& out, std::string_view token) {
  // Each input byte is looked at once, so a "~1" written for a slash is never escaped again:
  // "a/~b" becomes "a~1~0b".
  for (char c : token) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out.push_back(c);
    }
  }
}

}  // namespace

std::string escape_pointer_token(std::string_view token) {
  std::string out;
  // The input size is only a lower bound, since each "~" or "/" adds a byte.
  out.reserve(token.size());
  append_escaped_token(out, token);
  return out;
}

std::optional<std::string> unescape_pointer_token(std::string_view token) {
  std::string out;
  out.reserve(token.size());
  for (size_t i = 0; i < token.size(); ++i) {
    char c = token[i];
    if (c != '~') {
      out.push_back(c);
      continue;
    }
    // A "~" as the last byte has no escape digit, so the token is refused.
    if (i + 1 >= token.size()) return std::nullopt;
    // Moves i onto the escape digit, so the loop's ++i resumes after it. Decoding is one pass, so
    // "~01" gives "~1", not "/".
    char k = token[++i];
    if (k == '0') {
      out.push_back('~');
    } else if (k == '1') {
      out.push_back('/');
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::optional<std::vector<std::string>> split_pointer(std::string_view pointer) {
  std::vector<std::string> tokens;
  // The empty pointer names the whole value and yields no tokens, while "/" yields one empty
  // token.
  if (pointer.empty()) return tokens;
  if (pointer[0] != '/') return std::nullopt;
  size_t start = 1;
  for (;;) {
    size_t slash = pointer.find('/', start);
    std::string_view raw = pointer.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                                                 : slash - start);
    auto token = unescape_pointer_token(raw);
    if (!token) return std::nullopt;
    tokens.push_back(std::move(*token));
    // A trailing slash still yields a final empty token: "/a/" gives {"a", ""}.
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return tokens;
}

std::string join_pointer(std::string_view parent, std::string_view token) {
  std::string out;
  out.reserve(parent.size() + token.size() + 1);
  out.append(parent);
  out.push_back('/');
  append_escaped_token(out, token);
  return out;
}

bool pointer_array_index(std::string_view token, size_t size, size_t& index) {
  // Rejects "-", leading zeros such as "01", and anything longer than 19 digits.
  if (token.empty() || token.size() > 19 || (token.size() > 1 && token[0] == '0')) return false;
  uint64_t v = 0;  // 19 digits cannot overflow
  for (char c : token) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  // Only existing elements count: "3" against an array of size 3 fails.
  if (v >= size) return false;
  index = static_cast<size_t>(v);
  return true;
}

namespace {

// Walks the pointer one token at a time, unescaping into a reused buffer.
template <class V>
V* walk(V& root, std::string_view pointer) {
  if (pointer.empty()) return &root;
  if (pointer[0] != '/') return nullptr;
  V* cur = &root;
  std::string token;
  size_t start = 1;
  for (;;) {
    size_t slash = pointer.find('/', start);
    std::string_view raw =
        pointer.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    std::string_view key = raw;
    // A token without "~" is looked up as a view into the pointer. Only escaped tokens are decoded
    // into the reused buffer, which key then views.
    if (raw.find('~') != std::string_view::npos) {
      auto t = unescape_pointer_token(raw);
      if (!t) return nullptr;
      token = std::move(*t);
      key = token;
    }
    if (cur->is_object()) {
      cur = cur->find(key);
      if (cur == nullptr) return nullptr;
    } else if (cur->is_array()) {
      size_t index = 0;
      if (!pointer_array_index(key, cur->as_array().size(), index)) return nullptr;
      cur = &cur->as_array()[index];
    } else {
      return nullptr;
    }
    // The last token has been applied, so cur is the target.
    if (slash == std::string_view::npos) return cur;
    start = slash + 1;
  }
}

}  // namespace

const JsonValue* pointer_get(const JsonValue& root, std::string_view pointer) {
  return walk<const JsonValue>(root, pointer);
}

JsonValue* pointer_get_mut(JsonValue& root, std::string_view pointer) {
  return walk<JsonValue>(root, pointer);
}

}  // namespace vo
