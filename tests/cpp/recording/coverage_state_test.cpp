// new_coverage_state: what a map keeps with buffering on and off.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "json/reader.h"
#include "recording/coverage_state.h"
#include "openapi/loader.h"

namespace vo {
namespace {

constexpr char kDescription[] =
    R"({"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "x-n": 1.50,)"
    R"( "paths": {"/pets": {"get": {"responses": {"200": {"description": "ok"}}}}}})";

JsonValue description() {
  auto parsed = parse_json(kDescription);
  EXPECT_TRUE(parsed.ok());
  return std::move(parsed).value();
}

CoverageOptions options(JsonValue document) {
  return CoverageOptions{std::string("/api/"), std::string("spec.json"), std::move(document)};
}

TEST(CoverageState, BufferingOnKeepsOptionsAndMakesAnEmptyBuffer) {
  const JsonValue document = description();
  ApiSpec spec = build_api_spec(document, "/api/", "spec.json");
  CoverageState state = new_coverage_state(std::move(spec), true, options(description()));

  ASSERT_TRUE(state.buffer.has_value());
  EXPECT_TRUE(state.buffer->empty());
  EXPECT_EQ(state.processed, 0u);
  EXPECT_TRUE(state.recorded_errors.empty());
  EXPECT_EQ(state.base_path, std::optional<std::string>("/api/"));  // as given, not derived
  EXPECT_EQ(state.location, std::optional<std::string>("spec.json"));
  ASSERT_TRUE(state.document.has_value());
  EXPECT_EQ(*state.document, document);
  // The ApiSpec was moved in whole: its derived base path and its one template.
  EXPECT_EQ(state.spec.base_path, std::optional<std::string>("/api"));
  EXPECT_EQ(state.spec.location, std::optional<std::string>("spec.json"));
  ASSERT_EQ(state.spec.paths.entries.size(), 1u);
  EXPECT_EQ(state.spec.paths.entries[0].template_text, "/api/pets");
}

TEST(CoverageState, BufferingOffDropsTheOptions) {
  const JsonValue document = description();
  ApiSpec spec = build_api_spec(document, "/api/", "spec.json");
  CoverageState state = new_coverage_state(std::move(spec), false, options(description()));

  EXPECT_FALSE(state.buffer.has_value());
  EXPECT_EQ(state.processed, 0u);
  EXPECT_TRUE(state.recorded_errors.empty());
  EXPECT_FALSE(state.base_path.has_value());
  EXPECT_FALSE(state.location.has_value());
  EXPECT_FALSE(state.document.has_value());
  EXPECT_EQ(state.spec.paths.entries.size(), 1u);
  EXPECT_EQ(state.spec.location, std::optional<std::string>("spec.json"));
}

TEST(CoverageState, AbsentOptionsStayAbsent) {
  const JsonValue document = description();
  CoverageState state =
      new_coverage_state(build_api_spec(document, std::nullopt, std::nullopt), true, CoverageOptions{});
  ASSERT_TRUE(state.buffer.has_value());
  EXPECT_FALSE(state.base_path.has_value());
  EXPECT_FALSE(state.location.has_value());
  EXPECT_FALSE(state.document.has_value());
}

}  // namespace
}  // namespace vo
