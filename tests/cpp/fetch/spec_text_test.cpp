// parse_spec_text: which reader's value is taken, and the combined error text.
#include "fetch/spec_text.h"

#include <gtest/gtest.h>

#include "fetch/http_get.h"
#include "json/reader.h"
#include "yaml/reader.h"

namespace vo {
namespace {

TEST(ParseSpecText, EitherReaderAccepts) {
  for (bool yaml_first : {false, true}) {
    auto json = parse_spec_text("{\"openapi\": \"3.0.0\", \"n\": 1.50}", yaml_first);
    ASSERT_TRUE(json.ok());
    EXPECT_EQ(json->find("n")->as_number().text, "1.50");
    auto yaml = parse_spec_text("openapi: 3.0.0\nresponses:\n  200:\n    description: ok\n", yaml_first);
    ASSERT_TRUE(yaml.ok()) << yaml.error().text();
    EXPECT_TRUE(yaml->find("responses")->contains("200"));
  }
}

TEST(ParseSpecText, TheFlagPicksTheReaderWhenBothAccept) {
  // Texts that both readers accept but may read differently.
  for (const char* text : {"1e2", "{\"a\": 1, \"a\": 2}", "\"\\/\"", "[0.10]"}) {
    auto json = parse_json(text, kDescriptionDepth);
    auto json_first = parse_spec_text(text, false);
    ASSERT_TRUE(json.ok() && json_first.ok()) << text;
    EXPECT_TRUE(JsonValue::identical(*json_first, *json)) << text;
    auto yaml = parse_yaml(text, kDescriptionDepth);
    auto yaml_first = parse_spec_text(text, true);
    ASSERT_TRUE(yaml_first.ok()) << text;
    EXPECT_TRUE(JsonValue::identical(*yaml_first, yaml.ok() ? *yaml : *json)) << text;
  }
}

TEST(ParseSpecText, ErrorNamesJsonFirstInBothOrders) {
  const std::string json_message = parse_json("{", kDescriptionDepth).error().text();
  const std::string yaml_message = parse_yaml("{", kDescriptionDepth).error().text();
  for (bool yaml_first : {false, true}) {
    auto r = parse_spec_text("{", yaml_first);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "Parse error:\n  JSON: " + json_message + "\n  YAML: " + yaml_message);
  }
}

TEST(ParseSpecText, DeepNestingIsAnError) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto r = parse_spec_text(deep, false);
  EXPECT_FALSE(r.ok());
}

TEST(HideCredentials, Table) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"http://user:pw@h/x", "http://***@h/x"},
      {"https://user@h:8443/a.yaml?q=@", "https://***@h:8443/a.yaml?q=@"},
      {"http://a@b@h/", "http://***@h/"},
      {"http://h/x@y", "http://h/x@y"},
      {"http://h?x@y", "http://h?x@y"},
      {"http://@h/", "http://@h/"},
      {"HTTP://u:p@H", "HTTP://***@H"},
      {"not a url", "not a url"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(hide_credentials(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vo
