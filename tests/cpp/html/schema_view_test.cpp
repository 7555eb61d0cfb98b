// The schema viewer: how printed lines split into a view with referenced components, the
// valid and invalid cells with their row class, and the written listings with "$ref" links.
#include "html/schema_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reports/operation_report.h"
#include "support/json_literal.h"

namespace vo {
namespace {

using test_support::json_literal;

// Builds an entry of kind kNoKeywordEntry, which the viewer draws with two empty cells and a bare
// "sv-row" that has no grade class.
KeywordEntry no_entry() {
  KeywordEntry e;
  e.kind = kNoKeywordEntry;
  return e;
}

// Builds a graded entry. The cell table below shows what satisfiability does for a plain keyword:
// 0 shows both counts, 1 turns an unused invalid cell into "n/a", and 2 does the same to the valid
// cell.
KeywordEntry keyword(uint64_t valid, uint64_t invalid, uint8_t satisfiability = 0,
                     KeywordKind kind = KeywordKind::Keyword) {
  KeywordEntry e;
  e.valid = valid;
  e.invalid = invalid;
  e.kind = kind;
  e.satisfiability = satisfiability;
  return e;
}

// Lines without entries, except where a line's text is followed by "|k" (a full keyword)
// or "|m" (a missed one).
std::vector<AnnotatedLine> lines_of(std::vector<std::string> texts) {
  // The marker is checked only at the very end of the text. A line such as "  \"a\": 1|k" becomes
  // "  \"a\": 1" with counts 1/1, a fully covered keyword. A "|m" line gets 0/0, a missed keyword.
  std::vector<AnnotatedLine> lines;
  for (std::string& t : texts) {
    KeywordEntry entry = no_entry();
    if (t.ends_with("|k")) entry = keyword(1, 1);
    if (t.ends_with("|m")) entry = keyword(0, 0);
    // Two characters are cut only when a marker matched, so unmarked text such as "{" is kept
    // whole. The loop edits its own by-value copy of the input.
    if (entry.kind != kNoKeywordEntry) t.resize(t.size() - 2);
    lines.emplace_back(t, entry);
  }
  return lines;
}

// Keeps only the displayed text, so listing comparisons ignore the entries the lines carry.
std::vector<std::string> texts(const std::vector<AnnotatedLine>& lines) {
  std::vector<std::string> out;
  for (const AnnotatedLine& l : lines) out.emplace_back(l.text());
  return out;
}

// Writes one "name covered/total;" per component. For example, "Tag 1/2;" comes from Tag's "|k"
// line and its "|m" line: only the first counts as covered, and both count toward the total.
std::string component_dump(const std::vector<ReferencedComponent>& components) {
  std::string out;
  for (const ReferencedComponent& c : components) {
    out += c.name + " " + std::to_string(c.covered) + "/" + std::to_string(c.total) + ";";
  }
  return out;
}

// The root "$ref" names Pet, Pet's "tag" property refers to Tag, and Tag holds one full keyword
// and one missed keyword.
const std::vector<std::string> kPetTagLines = {
    "{",
    "  \"$ref\": \"#/components/schemas/Pet\",",
    "  \"components\": {",
    "    \"schemas\": {",
    "      \"Pet\": {",
    "        \"properties\": {",
    "          \"tag\": {",
    "            \"$ref\": \"#/components/schemas/Tag\"|k",
    "          }",
    "        },",
    "        \"type\": \"object\"|k",
    "      },",
    "      \"Tag\": {",
    "        \"minLength\": 1,|k",
    "        \"type\": \"string\"|m",
    "      }",
    "    }",
    "  }",
    "}",
};

// Each schema gives a Plain view with the lines untouched: a bare string schema, a non-object
// array, and a "components" object that has no "schemas" in it.
TEST(SchemaView, NoDefinitionsGivePlainLines) {
  for (const char* schema : {R"({"type": "string"})", R"([1])", R"({"components": {}})"}) {
    SchemaView view = collect_referenced_components(lines_of({"{", "}"}), json_literal(schema));
    ASSERT_TRUE(std::holds_alternative<SchemaView::Plain>(view.shape)) << schema;
    EXPECT_EQ(texts(std::get<SchemaView::Plain>(view.shape).lines),
              (std::vector<std::string>{"{", "}"}));
  }
}

// Pet is the only component and the root points at it. Its inner lines are cut out and shifted
// from eight spaces of indent to two, and new brackets wrap them. The root "$ref" line and the
// wrapper lines disappear.
TEST(SchemaView, RootReferenceToTheOnlyComponentIsSingleRef) {
  const JsonValue schema = json_literal(R"({"$ref": "#/components/schemas/Pet",
      "components": {"schemas": {"Pet": {"type": "object", "minimum": 1}}}})");
  std::vector<AnnotatedLine> lines = lines_of({
      "{", "  \"$ref\": \"#/components/schemas/Pet\",", "  \"components\": {",
      "    \"schemas\": {", "      \"Pet\": {|k", "        \"minimum\": 1,|m",
      "        \"type\": \"object\"|k", "      }", "    }", "  }", "}"});
  SchemaView view = collect_referenced_components(std::move(lines), schema);
  ASSERT_TRUE(std::holds_alternative<SchemaView::SingleRef>(view.shape));
  const auto& single = std::get<SchemaView::SingleRef>(view.shape);
  EXPECT_EQ(single.name, "Pet");
  EXPECT_EQ(texts(single.lines),
            (std::vector<std::string>{"{", "  \"minimum\": 1,", "  \"type\": \"object\"", "}"}));
  // The synthetic brackets carry the entry of the line that opened the section.
  EXPECT_EQ(single.lines.front().entry.valid, 1u);
  // The closing bracket copies the entry of Pet's "|k" line as well, so its invalid count is 1.
  EXPECT_EQ(single.lines.back().entry.invalid, 1u);
  // Inner lines keep their own entries: the "|m" minimum line stays at 0.
  EXPECT_EQ(single.lines[1].entry.valid, 0u);
}

// With two components, the root's target becomes the main listing and every other component is
// listed beside it.
TEST(SchemaView, RootReferenceAmongSeveralIsMultiRef) {
  const JsonValue schema = json_literal(R"({"$ref": "#/components/schemas/Pet",
      "components": {"schemas": {"Pet": {}, "Tag": {}}}})");
  SchemaView view = collect_referenced_components(lines_of(kPetTagLines), schema);
  ASSERT_TRUE(std::holds_alternative<SchemaView::MultiRef>(view.shape));
  const auto& multi = std::get<SchemaView::MultiRef>(view.shape);
  EXPECT_EQ(multi.name, "Pet");
  EXPECT_EQ(texts(multi.lines), (std::vector<std::string>{
                                    "{", "  \"properties\": {", "    \"tag\": {",
                                    "      \"$ref\": \"#/components/schemas/Tag\"", "    }",
                                    "  },", "  \"type\": \"object\"", "}"}));
  // Only Tag is listed. Pet is the main listing, so it is not counted as a referenced component.
  EXPECT_EQ(component_dump(multi.components), "Tag 1/2;");

