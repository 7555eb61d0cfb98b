// The Markdown comment: whole documents for small row sets, headlines, bars and their
// rounding, the cuts of long sections, row orders, safe table cells, and the counts read
// from a loaded description.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "openapi/loader.h"
#include "reports/markdown.h"
#include "reports/report_fixtures.h"
#include "support/json_literal.h"

namespace vo {
namespace {

using test_support::entry_at;
using test_support::json_literal;
using test_support::operation_in;
using test_support::parameter_map;

// Coverage pairs left out default to {}, which shows as 0/0 in the tables. The pairs follow the
// order parameters, keywords, responses, examples.
MarkdownOperationRow row(std::string_view method, std::string_view path, uint64_t hits,
                         CoveredOfTotal parameters = {}, CoveredOfTotal keywords = {},
                         CoveredOfTotal responses = {}, CoveredOfTotal examples = {}) {
  return {method, path, hits, parameters, keywords, responses, examples};
}

// Keeps only lines ended by '\n' and drops any text after the last one: "a\nb\n" gives {"a", "b"}
// while "a\nb" gives {"a"}.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// Each search restarts one byte past the last match, so overlapping matches count: "aa" occurs
// twice in "aaa".
size_t count_of(const std::string& text, std::string_view needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

const char kFooter[] = "Powered by [Velmarra](https://velmarra-orvane.dev) v0.23.4\n";

// With no rows, the headline reads "All 0 operations tested", every bar is empty and shows a dash
// instead of a fraction, and no table is written.
TEST(MarkdownDocument, WithoutOperations) {
  EXPECT_EQ(render_markdown_rows({}, {}),
            std::string("<!-- velmarra-coverage-report -->\n"
                        "## All 0 operations tested.\n"
                        "\n"
                        "`✅ 0` tested\n"
                        "\n"
                        "```\n"
                        "Operations  ░░░░░░░░░░░░░░░░░░░░  —\n"
                        "Parameters  ░░░░░░░░░░░░░░░░░░░░  —\n"
                        "Keywords    ░░░░░░░░░░░░░░░░░░░░  —\n"
                        "Responses   ░░░░░░░░░░░░░░░░░░░░  —\n"
                        "Examples    ░░░░░░░░░░░░░░░░░░░░  —\n"
                        "```\n"
                        "\n"
                        "---\n"
                        "\n") +
                kFooter);
}

TEST(MarkdownDocument, MixedRowsWithLinkAndSubText) {
  // Ten operations, three of them hit: the Operations fraction 3/10 sets the width 5.
  std::vector<MarkdownOperationRow> rows = {
      row("GET", "/b", 2, {1, 2}, {3, 4}, {1, 1}, {0, 1}),
      row("POST", "/a", 1, {0, 1}, {0, 2}, {1, 2}),
      row("GET", "/c", 1, {}, {}, {1, 1}),
  };
  // Columns are bits: 1 is parameters and 4 is responses, so 1 | 4 keeps those two.
  for (int i = 0; i < 7; ++i) rows.push_back(row("PUT", "/u", 0, {}, {}, {0, 1}));
  MarkdownReportOptions options;
  options.report_url = "https://ci.test/r";
  options.sub_text = "run 7";
  // Sums across rows give Parameters 1/3 (covered 1+0+0, totals 2+1+0) and Responses 3/11 (1+1+1
  // out of 1+2+1 plus 7). Their bars fill 20 × 1/3 ≈ 6.7 → 7 cells and 20 × 3/11 ≈ 5.5 → 5 cells.
  options.columns = ReportColumns{static_cast<uint8_t>(1 | 4)};
  // Legend lines other than the last end in two spaces, which Markdown renders as line breaks.
  // Untested rows are listed before tested ones.
  std::string expected =
      "<!-- velmarra-coverage-report -->\n"
      "## 7 of 10 operations untested. Please review.\n"
      "\n"
      "`❌ 7` untested  \n"
      "`🔴 2` partial  \n"
      "`✅ 1` tested\n"
      "\n"
      "```\n"
      "Operations  ██████░░░░░░░░░░░░░░  3/10    30%\n"
      "Parameters  ███████░░░░░░░░░░░░░   1/3    33%\n"
      "Responses   █████░░░░░░░░░░░░░░░  3/11    27%\n"
      "```\n"
      "\n"
      "---\n"
      "\n"
      "### ❌ Untested (7)\n"
      "\n"
      "| | Method | Path | Parameters | Responses |\n"
      "|:---:|--------|------|:---:|:---:|\n";
  for (int i = 0; i < 7; ++i) expected += "| ❌ | `PUT` | `/u` | 0/0 | 0/1 |\n";
  // Tested rows run red, then yellow, then green. /a is red with no parameter covered, and /b at
  // 1/2 falls below the default threshold.
  expected +=
      "\n"
      "### 🔴 Tested (3)\n"
      "\n"
      "| | Method | Path | Parameters | Responses |\n"
      "|:---:|--------|------|:---:|:---:|\n"
      "| 🔴 | `POST` | `/a` | 0/1 | 1/2 |\n"
      "| 🟡 | `GET` | `/b` | 1/2 | 1/1 |\n"
      "| 🟢 | `GET` | `/c` | 0/0 | 1/1 |\n"
      "\n"
      "---\n"
      "\n"
      "📊 [View full report](https://ci.test/r) | " + std::string(kFooter) +
      "\n"
      "<sub>run 7</sub>\n";
  EXPECT_EQ(render_markdown_rows(rows, options), expected);
}

// The cases cover singular wording for one operation and the "Merging this PR" forms, "will leave"
// for untested and "leaves" for tested. Zero parameter coverage is reported ahead of weak rows. A
// row is weak when its share falls below the threshold: 1/2 is weak at 0.75 and 1.0 but not at
// 0.5, and a NaN threshold makes nothing weak.
TEST(MarkdownDocument, Headlines) {
  struct Case {
    const char* name;
    std::vector<MarkdownOperationRow> rows;
    double threshold;
    bool pull_request;
    const char* headline;
  };
  const std::vector<Case> cases = {
      {"one untested", {row("GET", "/a", 0)}, 1.0, false, "## All 1 operation untested. Please review."},
      {"all untested, PR", {row("GET", "/a", 0), row("GET", "/b", 0)}, 1.0, true,
       "## Merging this PR will leave all 2 operations untested. Please review."},
      {"some untested, PR", {row("GET", "/a", 0), row("GET", "/b", 1)}, 1.0, true,
       "## Merging this PR will leave 1 of 2 operations untested. Please review."},
      {"no parameter covered", {row("GET", "/a", 1, {0, 2})}, 1.0, false,
       "## All 1 operation tested — but 0% parameter coverage. Please review."},
      {"no parameter covered, PR", {row("GET", "/a", 1, {0, 2})}, 0.0, true,
       "## Merging this PR leaves all 1 operation tested — but 0% parameter coverage. Please review."},
      {"no parameters at all", {row("GET", "/a", 1), row("GET", "/b", 1), row("GET", "/c", 1)}, 1.0, true,
       "## All 3 operations tested."},
      {"weak ones", {row("GET", "/a", 1, {1, 2}), row("GET", "/b", 1, {2, 2})}, 1.0, false,
       "## All 2 operations tested — 1 with partial coverage. Please review."},
      {"weak ones, PR", {row("GET", "/a", 1, {1, 2})}, 0.75, true,
       "## Merging this PR leaves all 1 operation tested — 1 with partial coverage. Please review."},
      {"threshold met", {row("GET", "/a", 1, {1, 2})}, 0.5, false, "## All 1 operation tested."},
      {"NaN threshold", {row("GET", "/a", 1, {1, 2})}, std::nan(""), false, "## All 1 operation tested."},
  };
  for (const Case& c : cases) {
    MarkdownReportOptions options;
    options.weak_threshold = c.threshold;
    options.is_pull_request = c.pull_request;
    EXPECT_EQ(lines_of(render_markdown_rows(c.rows, options)).at(1), c.headline) << c.name;
  }
}

// Parameters sum to 1+0+0+1 = 2 of 4+1+0+1 = 6. Under threshold 0 no row is weak, yet /z with 0 of
// 1 covered stays red and first. The expected green order, /a at 1/4, then /c at 1/1, then /b at
// 0/0, is not path order.
TEST(MarkdownDocument, ZeroThresholdKeepsNoneCoveredRowsRedAndFirst) {
  MarkdownReportOptions options;
  options.weak_threshold = 0.0;
  const std::string text = render_markdown_rows(
      {row("GET", "/a", 1, {1, 4}), row("GET", "/z", 1, {0, 1}), row("GET", "/b", 1, {0, 0}), row("GET", "/c", 1, {1, 1})},
      options);
  // Parameters 2/6, some covered: no zero-coverage headline, and no weak operation.
  EXPECT_EQ(lines_of(text).at(1), "## All 4 operations tested.");
  EXPECT_EQ(lines_of(text).at(3), "`✅ 4` tested");
  EXPECT_NE(text.find("### 🔴 Tested (4)\n\n| | Method | Path | Parameters | Keywords | Responses | Examples |\n"
                      "|:---:|--------|------|:---:|:---:|:---:|:---:|\n"
                      "| 🔴 | `GET` | `/z` | 0/1 | 0/0 | 0/0 | 0/0 |\n"
                      "| 🟢 | `GET` | `/a` | 1/4 | 0/0 | 0/0 | 0/0 |\n"
                      "| 🟢 | `GET` | `/c` | 1/1 | 0/0 | 0/0 | 0/0 |\n"
                      "| 🟢 | `GET` | `/b` | 0/0 | 0/0 | 0/0 | 0/0 |\n"),
            std::string::npos)
      << text;
}

TEST(MarkdownDocument, PartialIconAndWarnings) {
  // All hit, parameters declared, none covered: the red partial line and both warnings.
  const std::string text =
      render_markdown_rows({row("GET", "/a", 1, {0, 2}, {0, 3}), row("GET", "/b", 1)}, {});
  const std::vector<std::string> lines = lines_of(text);
  EXPECT_EQ(lines.at(3), "`🔴 1` partial  ");
  EXPECT_EQ(lines.at(4), "`✅ 1` tested");
  EXPECT_NE(text.find("> ⚠️ **Parameter coverage is 0%** — 2 parameters defined but none is fully covered.\n"
                      "> ⚠️ **Keyword coverage is 0%** — 3 keywords defined but none is fully covered.\n\n"),
            std::string::npos);
  // Weak only by the threshold: yellow.
  EXPECT_EQ(lines_of(render_markdown_rows({row("GET", "/a", 1, {1, 2})}, {})).at(3), "`🟡 1` partial  ");
}

// A part the load left out, or an error a test recorded, leaves something nothing checked:
// the operation is red and partial whatever its counts.
TEST(MarkdownDocument, RowsWithErrorsAreNeverFullyTested) {
  // Two errors make a row red even with nothing declared, and one error turns the fully covered /a
  // red. The headline therefore counts 2 partial rows.
  MarkdownOperationRow left_out = row("POST", "/fine_tuning/jobs", 1);
  left_out.errors = 2;
  MarkdownOperationRow covered = row("GET", "/a", 1, {1, 1});
  covered.errors = 1;
  const std::string text =
      render_markdown_rows({row("GET", "/b", 1, {1, 1}), left_out, covered}, {});
  const std::vector<std::string> lines = lines_of(text);
  EXPECT_EQ(lines.at(1), "## All 3 operations tested — 2 with partial coverage. Please review.");
  EXPECT_EQ(lines.at(3), "`🔴 2` partial  ");
  EXPECT_EQ(lines.at(4), "`✅ 1` tested");
  EXPECT_NE(text.find("### 🔴 Tested (3)\n\n| | Method | Path | Parameters | Keywords | Responses | Examples |\n"
                      "|:---:|--------|------|:---:|:---:|:---:|:---:|\n"
                      "| 🔴 | `GET` | `/a` | 1/1 | 0/0 | 0/0 | 0/0 |\n"
                      "| 🔴 | `POST` | `/fine_tuning/jobs` | 0/0 | 0/0 | 0/0 | 0/0 |\n"
                      "| 🟢 | `GET` | `/b` | 1/1 | 0/0 | 0/0 | 0/0 |\n"),
            std::string::npos)
      << text;
  // Untested stays untested.
  left_out.hits = 0;
  // With zero hits the row counts as untested despite its errors.
  EXPECT_EQ(lines_of(render_markdown_rows({left_out}, {})).at(1),
            "## All 1 operation untested. Please review.");
}

// Bars have 20 cells, filled by share × 20 rounded half away from zero. 1/40 gives 0.5 → 1 cell,
// 2/3 gives 13.3 → 13, and 199/200 gives 19.9 → 20 with 99.5% shown as 100%. 1/200 gives 0.1 → 0
// cells, with 0.5% shown as 1%.
TEST(MarkdownDocument, BarsRoundHalfAwayFromZero) {
  struct Case {
    CoveredOfTotal parameters;
    const char* line;
  };
  const std::vector<Case> cases = {
      {{1, 40}, "Parameters  █░░░░░░░░░░░░░░░░░░░  1/40     3%"},
      {{1, 3}, "Parameters  ███████░░░░░░░░░░░░░  1/3    33%"},
      {{2, 3}, "Parameters  █████████████░░░░░░░  2/3    67%"},
      {{199, 200}, "Parameters  ████████████████████  199/200   100%"},
      {{1, 200}, "Parameters  ░░░░░░░░░░░░░░░░░░░░  1/200     1%"},
  };
  for (const Case& c : cases) {
    MarkdownReportOptions options;
    options.columns = ReportColumns{1};
    const std::string text = render_markdown_rows({row("GET", "/a", 1, c.parameters)}, options);
    EXPECT_EQ(lines_of(text).at(7), c.line) << text;
  }
  // Every fraction is padded to the widest one shown: here "10/20".
  std::vector<MarkdownOperationRow> rows = {row("GET", "/a", 1, {10, 20}), row("GET", "/b", 1), row("GET", "/c", 1)};
  for (int i = 0; i < 7; ++i) rows.push_back(row("GET", "/u", 0));
  EXPECT_EQ(lines_of(render_markdown_rows(rows, {})).at(8),
            "Operations  ██████░░░░░░░░░░░░░░   3/10    30%");
}

// The first 10 rows go in the table, rows 11 to 50 go in a details block with its own header, and
// the rest are only counted in a closing line. For example, 51 rows give 10 + 40 + "… and 1 more",
// and the closing line links the report when a URL is set.
TEST(MarkdownDocument, LongSectionsAreCut) {
  struct Case {
    size_t n;
    size_t rows_listed;
    const char* summary;  // nullptr: no details block
    const char* closing;  // nullptr: no closing line
  };
  const std::vector<Case> cases = {
      {10, 10, nullptr, nullptr},
      {11, 11, "<summary>1 more</summary>", nullptr},
      {50, 50, "<summary>40 more</summary>", nullptr},
      {51, 50, "<summary>40 more</summary>", "\n… and 1 more — [view full report](https://r.test)\n\n---\n"},
  };
  for (const Case& c : cases) {
    // Each path string lives in paths for the whole case, so anything a row takes from it by view
    // stays valid.
    std::vector<std::string> paths(c.n);
    std::vector<MarkdownOperationRow> rows;
    for (size_t i = 0; i < c.n; ++i) {
      paths[i] = "/p" + std::to_string(100 + i);
      rows.push_back(row("GET", paths[i], 0));
    }
    MarkdownReportOptions options;
    options.report_url = "https://r.test";
    const std::string text = render_markdown_rows(rows, options);
    EXPECT_EQ(count_of(text, "| ❌ | `GET`"), c.rows_listed) << c.n;
    // The details block repeats the table header, so two header lines mean the block exists.
    EXPECT_EQ(count_of(text, "| | Method | Path"), c.summary ? 2u : 1u) << c.n;
    if (c.summary) {
      EXPECT_NE(text.find(std::string("\n\n<details>\n") + c.summary + "\n\n| | Method"), std::string::npos);
      EXPECT_NE(text.find(" |\n\n</details>\n"), std::string::npos);
    }
    EXPECT_EQ(text.find("… and") != std::string::npos, c.closing != nullptr) << c.n;
    if (c.closing) {
      EXPECT_NE(text.find(c.closing), std::string::npos) << text;
    }
  }
  // Without a link the closing line is bare.
  std::vector<std::string> paths(52);
  std::vector<MarkdownOperationRow> rows;
  for (size_t i = 0; i < 52; ++i) {
    paths[i] = "/q" + std::to_string(100 + i);
    // These rows are hit and declare nothing, so they are tested. 52 − 50 leaves 2 in the closing
    // line.
    rows.push_back(row("GET", paths[i], 1));
  }
  EXPECT_NE(render_markdown_rows(rows, {}).find("\n… and 2 more\n\n---\n"), std::string::npos);
}

// The expected untested order groups rows by method in the order shown, which is not alphabetical,
// and within GET sorts paths byte-wise: /a, /a/, /b. Tested rows put the yellow /t3 first, then
// /t1 before /t2 at equal coverage.
TEST(MarkdownDocument, RowOrders) {
  const std::string text = render_markdown_rows(
      {row("GET", "/b", 0), row("TRACE", "/a", 0), row("POST", "/b", 0), row("DELETE", "/z", 0),
       row("GET", "/a", 0), row("PATCH", "/x", 0), row("PUT", "/0", 0), row("GET", "/a/", 0),
       row("GET", "/t2", 1, {1, 1}), row("GET", "/t1", 1, {1, 1}), row("GET", "/t3", 1, {1, 2})},
      {});
  // The icon, method and path cells of each untested row, in order.
  std::vector<std::string> order;
  for (const std::string& line : lines_of(text)) {
    if (line.rfind("| ❌ |", 0) != 0) continue;
    // Cutting at the first fraction cell " | 0/" keeps the icon, method and path cells.
    order.push_back(line.substr(0, line.find(" | 0/")));
  }
  const std::vector<std::string> expected = {
      "| ❌ | `DELETE` | `/z`", "| ❌ | `PATCH` | `/x`", "| ❌ | `POST` | `/b`",
      "| ❌ | `GET` | `/a`",    "| ❌ | `GET` | `/a/`",   "| ❌ | `GET` | `/b`",
      "| ❌ | `PUT` | `/0`",    "| ❌ | `TRACE` | `/a`",
  };
  EXPECT_EQ(order, expected);
  EXPECT_NE(text.find("| 🟡 | `GET` | `/t3` | 1/2 | 0/0 | 0/0 | 0/0 |\n"
                      "| 🟢 | `GET` | `/t1` | 1/1 | 0/0 | 0/0 | 0/0 |\n"
                      "| 🟢 | `GET` | `/t2` | 1/1 | 0/0 | 0/0 | 0/0 |\n"),
            std::string::npos);
}

// A pipe gets a backslash even inside the span, because a table row splits on it. Newlines,
// counting \r\n once, become single spaces. The fence is one backtick longer than the longest
// backtick run inside. Content starting or ending with a backtick or space, or empty, is padded
// with one space on each side.
TEST(MarkdownCells, CodeSpansHoldAnyTemplate) {
  struct Case {
    std::string_view path;
    std::string_view cell;
  };
  const std::vector<Case> cases = {
      {"/pets/{id}", "`/pets/{id}`"},
      {"/a|b", "`/a\\|b`"},
      {"/a\\|b", "`/a\\\\|b`"},
      {"/a`b", "``/a`b``"},
      {"/a``b`", "``` /a``b` ```"},
      {"`", "`` ` ``"},
      {"/a\nb\r\nc\rd", "`/a b c d`"},
      {" /a ", "`  /a  `"},
      {"", "`  `"},
      {"/\x1b[31m", "`/\x1b[31m`"},
  };
  for (const Case& c : cases) EXPECT_EQ(markdown_table_code_span(c.path), c.cell) << c.path;
}

TEST(MarkdownColumns, NamesAndSets) {
  // Names match ASCII case-insensitively. Abbreviations, singulars, trailing spaces, the empty
  // name and non-ASCII look-alike letters are refused.
  EXPECT_EQ(report_column_from_name("Keywords"), ReportColumn::Keywords);
  EXPECT_EQ(report_column_from_name("EXAMPLES"), ReportColumn::Examples);
  EXPECT_EQ(report_column_from_name("parameters"), ReportColumn::Parameters);
  EXPECT_EQ(report_column_from_name("responses"), ReportColumn::Responses);
  for (std::string_view refused : {"params", "keywords ", "", "keyword", "KEYWORDſ"}) {
    EXPECT_FALSE(report_column_from_name(refused).has_value()) << refused;
  }
  EXPECT_EQ(report_column_names(ReportColumns{}), "parameters, keywords, responses, examples");
  // 10 is bits 2 and 8, so keywords and examples. An empty set gives an empty string, while the
  // default holds all four in fixed order.
  EXPECT_EQ(report_column_names(ReportColumns{10}), "keywords, examples");
  EXPECT_EQ(report_column_names(ReportColumns{0}), "");
}

constexpr const char* kDescription = R"({
  "openapi": "3.0.0",
  "info": {"title": "t", "version": "1"},
  "paths": {
    "/pets": {
      "get": {
        "parameters": [
          {"name": "limit", "in": "query", "schema": {"type": "integer", "maximum": 10, "example": 3}},
          {"name": "tag", "in": "query", "schema": {}}
        ],
        "responses": {"200": {"description": "ok",
                              "content": {"application/json": {"schema": {"type": "object"}}}},
                      "default": {"description": "error"}}
      },
      "delete": {"responses": {"204": {"description": "gone"}}}
    }
  }
})";

TEST(MarkdownRows, CountsReadFromTheDescription) {
  ApiSpec spec = build_api_spec(json_literal(kDescription), std::nullopt, std::nullopt);
  // Counters are set on the loaded operation, as recording would.
  Operation& get = operation_in(spec, "/pets", HttpMethod::Get);
  get.hits = 4;
  get.default_response.hits = 1;
  SchemaCoverageMap& limit = parameter_map(get, 0);
  limit.hits = 2;
  std::vector<std::string> locations;
  for (const auto& item : limit.entries) locations.emplace_back(item.location);
  for (const std::string& location : locations) {
    KeywordEntry& entry = entry_at(limit, location);
    // A keyword is counted as covered once it has seen both a valid and an invalid value, while an
    // example needs only a valid one.
    if (entry.kind == KeywordKind::Keyword) entry.valid = entry.invalid = 1;
    if (entry.kind == KeywordKind::Example) entry.valid = 1;
  }
  // "tag" has no counted keyword: covered as soon as it is seen.
  parameter_map(get, 1).hits = 1;

  // The row count comes out as a result, so ok() is checked before the rows are read.
  auto rows = collect_markdown_rows(spec.paths);
  ASSERT_TRUE(rows.ok());
  // Object members are kept sorted, so "delete" comes first.
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].method, "DELETE");
  EXPECT_EQ((*rows)[0].responses.total, 1u);
  const MarkdownOperationRow& first = (*rows)[1];
  EXPECT_EQ(first.method, "GET");
  EXPECT_EQ(first.path, "/pets");
  EXPECT_EQ(first.hits, 4u);
  EXPECT_EQ(first.parameters.covered, 2u);
  EXPECT_EQ(first.parameters.total, 2u);
  EXPECT_EQ(first.keywords.covered, first.keywords.total);
  EXPECT_GE(first.keywords.total, 2u);  // type and maximum at least
  EXPECT_EQ(first.examples.covered, 1u);
  EXPECT_EQ(first.examples.total, 1u);
  // GET declares 200 and default, so the total is 2.
  EXPECT_EQ(first.responses.covered, 1u);  // only the default was hit
  EXPECT_EQ(first.responses.total, 2u);

  // One keyword left without a violating value: "limit" is no longer covered.
  entry_at(limit, "/maximum").invalid = 0;
  rows = collect_markdown_rows(spec.paths);
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ((*rows)[1].parameters.covered, 1u);
  EXPECT_EQ((*rows)[1].keywords.covered + 1, (*rows)[1].keywords.total);
  EXPECT_EQ((*rows)[1].errors, 0u);

  get.errors.insert("one");
  get.errors.insert("two");
  rows = collect_markdown_rows(spec.paths);
  ASSERT_TRUE(rows.ok());
  // The row's errors field counts the operation's recorded errors, here 2.
  EXPECT_EQ((*rows)[1].errors, 2u);
}

}  // namespace
}  // namespace vo
