// Converting an XML body into a JsonValue.
#include "xml/body.h"

#include "text/unicode.h"
#include "text/utf8.h"
#include "xml/text.h"

namespace vo {

namespace {

// Key under which push_xml_item gathers the children of a wrapped element in its children object;
// take_xml_items removes it again at the end tag, so only the item array itself is returned.
constexpr std::string_view kItemsKey = "__items__";

// Exact-path look-up that returns nullptr when there is no hint. The empty check avoids building a
// std::string key when the schema gave no hints at all.
const XmlHint* find_hint(const XmlHints& hints, std::string_view path) {
  if (hints.empty()) return nullptr;
  auto it = hints.find(std::string(path));
  return it == hints.end() ? nullptr : &it->second;
}

// Drops a namespace prefix at the first colon, so "ns:item" gives "item" and "a:b:c" gives "b:c".
// A name without a colon comes back unchanged.
std::string_view local_name(std::string_view qualified) {
  size_t colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

XmlError error(XmlError::Kind kind, std::string message) { return XmlError{kind, std::move(message)}; }

// Value of an element with no text, attributes or children. The hinted mask is tested in a fixed
// order (string, object, array), so a mask allowing both string and array gives "". A mask with
// none of these, including 0, gives JSON null.
JsonValue empty_value(JsonTypeMask mask) {
  if (mask & kTypeString) return JsonValue(std::string());
  if (mask & kTypeObject) return JsonValue::object();
  if (mask & kTypeArray) return JsonValue::array();
  return JsonValue();
}

// True when every character of s has the Unicode White_Space property (s is valid UTF-8).
bool all_white_space(std::string_view s) { return trim_white_space(s).empty(); }

// Appends the character a reference stands for; false when it cannot be decoded.
bool decode_reference(std::string_view ref, std::string& out) {
  // The five predefined entities. Any other named reference falls through to the numeric check
  // below, where it fails because it does not start with '#'.
  if (ref == "lt") return out += '<', true;
  if (ref == "gt") return out += '>', true;
  if (ref == "amp") return out += '&', true;
  if (ref == "apos") return out += '\'', true;
  if (ref == "quot") return out += '"', true;
  // Numeric references, as in "#x41": base 16, digits "41", cp = 4*16 + 1 = 65. A bare "#x" leaves
  // no digits and is refused at the empty check.
  if (ref.size() < 2 || ref[0] != '#') return false;
  std::string_view digits = ref.substr(1);
  int base = 10;
  if (digits[0] == 'x') {
    base = 16;
    digits.remove_prefix(1);
  }
  if (digits.empty()) return false;
  uint64_t cp = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return false;
    }
    cp = cp * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    // Checking after each digit keeps cp from overflowing uint64_t on very long digit strings.
    // Anything above 32 bits is already out of the Unicode range.
    if (cp > 0xFFFFFFFFu) return false;
  }
  // Zero, values past the Unicode range and surrogate code points are not characters, so they are
  // refused rather than encoded.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  append_utf8(static_cast<char32_t>(cp), out);
  return true;
}

// A member map in which a later value replaces an earlier one under the same key.
void put_member(JsonValue& map, std::string key, JsonValue value) {
  map.set(std::move(key), std::move(value));
}

// Recursive descent over one XmlReader. Each conversion pulls events until its element's end tag,
// so the reader's position is the shared state. Every call depends on the reader having just
// delivered that element's start tag.
struct Converter {
  const XmlHints& hints;
  XmlReader reader;