  std::string out;
  write_referenced_components(out, view, false, 4);
  EXPECT_TRUE(out.starts_with("<div class=\"multi-ref-schema\"><div class=\"ic\"><div class=\"ic-h\">"
                              "<svg class=\"ic-i\" width=\"14\" height=\"14\"><use href=\"#icon-ref\"/>"
                              "</svg><span class=\"ic-n\">Pet</span></div>\n    <div class=\"sv\">"))
      << out;
  // The summary counts fully covered components only. Tag is 1/2, so it contributes nothing and
  // the summary reads "0 covered".
  EXPECT_NE(out.find("<details class=\"ref-components-section\"><summary class=\"ref-components-toggle\">"
                     "<span>Referenced Components (1)</span><span class=\"ref-components-summary\">"
                     "0 covered</span>"),
            std::string::npos);
  EXPECT_NE(out.find("<details class=\"ref-component\" id=\"acc4-ref-Tag\"><summary class=\""
                     "ref-component-header\"><span class=\"ref-component-name\">Tag</span><span "
                     "class=\"ref-component-stats\">1 of 2 keywords</span>"),
            std::string::npos);
  // The "$ref" inside Pet's listing links to Tag's anchor, which uses the same "acc4" prefix.
  EXPECT_NE(out.find("<a class=\"ref-link\" href=\"#acc4-ref-Tag\">#/components/schemas/Tag</a>"),
            std::string::npos);
  // The nested closing tags show that the component sections are written last, after the main
  // viewer.
  EXPECT_TRUE(out.ends_with("</div></div></div></details></div></details></div>")) << out;
  EXPECT_EQ(out.find("sv-head"), std::string::npos);
}

