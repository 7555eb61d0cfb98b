// Annotated schema lines: printing, pointers per line, and the lines that are dropped.
#include "jcover/annotated_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers.h"
#include "jcover/builder.h"
#include "json/writer.h"

namespace vo {
namespace {

using testing::J;
using Lines = std::vector<std::string>;

// Builds the entries as the coverage tool would for a whole document: the schema is both the
// document that references resolve against and the schema walked, under Draft 4, from the root
// location "" with a fresh visited set.
KeywordEntryMap built(const JsonValue& s) {
  KeywordEntryMap m;
  AddressSet visited;
  build_keyword_coverage_map(s, s, SchemaDraft::Draft4, visited, "", m);
  return m;
}

// Each line as "text|kind" (kind 255 without an entry).
Lines render(const JsonValue& s, const KeywordEntryMap& m) {
  Lines out;
  for (const AnnotatedLine& l : annotate_schema_lines(s, m)) {
    // text() gives the line's characters, and the kind is printed as its number: the rows below
    // show 3 on lines carrying a schema entry, 0 on keyword lines and 255 where no entry applies.
    out.push_back(std::string(l.text()) + "|" + std::to_string(static_cast<int>(l.entry.kind)));
  }
  return out;
}

Lines render_built(const char* text) {
  JsonValue s = J(text);
  return render(s, built(s));
}

// A lone boolean or empty-object schema prints as one line that carries the root's schema entry.
TEST(AnnotatedLines, Scalars) {
  EXPECT_EQ(render_built("true"), Lines{"true|3"});
  EXPECT_EQ(render_built("{}"), Lines{"{}|3"});
  KeywordEntryMap none;
  EXPECT_EQ(render(J("\"a\\\"b\\\\c\\u0001\\u007f/\\u00e9\\n\""), none),
            Lines{"\"a\\\"b\\\\c\\u0001\x7f/\xC3\xA9\\n\"|255"});
}

TEST(AnnotatedLines, EntriesPerLine) {
  JsonValue s = J(R"({"description": "d", "type": "string"})");
  KeywordEntryMap m = built(s);
  // The build gave "/type" an entry, so find is not null here; the count set on it checks that the
  // line carries the map's own entry, counts included.
  m.find("/type")->valid = 4;
  auto lines = annotate_schema_lines(s, m);
  // Three lines, not four: the "description" member is dropped, and both braces carry the root's
  // schema entry.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text(), "{");
  EXPECT_EQ(lines[1].text(), "  \"type\": \"string\"");
  EXPECT_EQ(lines[2].text(), "}");
  EXPECT_EQ(lines[0].entry.kind, KeywordKind::Schema);
  EXPECT_EQ(lines[1].entry.kind, KeywordKind::Keyword);
  EXPECT_EQ(lines[1].entry.valid, 4u);
  EXPECT_EQ(lines[2].entry.kind, KeywordKind::Schema);
}

// Dropped members take their lines with them, but the lines left keep their printed text, so a
// comma written for a member that vanished stays. Extensions, "discriminator", "examples", "title"
// and "deprecated" go, even a "title" inside an enum value. A property named "x-foo" or
// "discriminator" stays as a schema. Empty "properties" and "required" stay. "$comment" and
// "definitions" stay with no entry, because the build makes none there.
TEST(AnnotatedLines, DroppedLinesLeaveTextAlone) {
  const std::pair<const char*, Lines> cases[] = {
      {R"({"type": "string", "x-a": 1})", {"{|3", "  \"type\": \"string\",|0", "}|3"}},
      {R"({"properties": {}, "required": []})",
       {"{|3", "  \"properties\": {},|0", "  \"required\": []|0", "}|3"}},
      {R"({"properties": {"x-foo": {"type": "string"}}, "x-top": {"type": "string"},
           "x-nullable": true})",
       {"{|3", "  \"properties\": {|0", "    \"x-foo\": {|3", "      \"type\": \"string\"|0",
        "    }|3", "  },|0", "  \"x-nullable\": true,|0", "}|3"}},
      {R"({"discriminator": {"propertyName": "k"}, "properties": {"discriminator": {}}})",
       {"{|3", "  \"properties\": {|0", "    \"discriminator\": {}|3", "  }|0", "}|3"}},
      {R"({"examples": [{"a": 1}], "enum": [{"title": "t", "v": 1}]})",
       {"{|3", "  \"enum\": [|0", "    {|1", "      \"v\": 1|255", "    }|1", "  ],|0", "}|3"}},
      {R"({"title": "t", "deprecated": true, "$comment": "kept",
           "definitions": {"x-d": {"type": "integer"}}})",
       {"{|3", "  \"$comment\": \"kept\",|255", "  \"definitions\": {|255", "    \"x-d\": {|255",
        "      \"type\": \"integer\"|255", "    }|255", "  },|255", "}|3"}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(render_built(text), expected) << text;
  }
}

