// Annotated schema lines: a pretty printer that knows, at every line end, the JSON Pointer of
// the place the line shows, and decides from the entry map whether the line is kept.
#include "jcover/annotated_lines.h"

#include <algorithm>  // std::max

#include "json/writer.h"   // write_json_string

namespace vo {

namespace {

// Only lines indented by at most this many spaces can share a bracket constant; deeper ones keep
// their own text.
constexpr size_t kSharedIndent = 128;

// 128 spaces followed by one bracket text; a line of that bracket indented by n <= 128
// spaces is a view starting 128 - n bytes in.
const std::string& bracket_constant(std::string_view bracket) {
  // For "    }," (indent 4), emit takes the "}," constant from byte 124, a 6-byte view.
  static const std::string kTexts[6] = {
      std::string(kSharedIndent, ' ') + "{",  std::string(kSharedIndent, ' ') + "[",
      std::string(kSharedIndent, ' ') + "}",  std::string(kSharedIndent, ' ') + "]",
      std::string(kSharedIndent, ' ') + "},", std::string(kSharedIndent, ' ') + "],"};
  static constexpr std::string_view kBrackets[6] = {"{", "[", "}", "]", "},", "],"};
  for (size_t i = 0; i < 6; ++i) {
    if (bracket == kBrackets[i]) return kTexts[i];
  }
  // An empty result tells emit that the text is no bare bracket.
  static const std::string kNone;
  return kNone;
}

bool is_definition_container(std::string_view key) {
  return key == "properties" || key == "patternProperties" || key == "definitions" ||
         key == "$defs" || key == "dependentSchemas";
}

// "discriminator", or a vendor key other than "x-nullable".
bool is_hidden_key(std::string_view key) {
  if (key == "discriminator") return true;
  return key.size() >= 2 && key[0] == 'x' && key[1] == '-' && key != "x-nullable";
}

// One step of the current line's pointer: a member key (viewing the schema's own name text) or an
// array index.
struct Segment {
  bool is_key;
  std::string_view key;
  size_t index;
};

// An open non-empty container and the index of its next child to print.
struct Frame {
  const JsonValue* container;
  size_t next;
};

class Printer {
 public:
  explicit Printer(const KeywordEntryMap& entries) : entries_(entries) {
    out_.reserve(32);
    line_.reserve(64);
    pointer_.reserve(16);
    for (const auto& item : entries) {
      // Without Example entries, flush can skip inside_example's lookup per pointer prefix.
      if (item.entry.kind == KeywordKind::Example) {
        has_examples_ = true;
        break;
      }
    }
  }

  // A line is flushed only once it is complete: the comma is added first, and the pointer comes
  // from segments_ at that moment. An opening bracket is flushed before its container's segment is
  // pushed, and a closing bracket after it is popped, so both carry the container's own pointer. A
  // later "," turns "}" into "},", one of the shared texts.
  std::vector<AnnotatedLine> print(const JsonValue& root) {
    begin_value(root);
    while (!frames_.empty()) {
      const size_t f = frames_.size() - 1;
      const JsonValue& c = *frames_[f].container;
      const bool is_object = c.is_object();
      const size_t size = is_object ? c.as_object().size() : c.as_array().size();
      const size_t i = frames_[f].next;
      if (i < size) {
        if (i == 0) {
          flush();
          // Depth grows only at a first child; empty containers were written whole by begin_value.
          ++depth_;
          segments_.push_back(Segment{is_object, {}, 0});
        } else {
          line_ += ',';
          flush();
        }
        Segment& top = segments_.back();
        line_.append(depth_ * 2, ' ');
        const JsonValue* child;
        if (is_object) {
          const JsonMember& m = c.as_object()[i];
          top.key = m.first;
          write_json_string(line_, m.first);
          line_ += ": ";
          child = &m.second;
        } else {
          top.index = i;
          child = &c.as_array()[i];
        }
        frames_[f].next = i + 1;
        begin_value(*child);
      } else {
        flush();
        --depth_;
        segments_.pop_back();
        line_.append(depth_ * 2, ' ');
        line_ += is_object ? '}' : ']';
        frames_.pop_back();
      }
    }
    // Emits the last pending line: the root's closing bracket, or a scalar root.
    flush();
    return std::move(out_);
  }

 private:
  // Writes a scalar or an empty container whole; opens a non-empty container.
  void begin_value(const JsonValue& v) {
    switch (v.type()) {
      case JsonType::Null: line_ += "null"; break;
      case JsonType::Boolean: line_ += v.as_bool() ? "true" : "false"; break;
      case JsonType::Number: line_ += v.as_number().text; break;
      case JsonType::String: write_json_string(line_, v.as_string()); break;
      case JsonType::Array:
        if (v.as_array().empty()) {
          line_ += "[]";
        } else {
          line_ += '[';
          frames_.push_back(Frame{&v, 0});
        }
        break;
      case JsonType::Object:
        if (v.as_object().empty()) {
          line_ += "{}";
        } else {
          line_ += '{';
          frames_.push_back(Frame{&v, 0});
        }
        break;
    }
  }

