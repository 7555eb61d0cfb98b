// Fuzz target: the multipart/form-data splitter. Input: the boundary, a line feed, then the
// body. The walk must end within a bounded number of steps, moving forward at every part,
// and every view it gives must lie inside the body.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "fuzz_support.h"
#include "json/value.h"
#include "openapi/parameter_settings.h"
#include "recording/body_decoding.h"
#include "recording/multipart.h"

namespace {

bool inside(std::string_view outer, std::string_view inner) {
  if (inner.empty()) return true;
  return inner.data() >= outer.data() && inner.data() + inner.size() <= outer.data() + outer.size();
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

  // The conversions built on the splitter never fail, whatever the body.
  JsonValue schema = JsonValue::object();
  FieldHints hints;
  JsonValue object = multipart_body_to_object(body, boundary, schema, hints);
  VO_FUZZ_CHECK(object.is_object());
  JsonValue form = urlencoded_body_to_object(body, schema, hints);
  VO_FUZZ_CHECK(form.is_object());
  return 0;
}
