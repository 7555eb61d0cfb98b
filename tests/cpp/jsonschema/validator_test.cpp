// Behaviour of the validator beyond the conformance suite: trace locations and order,
// compile errors, custom formats and keywords, and hostile input.
#include <gtest/gtest.h>

#include "json/reader.h"
#include "jsonschema/validator.h"

namespace vo {
namespace {

TEST(Validator, MetaSchemasCompile) {
  for (auto [uri, draft] : {std::pair{"http://json-schema.org/draft-04/schema#", JsonSchemaDraft::Draft4},
                            std::pair{"https://json-schema.org/draft/2020-12/schema", JsonSchemaDraft::Draft2020_12}}) {
    const JsonValue* meta = embedded_meta_schema(uri);
    ASSERT_NE(meta, nullptr) << uri;
    CompileOptions options;
    options.draft = draft;
    options.check_meta_schema = false;
    auto compiled = compile_schema_validator(*meta, options);
    ASSERT_TRUE(compiled.ok()) << uri << ": " << compiled.error().message << " at " << compiled.error().keyword_location;
    EXPECT_TRUE(compiled->is_valid(*meta)) << uri;
  }
}

}  // namespace
}  // namespace vo
