// The YAML reader: core-schema scalars, keys as text, one document, aliases under a
// budget, duplicate keys, nesting, and messages with positions.
#include "yaml/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "json/reader.h"
#include "json/writer.h"
#include "support/data.h"
#include "support/files.h"

namespace vo {
namespace {

// The helper parses under a depth limit and returns compact JSON. On failure it records the error
// text and returns "", so the remaining cases still run.
std::string yaml_to_json(std::string_view text, size_t depth = 128) {
  auto r = parse_yaml(text, depth);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().text());
  return r.ok() ? write_json(*r) : "";
}

// The helper expects failure. On an unexpected success it returns a default error, so the callers'
// field checks fail instead of reading an absent error.
YamlParseError yaml_error(std::string_view text, size_t depth = 128) {
  auto r = parse_yaml(text, depth);
  EXPECT_FALSE(r.ok()) << text;
  return r.ok() ? YamlParseError{} : r.error();
}

// Each row becomes the value of key v. Null and booleans match only the listed spellings, so nULL,
// yes and on stay text. 0o and 0x convert (0o17 is 15, 0x1F is 31), while 0b and underscores do
// not. Decimal floats keep their source text, so "1.50" stays 1.50. Infinities and NaN become
// null. Quotes and !!str force text, while !!int, !!float, !!null and !!bool resolve even a quoted
// scalar by the tag.
TEST(YamlReader, PlainScalarsFollowTheCoreSchema) {
  struct Case {
    const char* yaml;  // the value of key v
    const char* json;
  } cases[] = {
      {"~", "null"},          {"null", "null"},         {"Null", "null"},       {"NULL", "null"},
      {"", "null"},           {"true", "true"},         {"True", "true"},       {"FALSE", "false"},
      {"yes", "\"yes\""},     {"on", "\"on\""},         {"nULL", "\"nULL\""},   {"0", "0"},
      {"42", "42"},           {"-17", "-17"},           {"+1", "1"},            {"007", "7"},
      {"-0", "-0"},           {"0o17", "15"},           {"0x1F", "31"},         {"0xff", "255"},
      {"0o8", "\"0o8\""},     {"0x", "\"0x\""},         {"0b101", "\"0b101\""}, {"1_000", "\"1_000\""},
      {"0xFFFFFFFFFFFFFFFFFFFF", "1208925819614629174706175"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {".5", "0.5"},          {"-.5", "-0.5"},          {"+.5e3", "0.5e3"},     {"1.", "1.0"},
      {"1.50", "1.50"},       {"1e5", "1e5"},           {"2.5E-3", "2.5E-3"},   {"00.25", "0.25"},
      {".inf", "null"},       {"-.Inf", "null"},        {"+.INF", "null"},      {".nan", "null"},
      {".NaN", "null"},       {".infinity", "\".infinity\""}, {"1e", "\"1e\""},  {".", "\".\""},
      {"12:30", "\"12:30\""}, {"2001-12-14", "\"2001-12-14\""}, {"1.2.3", "\"1.2.3\""},
      {"\"123\"", "\"123\""}, {"'true'", "\"true\""},   {"'~'", "\"~\""},       {"\"\"", "\"\""},
      {"!!str 12", "\"12\""}, {"! 12", "\"12\""},       {"!!int '12'", "12"},   {"!!float 1", "1"},
      {"!!null ''", "null"},  {"!!bool \"true\"", "true"}, {"hello world", "\"hello world\""},
  };
  for (const Case& c : cases) {
    std::string doc = std::string("v: ") + c.yaml + "\n";
    EXPECT_EQ(yaml_to_json(doc), std::string("{\"v\":") + c.json + "}") << c.yaml;
  }
  // Block scalars are never resolved. The literal 42 keeps its newline and stays a string, and the
  // stripped folded "true" stays text.
  EXPECT_EQ(yaml_to_json("v: |\n  42\n"), "{\"v\":\"42\\n\"}");
  EXPECT_EQ(yaml_to_json("v: >-\n  true\n"), "{\"v\":\"true\"}");
  // A tag the text cannot satisfy is an error rather than a fallback to string.
  EXPECT_EQ(yaml_error("v: !!bool yes\n").message, "value does not fit the tag !!bool");
}

TEST(YamlReader, NumbersAreFilled) {
  // Twenty-four octal sevens are 2^72 − 1, which is past 64 bits, so only the text field holds the
  // value.
  auto r = parse_yaml("[0x10, 1.5, 1e400, 0o777777777777777777777777]");
  ASSERT_TRUE(r.ok());
  const JsonArray& a = r->as_array();
  EXPECT_EQ(a[0].as_number().i64, 16);
  EXPECT_TRUE(a[0].as_number().fits_u64);
  EXPECT_EQ(a[1].as_number().real, 1.5);
  // Unlike .inf in the core table, which reads as null, the overflowing decimal 1e400 keeps a real
  // of infinity.
  EXPECT_TRUE(std::isinf(a[2].as_number().real));
  EXPECT_EQ(a[3].as_number().text, "4722366482869645213695");
  EXPECT_FALSE(a[3].as_number().fits_u64);
}

TEST(YamlReader, KeysAreScalarTextAndMembersSorted) {
  // Keys keep their source text unresolved, so 200 stays "200" and 0x1F stays "0x1F". The written
  // object lists members in byte order, which puts digits before "default".
  EXPECT_EQ(yaml_to_json("responses:\n  200: ok\n  default: d\n  404: nf\n"),
            R"({"responses":{"200":"ok","404":"nf","default":"d"}})");
  EXPECT_EQ(yaml_to_json("{true: a, ~: b, 1.50: c, 0x1F: d, 'q': e, \"\": f}"),
            R"({"":"f","0x1F":"d","1.50":"c","q":"e","true":"a","~":"b"})");
  // Non-scalar keys are refused in both block "?" form and flow form.
  EXPECT_EQ(yaml_error("? - a\n: b\n").message, "a mapping key must be a scalar");
  EXPECT_EQ(yaml_error("{[a]: b}").message, "a mapping key must be a scalar");
}

TEST(YamlReader, OneDocumentOnly) {
  // A leading "---" and a trailing "..." are accepted around a single document.
  EXPECT_EQ(yaml_to_json("--- a\n"), "\"a\"");
  EXPECT_EQ(yaml_to_json("a: 1\n...\n"), R"({"a":1})");
  // Empty or comment-only input reads as null, not as an error.
  EXPECT_EQ(yaml_to_json(""), "null");
  EXPECT_EQ(yaml_to_json("# nothing but a comment\n"), "null");
  YamlParseError e = yaml_error("a: 1\n---\nb: 2\n");
  EXPECT_EQ(e.message, "more than one document in the text");
  // Positions are 1-based and point at the second "---" marker.
  EXPECT_EQ(e.line, 2u);
  EXPECT_EQ(e.column, 1u);
  // The second document is refused before its content is read.
  EXPECT_EQ(yaml_error("a: 1\n--- [\n").message, "more than one document in the text");
}

TEST(YamlReader, DuplicateKeysAreErrors) {
  YamlParseError e = yaml_error("a: 1\nb: 2\na: 3\n");
  // text() joins the message with " at line L column C", here the line of the repeated key.
  EXPECT_EQ(e.text(), "duplicate key 'a' at line 3 column 1");
  // Quoting does not make 'x' a different key from x.
  EXPECT_EQ(yaml_error("{x: 1, 'x': 2}").message, "duplicate key 'x'");
  // Keys are compared as text: 1 and 01 are different keys.
  EXPECT_EQ(yaml_to_json("{1: a, 01: b}"), R"({"01":"b","1":"a"})");
}

TEST(YamlReader, AliasesExpandUnderABudget) {
  EXPECT_EQ(yaml_to_json("a: &x {b: [1, 2]}\nc: *x\nd: &s 7\ne: *s\n"),
            R"({"a":{"b":[1,2]},"c":{"b":[1,2]},"d":7,"e":7})");
  // An alias to an anchored scalar works as a key, and its key text becomes "200".
  EXPECT_EQ(yaml_to_json("- &k 200\n- {*k : ok}\n"), R"([200,{"200":"ok"}])");
  EXPECT_EQ(yaml_to_json("{&k 200 : ok, v: *k}"), R"({"200":"ok","v":200})");
  EXPECT_EQ(yaml_error("a: *nope\n").message, "unknown anchor 'nope'");
  // An alias inside its own anchor is unknown at that point, so no cycle can form.
  EXPECT_EQ(yaml_error("a: &x [*x]\n").message, "unknown anchor 'x'");
  // Key a holds nine strings, and each of b through i holds nine aliases to the previous key. Key
  // i therefore expands to 9^9, about 387 million, copies, far past 64 MiB.
  std::string laughs = "a: &a [\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\",\"lol\"]\n";
  for (char c = 'b'; c <= 'i'; ++c) {
    std::string prev(1, static_cast<char>(c - 1));
    laughs += std::string(1, c) + ": &" + c + " [*" + prev + ",*" + prev + ",*" + prev + ",*" + prev +
              ",*" + prev + ",*" + prev + ",*" + prev + ",*" + prev + ",*" + prev + "]\n";
  }
  YamlParseError e = yaml_error(laughs);
  EXPECT_EQ(e.message, "anchors and aliases expand the document beyond 64 MiB");
  // The limit trips while reading a later line, not the first one.
  EXPECT_GT(e.line, 1u);
  // Few nodes but long text: one 1 MB string behind 100 aliases.
  std::string wide = "s: &s " + std::string(1 << 20, 'x') + "\nl: [";
  for (int i = 0; i < 100; ++i) wide += "*s, ";
  wide += "]\n";
  EXPECT_EQ(yaml_error(wide).message, "anchors and aliases expand the document beyond 64 MiB");
}

TEST(YamlReader, NestingLimit) {
  auto flow = [](size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  // The result is not compared. The helper's own check is what asserts that 128 levels parse.
  yaml_to_json(flow(128));
  EXPECT_EQ(yaml_error(flow(129)).message, "nesting deeper than 128 levels");
  // An alias may not carry a value past the limit either.
  EXPECT_EQ(yaml_to_json("a: &x [[1]]\nb: *x\n", 3), R"({"a":[[1]],"b":[[1]]})");
  // Wrapping the alias in one more sequence pushes the expanded value past depth 3, so depth is
  // measured after expansion.
  EXPECT_EQ(yaml_error("a: &x [[1]]\nb: [*x]\n", 3).message, "nesting deeper than 3 levels");
}

TEST(YamlReader, SyntaxErrorsCarryPositions) {
  // The unclosed flow sequence may be reported where input ends, hence the lower bound on the
  // line.
  YamlParseError e = yaml_error("a: 1\nb: [1, 2\n");
  EXPECT_FALSE(e.message.empty());
  EXPECT_GE(e.line, 2u);
  e = yaml_error("a:\n  b: 1\n c: 2\n");
  EXPECT_EQ(e.line, 3u);
  EXPECT_NE(e.text().find(" at line 3 column "), std::string::npos) << e.text();
}

// Hostile text: each case ends in an error value, never a crash or a hang.
TEST(YamlReader, BadInputGivesErrorValues) {
  // The cases are deep brackets, invalid UTF-8 bytes, NUL bytes, unterminated quotes and flows,
  // and a 5000-digit hex integer, which must be refused.
  const std::string cases[] = {
      std::string(100000, '['),
      std::string(100000, '{'),
      std::string("a: \"\xFF\xFE\"\n"),
      std::string("a: b\xC3\n"),
      std::string("a: b\0c\n", 7),
      std::string("\0", 1),
      "a: [1, {b: 'unterminated",
      "a: \"unterminated",
      "- a\n- b: [",
      "v: 0x" + std::string(5000, 'f'),
  };
  for (const std::string& text : cases) {
    auto r = parse_yaml(text);
    ASSERT_FALSE(r.ok()) << text.substr(0, 40);
    EXPECT_FALSE(r.error().message.empty());
    EXPECT_GE(r.error().line, 1u);
    EXPECT_GE(r.error().column, 1u);
  }
  // Truncations: either a (shorter) document or an error, never anything else.
  const std::string doc = "a: &x\n  - [1, \"two\", {b: 'c'}]\n  - |\n    text\nd: *x\n";
  ASSERT_TRUE(parse_yaml(doc).ok());
  // Every prefix of a document using an anchor, a block sequence, a literal block and an alias is
  // parsed. Prefixes that parse are not checked further, but failures need a message.
  for (size_t n = 0; n < doc.size(); ++n) {
    auto t = parse_yaml(std::string_view(doc).substr(0, n));
    if (!t.ok()) {
      EXPECT_FALSE(t.error().message.empty()) << n;
    }
  }
  // Deep block nesting too.
  std::string deep;
  // Each line indents one space more than the last, so 200 keys nest 200 mappings. Block nesting
  // hits the same 128 limit as flow.
  for (int i = 0; i < 200; ++i) deep += std::string(static_cast<size_t>(i), ' ') + "k:\n";
  EXPECT_EQ(yaml_error(deep).message, "nesting deeper than 128 levels");
  // A huge decimal number stays a number with its text.
  auto r = parse_yaml("v: 1e99999\n");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->find("v")->as_number().text, "1e99999");
}

// JSON is YAML: every JSON description of the shared data reads to the identical value
// through both readers, number texts included; the YAML ones are all accepted.
TEST(YamlReader, SharedDescriptionsReadAlikeThroughBothReaders) {
  // Counting both kinds ensures the test cannot pass on a data set missing either JSON or YAML
  // files.
  size_t json_files = 0, yaml_files = 0;
  for (const std::filesystem::path& path : test_support::shared_descriptions()) {
    const std::string text = test_support::read_file(path);
    auto y = parse_yaml(text);
    ASSERT_TRUE(y.ok()) << path << ": " << y.error().text();
    if (path.extension() == ".json") {
      ++json_files;
      auto j = parse_json(text);
      ASSERT_TRUE(j.ok()) << path << ": " << j.error().text();
      // The value from the JSON reader must be identical to the one from the YAML reader, number
      // texts included.
      EXPECT_TRUE(JsonValue::identical(*j, *y)) << path;
    } else {
      ++yaml_files;
      EXPECT_TRUE(y->is_object()) << path;
    }
  }
  EXPECT_GT(json_files, 0u);
  EXPECT_GT(yaml_files, 0u);
}

}  // namespace
}  // namespace vo
