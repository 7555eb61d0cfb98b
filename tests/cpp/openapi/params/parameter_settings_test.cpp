// The "style" and "collectionFormat" parsers.
#include <gtest/gtest.h>

#include "openapi/parameter_settings.h"
#include "test_json.h"

namespace vo {
namespace {

using testing::J;

// The ASSERT only leaves this helper when the error is not an InvalidValue. Otherwise both the
// refused text and the key it came from are checked.
void expect_invalid(const ParseError& e, std::string_view value, std::string_view key) {
  auto* invalid = std::get_if<InvalidValue>(&e);
  ASSERT_NE(invalid, nullptr) << "variant " << e.index();
  EXPECT_EQ(invalid->value, value);
  EXPECT_EQ(std::string_view(invalid->key), key);
}

// Each style is accepted by its exact name. `query_style_from_text` parses a bare text without a
// surrounding object.
TEST(ParameterSettings, StylesAcceptTheirNamesExactly) {
  EXPECT_EQ(*parse_path_style(J(R"({"style":"label"})")), PathStyle::Label);
  EXPECT_EQ(*parse_path_style(J(R"({"style":"matrix"})")), PathStyle::Matrix);
  EXPECT_EQ(*parse_query_style(J(R"({"style":"pipeDelimited"})")), QueryStyle::PipeDelimited);
  EXPECT_EQ(*parse_query_style(J(R"({"style":"spaceDelimited"})")), QueryStyle::SpaceDelimited);
  EXPECT_EQ(*query_style_from_text("deepObject"), QueryStyle::DeepObject);
}

// A missing "style", a number or a null falls back to Simple for path and Form for query. An array
// "collectionFormat" falls back to Csv.
TEST(ParameterSettings, AbsentOrNonTextStyleIsTheDefault) {
  EXPECT_EQ(*parse_path_style(J(R"({"style":3})")), PathStyle::Simple);
  EXPECT_EQ(*parse_path_style(J(R"({})")), PathStyle::Simple);
  EXPECT_EQ(*parse_query_style(J(R"({"style":null})")), QueryStyle::Form);
  EXPECT_EQ(*parse_collection_format(J(R"({"collectionFormat":["csv"]})")), CollectionFormat::Csv);
  EXPECT_EQ(*parse_collection_format_multi(J(R"({})")), CollectionFormat::Csv);
}

// Matching is exact and case-sensitive, so "deepobject" and "CSV" are refused. A style of the
// other location, like "form" for a path, is refused too, and so is the empty text rather than
// taken as the default.
TEST(ParameterSettings, OtherTextsAreInvalidValues) {
  expect_invalid(parse_path_style(J(R"({"style":"form"})")).error(), "form", "style");
  expect_invalid(parse_path_style(J(R"({"style":""})")).error(), "", "style");
  expect_invalid(query_style_from_text("deepobject").error(), "deepobject", "style");
  expect_invalid(parse_query_style(J(R"({"style":"simple"})")).error(), "simple", "style");
  expect_invalid(parse_collection_format(J(R"({"collectionFormat":"multi"})")).error(), "multi",
                 "collectionFormat");
  expect_invalid(parse_collection_format(J(R"({"collectionFormat":"CSV"})")).error(), "CSV",
                 "collectionFormat");
  expect_invalid(parse_collection_format_multi(J(R"({"collectionFormat":"CSV"})")).error(), "CSV",
                 "collectionFormat");
}

// "multi" is accepted only by `parse_collection_format_multi`; the other formats are accepted by
// both parsers.
TEST(ParameterSettings, MultiOnlyWhereAccepted) {
  EXPECT_EQ(*parse_collection_format_multi(J(R"({"collectionFormat":"multi"})")),
            CollectionFormat::Multi);
  EXPECT_EQ(*parse_collection_format(J(R"({"collectionFormat":"pipes"})")), CollectionFormat::Pipes);
  EXPECT_EQ(*parse_collection_format(J(R"({"collectionFormat":"tsv"})")), CollectionFormat::Tsv);
  EXPECT_EQ(*parse_collection_format_multi(J(R"({"collectionFormat":"ssv"})")), CollectionFormat::Ssv);
}

// Body's enumerator value is pinned at 4.
TEST(ParameterSettings, LocationTexts) {
  EXPECT_STREQ(parameter_location_text(ParameterLocation::FormData), "form_data");
  EXPECT_STREQ(parameter_location_text(ParameterLocation::Cookie), "cookie");
  EXPECT_EQ(static_cast<int>(ParameterLocation::Body), 4);
}

}  // namespace
}  // namespace vo
