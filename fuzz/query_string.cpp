// Fuzz target: the query-string decoder and the rebuilding of objects from bracketed,
// dotted and exploded-form keys. Input: the first byte's low bit asks for bracketed keys,
// the rest is the query, put behind "http://h/?". The decoded keys and values must be those
// of a plain form-urlencoded decoder written here, in query order, and every bracketed
// key filed under its base must be one of the decoded keys with one of its values.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "json/reader.h"
#include "json/value.h"
#include "recording/query.h"
#include "text/utf8.h"
#include "url/url.h"

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// '+' is a space, "%" and two hex digits a byte, anything else itself; then U+FFFD for
// every sequence that is not UTF-8.
std::string form_decode(std::string_view raw) {
  std::string bytes;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '+') {
      bytes.push_back(' ');
    } else if (raw[i] == '%' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 &&
               hex_value(raw[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2])));
      i += 2;
    } else {
      bytes.push_back(raw[i]);
    }
  }
  return vo::utf8_lossy(bytes);
}

std::map<std::string, std::vector<std::string>> reference_decode(std::string_view query) {
  std::map<std::string, std::vector<std::string>> out;
  size_t start = 0;
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view piece = query.substr(start, amp - start);
    start = amp + 1;
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    std::string value = eq == std::string_view::npos ? std::string() : form_decode(piece.substr(eq + 1));
    out[form_decode(piece.substr(0, eq))].push_back(std::move(value));
  }
  return out;
}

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
  auto expected = reference_decode(url.value().query());
  VO_FUZZ_CHECK(query.values.size() == expected.size());
  for (const auto& [key, values] : expected) {
    auto it = query.values.find(key);
    VO_FUZZ_CHECK(it != query.values.end());
    VO_FUZZ_CHECK(it->second.size() == values.size());
    for (size_t i = 0; i < values.size(); ++i) VO_FUZZ_CHECK(it->second[i] == values[i]);
  }
  if (!deep) VO_FUZZ_CHECK(query.bracketed.empty());
  for (const auto& [base, keys] : query.bracketed) {
    for (const BracketedKey& key : keys) {
      VO_FUZZ_CHECK(bracket_base_length(base + key.path) == base.size());
      auto it = query.values.find(base + key.path);
      VO_FUZZ_CHECK(it != query.values.end());
      bool found = false;
      for (const std::string& value : it->second) found = found || value == key.value;
      VO_FUZZ_CHECK(found);
    }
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
    std::vector<PathPair> bracketed = bracketed_pairs(query, name, schema);
    VO_FUZZ_CHECK(bracketed.empty() || query.bracketed.find(name) != query.bracketed.end());
    if (!bracketed.empty()) {
      build_bracketed_value(bracketed, schema, schema, RepeatedLeaf::Array);
      build_bracketed_value(bracketed, *schema.find("properties")->find("b"), schema,
                            RepeatedLeaf::Last);
    }
  }
  return 0;
}
