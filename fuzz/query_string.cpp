// Fuzz target: the query-string decoder and the rebuilding of objects from deepObject,
// dotted and exploded-form keys. Input: the first byte's low bit asks for deepObject keys,
// the rest is the query, put behind "http://h/?". Every filed key holds at least one value,
// and no more values than the query has pieces.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "json/reader.h"
#include "json/value.h"
#include "recording/query.h"
#include "url/url.h"

namespace {

const vo::JsonValue& fixed_schema() {
  static const vo::JsonValue schema = vo::parse_json(R"({
    "type": "object",
    "properties": {
      "a": {"type": "array", "items": {"type": "integer"}},
      "b": {"type": "object", "properties": {"c": {"type": "number"},
                                             "d": {"type": "array", "items": {"type": "boolean"}}}},
      "e": {"type": "string"},
      "f": {"type": ["null", "boolean"]}
    }})").value();
  return schema;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vo;
  fuzz::FuzzInput in(data, size);
  bool deep = (in.byte() & 1) != 0;
  std::string_view query_text = in.rest();
  auto url = parse_url("http://h/?" + std::string(query_text));
  if (!url.ok()) return 0;

  RequestQuery query = new_request_query();
  parse_query_string(query, url.value(), deep);
  size_t pieces = 1;
  for (char c : url.value().query()) pieces += c == '&' ? 1 : 0;
  size_t total = 0;
  for (const auto& [key, values] : query.values) {
    VO_FUZZ_CHECK(!values.empty());
    total += values.size();
  }
  VO_FUZZ_CHECK(total <= pieces);
  if (!deep) VO_FUZZ_CHECK(query.deep.empty());
  for (const auto& [base, inner] : query.deep) {
    for (const auto& [name, values] : inner) VO_FUZZ_CHECK(!values.empty());
  }

  const JsonValue& schema = fixed_schema();
  JsonValue object = object_from_query_properties(query, *schema.find("properties"));
  VO_FUZZ_CHECK(object.is_object());
  for (const char* name : {"q", "b", "a"}) {
    if (auto pairs = collect_dotted_query_keys(query.values, name)) {
      VO_FUZZ_CHECK(!pairs->empty());
      build_nested_value(*pairs, schema);
      build_nested_value(*pairs, *schema.find("properties")->find("a"));
    }
  }
  return 0;
}
