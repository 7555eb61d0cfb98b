// A small XML pull tokenizer for request and response bodies. It reports markup as written
// (attribute values raw, text split at references), checks that end tags match their start
// tags, expands nothing, processes no document type declaration and loads nothing external.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vo {

enum class XmlEventKind {
  StartTag,
  EndTag,
  EmptyTag,      // <name .../>
  Text,          // a piece of character data, up to the next markup or reference
  CData,         // the content of <![CDATA[...]]>
  Reference,     // what stands between "&" and ";" in text
  Comment,
  Declaration,   // <?xml ...?>
  ProcessingInstruction,
  DocType,
  End,           // end of input
  Error,
};

struct XmlAttribute {
  std::string_view name;       // qualified name as written
  std::string_view raw_value;  // between the quotes, exactly as written
};

struct XmlEvent {
  XmlEventKind kind = XmlEventKind::End;
  std::string_view name;  // tag name (qualified), or the reference's content
  std::string_view text;  // Text, CData, Comment, ProcessingInstruction content
  std::vector<XmlAttribute> attributes;  // StartTag and EmptyTag, document order
  std::string error;                     // Error
};

class XmlReader {
 public:
  explicit XmlReader(std::string_view input);

  // The next event. After End or Error every further call repeats it.
  const XmlEvent& next();

  // Open elements; the reader refuses to nest deeper than this.
  static constexpr size_t kMaxOpenElements = 1024;

 private:
  void fail(std::string message);
  void read_markup();
  void read_tag();
  void read_end_tag();
  void read_attributes(size_t from, size_t end);
  bool skip_to(std::string_view terminator, size_t from, size_t& found);

  std::string_view in_;
  size_t pos_ = 0;
  XmlEvent ev_;
  std::vector<std::string_view> open_;
  bool done_ = false;
};

}  // namespace vo
