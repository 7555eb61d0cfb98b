// The text table: fitting to a width by display columns, wrapping that keeps characters and
// colours whole, escaped outside text, and the rows, TOTAL and uncovered list of a spec.
#include "reports/text_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report_fixtures.h"
#include "text/display_width.h"
#include "text/utf8.h"

namespace vo {
namespace {

using test_support::entry_at;
using test_support::operation_in;
using test_support::parameter_map;
using test_support::recorder_of;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return lines;
    start = end + 1;
  }
}

// The text without its SGR sequences, as a terminal shows it.
std::string visible(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\x1b') {
      i = line.find('m', i);
      if (i == std::string::npos) break;
      continue;
    }
    out.push_back(line[i]);
  }
  return out;
}

TextTableRow row(std::string operation, uint8_t color = 0) {
  return {{std::move(operation), 0}, {"3", 0}, {"1", color}, {"0", color}, {"66.67%", color}};
}

const TextTableRow kHeader = {{"Operation", 0}, {"Params", 0}, {"Missed", 0}, {"Partial", 0},
                              {"Cover", 0}};

// Outside text of every kind: wide, combining, zero-width, long; each width asked gives
// lines of exactly that many columns (never fewer than the margins), valid UTF-8 throughout.
TEST(TextTableLayout, EveryLineIsAsWideAsAsked) {
  const std::vector<TextTableRow> rows = {
      row("GET /\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e/\xe3\x83\x9a\xe3\x83\x83\xe3\x83\x88", 31),
      row("POST /cafe\xcc\x81/e\xcc\x81\xcc\xa3/\xe2\x80\x8bz", 33),
      row("PUT /" + std::string(70, 'x'), 32),
  };
  for (uint64_t width : {0u, 1u, 11u, 12u, 13u, 20u, 31u, 33u, 45u, 60u, 68u, 80u, 200u}) {
    SCOPED_TRACE(width);
    const std::string table = layout_text_table(kHeader, rows, row("TOTAL"), width);
    ASSERT_TRUE(is_utf8(table));
    for (const std::string& line : lines_of(table)) {
      EXPECT_EQ(display_width(visible(line)), std::max<uint64_t>(width, 12)) << line;
    }
  }
}

TEST(TextTableLayout, WidthAboveTheBoundIsTheBound) {
  const std::string table = layout_text_table(kHeader, {}, row("TOTAL"), 1000000000000ull);
  EXPECT_EQ(lines_of(table).at(1), std::string(kMaxTextReportWidth, '-'));
}

// A narrowed first column cuts between characters: a wide character moves whole to the next
// line, a combining mark stays with its base, and a character wider than the whole column is
// shown as "?".
TEST(TextTableLayout, WrappingNeverCutsACharacter) {
  struct Case {
    const char* operation;
    uint64_t width;
    std::vector<std::string> column0;  // the first column's lines of the row, right-trimmed
  };
  const Case cases[] = {
      // column 0 gets 3 columns (15 - 12)
      {"a\xe6\x97\xa5\xe6\x9c\xac", 15, {"a\xe6\x97\xa5", "\xe6\x9c\xac"}},
      {"abe\xcc\x81" "c", 15, {"abe\xcc\x81", "c"}},
      // column 0 gets 1 column: no wide character fits
      {"\xe6\x97\xa5x", 13, {"?", "x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    const std::string table = layout_text_table(kHeader, {row(c.operation)}, row("T"), c.width);
    std::vector<std::string> lines = lines_of(table);
    // Header lines come first; the row starts after the first separator.
    size_t first = 0;
    while (lines[first][0] != '-') ++first;
    std::vector<std::string> column0;
    for (size_t i = first + 1; i < lines.size() && lines[i][0] != '-'; ++i) {
      std::string line = lines[i].substr(0, lines[i].size() - 12);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      if (!line.empty()) column0.push_back(line);
    }
    EXPECT_EQ(column0, c.column0);
  }
}

// A coloured cell cut into pieces opens and closes its colour on every piece; blank lines
// under a cell carry no escape.
TEST(TextTableLayout, ColourWrapsEveryPiece) {
  TextTableRow coloured = row("GET /a", 31);
  coloured[4].text = "12345";
  // Natural widths 30, 9, 9, 10, 8; three columns less narrow the Cover column alone to 5.
  const std::vector<std::string> lines =
      lines_of(layout_text_table(kHeader, {coloured}, row("TOTAL"), 63));
  ASSERT_EQ(lines.size(), 11u);  // header, row and TOTAL each three lines high
  EXPECT_EQ(lines[0].substr(58), "   Co");
  EXPECT_EQ(lines[4], "GET /a                                3        \x1b[31m1\x1b[0m         "
                      "\x1b[31m0\x1b[0m   \x1b[31m12\x1b[0m");
  EXPECT_EQ(lines[5], std::string(61, ' ') + "\x1b[31m34\x1b[0m");
  EXPECT_EQ(lines[6], std::string(62, ' ') + "\x1b[31m5\x1b[0m");
}

TEST(TextTableEscapes, ControlCharactersAndBrokenBytesAreShownEscaped) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"/plain/{id}", "/plain/{id}"},
      {"/a\x1b[2J\x1b]0;owned\x07", "/a\\x1b[2J\\x1b]0;owned\\x07"},
      {"/a\nb\r\tc\x7f", "/a\\nb\\r\\tc\\x7f"},
      {std::string("/nul\0x", 6), "/nul\\x00x"},
      {"/csi\xc2\x9b" "31m", "/csi\\x9b31m"},  // the one-character CSI of C1
      {"/bad\xff\xc3", "/bad\\xff\\xc3"},
      {"/\xe6\x97\xa5/e\xcc\x81/\xe2\x80\x8b", "/\xe6\x97\xa5/e\xcc\x81/\xe2\x80\x8b"},
  };
  for (const Case& c : cases) EXPECT_EQ(terminal_safe_text(c.text), c.shown);
}