  // Each key is escaped "~" first, then "/": the key "a/b~" becomes "/a~1b~0", and index 3 becomes
  // "/3".
  void build_pointer() {
    pointer_.clear();
    for (const Segment& s : segments_) {
      if (s.is_key) {
        pointer_ += '/';
        for (char ch : s.key) {
          if (ch == '~') {
            pointer_ += "~0";
          } else if (ch == '/') {
            pointer_ += "~1";
          } else {
            pointer_ += ch;
          }
        }
      } else {
        pointer_ += '/';
        pointer_ += std::to_string(s.index);
      }
    }
  }

  // Whether a line without an entry shows something the viewer hides.
  bool hidden_without_entry() const {
    // A vendor key right under a definition container, as in /properties/x-foo, names a property
    // and is kept.
    if (!segments_.empty() && segments_.back().is_key) {
      std::string_view k = segments_.back().key;
      if (k == "title" || k == "examples" || k == "deprecated" || k == "description") return true;
      if (is_hidden_key(k)) {
        const bool named = segments_.size() >= 2 && segments_[segments_.size() - 2].is_key &&
                           is_definition_container(segments_[segments_.size() - 2].key);
        if (!named) return true;
      }
    }
    // Checking every level hides each descendant of a hidden vendor key and every element of an
    // "examples" list.
    for (size_t i = 0; i < segments_.size(); ++i) {
      const Segment& s = segments_[i];
      if (!s.is_key) continue;
      if (s.key == "examples" && i + 1 < segments_.size() && !segments_[i + 1].is_key) return true;
      if (is_hidden_key(s.key)) {
        const bool named = i > 0 && segments_[i - 1].is_key && is_definition_container(segments_[i - 1].key);
        if (!named) return true;
      }
    }
    return false;
  }

  // Inside (or at) an "example" or "default" value: some prefix of the pointer that ends at a
  // segment boundary holds a kind-2 entry.
  bool inside_example() const {
    auto is_example_at = [this](std::string_view p) {
      const KeywordEntry* e = entries_.find(p);
      return e != nullptr && e->kind == KeywordKind::Example;
    };
    // Each prefix ending before a "/" is tried, from the empty root pointer on: for "/default/a",
    // the code tries "", then "/default", then the whole pointer.
    for (size_t i = 0; i < pointer_.size(); ++i) {
      if (pointer_[i] == '/' && is_example_at(std::string_view(pointer_).substr(0, i))) return true;
    }
    return is_example_at(pointer_);
  }

  void flush() {
    build_pointer();
    const KeywordEntry* found = entries_.find(pointer_);
    bool keep = true;
    if (found != nullptr) {
      keep = found->kind != KeywordKind::Example;
    } else {
      keep = !hidden_without_entry();
    }
    // Even a line with its own entry is dropped inside an example value.
    if (keep && has_examples_ && inside_example()) keep = false;
    if (keep) emit(found);
    line_.clear();
  }

  void emit(const KeywordEntry* found) {
    KeywordEntry entry;
    if (found != nullptr) {
      entry = *found;
    } else {
      entry.kind = kNoKeywordEntry;
    }
    const size_t indent = line_.find_first_not_of(' ');
    // Only a line whose text after the indent is exactly one of the six bracket texts shares a
    // constant; any other line copies line_.
    if (indent != std::string::npos && indent <= kSharedIndent) {
      std::string_view rest = std::string_view(line_).substr(indent);
      const std::string& constant = bracket_constant(rest);
      if (!constant.empty()) {
        out_.push_back(AnnotatedLine::shared(
            std::string_view(constant).substr(kSharedIndent - indent), entry));
        return;
      }
    }
    out_.push_back(AnnotatedLine(line_, entry));
  }

  const KeywordEntryMap& entries_;
  bool has_examples_ = false;
  std::vector<AnnotatedLine> out_;
  std::string line_;
  std::string pointer_;
  std::vector<Segment> segments_;
  std::vector<Frame> frames_;
  size_t depth_ = 0;
};

}  // namespace

// Trims spare capacity, so each kept line holds only its text.
AnnotatedLine::AnnotatedLine(std::string text, const KeywordEntry& e) : entry(e), owned_(std::move(text)) {
  owned_.shrink_to_fit();
}

AnnotatedLine AnnotatedLine::shared(std::string_view constant_text, const KeywordEntry& e) {
  AnnotatedLine line;
  line.entry = e;
  // The view points into a function-local static, which lives until exit, so copied lines share
  // it.
  line.shared_ = constant_text.data();
  line.shared_size_ = constant_text.size();
  return line;
}

std::vector<AnnotatedLine> annotate_schema_lines(const JsonValue& schema,
                                                 const KeywordEntryMap& entries) {
  Printer printer(entries);
  return printer.print(schema);
}

void drop_annotated_lines(std::vector<AnnotatedLine>& lines) {
  // Swapping with an empty vector frees the buffer, which clear would keep.
  std::vector<AnnotatedLine>().swap(lines);
}

void grow_annotated_lines(std::vector<AnnotatedLine>& lines) {
  // Capacity 0 grows to 4, and 4 grows to 8.
  lines.reserve(std::max<size_t>(4, lines.capacity() * 2));
}

}  // namespace vo
