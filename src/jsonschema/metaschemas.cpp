// The embedded meta-schemas, parsed once on first use.
#include <map>
#include <string>

#include "json/reader.h"
#include "jsonschema/validator.h"

namespace vo {

namespace schema_detail {
extern const std::pair<std::string_view, std::string_view> kEmbeddedMetaSchemas[];
extern const unsigned kEmbeddedMetaSchemaCount;
}  // namespace schema_detail

namespace {

using MetaMap = std::map<std::string, JsonValue, std::less<>>;

MetaMap parse_embedded() {
  MetaMap out;
  for (unsigned i = 0; i < schema_detail::kEmbeddedMetaSchemaCount; ++i) {
    const auto& [uri, text] = schema_detail::kEmbeddedMetaSchemas[i];
    auto parsed = parse_json(text);
    if (parsed) out.emplace(std::string(uri), std::move(parsed.value()));
  }
  return out;
}

}  // namespace

const JsonValue* embedded_meta_schema(std::string_view uri) {
  // Built once, thread-safely, and never changed afterwards.
  static const MetaMap documents = parse_embedded();
  while (!uri.empty() && uri.back() == '#') uri.remove_suffix(1);
  auto it = documents.find(uri);
  return it == documents.end() ? nullptr : &it->second;
}

}  // namespace vo