constexpr char kSpec[] = R"({"openapi": "3.0.0", "info": {"title": "t", "version": "1"}, "paths": {
  "/a": {"get": {"parameters": [
      {"name": "q", "in": "query", "schema": {"type": "integer"}},
      {"name": "id", "in": "header", "schema": {"type": "string"}},
      {"name": "r", "in": "query", "schema": {"$ref": "#/components/schemas/S"}}],
    "responses": {"200": {"description": "ok"}}},
         "post": {"requestBody": {"content": {"application/json": {"schema": {"type": "object"}}}},
    "responses": {"200": {"description": "ok"}}}},
  "/none": {"get": {"responses": {"200": {"description": "ok"}}}},
  "/b\u001b[31m": {"get": {"parameters": [{"name": "x\u0007", "in": "query", "schema": {}}],
    "responses": {"200": {"description": "ok"}}}}},
  "components": {"schemas": {"S": {}}}})";

// Grades: a reached parameter is partial when a counted keyword is not full, covered when
// every one is or when the only entries are the top-level "$ref" and the root.
TEST(TextReport, RowsTotalsSkipsAndTheUncoveredList) {
  CoverageState state = recorder_of(kSpec);
  Operation& get_a = operation_in(state.spec, "/a", HttpMethod::Get);
  SchemaCoverageMap& q = parameter_map(get_a, 0);
  q.hits = 1;
  entry_at(q, "/type").valid = 1;  // Normal with no invalid value: partial
  parameter_map(get_a, 2).hits = 1;  // only "/$ref" and the root: covered
  Operation& post_a = operation_in(state.spec, "/a", HttpMethod::Post);
  SchemaCoverageMap& body = parameter_map(post_a, 0);
  body.hits = 2;
  entry_at(body, "/type").valid = 1;
  entry_at(body, "/type").invalid = 1;

  TextReportOptions options;
  options.width = 68;  // the natural width: nothing narrowed or widened
  options.show_missing_parameters = true;
  EXPECT_EQ(render_text_report(state.spec, options).value(),
            "Operation                        Params   Missed   Partial     Cover\n"
            "--------------------------------------------------------------------\n"
            "GET /a                                3        1         1    33.33%\n"
            "POST /a                               1        0         0   100.00%\n"
            "GET /b\\x1b[31m                        1        1         0     0.00%\n"
            "GET /none                             0        0         0         -\n"
            "--------------------------------------------------------------------\n"
            "TOTAL                                 5        2         1    40.00%\n"
            "\n"
            "Uncovered Parameters:\n"
            "GET /a:\n"
            "    header: id\n"
            "GET /b\\x1b[31m:\n"
            "    query: x\\x07");

  // skip_covered leaves TOTAL as it is; skip_empty takes the unreached operations' missed
  // parameters out of it, and their entries out of the list.
  options.skip_covered = true;
  options.show_missing_parameters = false;
  std::vector<std::string> lines = lines_of(render_text_report(state.spec, options).value());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[2].substr(0, 6), "GET /a");
  EXPECT_EQ(lines[3].substr(0, 6), "GET /b");
  // Without the 100.00% row the Cover column is one narrower, so the first one widens.
  EXPECT_EQ(lines[5], "TOTAL                                  5        2         1   40.00%");

  options.skip_covered = false;
  options.skip_empty = true;
  options.show_missing_parameters = true;
  lines = lines_of(render_text_report(state.spec, options).value());
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[2].substr(0, 6), "GET /a");
  EXPECT_EQ(lines[3].substr(0, 7), "POST /a");
  EXPECT_EQ(lines[5].substr(30), "        4        1         1    50.00%");
  EXPECT_EQ(lines[9], "    header: id");
}