  // Each attribute becomes a member under its local name, and later duplicates replace earlier
  // ones. It is typed by the hint at "path/name" only when that hint is marked as an attribute;
  // otherwise it is read untyped (mask 0). Returns true, or the first UTF-8 error found.
  Result<bool, XmlError> convert_xml_attributes(const XmlEvent& tag, std::string_view path,
                                                JsonValue& members) {
    for (const XmlAttribute& attr : tag.attributes) {
      std::string_view name = local_name(attr.name);
      if (!is_utf8(name) || !is_utf8(attr.raw_value)) {
        return make_err(error(XmlError::Kind::InvalidText, "attribute is not valid UTF-8"));
      }
      std::string attr_path = path.empty() ? std::string(name) : std::string(path) + "/" + std::string(name);
      const XmlHint* hint = find_hint(hints, attr_path);
      if (hint != nullptr && hint->attribute) {
        std::string key = hint->name ? *hint->name : std::string(name);
        put_member(members, std::move(key), parse_xml_text(attr.raw_value, hint->types));
      } else {
        put_member(members, std::string(name), parse_xml_text(attr.raw_value, 0));
      }
    }
    return true;
  }

  // For example, <a x="1"/> gives {"x":1} with no hints, while <a/> gives the empty value for the
  // types hinted at path.
  Result<JsonValue, XmlError> convert_empty_xml_element(const XmlEvent& tag,
                                                        const std::string& path) {
    JsonValue members = JsonValue::object();
    auto done = convert_xml_attributes(tag, path, members);
    if (!done) return make_err(std::move(done).error());
    if (members.size() > 0) return members;
    return empty_value(xml_hint_types(hints, path));
  }

