/*
 * Tests `parse_media_type` and the functions built on its result. The essence is lower-cased,
 * while parameters keep their values and unquote them. Malformed input maps to a specific error
 * kind. Essence equality ignores parameters, and range containment decides what a wildcard or
 * suffix range holds.
 */
#include "text/media_type.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

TEST(MediaType, ParsesTypeSubtypeSuffixAndParameters) {
  auto mt = parse_media_type("Application/Vnd.API+JSON ; Charset=UTF-8;;q=\"a \\\"b\\\\\";x=1 ");
  ASSERT_TRUE(mt.ok());
  EXPECT_EQ(mt->essence, "application/vnd.api+json");
  EXPECT_EQ(mt->type(), "application");
  EXPECT_EQ(mt->subtype(), "vnd.api+json");
  EXPECT_EQ(mt->subtype_without_suffix(), "vnd.api");
  EXPECT_EQ(mt->suffix(), std::optional<std::string_view>("json"));
  ASSERT_EQ(mt->parameters.size(), 3u);
  EXPECT_EQ(mt->parameters[0].name, "charset");
  EXPECT_EQ(mt->parameters[0].value, "UTF-8");  // values keep their case
  EXPECT_EQ(mt->parameters[1].name, "q");
  EXPECT_EQ(mt->parameters[1].value, "a \"b\\");
  EXPECT_EQ(mt->parameters[2].value, "1");
  ASSERT_NE(mt->parameter("x"), nullptr);
  EXPECT_EQ(mt->parameter("charset")->size(), 5u);
  EXPECT_EQ(mt->parameter("missing"), nullptr);
}

// A suffix is the text after the last "+", only when both sides are non-empty: "a+b+xml" gives
// suffix "xml" and base "a+b". "+json" and "json+" have no suffix, and the base is the whole
// subtype.
TEST(MediaType, SuffixNeedsTextOnBothSides) {
  struct Case {
    const char* in;
    std::optional<std::string_view> suffix;
    std::string_view base;
  };
  const Case cases[] = {
      {"application/json", std::nullopt, "json"},
      {"application/*+json", "json", "*"},
      {"application/a+b+xml", "xml", "a+b"},
      {"application/+json", std::nullopt, "+json"},
      {"application/json+", std::nullopt, "json+"},
  };
  for (const Case& c : cases) {
    auto mt = parse_media_type(c.in);
    ASSERT_TRUE(mt.ok()) << c.in;
    EXPECT_EQ(mt->suffix(), c.suffix) << c.in;
    EXPECT_EQ(mt->subtype_without_suffix(), c.base) << c.in;
  }
}

// An empty type gives InvalidType, and a space before the slash gives MissingSlash. Spaces around
// "=", a missing "=", or an empty value give InvalidParameter. A quoted value left open gives
// UnclosedQuote.
TEST(MediaType, RefusesWhatIsNoMediaType) {
  struct Case {
    const char* in;
    MediaTypeError error;
  };
  const Case cases[] = {
      {"", MediaTypeError::InvalidType},
      {"/json", MediaTypeError::InvalidType},
      {"json", MediaTypeError::MissingSlash},
      {"text /plain", MediaTypeError::MissingSlash},
      {"text/", MediaTypeError::InvalidSubtype},
      {"text/pl@in", MediaTypeError::InvalidSubtype},
      {"text/plain x", MediaTypeError::InvalidParameter},
      {"text/plain; charset", MediaTypeError::InvalidParameter},
      {"text/plain; charset = utf-8", MediaTypeError::InvalidParameter},
      {"text/plain; charset=", MediaTypeError::InvalidParameter},
      {"text/plain; a=\"open", MediaTypeError::UnclosedQuote},
      {"t\xC3\xA9xt/plain", MediaTypeError::MissingSlash},
  };
  for (const Case& c : cases) {
    auto mt = parse_media_type(c.in);
    ASSERT_FALSE(mt.ok()) << c.in;
    EXPECT_EQ(mt.error(), c.error) << c.in;
  }
  // A lone trailing ";" is accepted, as is the full wildcard.
  EXPECT_TRUE(parse_media_type("text/plain;").ok());
  EXPECT_TRUE(parse_media_type("*/*").ok());
}

TEST(MediaType, SameEssenceIgnoresParametersAndMatchesWildcardsOnlyToThemselves) {
  auto essence_equal = [](const char* a, const char* b) {
    // Both texts are dereferenced unchecked, so each must parse.
    return same_media_type_essence(*parse_media_type(a), *parse_media_type(b));
  };
  // Comparison is case-insensitive and ignores parameters. A wildcard equals only the same
  // wildcard, and a suffixed subtype differs from the plain one.
  EXPECT_TRUE(essence_equal("application/json; charset=utf-8", "Application/JSON"));
  EXPECT_FALSE(essence_equal("application/json", "application/*"));
  EXPECT_FALSE(essence_equal("application/json", "*/*"));
  EXPECT_TRUE(essence_equal("application/*", "APPLICATION/*"));
  EXPECT_FALSE(essence_equal("application/problem+json", "application/json"));
}

TEST(MediaType, WhatARangeHolds) {
  struct Case {
    const char* range;
    const char* media_type;
    bool holds;
  };
  const Case cases[] = {
      {"*/*", "image/png", true},
      {"*/*", "application/vnd.x+json; charset=utf-8", true},
      {"application/*", "application/xml", true},
      {"Application/*", "application/json", true},
      {"application/*", "text/plain", false},
      {"application/*+json", "application/vnd.x+json", true},
      {"application/*+json", "application/problem+json", true},
      {"application/*+json", "application/json", false},
      {"application/*+json", "application/soap+xml", false},
      {"application/*+json", "text/x+json", false},
      {"*/*+json", "text/x+json", true},
      {"application/json", "application/json; charset=utf-8", true},
      {"application/json", "application/problem+json", false},
      {"application/*", "*/*", false},
  };
  for (const Case& c : cases) {
    auto range = parse_media_type(c.range);
    auto media_type = parse_media_type(c.media_type);
    ASSERT_TRUE(range.ok() && media_type.ok()) << c.range << " " << c.media_type;
    EXPECT_EQ(media_range_contains(*range, *media_type), c.holds) << c.range << " " << c.media_type;
  }
  for (const char* range : {"*/*", "text/*", "application/*+json"}) {
    EXPECT_TRUE(is_media_range(*parse_media_type(range))) << range;
  }
  for (const char* concrete : {"application/json", "application/vnd.x+json", "text/plain"}) {
    EXPECT_FALSE(is_media_range(*parse_media_type(concrete))) << concrete;
  }
}

}  // namespace
}  // namespace vo