TEST(AnnotatedLines, ExampleValuesDisappearWithTheirEntries) {
  JsonValue s = J(R"({"type": "object", "example": {"a": {"b": 1}}, "default": [1]})");
  // With the built map, "example" and "default" hold kind-2 entries, and they vanish together with
  // every nested line of their values.
  EXPECT_EQ(render(s, built(s)), (Lines{"{|3", "  \"type\": \"object\"|0", "}|3"}));
  KeywordEntryMap without;
  // With an empty map nothing is dropped: all eleven lines print, none with an entry.
  EXPECT_EQ(render(s, without),
            (Lines{"{|255", "  \"default\": [|255", "    1|255", "  ],|255", "  \"example\": {|255",
                   "    \"a\": {|255", "      \"b\": 1|255", "    }|255", "  },|255",
                   "  \"type\": \"object\"|255", "}|255"}));
  // A kind-2 entry at the root hides every line.
  KeywordEntryMap root_example;
  (void)set_keyword_entry(root_example, "", make_keyword_entry(KeywordKind::Example, Satisfiability::Normal));
  EXPECT_TRUE(render(s, root_example).empty());
}

// The key "a/b~" appears in the pointer as "a~1b~0", and the enum's second element as index 1. The
// ten lines are the three objects' braces, the enum's brackets and its two strings.
TEST(AnnotatedLines, PointersEscapeKeysAndCountIndexes) {
  JsonValue s = J(R"({"properties": {"a/b~": {"enum": ["x", "y"]}}})");
  KeywordEntryMap m = built(s);
  m.find("/properties/a~1b~0/enum/1")->invalid = 9;
  auto lines = annotate_schema_lines(s, m);
  ASSERT_EQ(lines.size(), 10u);
  // Depth four, at two spaces per level, puts eight spaces before "y".
  EXPECT_EQ(lines[5].text(), "        \"y\"");
  EXPECT_EQ(lines[5].entry.invalid, 9u);
  EXPECT_EQ(lines[6].text(), "      ]");
  EXPECT_EQ(lines[6].entry.kind, KeywordKind::Keyword);  // "]" carries the "enum" entry
}

// Where nothing is dropped, the lines are exactly the pretty-printed document.
TEST(AnnotatedLines, LinesJoinToThePrettyText) {
  // An object schema with nested arrays, an array root and a string root, none of whose lines are
  // dropped.
  for (const char* text : {
           R"({"type": "object", "properties": {"a": {"type": ["string", "null"], "enum": ["x", null]},
                "b": {"items": [{}, [], [1, [2, {"c": {}}]]]}}, "required": ["a"], "minimum": -1.5e3})",
           R"([1, "two", {"three": [4, {"five": 6}]}, [], {}, null, true])",
           R"("just a string")",
       }) {
    JsonValue s = J(text);
    KeywordEntryMap m = built(s);
    std::string joined;
    for (const AnnotatedLine& l : annotate_schema_lines(s, m)) {
      // Newlines go only between lines, so the joined text has none at the end, as the comparison
      // with the pretty writer expects.
      if (!joined.empty()) joined += "\n";
      joined += l.text();
    }
    EXPECT_EQ(joined, write_json(s, true)) << text;
  }
}

// Seventy arrays around 1 give 70 opening lines, the "1" line and 70 closing ones: 141. A bracket
// indented up to 128 spaces (depth 64) uses shared constant text. From 130 spaces (depth 65) on,
// and on the value line, each line owns its text.
TEST(AnnotatedLines, BracketLinesShareConstantText) {
  std::string text = "1";
  for (int i = 0; i < 70; ++i) text = "[" + text + "]";
  JsonValue s = J(text);
  KeywordEntryMap none;
  auto lines = annotate_schema_lines(s, none);
  ASSERT_EQ(lines.size(), 141u);
  EXPECT_EQ(lines[0].text(), "[");
  EXPECT_FALSE(lines[0].owns_text());
  EXPECT_EQ(lines[64].text(), std::string(128, ' ') + "[");
  EXPECT_FALSE(lines[64].owns_text());
  EXPECT_EQ(lines[65].text(), std::string(130, ' ') + "[");
  EXPECT_TRUE(lines[65].owns_text());
  EXPECT_EQ(lines[70].text(), std::string(140, ' ') + "1");
  EXPECT_TRUE(lines[70].owns_text());
  EXPECT_EQ(lines[140].text(), "]");
  // The copied vector reads the same owned text as the original.
  std::vector<AnnotatedLine> copy = lines;
  EXPECT_EQ(copy[65].text(), lines[65].text());
  // drop_annotated_lines empties the vector, and grow_annotated_lines then reserves room for at
  // least four lines.
  drop_annotated_lines(lines);
  EXPECT_TRUE(lines.empty());
  grow_annotated_lines(lines);
  EXPECT_GE(lines.capacity(), 4u);
}

}  // namespace
}  // namespace vo