  // Called right after the reader delivered the element's start tag (passed as `tag`,
  // which the next read overwrites, so attributes are taken first).
  Result<JsonValue, XmlError> convert_xml_element(const XmlEvent& tag, std::string path,
                                                  size_t depth) {
    // The root element arrives with depth 0, so the deepest element converted sits at depth
    // kMaxXmlDepth.
    if (depth > kMaxXmlDepth) {
      return make_err(error(XmlError::Kind::TooDeep, "elements nested too deeply"));
    }
    const XmlHint* own = find_hint(hints, path);
    // A wrapped element is an array wrapper: each of its child elements becomes the next item,
    // whatever the child is named.
    bool wrapped = own != nullptr && own->wrapped;
    JsonValue members = JsonValue::object();
    auto done = convert_xml_attributes(tag, path, members);
    if (!done) return make_err(std::move(done).error());
    JsonValue children = JsonValue::object();
    std::string text;
    // A run joins adjacent Text and Reference events, so "a &amp; b" becomes one piece. The whole
    // run is kept only if it is not entirely white space.
    std::string run;  // the current text run, decoded
    bool in_run = false;

    // This is called at every non-text event. White space between child elements is therefore
    // dropped. A kept run keeps its leading and trailing spaces, because nothing trims it.
    auto end_run = [&]() {
      if (in_run && !all_white_space(run)) text += run;
      run.clear();
      in_run = false;
    };

    for (;;) {
      // ev refers to the reader's single event buffer, which the next call overwrites. Each case
      // uses it before reading again, and the recursive call below consumes ev before reading.
      const XmlEvent& ev = reader.next();
      switch (ev.kind) {
        case XmlEventKind::StartTag:
        case XmlEventKind::EmptyTag: {
          end_run();
          std::string_view name = local_name(ev.name);
          if (!is_utf8(name)) {
            return make_err(error(XmlError::Kind::InvalidText, "element name is not valid UTF-8"));
          }
          std::string child_name(name);
          // Under a wrapped parent this path ends in "[]" whatever the element's name. Otherwise
          // it is "parent/name".
          std::string child_path = xml_child_hint_path(hints, path, child_name);
          if (!wrapped) {
            // An element named by an unwrapped array's items' XML name is one of that
            // property's items, taken under the property's name.
            const XmlHint* hint = find_hint(hints, child_path);
            // With property "animals" whose unwrapped items are named "animal", an <animal>
            // element at the root has child_path "animal". That hint's item_of renames it to
            // "animals", with child_path "animals".
            if (hint != nullptr && hint->item_of) {
              child_name = *hint->item_of;
              child_path = xml_child_hint_path(hints, path, child_name);
            }
          }
          // The children of a wrapped element already stand at the items path.
          std::string content_path = wrapped ? child_path : xml_element_hint_path(hints, child_path);
          auto value = ev.kind == XmlEventKind::StartTag
                           ? convert_xml_element(ev, std::move(content_path), depth + 1)
                           : convert_empty_xml_element(ev, content_path);
          if (!value) return value;
          if (wrapped) {
            // Names are ignored here; the order of the children gives the order of the items.
            push_xml_item(children, std::move(value).value());
          } else {
            // Repeated names are merged into an array by insert_xml_child.
            insert_xml_child(hints, children, child_name, std::move(value).value(), child_path);
          }
          break;
        }
        case XmlEventKind::Text:
          if (!is_utf8(ev.text)) {
            return make_err(error(XmlError::Kind::InvalidText, "text is not valid UTF-8"));
          }
          // The run is not ended here, so a following reference joins the same piece of text.
          run += ev.text;
          in_run = true;
          break;
        case XmlEventKind::Reference:
          // The decoded character goes straight into run, and an undecodable reference ends the
          // whole conversion with InvalidText.
          if (!decode_reference(ev.name, run)) {
            return make_err(error(XmlError::Kind::InvalidText,
                                  "reference &" + std::string(ev.name) + "; cannot be decoded"));
          }
          in_run = true;
          break;
        case XmlEventKind::CData:
          // CDATA ends the current run and is appended verbatim. It is kept even when it is all
          // white space, and it is never reference-decoded.
          end_run();
          if (!is_utf8(ev.text)) {
            return make_err(error(XmlError::Kind::InvalidText, "CDATA is not valid UTF-8"));
          }
          text += ev.text;
          break;
        case XmlEventKind::Comment:
        case XmlEventKind::Declaration:
        case XmlEventKind::ProcessingInstruction:
        case XmlEventKind::DocType:
          // These events split text runs: "a<!--c-->b" gives two runs, "a" and "b", so text ends
          // up as "ab".
          end_run();
          break;
        case XmlEventKind::End:
          // The reader yields End only once the input runs out, so reaching it here means this
          // element's end tag never came.
          return make_err(error(XmlError::Kind::UnexpectedEnd, "input ended inside an element"));
        case XmlEventKind::Error:
          return make_err(error(XmlError::Kind::ReaderError, ev.error));
        case XmlEventKind::EndTag: {
          end_run();
          // An element with no child elements gives [], since nothing was pushed.
          if (wrapped) {
            auto items = take_xml_items(children);
            return items ? std::move(*items) : JsonValue::array();
          }
          // Children are merged after the attributes, so a child element replaces an attribute
          // with the same key.
          for (JsonMember& m : children.as_object()) {
            put_member(members, std::move(m.first), std::move(m.second));
          }
          // For mixed content, the text goes under "#text", read untyped. For example, <a
          // x="1">hi</a> gives {"x":1,"#text":"hi"}.
          if (members.size() > 0) {
            if (!text.empty()) put_member(members, "#text", parse_xml_text(text, 0));
            return members;
          }
          // For a text-only element, the text is typed by the hint at the element's own path.
          if (!text.empty()) return parse_xml_text(text, xml_hint_types(hints, path));
          return empty_value(xml_hint_types(hints, path));
        }
      }
    }
  }
};

// An array property written without a wrapper element: each of its elements is one item.
bool is_unwrapped_array(const XmlHint* hint) {
  return hint != nullptr && (hint->types & kTypeArray) && !hint->wrapped;
}

// Whether a value's own type is among the mask's types.
bool type_admitted(const JsonValue& v, JsonTypeMask mask) {
  switch (v.type()) {
    case JsonType::Null:
      return mask & kTypeNull;
    case JsonType::Boolean:
      return mask & kTypeBoolean;
    case JsonType::Number: {
      if (mask & kTypeNumber) return true;
      // Integers are written with digits and an optional sign only, of any length.
      return (mask & kTypeInteger) && v.as_number().is_integer_text();
    }
    case JsonType::String:
      return mask & kTypeString;
    case JsonType::Array:
      return true;
    case JsonType::Object:
      return mask & kTypeObject;
  }
  return false;
}

}  // namespace

