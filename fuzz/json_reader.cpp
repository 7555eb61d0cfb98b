// Fuzz target: the JSON reader. Whatever it accepts must write out and read back as the same
// value, compact and pretty, and a tighter depth budget may refuse a text but never change it.
// JSON is also YAML: where the YAML reader takes the same text, it must read the same value
// (bar the characters YAML 1.1 reads as line breaks).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "json/reader.h"
#include "json/writer.h"
#include "yaml/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vo;
  std::string_view text = fuzz::as_text(data, size);
  auto parsed = parse_json(text);
  if (!parsed.ok()) {
    VO_FUZZ_CHECK(parsed.error().line >= 1 && parsed.error().column >= 1);
    return 0;
  }
  const JsonValue& value = parsed.value();

  std::string compact = write_json(value);
  auto again = parse_json(compact);
  VO_FUZZ_CHECK(again.ok());
  VO_FUZZ_CHECK(JsonValue::identical(value, again.value()));
  VO_FUZZ_CHECK(write_json(again.value()) == compact);

  auto pretty = parse_json(write_json(value, true));
  VO_FUZZ_CHECK(pretty.ok());
  VO_FUZZ_CHECK(JsonValue::identical(value, pretty.value()));

  auto shallow = parse_json(text, 4);
  VO_FUZZ_CHECK(!shallow.ok() || JsonValue::identical(value, shallow.value()));

  if (fuzz::has_yaml11_line_break(text)) return 0;
  auto as_yaml = parse_yaml(text);
  if (as_yaml.ok()) VO_FUZZ_CHECK(as_yaml.value() == value);
  return 0;
}
