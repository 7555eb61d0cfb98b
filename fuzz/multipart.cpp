// Fuzz target: the multipart/form-data splitter. Input: the boundary, a line feed, then the
// body. The walk must end within a bounded number of steps, moving forward at every part,
// and every view it gives must lie inside the body. Then the body, cut at NUL bytes, is
// written as a multipart body of its own, which must split back into the same contents.
// Both form decoders then take the body, with a schema whose properties bracketed names nest
// into and one without.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include <variant>

#include "fuzz_support.h"
#include "json/reader.h"
#include "json/value.h"
#include "openapi/parameter_settings.h"
#include "recording/body_decoding.h"
#include "recording/multipart.h"

namespace {

bool inside(std::string_view outer, std::string_view inner) {
  if (inner.empty()) return true;
  return inner.data() >= outer.data() && inner.data() + inner.size() <= outer.data() + outer.size();
}

// Writes the pieces as a form of fields f0, f1, ... and splits it again.
void check_round_trip(std::string_view boundary, std::string_view source) {
  using namespace vo;
  if (boundary.empty() || boundary.find_first_of("\r\n") != std::string_view::npos) boundary = "b0undary";
  const std::string delimiter = "--" + std::string(boundary);
  std::vector<std::string_view> pieces;
  for (size_t start = 0; pieces.size() < 16;) {
    size_t nul = source.find('\0', start);
    pieces.push_back(source.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  std::string body = "preamble\r\n";
  for (size_t i = 0; i < pieces.size(); ++i) {
    // A content holding the delimiter cannot be written in this boundary.
    if (pieces[i].find(delimiter) != std::string_view::npos) return;
    body += delimiter + "\r\nContent-Disposition: form-data; name=\"f" + std::to_string(i) +
            "\"\r\n\r\n" + std::string(pieces[i]) + "\r\n";
  }
  body += delimiter + "--\r\nepilogue";

  MultipartReader reader{body, boundary, 0};
  for (size_t i = 0; i < pieces.size(); ++i) {
    MultipartStep step = next_multipart_part(reader);
    VO_FUZZ_CHECK(std::holds_alternative<MultipartPart>(step));
    const MultipartPart& part = std::get<MultipartPart>(step);
    VO_FUZZ_CHECK(part.name && *part.name == "f" + std::to_string(i));
    VO_FUZZ_CHECK(part.body == pieces[i]);
  }
  VO_FUZZ_CHECK(std::holds_alternative<MultipartEnd>(next_multipart_part(reader)));
}

const vo::JsonValue& empty_form_schema() {
  static const vo::JsonValue schema = vo::JsonValue::object();
  return schema;
}

const vo::JsonValue& bracketed_form_schema() {
  static const vo::JsonValue schema = vo::parse_json(R"({"properties": {
    "a": {}, "b": {"$ref": "#/definitions/B"}},
    "definitions": {"B": {"anyOf": [{"type": "array", "items": {"$ref": "#/definitions/B"}},
                                    {"type": "object", "additionalProperties": {"type": "integer"}}]}}})")
                                          .value();
  return schema;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vo;
  fuzz::FuzzInput in(data, size);
  std::string_view boundary = in.until('\n');
  std::string_view body = in.rest();

  MultipartReader reader{body, boundary, 0};
  size_t steps = 0;
  size_t last = 0;
  while (true) {
    VO_FUZZ_CHECK(++steps <= body.size() + 2);
    MultipartStep step = next_multipart_part(reader);
    if (std::holds_alternative<MultipartEnd>(step)) {
      // The end repeats.
      VO_FUZZ_CHECK(std::holds_alternative<MultipartEnd>(next_multipart_part(reader)));
      break;
    }
    if (std::holds_alternative<MultipartError>(step)) break;
    const MultipartPart& part = std::get<MultipartPart>(step);
    VO_FUZZ_CHECK(reader.position > last || steps == 1);
    VO_FUZZ_CHECK(reader.position <= body.size());
    last = reader.position;
    VO_FUZZ_CHECK(inside(body, part.body));
    VO_FUZZ_CHECK(part.header_count <= kMaxPartHeaders);
    for (size_t i = 0; i < part.header_count; ++i) {
      VO_FUZZ_CHECK(inside(body, part.headers[i].name));
      VO_FUZZ_CHECK(inside(body, part.headers[i].value));
    }
    if (part.name) VO_FUZZ_CHECK(inside(body, *part.name));
    if (part.filename) VO_FUZZ_CHECK(inside(body, *part.filename));
    (void)part.content_type();
  }

  MultipartHeaders headers{};
  size_t count = 0;
  parse_header_block(body, headers, count);
  VO_FUZZ_CHECK(count <= kMaxPartHeaders);

  // The conversions built on the splitter never fail, whatever the body; with properties,
  // bracketed names "a[...]" and "b[...]" nest into them.
  FieldHints hints;
  for (const JsonValue* schema : {&empty_form_schema(), &bracketed_form_schema()}) {
    JsonValue object = multipart_body_to_object(body, boundary, *schema, hints);
    VO_FUZZ_CHECK(object.is_object());
    JsonValue form = urlencoded_body_to_object(body, *schema, hints);
    VO_FUZZ_CHECK(form.is_object());
  }

  check_round_trip(boundary, body);
  return 0;
}