TEST(TextReport, ColoursFollowTheCover) {
  CoverageState state = recorder_of(kSpec);
  TextReportOptions options;
  options.width = 80;
  options.colored = true;
  Operation& post_a = operation_in(state.spec, "/a", HttpMethod::Post);
  parameter_map(post_a, 0).hits = 1;
  entry_at(parameter_map(post_a, 0), "/type").satisfiability =
      static_cast<uint8_t>(Satisfiability::Positive);
  entry_at(parameter_map(post_a, 0), "/type").valid = 1;
  const std::vector<std::string> lines = lines_of(render_text_report(state.spec, options).value());
  // GET /a: 0 of 3 in red; POST /a: 1 of 1 in green; GET /none: no cover, no colour.
  EXPECT_NE(lines[2].find("\x1b[31m3\x1b[0m"), std::string::npos);
  EXPECT_NE(lines[2].find("\x1b[31m0.00%\x1b[0m"), std::string::npos);
  EXPECT_NE(lines[3].find("\x1b[32m100.00%\x1b[0m"), std::string::npos);
  EXPECT_EQ(lines[5].find('\x1b'), std::string::npos);
  // The header is never coloured, and without `colored` no escape byte appears at all.
  EXPECT_EQ(lines[0].find('\x1b'), std::string::npos);
  options.colored = false;
  const std::string plain = render_text_report(state.spec, options).value();
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);
}

// An operation with errors (a part the load left out, or one a test recorded) has
// something nothing checked: neither skip option hides it, and it shows red.
TEST(TextReport, ErrorsKeepAnOperationFromPassingForCovered) {
  CoverageState state = recorder_of(kSpec);
  Operation& post_a = operation_in(state.spec, "/a", HttpMethod::Post);
  SchemaCoverageMap& body = parameter_map(post_a, 0);
  body.hits = 1;
  entry_at(body, "/type").valid = 1;
  entry_at(body, "/type").invalid = 1;
  Operation& none = operation_in(state.spec, "/none", HttpMethod::Get);
  TextReportOptions options;
  options.width = 80;
  options.skip_covered = true;
  auto shown = [&] {
    std::vector<std::string> paths;
    for (const std::string& line : lines_of(render_text_report(state.spec, options).value())) {
      if (line.starts_with("GET ") || line.starts_with("POST ")) paths.push_back(line.substr(0, line.find("  ")));
    }
    return paths;
  };
  EXPECT_EQ(shown(), (std::vector<std::string>{"GET /a", "GET /b\\x1b[31m"}));
  post_a.errors.insert("request body application/xml left out: its schema does not compile");
  none.errors.insert("responses left out: \"responses\" is not an object");
  EXPECT_EQ(shown(), (std::vector<std::string>{"GET /a", "POST /a", "GET /b\\x1b[31m", "GET /none"}));

  options.skip_covered = false;
  options.colored = true;
  const std::vector<std::string> lines = lines_of(render_text_report(state.spec, options).value());
  EXPECT_NE(lines[3].find("\x1b[31m100.00%\x1b[0m"), std::string::npos) << lines[3];
  // Red without a share too: an operation whose only parts were left out has none.
  EXPECT_NE(lines[5].find("\x1b[31m-\x1b[0m"), std::string::npos) << lines[5];

  // skip_empty keeps it as well: what it lacks is why nothing reached it.
  options.colored = false;
  options.skip_empty = true;
  const std::string kept = render_text_report(state.spec, options).value();
  EXPECT_NE(kept.find("GET /none"), std::string::npos) << kept;
}

}  // namespace
}  // namespace vo