// With no root "$ref", the main listing is the schema with its whole "definitions" block cut out.
// Every definition is still listed, whether or not anything refers to it.
TEST(SchemaView, ReferencesWithoutRootKeepTheMainListingAndListComponents) {
  const JsonValue schema = json_literal(R"({"properties": {"pet": {"$ref": "#/definitions/Pet"}},
      "definitions": {"Pet": {"minLength": 1}, "Unused": {}}})");
  std::vector<AnnotatedLine> lines = lines_of({
      "{", "  \"definitions\": {", "    \"Pet\": {", "      \"minLength\": 1|k", "    },",
      "    \"Unused\": {}", "  },", "  \"properties\": {", "    \"pet\": {",
      "      \"$ref\": \"#/definitions/Pet\"", "    }", "  }", "}"});
  SchemaView view = collect_referenced_components(std::move(lines), schema);
  ASSERT_TRUE(std::holds_alternative<SchemaView::WithComponents>(view.shape));
  const auto& with = std::get<SchemaView::WithComponents>(view.shape);
  EXPECT_EQ(texts(with.lines),
            (std::vector<std::string>{"{", "  \"properties\": {", "    \"pet\": {",
                                      "      \"$ref\": \"#/definitions/Pet\"", "    }", "  }",
                                      "}"}));
  // "Unused" opens on a line that also closes its value, so the line closing
  // "definitions" ends its section.
  EXPECT_EQ(component_dump(with.components), "Pet 1/1;Unused 0/0;");

  std::string out;
  // Passing true adds the "sv-head" header row inside the main viewer.
  write_referenced_components(out, view, true, 0);
  EXPECT_TRUE(out.starts_with("<div class=\"with-components-schema\">\n    <div class=\"sv\">"
                              "<div class=\"sc\">\n      <div class=\"sv-head\">"));
  // Pet at 1/1 counts as covered. Unused at 0/0 does not, because it has no keywords.
  EXPECT_NE(out.find("<span class=\"ref-components-summary\">1 covered</span>"), std::string::npos);
}

// A definitions member whose value closes on its own line ends the cut there: the rest of
// the schema stays in the listing.
TEST(SchemaView, DefinitionsClosedOnTheirLineCutOnlyThatLine) {
  const JsonValue schema = json_literal(R"({"definitions": {}, "type": "string"})");
  SchemaView view = collect_referenced_components(
      lines_of({"{", "  \"definitions\": {},", "  \"type\": \"string\"|k", "}"}), schema);
  ASSERT_TRUE(std::holds_alternative<SchemaView::WithComponents>(view.shape));
  const auto& with = std::get<SchemaView::WithComponents>(view.shape);
  EXPECT_EQ(texts(with.lines), (std::vector<std::string>{"{", "  \"type\": \"string\"", "}"}));
  EXPECT_TRUE(with.components.empty());
  std::string out;
  write_referenced_components(out, view, false, 0);
  // With no components, no "Referenced Components" section is written at all.
  EXPECT_EQ(out.find("ref-components-section"), std::string::npos);
}

TEST(SchemaView, FirstMemberLineOfAComponentNameOpensItsSection) {
  // A property named like a component, met first, is taken as that component; the real
  // definition is then passed over.
  const JsonValue schema = json_literal(R"({"properties": {"Pet": {"minimum": 2}},
      "definitions": {"Pet": {"minLength": 1}}})");
  // Here "definitions" comes first in the listing, so the definition's lines become Pet's
  // component.
  SchemaView view = collect_referenced_components(
      lines_of({"{", "  \"definitions\": {", "    \"Pet\": {", "      \"minLength\": 1|m",
                "    }", "  },", "  \"properties\": {", "    \"Pet\": {",
                "      \"minimum\": 2|k", "    }", "  }", "}"}),
      schema);
  const auto& with = std::get<SchemaView::WithComponents>(view.shape);
  // A second member line with the same name adds no second component.
  ASSERT_EQ(with.components.size(), 1u);
  EXPECT_EQ(texts(with.components[0].lines),
            (std::vector<std::string>{"{", "  \"minLength\": 1", "}"}));

  // The same schema with "properties" printed first: now the property's lines become the
  // component, and the later definition is passed over.
  SchemaView late = collect_referenced_components(
      lines_of({"{", "  \"properties\": {", "    \"Pet\": {", "      \"minimum\": 2|k", "    }",
                "  },", "  \"definitions\": {", "    \"Pet\": {", "      \"minLength\": 1|m",
                "    }", "  }", "}"}),
      schema);
  const auto& taken = std::get<SchemaView::WithComponents>(late.shape);
  ASSERT_EQ(taken.components.size(), 1u);
  EXPECT_EQ(texts(taken.components[0].lines),
            (std::vector<std::string>{"{", "  \"minimum\": 2", "}"}));
}

