// Fuzz target: the YAML reader. What it accepts is written as JSON, which must read back as
// the same value; and that JSON text, when the YAML reader takes it too, gives it again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "json/reader.h"
#include "json/writer.h"
#include "yaml/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vo;
  auto parsed = parse_yaml(fuzz::as_text(data, size));
  if (!parsed.ok()) return 0;
  const JsonValue& value = parsed.value();

  std::string json = write_json(value);
  auto as_json = parse_json(json);
  VO_FUZZ_CHECK(as_json.ok());
  VO_FUZZ_CHECK(JsonValue::identical(value, as_json.value()));

  // JSON is YAML flow syntax, but the YAML reader may still refuse some of it (control
  // characters a YAML stream may not hold); what it reads must be the same value, unless the
  // text holds a character YAML 1.1 takes for a line break.
  if (fuzz::has_yaml11_line_break(json)) return 0;
  auto as_yaml = parse_yaml(json);
  if (as_yaml.ok()) VO_FUZZ_CHECK(as_yaml.value() == value);
  return 0;
}
