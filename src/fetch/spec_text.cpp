// Parsing description text with the JSON and YAML readers.
#include "fetch/spec_text.h"

#include <utility>

#include "json/reader.h"
#include "yaml/reader.h"

namespace vo {

// Gives the fixed three-line message that both readers' complaints fill; the JSON line always
// comes before the YAML line, whichever reader ran first.
std::string SpecParseError::text() const {
  return "Parse error:\n  JSON: " + json + "\n  YAML: " + yaml;
}

// Each branch records one reader's message before trying the other, so an error comes back only
// after both readers have refused the text, with both fields filled. Both readers get the same
// nesting budget.
Result<JsonValue, SpecParseError> parse_spec_text(std::string_view text, bool yaml_first) {
  SpecParseError error;
  if (yaml_first) {
    auto yaml = parse_yaml(text, kDescriptionDepth);
    if (yaml.ok()) return std::move(yaml).value();
    error.yaml = yaml.error().text();
    auto json = parse_json(text, kDescriptionDepth);
    if (json.ok()) return std::move(json).value();
    error.json = json.error().text();
  } else {
    auto json = parse_json(text, kDescriptionDepth);
    if (json.ok()) return std::move(json).value();
    error.json = json.error().text();
    auto yaml = parse_yaml(text, kDescriptionDepth);
    if (yaml.ok()) return std::move(yaml).value();
    error.yaml = yaml.error().text();
  }
  return make_err(std::move(error));
}

}  // namespace vo