TEST(SchemaView, UnfoundRootOrUnclosedSectionFallsBackToPlain) {
  const JsonValue schema = json_literal(R"({"$ref": "#/definitions/Pet", "definitions": {"Pet": {}}})");
  // The section of Pet never closes: it is dropped, so the root is not found.
  SchemaView view = collect_referenced_components(
      lines_of({"{", "  \"definitions\": {", "    \"Pet\": {", "      \"a\": 1"}), schema);
  ASSERT_TRUE(std::holds_alternative<SchemaView::Plain>(view.shape));
  // The fallback keeps all four input lines as they were given.
  EXPECT_EQ(std::get<SchemaView::Plain>(view.shape).lines.size(), 4u);
}

TEST(SchemaView, ComponentCountsAndFullyCoveredSummary) {
  const JsonValue schema =
      json_literal(R"({"properties": {}, "definitions": {"A": {}, "B": {}}})");
  // A has three "|k" lines, giving 3/3. B's only line has no entry, giving 0/0. That makes one
  // covered component out of two.
  SchemaView view = collect_referenced_components(
      lines_of({"{", "  \"definitions\": {", "    \"A\": {", "      \"a\": 1,|k",
                "      \"b\": 1,|k", "      \"c\": 1|k", "    },", "    \"B\": {",
                "      \"title\": \"t\"", "    }", "  }", "}"}),
      schema);
  const auto& with = std::get<SchemaView::WithComponents>(view.shape);
  EXPECT_EQ(component_dump(with.components), "A 3/3;B 0/0;");
  std::string out;
  // The 2 is only the anchor prefix. It has no bearing on the counts being checked.
  write_referenced_components(out, view, false, 2);
  EXPECT_NE(out.find("<span>Referenced Components (2)</span><span class=\"ref-components-summary\">"
                     "1 covered</span>"),
            std::string::npos);
}

TEST(SchemaView, ComponentLinesReindentFromTheirFirstInnerLine) {
  const JsonValue schema = json_literal(R"({"$ref": "#/definitions/P", "definitions": {"P": {}}})");
  // The first non-empty inner line sits at six spaces, and six spaces map to two. So "
  // \"b\": 1" moves from eight spaces to four.
  SchemaView view = collect_referenced_components(
      lines_of({"{", "  \"definitions\": {", "    \"P\": {", "", "      \"a\": {",
                "        \"b\": 1", " x", "      }", "    }", "  }", "}"}),
      schema);
  const auto& single = std::get<SchemaView::SingleRef>(view.shape);
  // The empty line neither sets the indent nor is shifted; " x" is no longer than the
  // base indent and stays as it is.
  EXPECT_EQ(texts(single.lines), (std::vector<std::string>{"{", "", "  \"a\": {", "    \"b\": 1",
                                                           " x", "  }", "}"}));
}

// Each case renders a single line and compares the exact HTML. This pins how each count and
// satisfiability combination becomes two cells and a row class.
TEST(SchemaViewCells, StatesTextsAndRowClass) {
  struct Case {
    KeywordEntry entry;
    // For example, "hit:3" means class "hit" and text "3", and "empty:" means class "empty" with
    // no text.
    const char* valid;    // class:text
    const char* invalid;  // class:text
    // An empty string means the row gets no grade class.
    const char* row;
  };
  // The grade follows the cells. Both sides hit, or one side hit and the other "n/a", gives "l-f".
  // Exactly one hit beside a miss gives "l-p". No hit gives "l-n". Unsupported keywords always get
  // "l-na".
  const Case cases[] = {
      {no_entry(), "empty:", "empty:", ""},
      {keyword(3, 4, 0), "hit:3", "hit:4", "l-f"},
      {keyword(3, 0, 0), "hit:3", "miss:0", "l-p"},
      {keyword(0, 5, 0), "miss:0", "hit:5", "l-p"},
      {keyword(0, 0, 0), "miss:0", "miss:0", "l-n"},
      {keyword(2, 0, 1), "hit:2", "na:n/a", "l-f"},  // minLength that can never fail
      // A count the verdict rules out shows when it came all the same, graded as every
      // report grades the row: still short of the count it needs.
      {keyword(0, 7, 1), "miss:0", "hit:7", "l-p"},
      {keyword(0, 0, 1), "miss:0", "na:n/a", "l-n"},
      {keyword(0, 1, 2), "na:n/a", "hit:1", "l-f"},
      {keyword(9, 0, 2), "hit:9", "miss:0", "l-p"},
      {keyword(0, 0, 2), "na:n/a", "miss:0", "l-n"},
      {keyword(1, 1, 0, KeywordKind::Unsupported), "na:n/a", "na:n/a", "l-na"},
      {keyword(0, 0, 1, KeywordKind::Unsupported), "na:n/a", "na:n/a", "l-na"},
      // Example entries are never not-applicable, whatever their satisfiability byte says.
      {keyword(1, 0, 2, KeywordKind::Example), "hit:1", "miss:0", "l-p"},
      // A "type" list element counts both outcomes whenever it names the value's type.
      {keyword(1, 1, 1, KeywordKind::Value), "hit:1", "na:n/a", "l-f"},
      {keyword(0, 4, 1, KeywordKind::Schema), "miss:0", "na:n/a", "l-p"},
      {keyword(0, 2, 0, KeywordKind::Schema), "miss:0", "hit:2", "l-p"},
  };
  for (const Case& c : cases) {
    std::string out;
    std::vector<AnnotatedLine> lines;
    lines.emplace_back("\"x\": 1", c.entry);
    write_schema_viewer(out, lines, false, 0);
    // An empty row spec leaves "sv-row" without a trailing space or extra class.
    const std::string row = *c.row == 0 ? "<div class=\"sv-row\">"
                                        : "<div class=\"sv-row " + std::string(c.row) + "\">";
    // Splits the spec at its first colon: "na:n/a" becomes class "na" and text "n/a".
    const auto cell = [](const char* which, std::string spec) {
      const size_t colon = spec.find(':');
      return "<span class=\"cell " + std::string(which) + " " + spec.substr(0, colon) + "\">" +
             spec.substr(colon + 1) + "</span>";
    };
    // Passing false means no header row. The row number is 1 because rows are numbered from one.
    EXPECT_EQ(out, "\n    <div class=\"sv\"><div class=\"sc\">" + row + "<span class=\"ln\">1</span>" +
                       cell("v", c.valid) + cell("i", c.invalid) +
                       "<span class=\"cl\">\"x\": 1</span></div></div></div>")
        << c.valid << " " << c.invalid;
  }
}

// Every line of a keyword, value or subschema is graded as the statistics, the JSON and
// Markdown reports and the gap lists grade its entry, and a keyword's line shows every
// count that came.
TEST(SchemaViewCells, RowClassIsTheReportsGrade) {
  // Sweeps three kinds, three verdicts and counts of 0 or 2 valid and 0 or 3 invalid. For each, it
  // checks that the row class is exactly classify_keyword's grade: Full gives "l-f", Partial gives
  // "l-p", and anything else gives "l-n".
  for (KeywordKind kind : {KeywordKind::Keyword, KeywordKind::Value, KeywordKind::Schema}) {
    for (uint8_t verdict = 0; verdict < 3; ++verdict) {
      for (uint64_t valid : {0, 2}) {
        for (uint64_t invalid : {0, 3}) {
          const KeywordEntry e = keyword(valid, invalid, verdict, kind);
          const char* expected = "l-n";
          switch (classify_keyword(e)) {
            case KeywordState::Full: expected = "l-f"; break;
            case KeywordState::Partial: expected = "l-p"; break;
            default: break;
          }
          EXPECT_EQ(schema_row_class(e), expected) << valid << " " << invalid << " " << int(verdict);
          // Only plain keywords are checked for raw counts. Value and Schema entries can show
          // "n/a" in place of a count, as the cell table shows.
          if (kind == KeywordKind::Keyword) {
            EXPECT_EQ(valid_cell(e).count, valid);
            EXPECT_EQ(invalid_cell(e).count, invalid);
          }
        }
      }
    }
  }
}

// Each case renders one unmarked line with prefix 7 and compares only the inner text of the code
// span.
TEST(SchemaViewCode, LocalReferenceValuesBecomeLinks) {
  struct Case {
    const char* text;
    const char* code;
  };
  // A link appears only for a string starting with "#/" that has a non-empty last segment. The
  // anchor uses that last segment. External, empty-segment, bare "#" and non-string values stay
  // plain text.
  const Case cases[] = {
      {R"(  "$ref": "#/definitions/Pet")",
       R"(  "$ref": "<a class="ref-link" href="#acc7-ref-Pet">#/definitions/Pet</a>")"},
      {R"("$ref": "#/Pet",)", R"("$ref": "<a class="ref-link" href="#acc7-ref-Pet">#/Pet</a>",)"},
      {R"("$ref": "pet.json#/Pet")", R"("$ref": "pet.json#/Pet")"},
      {R"("$ref": "#/definitions/")", R"("$ref": "#/definitions/")"},
      {R"("$ref": "#/")", R"("$ref": "#/")"},
      {R"("$ref": "#)", R"("$ref": "#)"},
      {R"("$ref": 1)", R"("$ref": 1)"},
      // The link target is attribute-escaped, the shown value and the rest text-escaped.
      {R"("$ref": "#/definitions/a<b\"c", "x": "<&>")",
       R"("$ref": "<a class="ref-link" href="#acc7-ref-a&lt;b\">#/definitions/a&lt;b\</a>"c", "x": "&lt;&amp;&gt;")"},
      {R"("title": "<img src=x onerror=alert(1)>")", R"("title": "&lt;img src=x onerror=alert(1)&gt;")"},
  };
  for (const Case& c : cases) {
    std::vector<AnnotatedLine> lines;
    lines.emplace_back(c.text, no_entry());
    std::string out;
    write_schema_viewer(out, lines, false, 7);
    const std::string start = "<span class=\"cl\">";
    // The code span is the first "cl" span. The fixed closing tags after it are trimmed off by
    // their length.
    const size_t at = out.find(start) + start.size();
    EXPECT_EQ(out.substr(at, out.size() - at - std::string("</span></div></div></div>").size()),
              c.code)
        << c.text;
  }
}

// A component name holding "<" and a quote checks both escapings: the id attribute escapes the
// quote as "&quot;", while the visible name keeps it raw and escapes only "<".
TEST(SchemaViewCode, ComponentNamesAreEscapedInTextAndId) {
  const JsonValue schema = json_literal(R"({"definitions": {"a<\"b": {}}})");
  SchemaView view = collect_referenced_components(
      lines_of({"{", "  \"definitions\": {", "    \"a<\"b\": {", "      \"x\": 1", "    }", "  }", "}"}),
      schema);
  std::string out;
  write_referenced_components(out, view, false, 3);
  EXPECT_NE(out.find("id=\"acc3-ref-a&lt;&quot;b\""), std::string::npos) << out;
  EXPECT_NE(out.find("<span class=\"ref-component-name\">a&lt;\"b</span>"), std::string::npos);
}

TEST(SchemaViewCode, RowsAreNumberedFromOne) {
  std::vector<AnnotatedLine> lines = lines_of({"{", "  \"a\": 1|k", "}"});
  std::string out;
  // Passing true prefixes the rows with the "#", "valid", "invalid", "schema" header. Lines
  // without entries get empty cells and no grade class.
  write_schema_viewer(out, lines, true, 0);
  EXPECT_EQ(out,
            "\n    <div class=\"sv\"><div class=\"sc\">\n      <div class=\"sv-head\"><span "
            "class=\"h-ln\">#</span><span class=\"h-v\">valid</span><span class=\"h-i\">invalid"
            "</span><span class=\"h-code\">schema</span></div>"
            "<div class=\"sv-row\"><span class=\"ln\">1</span><span class=\"cell v empty\"></span>"
            "<span class=\"cell i empty\"></span><span class=\"cl\">{</span></div>"
            "<div class=\"sv-row l-f\"><span class=\"ln\">2</span><span class=\"cell v hit\">1</span>"
            "<span class=\"cell i hit\">1</span><span class=\"cl\">  \"a\": 1</span></div>"
            "<div class=\"sv-row\"><span class=\"ln\">3</span><span class=\"cell v empty\"></span>"
            "<span class=\"cell i empty\"></span><span class=\"cl\">}</span></div></div></div>");
}

}  // namespace
}  // namespace vo
