// Fuzz target: the XML tokenizer, the schema's XML hints and the body conversion. Input: a
// JSON schema on the first line (a fixed one with every kind of hint when that line is not
// JSON), then the body. The tokenizer's events must lie inside the body and keep the open
// elements balanced, and the conversion's errors must agree with what the tokenizer saw.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "json/reader.h"
#include "xml/body.h"
#include "xml/hints.h"
#include "xml/tokenizer.h"

namespace {

bool inside(std::string_view outer, std::string_view inner) {
  if (inner.empty()) return true;
  return inner.data() >= outer.data() && inner.data() + inner.size() <= outer.data() + outer.size();
}

const vo::JsonValue& fixed_schema() {
  static const vo::JsonValue schema = vo::parse_json(R"({
    "type": "object", "xml": {"name": "root", "prefix": "p", "namespace": "urn:x"},
    "properties": {
      "id": {"type": "integer", "xml": {"attribute": true}},
      "items": {"type": "array", "xml": {"wrapped": true, "name": "list"},
                "items": {"type": "number", "xml": {"name": "item"}}},
      "flag": {"type": "boolean"},
      "child": {"$ref": "#"},
      "any": {"anyOf": [{"type": "string"}, {"type": "null"}]}
    },
    "additionalProperties": {"type": "array", "items": {"type": "integer"}}})").value();
  return schema;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vo;
  fuzz::FuzzInput in(data, size);
  std::string_view schema_text = in.until('\n');
  std::string_view body = in.rest();

  XmlReader reader(body);
  size_t open = 0;
  size_t events = 0;
  bool well_formed = false;  // the whole body tokenised without an error
  for (;;) {
    VO_FUZZ_CHECK(++events <= body.size() + 2);
    const XmlEvent& ev = reader.next();
    if (ev.kind == XmlEventKind::End || ev.kind == XmlEventKind::Error) {
      XmlEventKind kind = ev.kind;
      VO_FUZZ_CHECK(reader.next().kind == kind);
      if (kind == XmlEventKind::Error) VO_FUZZ_CHECK(!reader.next().error.empty());
      well_formed = kind == XmlEventKind::End;
      break;
    }
    VO_FUZZ_CHECK(inside(body, ev.name));
    VO_FUZZ_CHECK(inside(body, ev.text));
    for (const XmlAttribute& a : ev.attributes) {
      VO_FUZZ_CHECK(inside(body, a.name));
      VO_FUZZ_CHECK(inside(body, a.raw_value));
    }
    if (ev.kind == XmlEventKind::StartTag) {
      VO_FUZZ_CHECK(++open <= XmlReader::kMaxOpenElements);
    } else if (ev.kind == XmlEventKind::EndTag) {
      VO_FUZZ_CHECK(open > 0);
      --open;
    }
  }

  auto schema = parse_json(schema_text);
  XmlHints hints = build_xml_hints(schema.ok() ? schema.value() : fixed_schema());
  auto value = parse_xml_body(body, hints);
  if (!value.ok()) {
    VO_FUZZ_CHECK(!value.error().message.empty());
    // The conversion reads with the same tokenizer: markup it took whole is no reader error.
    if (well_formed) VO_FUZZ_CHECK(value.error().kind != XmlError::Kind::ReaderError);
    // An input that ends inside an element is what the tokenizer's End with open elements means.
    if (value.error().kind == XmlError::Kind::UnexpectedEnd) VO_FUZZ_CHECK(well_formed && open > 0);
  }
  return 0;
}