std::string xml_child_hint_path(const XmlHints& hints, std::string_view parent,
                                std::string_view local) {
  const XmlHint* hint = find_hint(hints, parent);
  // Under a wrapped parent "list", every child gets "list/[]". Otherwise the child gets
  // "list/item". An empty parent, meaning the root, yields the segment alone.
  std::string_view segment = hint != nullptr && hint->wrapped ? std::string_view("[]") : local;
  if (parent.empty()) return std::string(segment);
  std::string p(parent);
  p += '/';
  p += segment;
  return p;
}

std::string xml_element_hint_path(const XmlHints& hints, const std::string& child_path) {
  // For example, "animals" hinted as an unwrapped array gives "animals/[]", and a root path ""
  // gives "[]". Any other path comes back unchanged.
  if (!is_unwrapped_array(find_hint(hints, child_path))) return child_path;
  return child_path.empty() ? std::string("[]") : child_path + "/[]";
}

JsonTypeMask xml_hint_types(const XmlHints& hints, std::string_view path) {
  const XmlHint* hint = find_hint(hints, path);
  // A result of 0 means no type information, which parse_xml_text reads by guessing.
  return hint == nullptr ? 0 : hint->types;
}

void insert_xml_child(const XmlHints& hints, JsonValue& children, std::string_view local,
                      JsonValue value, const std::string& child_path) {
  const XmlHint* hint = find_hint(hints, child_path);
  std::string key = hint != nullptr && hint->name ? *hint->name : std::string(local);
  // Repeats turn into arrays: <b>1</b><b>2</b><b>3</b> with no hints gives 1, then [1,2], then
  // [1,2,3]. A first value that is already an array, including a boxed one, has later values
  // appended to it.
  if (JsonValue* existing = children.find(key)) {
    if (existing->is_array()) {
      existing->as_array().push_back(std::move(value));
    } else {
      JsonArray pair;
      pair.push_back(std::move(*existing));
      pair.push_back(std::move(value));
      *existing = JsonValue(std::move(pair));
    }
    return;
  }
  // The value of a wrapped array's element is the whole array; that of an unwrapped array's
  // element is one item, boxed even when the item is an array itself.
  bool boxed = hint != nullptr && (hint->types & kTypeArray) &&
               (!type_admitted(value, hint->types) || (!hint->wrapped && value.is_array()));
  if (boxed) {
    JsonArray one;
    one.push_back(std::move(value));
    children.set(std::move(key), JsonValue(std::move(one)));
    return;
  }
  children.set(std::move(key), std::move(value));
}

void push_xml_item(JsonValue& children, JsonValue value) {
  JsonValue* items = children.find(kItemsKey);
  // The items array is created on the first push only.
  if (items == nullptr) items = &children.set(std::string(kItemsKey), JsonValue::array());
  items->as_array().push_back(std::move(value));
}

std::optional<JsonValue> take_xml_items(JsonValue& children) {
  JsonValue items;
  // Returns nullopt when no child was ever pushed.
  if (!children.erase(kItemsKey, &items)) return std::nullopt;
  return items;
}

// Events before the root element are skipped, and only the root is converted. Nothing after its
// end tag is read. A body that is empty or holds only a prolog gives null.
Result<JsonValue, XmlError> parse_xml_body(std::string_view body, const XmlHints& hints) {
  Converter c{hints, XmlReader(body)};
  for (;;) {
    const XmlEvent& ev = c.reader.next();
    switch (ev.kind) {
      case XmlEventKind::End:
        return JsonValue();
      case XmlEventKind::Error:
        return make_err(error(XmlError::Kind::ReaderError, ev.error));
      case XmlEventKind::StartTag:
        return c.convert_xml_element(ev, std::string(), 0);
      case XmlEventKind::EmptyTag:
        return c.convert_empty_xml_element(ev, std::string());
      default:
        break;  // anything before the root element is skipped
    }
  }
}

}  // namespace vo
