// Local reference hydration: an explicit-stack walk over the fragment and the definitions it
// pulls in, copying each referenced definition once per distinct "$ref" text.
#include "hydration/hydration.h"

#include "base/random.h"  // SeededTextHash

#include <string_view>    // std::string_view
#include <unordered_set>  // std::unordered_set, the texts already resolved
#include <vector>         // std::vector

namespace vo {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// The first place where s stops being UTF-8, with the length of the offending sequence
// counted as its longest prefix that could still have begun a valid character.
std::optional<Utf8DecodeError> find_utf8_error(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    size_t width;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      width = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      width = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      width = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return Utf8DecodeError{i, 1};
    }
    if (i + 1 >= n) return Utf8DecodeError{i, std::nullopt};
    if (p[i + 1] < lo || p[i + 1] > hi) return Utf8DecodeError{i, 1};
    for (size_t k = 2; k < width; ++k) {
      if (i + k >= n) return Utf8DecodeError{i, std::nullopt};
      if ((p[i + k] & 0xC0) != 0x80) return Utf8DecodeError{i, static_cast<uint8_t>(k)};
    }
    i += width;
  }
  return std::nullopt;
}

// One pass from the left: "~1" -> "/", "~0" -> "~", any other "~" kept.
std::string unescape_piece(std::string_view piece) {
  std::string out;
  out.reserve(piece.size());
  for (size_t i = 0; i < piece.size(); ++i) {
    if (piece[i] == '~' && i + 1 < piece.size() && (piece[i + 1] == '0' || piece[i + 1] == '1')) {
      out.push_back(piece[i + 1] == '1' ? '/' : '~');
      ++i;
    } else {
      out.push_back(piece[i]);
    }
  }
  return out;
}

// "0", or digits without a leading zero, below size.
bool array_index(std::string_view piece, size_t size, size_t& index) {
  if (piece.empty() || (piece.size() > 1 && piece[0] == '0') || piece.size() > 19) return false;
  uint64_t v = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v >= size) return false;
  index = static_cast<size_t>(v);
  return true;
}

JsonValue empty_like(const JsonValue& v) { return v.is_array() ? JsonValue::array() : JsonValue::object(); }

std::string escape_key(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out.push_back(c);
    }
  }
  return out;
}


struct WorkItem {
  const JsonValue* value;
  std::string path;  // the value's pointer in the document; empty inside the fragment's tree
};

class Hydrator {
 public:
  explicit Hydrator(const JsonValue& document)
      : document_(document), copy_(document.is_array() ? JsonValue::array() : JsonValue::object()) {}

  std::optional<HydrationError> run(const JsonValue& fragment) {
    stack_.push_back(WorkItem{&fragment, std::string()});
    while (!stack_.empty()) {
      WorkItem item = std::move(stack_.back());
      stack_.pop_back();
      const JsonValue& v = *item.value;
      if (v.is_array()) {
        push_elements(v, item.path);
        continue;
      }
      if (!v.is_object()) continue;
      const JsonValue* ref = v.find("$ref");
      if (ref == nullptr || !ref->is_string()) {
        push_members(v, item.path);
        continue;
      }
      const std::string& text = ref->as_string();
      if (text.size() < 2 || text[0] != '#' || text[1] != '/') {
        return error(HydrationError::Kind::NonLocalReference, text);
      }
      std::string pointer = percent_decode(std::string_view(text).substr(1));
      if (auto bad = find_utf8_error(pointer)) {
        HydrationError e = error(HydrationError::Kind::InvalidPointerUtf8, text);
        e.utf8 = *bad;
        return e;
      }
      // A reference to the definition that holds it, or to one that contains that one,
      // would copy a definition into itself: the object is left alone.
      if (!item.path.empty() &&
          (item.path == pointer ||
           (item.path.size() > pointer.size() && item.path.compare(0, pointer.size(), pointer) == 0 &&
            item.path[pointer.size()] == '/'))) {
        continue;
      }
      if (seen_.count(text) != 0) {
        push_members(v, item.path);
        continue;
      }
      seen_.insert(text);
      const JsonValue* target = resolve_and_copy(pointer);
      if (target == nullptr) return error(HydrationError::Kind::UnresolvableReference, text);
      stack_.push_back(WorkItem{target, std::move(pointer)});
      push_members(v, item.path);
    }
    return std::nullopt;
  }

  bool any_resolved() const { return !seen_.empty(); }
  JsonValue& copy() { return copy_; }

 private:
  static HydrationError error(HydrationError::Kind kind, const std::string& text) {
    HydrationError e;
    e.kind = kind;
    e.reference = text;
    return e;
  }

  static std::string child_path(const std::string& path, std::string_view segment) {
    if (path.empty()) return std::string();
    std::string out = path;
    out += '/';
    out += segment;
    return out;
  }

  void push_members(const JsonValue& v, const std::string& path) {
    for (const auto& [k, sub] : v.as_object()) {
      if (sub.is_array() || sub.is_object()) {
        stack_.push_back(WorkItem{&sub, path.empty() ? std::string() : child_path(path, escape_key(k))});
      }
    }
  }

  void push_elements(const JsonValue& v, const std::string& path) {
    const JsonArray& a = v.as_array();
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].is_array() || a[i].is_object()) {
        stack_.push_back(WorkItem{&a[i], child_path(path, std::to_string(i))});
      }
    }
  }

  // Walks the document and the copy side by side, making the copy's containers after the
  // document's, and copies the target's members. nullptr when the pointer leads nowhere.
  const JsonValue* resolve_and_copy(const std::string& pointer) {
    const JsonValue* doc = &document_;
    JsonValue* copy = &copy_;
    size_t start = 1;  // the pointer begins with "/"
    for (;;) {
      const size_t slash = pointer.find('/', start);
      const std::string piece = unescape_piece(std::string_view(pointer).substr(
          start, slash == std::string::npos ? std::string::npos : slash - start));
      if (doc->is_object()) {
        const JsonValue* next = doc->find(piece);
        if (next == nullptr) return nullptr;
        JsonValue* copy_next = copy->find(piece);
        if (copy_next == nullptr) copy_next = &copy->set(piece, empty_like(*next));
        doc = next;
        copy = copy_next;
      } else if (doc->is_array()) {
        size_t index = 0;
        if (!array_index(piece, doc->as_array().size(), index)) return nullptr;
        JsonArray& elements = copy->as_array();
        while (elements.size() <= index) elements.push_back(empty_like(doc->as_array()[elements.size()]));
        doc = &doc->as_array()[index];
        copy = &elements[index];
      } else {
        return nullptr;
      }
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    if (doc->is_object() && !doc->as_object().empty()) {
      for (const auto& [k, sub] : doc->as_object()) copy->set(k, sub);
    }
    return doc;
  }

  const JsonValue& document_;
  JsonValue copy_;
  std::vector<WorkItem> stack_;
  std::unordered_set<std::string_view, SeededTextHash> seen_{0, SeededTextHash{}};
};

}  // namespace

Result<JsonValue, HydrationError> hydrate_local_refs(JsonValue fragment, const JsonValue& document) {
  Hydrator hydrator(document);
  if (auto err = hydrator.run(fragment)) return make_err(std::move(*err));
  if (!hydrator.any_resolved()) return fragment;
  if (!fragment.is_object() || !hydrator.copy().is_object()) return fragment;
  for (auto& [k, v] : hydrator.copy().as_object()) fragment.set(k, std::move(v));
  return fragment;
}

}  // namespace vo
