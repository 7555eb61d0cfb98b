// Local reference hydration: an explicit-stack walk over the fragment and the definitions it
// pulls in, copying each referenced definition once per distinct "$ref" text.
#include "hydration/hydration.h"

#include "base/random.h"    // SeededTextHash
#include "json/pointer.h"   // join_pointer, pointer_array_index
#include "text/percent.h"   // percent_decode_utf8

#include <string_view>    // std::string_view
#include <unordered_set>  // std::unordered_set, the texts already resolved
#include <vector>         // std::vector

namespace vo {

namespace {

// One pass from the left: "~1" -> "/", "~0" -> "~", any other "~" kept. Kinder than
// unescape_pointer_token, which refuses such a "~": a reference that reads it must still
// resolve (or fail as unresolvable) the way it always has.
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

JsonValue empty_like(const JsonValue& v) { return v.is_array() ? JsonValue::array() : JsonValue::object(); }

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
      auto decoded = percent_decode_utf8(std::string_view(text).substr(1));
      if (!decoded) {
        HydrationError e = error(HydrationError::Kind::InvalidPointerUtf8, text);
        e.utf8 = decoded.error();
        return e;
      }
      std::string pointer = std::move(*decoded);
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

  // The pointer of a member or element below path; empty inside the fragment's tree.
  static std::string child_path(const std::string& path, std::string_view token) {
    if (path.empty()) return std::string();
    return join_pointer(path, token);
  }

  void push_members(const JsonValue& v, const std::string& path) {
    for (const auto& [k, sub] : v.as_object()) {
      if (sub.is_array() || sub.is_object()) {
        stack_.push_back(WorkItem{&sub, child_path(path, k)});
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
        if (!pointer_array_index(piece, doc->as_array().size(), index)) return nullptr;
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
