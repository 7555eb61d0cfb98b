// Renders the Markdown pull-request comment: counts per operation, a verdict, coverage bars
// and the two operation tables, with every template made safe for a table cell.
#include "reports/markdown.h"

#include <algorithm>  // std::stable_sort, std::max, std::min
#include <array>      // std::array
#include <cmath>      // std::round
#include <string>     // std::to_string

#include "http/method.h"               // http_method_name
#include "jcover/coverage_map.h"       // KeywordKind
#include "openapi/operations.h"        // method_map_cursor, method_map_next
#include "openapi/parameters.h"        // parameter_schema
#include "reports/json_report.h"       // kVelmarraVersion
#include "reports/operation_report.h"  // is_counted_keyword, is_full_keyword, is_covered_parameter

namespace vo {

namespace {

// Written as the very first line of every rendered document. As an HTML comment, it does not show
// when the Markdown is displayed.
constexpr std::string_view kMarker = "<!-- velmarra-coverage-report -->";
// UTF-8 byte sequences for icons and punctuation, appended to the output as they are.
constexpr std::string_view kCross = "\xe2\x9d\x8c";               // U+274C
constexpr std::string_view kCheck = "\xe2\x9c\x85";               // U+2705
constexpr std::string_view kRedCircle = "\xf0\x9f\x94\xb4";       // U+1F534
constexpr std::string_view kYellowCircle = "\xf0\x9f\x9f\xa1";    // U+1F7E1
constexpr std::string_view kGreenCircle = "\xf0\x9f\x9f\xa2";     // U+1F7E2
constexpr std::string_view kFullBlock = "\xe2\x96\x88";           // U+2588
constexpr std::string_view kLightShade = "\xe2\x96\x91";          // U+2591
constexpr std::string_view kEmDash = "\xe2\x80\x94";              // U+2014
constexpr std::string_view kEllipsis = "\xe2\x80\xa6";            // U+2026
constexpr std::string_view kWarning = "\xe2\x9a\xa0\xef\xb8\x8f";  // U+26A0 U+FE0F
constexpr std::string_view kChart = "\xf0\x9f\x93\x8a";           // U+1F4CA

// Each bar has 20 cells, so one cell stands for 5% of the total.
constexpr size_t kBarCells = 20;
// A section shows its first 10 rows in a plain table and up to 40 more inside a collapsed details
// block. Anything past the 50 listed rows is only counted.
constexpr size_t kFirstTableRows = 10;
constexpr size_t kDetailsRows = 40;
constexpr size_t kListedRows = kFirstTableRows + kDetailsRows;

// One entry per optional column. counts points to the MarkdownOperationRow member the column
// reads, so totals, metrics and tables loop over kColumns instead of naming each count block.
struct ColumnInfo {
  ReportColumn column;
  std::string_view name;         // as the caller writes it
  std::string_view header;       // table header cell
  // Padded to the width of "Operations  ", so every bar in the metrics block starts in the same
  // column.
  std::string_view metric_label; // 12 characters
  CoveredOfTotal MarkdownOperationRow::*counts;
};

// The order of this table fixes the order of table columns, of metric lines and of names in
// report_column_names.
constexpr std::array<ColumnInfo, 4> kColumns = {{
    {ReportColumn::Parameters, "parameters", "Parameters", "Parameters  ", &MarkdownOperationRow::parameters},
    {ReportColumn::Keywords, "keywords", "Keywords", "Keywords    ", &MarkdownOperationRow::keywords},
    {ReportColumn::Responses, "responses", "Responses", "Responses   ", &MarkdownOperationRow::responses},
    {ReportColumn::Examples, "examples", "Examples", "Examples    ", &MarkdownOperationRow::examples},
}};

// Only ASCII A-Z is folded to lower case, and other bytes must match exactly. Different lengths
// fail before any byte is compared.
bool equals_ascii_case_insensitive(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Half away from zero, as std::round does.
uint64_t rounded_share(uint64_t covered, uint64_t total, double scale) {
  // total must not be 0, which append_metrics checks first. For example, 7 of 9 at scale 20 gives
  // 15.56, so 16 cells, and at scale 100 gives 77.8, so 78. 1 of 8 at scale 20 gives 2.5, rounded
  // up to 3.
  const double ratio = static_cast<double>(covered) / static_cast<double>(total);
  return static_cast<uint64_t>(std::round(ratio * scale));
}

// text_chars is the displayed width, passed apart from text because the em dash is three bytes but
// one column. Text wider than width gets no padding and is never cut.
void append_right_aligned(std::string& out, std::string_view text, size_t text_chars, size_t width) {
  for (size_t i = text_chars; i < width; ++i) out += ' ';
  out += text;
}

std::string fraction(uint64_t covered, uint64_t total) {
  return std::to_string(covered) + "/" + std::to_string(total);
}

// Any other class, such as Fine or NoParameters, gets the green circle.
std::string_view class_icon(ParameterCoverageClass cls) {
  switch (cls) {
    case ParameterCoverageClass::NoneCovered: return kRedCircle;
    case ParameterCoverageClass::Weak: return kYellowCircle;
    default: return kGreenCircle;
  }
}

// Sort key for the untested section: DELETE first, then PATCH, POST and GET. Every other method
// ties last and falls to the path comparison and the stable sort.
int method_rank(std::string_view method) {
  if (method == "DELETE") return 0;
  if (method == "PATCH") return 1;
  if (method == "POST") return 2;
  if (method == "GET") return 3;
  return 4;
}

// Document-wide counts. operations counts every row, tested the rows with hits, and weak the
// tested rows that is_weak_row flags. untested and strong are derived by subtraction.
struct Totals {
  uint64_t operations = 0;
  uint64_t tested = 0;
  uint64_t untested = 0;
  uint64_t weak = 0;
  uint64_t strong = 0;
  MarkdownOperationRow sums;  // only the four count blocks are used
  bool red_partial = false;   // a tested row with parameters, none covered, while 0 < threshold
};

Totals document_totals(const std::vector<MarkdownOperationRow>& rows, double weak_threshold) {
  Totals totals;
  totals.operations = rows.size();
  for (const MarkdownOperationRow& row : rows) {
    // Every row's counts go into the sums, tested or not, so the metrics block measures coverage
    // across the whole document.
    for (const ColumnInfo& info : kColumns) {
      (totals.sums.*info.counts).covered += (row.*info.counts).covered;
      (totals.sums.*info.counts).total += (row.*info.counts).total;
    }
    if (row.hits == 0) continue;
    totals.tested += 1;
    if (is_weak_row(row, weak_threshold)) totals.weak += 1;
    // red_partial also turns on for a tested row with recorded errors. It turns the partial status
    // line red instead of yellow.
    if (row.errors > 0 ||
        (row.parameters.total > 0 && row.parameters.covered == 0 && 0.0 < weak_threshold)) {
      totals.red_partial = true;
    }
  }
  // Neither subtraction can go below zero: tested only grows for rows counted in operations, and
  // weak only for rows counted in tested.
  totals.untested = totals.operations - totals.tested;
  totals.strong = totals.tested - totals.weak;
  return totals;
}

// The first matching case picks the headline: all untested, some untested, no parameter fully
// covered, nothing weak, then some weak. For a pull request with 5 operations, 2 untested, this
// gives "## Merging this PR will leave 2 of 5 operations untested. Please review.". With no
// operations the fourth case gives "## All 0 operations tested.".
void append_headline(std::string& out, const Totals& t, bool is_pull_request) {
  const std::string total = std::to_string(t.operations);
  // The singular noun is used only for exactly one operation; zero takes the plural.
  const std::string_view noun = t.operations == 1 ? "operation" : "operations";
  const std::string total_noun = total + " " + std::string(noun);
  if (t.operations > 0 && t.untested == t.operations) {
    out += is_pull_request ? "## Merging this PR will leave all " : "## All ";
    out += total_noun;
    out += " untested. Please review.";
  } else if (t.untested > 0) {
    out += is_pull_request ? "## Merging this PR will leave " : "## ";
    out += std::to_string(t.untested) + " of " + total_noun;
    out += " untested. Please review.";
  } else if (t.sums.parameters.total > 0 && t.sums.parameters.covered == 0) {
    out += is_pull_request ? "## Merging this PR leaves all " : "## All ";
    out += total_noun;
    out += " tested \xe2\x80\x94 but 0% parameter coverage. Please review.";
  } else if (t.weak == 0) {
    out += "## All " + total_noun + " tested.";
  } else {
    out += is_pull_request ? "## Merging this PR leaves all " : "## All ";
    out += total_noun;
    out += " tested \xe2\x80\x94 " + std::to_string(t.weak) + " with partial coverage. Please review.";
  }
  out += "\n";
}

// Two spaces before the newline make a Markdown hard line break, so consecutive status lines
// render on separate lines. The icon and count sit inside a code span.
void append_status_line(std::string& out, std::string_view icon, uint64_t count, std::string_view word,
                        bool trailing_break) {
  out += "`";
  out += icon;
  out += " ";
  out += std::to_string(count);
  out += "` ";
  out += word;
  if (trailing_break) out += "  ";
  out += "\n";
}

void append_status_lines(std::string& out, const Totals& t) {
  // With nothing weak or untested, a single tested line is enough. Otherwise there is one line per
  // non-zero count, in the order untested, partial, tested.
  if (t.weak == 0 && t.untested == 0) {
    append_status_line(out, kCheck, t.strong, "tested", false);
    return;
  }
  if (t.untested > 0) append_status_line(out, kCross, t.untested, "untested", true);
  if (t.weak > 0) append_status_line(out, t.red_partial ? kRedCircle : kYellowCircle, t.weak, "partial", true);
  if (t.strong > 0) append_status_line(out, kCheck, t.strong, "tested", false);
}

struct MetricRow {
  std::string_view label;
  CoveredOfTotal counts;
};

// The Operations line always comes first and counts tested operations, followed by one line per
// selected column. All of it sits in a fenced code block so the bar characters line up in a
// monospace font.
void append_metrics(std::string& out, const Totals& t, ReportColumns columns) {
  std::vector<MetricRow> metrics;
  metrics.push_back({"Operations  ", {t.tested, t.operations}});
  for (const ColumnInfo& info : kColumns) {
    if (columns.has(info.column)) metrics.push_back({info.metric_label, t.sums.*info.counts});
  }
  // One width for every fraction, so the bars and percentages line up.
  size_t width = t.operations == 0 ? 1 : 0;
  // Lines with a zero total show a dash and do not widen the fraction column; with no operations
  // every line is such a line.
  for (const MetricRow& row : metrics) {
    if (row.counts.total > 0) width = std::max(width, fraction(row.counts.covered, row.counts.total).size());
  }
  out += "```\n";
  for (const MetricRow& row : metrics) {
    out += row.label;
    const uint64_t c = row.counts.covered;
    const uint64_t t_ = row.counts.total;
    // A zero total gets an empty bar and a dash in place of the fraction, with no percentage.
    if (t_ == 0) {
      for (size_t i = 0; i < kBarCells; ++i) out += kLightShade;
      out += "  ";
      append_right_aligned(out, kEmDash, 1, width);
      out += "\n";
      continue;
    }
    // Capped at 20 so a covered count above the total cannot draw extra cells. For 7 of 9 the line
    // holds the label, 16 full and 4 light cells, 7/9 padded to the common width, then "  78%".
    const uint64_t filled = std::min<uint64_t>(rounded_share(c, t_, kBarCells), kBarCells);
    for (uint64_t i = 0; i < kBarCells; ++i) out += i < filled ? kFullBlock : kLightShade;
    out += "  ";
    const std::string text = fraction(c, t_);
    append_right_aligned(out, text, text.size(), width);
    out += "  ";
    const std::string percent = std::to_string(rounded_share(c, t_, 100.0));
    // Right-aligned in four characters, which is wide enough for 100.
    append_right_aligned(out, percent, percent.size(), 4);
    out += "%\n";
  }
  out += "```\n";
}

void append_warnings(std::string& out, const Totals& t) {
  // Each warning appears only when something is defined and none of it is fully covered; a zero
  // total gives no warning.
  if (t.sums.parameters.total > 0 && t.sums.parameters.covered == 0) {
    out += "> ";
    out += kWarning;
    out += " **Parameter coverage is 0%** \xe2\x80\x94 " + std::to_string(t.sums.parameters.total) +
           " parameters defined but none is fully covered.\n";
  }
  if (t.sums.keywords.total > 0 && t.sums.keywords.covered == 0) {
    out += "> ";
    out += kWarning;
    out += " **Keyword coverage is 0%** \xe2\x80\x94 " + std::to_string(t.sums.keywords.total) +
           " keywords defined but none is fully covered.\n";
  }
}

// row points into the vector handed to render_markdown_rows, so a SectionRow is used only during
// that call.
struct SectionRow {
  const MarkdownOperationRow* row;
  ParameterCoverageClass cls;
};

// Writes rows [begin, end) under a fresh header, so the details block repeats the header of the
// first table.
void append_table(std::string& out, const std::vector<SectionRow>& rows, size_t begin, size_t end,
                  bool tested, ReportColumns columns) {
  out += "| | Method | Path";
  for (const ColumnInfo& info : kColumns) {
    if (columns.has(info.column)) {
      out += " | ";
      out += info.header;
    }
  }
  // The alignment row centers the icon column and every selected count column, while method and
  // path stay left-aligned.
  out += " |\n|:---:|--------|------";
  for (const ColumnInfo& info : kColumns) {
    if (columns.has(info.column)) out += "|:---:";
  }
  out += "|\n";
  for (size_t i = begin; i < end; ++i) {
    const MarkdownOperationRow& row = *rows[i].row;
    out += "| ";
    // Untested rows always show the cross and 0 covered, whatever their counts hold, while tested
    // rows show their class icon and real counts.
    out += tested ? class_icon(rows[i].cls) : kCross;
    out += " | `";
    out += row.method;  // an upper-case method name: nothing to escape
    out += "` | ";
    out += markdown_table_code_span(row.path);
    for (const ColumnInfo& info : kColumns) {
      if (!columns.has(info.column)) continue;
      const CoveredOfTotal& counts = row.*info.counts;
      out += " | ";
      out += fraction(tested ? counts.covered : 0, counts.total);
    }
    out += " |\n";
  }
}

// With 57 rows, the first table holds 10 and the details block, headed "40 more", holds rows 10 to
// 49. A final line then says "and 7 more". With 15 rows the details block holds 5 and there is no
// final line.
void append_section(std::string& out, const std::vector<SectionRow>& rows, bool tested,
                    std::string_view heading_icon, const MarkdownReportOptions& options) {
  const size_t n = rows.size();
  out += "### ";
  out += heading_icon;
  out += tested ? " Tested (" : " Untested (";
  out += std::to_string(n) + ")\n\n";
  append_table(out, rows, 0, std::min(n, kFirstTableRows), tested, options.columns);
  if (n > kFirstTableRows) {
    const size_t more = std::min(n - kFirstTableRows, kDetailsRows);
    out += "\n<details>\n<summary>" + std::to_string(more) + " more</summary>\n\n";
    append_table(out, rows, kFirstTableRows, kFirstTableRows + more, tested, options.columns);
    out += "\n</details>\n";
  }
  if (n > kListedRows) {
    out += "\n";
    out += kEllipsis;
    out += " and " + std::to_string(n - kListedRows) + " more";
    if (options.report_url) {
      out += " \xe2\x80\x94 [view full report](" + *options.report_url + ")";
    }
    out += "\n";
  }
}

// The full-report link and its separator appear only when report_url is set. sub_text, when given,
// follows after a blank line in small print.
void append_footer(std::string& out, const MarkdownReportOptions& options) {
  if (options.report_url) {
    out += kChart;
    out += " [View full report](" + *options.report_url + ") | ";
  }
  out += "Powered by [Velmarra](";
  out += kVelmarraWebsite;
  out += ") v";
  out += kVelmarraVersion;
  out += "\n";
  if (options.sub_text) out += "\n<sub>" + *options.sub_text + "</sub>\n";
}

// The longest run of backticks in the text.
size_t longest_backtick_run(std::string_view text) {
  size_t longest = 0;
  size_t run = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

}  // namespace

// Matches the names case-insensitively, so "Keywords" and "KEYWORDS" both select the keywords
// column; any other text gives nullopt.
std::optional<ReportColumn> report_column_from_name(std::string_view name) {
  for (const ColumnInfo& info : kColumns) {
    if (equals_ascii_case_insensitive(name, info.name)) return info.column;
  }
  return std::nullopt;
}

// Returns the names of the selected columns in kColumns order, joined by ", ", or an empty string
// when none is selected.
std::string report_column_names(ReportColumns columns) {
  std::string out;
  for (const ColumnInfo& info : kColumns) {
    if (!columns.has(info.column)) continue;
    if (!out.empty()) out += ", ";
    out += info.name;
  }
  return out;
}

// Builds one row per operation in paths-map and method-map order. A broken method map ends the
// walk, and the rows built so far are dropped.
Result<std::vector<MarkdownOperationRow>, InvariantViolation> collect_markdown_rows(const PathsMap& paths) {
  std::vector<MarkdownOperationRow> rows;
  for (const PathEntry& entry : paths.entries) {
    MethodMapCursor cursor = method_map_cursor(entry.item.method_map);
    // A method map holds at most nine operations, so this ends after nine turns.
    while (true) {
      auto next = method_map_next(cursor);
      if (!next.ok()) return make_err(std::move(next).error());
      if (!next->has_value()) break;
      const auto& [method, operation] = **next;
      MarkdownOperationRow row;
      row.method = http_method_name(method);
      row.path = entry.template_text;
      row.hits = operation->hits;
      row.errors = operation->errors.size();
      for (const Parameter& parameter : operation->parameters) {
        const SchemaCoverageMap& map = parameter_schema(parameter).coverage_map;
        uint64_t counted = 0;
        uint64_t full = 0;
        for (const KeywordEntryMap::Item& item : map.entries) {
          // A keyword entry counts toward keywords when is_counted_keyword accepts it, and an
          // example counts toward examples when it was ever valid. Any other entry is ignored.
          if (is_counted_keyword(item.location, item.entry)) {
            counted += 1;
            if (is_full_keyword(item.entry)) full += 1;
          } else if (item.entry.kind == KeywordKind::Example) {
            row.examples.total += 1;
            if (item.entry.valid > 0) row.examples.covered += 1;
          }
        }
        row.keywords.total += counted;
        row.keywords.covered += full;
        row.parameters.total += 1;
        // A parameter's cover depends on its own map hits and its own full and counted keywords,
        // not on the running row totals.
        if (is_covered_parameter(map.hits, full, counted)) row.parameters.covered += 1;
      }
      for (const ResponseEntry& response : operation->responses) {
        row.responses.total += 1;
        if (response.hits > 0) row.responses.covered += 1;
      }
      // A declared default response counts as one more response, so 3 status codes plus default
      // give a total of 4.
      if (operation->has_default_response) {
        row.responses.total += 1;
        if (operation->default_response.hits > 0) row.responses.covered += 1;
      }
      rows.push_back(row);
    }
  }
  return rows;
}

// An operation with recorded errors is always weak, and one with no parameters otherwise never is.
// Otherwise it is weak when the covered share is strictly below the threshold: 2 of 5 covered is
// 0.4, weak at threshold 0.5 but not at 0.4.
bool is_weak_row(const MarkdownOperationRow& row, double weak_threshold) {
  if (row.errors > 0) return true;
  if (row.parameters.total == 0) return false;
  const double ratio = static_cast<double>(row.parameters.covered) / static_cast<double>(row.parameters.total);
  return weak_threshold > ratio;
}

ParameterCoverageClass parameter_coverage_class(const MarkdownOperationRow& row, double weak_threshold) {
  // Errors outrank everything, so a row with errors is NoneCovered even when it has no parameters.
  if (row.errors > 0) return ParameterCoverageClass::NoneCovered;
  if (row.parameters.total == 0) return ParameterCoverageClass::NoParameters;
  if (row.parameters.covered == 0) return ParameterCoverageClass::NoneCovered;
  return is_weak_row(row, weak_threshold) ? ParameterCoverageClass::Weak : ParameterCoverageClass::Fine;
}

std::string render_markdown_rows(const std::vector<MarkdownOperationRow>& rows,
                                 const MarkdownReportOptions& options) {
  const Totals totals = document_totals(rows, options.weak_threshold);

  std::vector<SectionRow> untested;
  std::vector<SectionRow> tested;
  // Each row goes to exactly one section by its hit count. Its class is computed once here, for
  // both the icon and the sort.
  for (const MarkdownOperationRow& row : rows) {
    const ParameterCoverageClass cls = parameter_coverage_class(row, options.weak_threshold);
    (row.hits > 0 ? tested : untested).push_back({&row, cls});
  }
  // Untested rows are ordered by method rank, then path. The stable sort keeps collection order
  // for rows equal on both, such as PUT and HEAD on one path.
  std::stable_sort(untested.begin(), untested.end(), [](const SectionRow& a, const SectionRow& b) {
    const int ra = method_rank(a.row->method);
    const int rb = method_rank(b.row->method);
    if (ra != rb) return ra < rb;
    return a.row->path < b.row->path;
  });
  // Tested rows are ordered by class, in the enum's declared order, then by path.
  std::stable_sort(tested.begin(), tested.end(), [](const SectionRow& a, const SectionRow& b) {
    if (a.cls != b.cls) return a.cls < b.cls;
    return a.row->path < b.row->path;
  });

  // Document order: marker, headline, status lines, metrics, warnings, the untested section after
  // a rule, the tested section, then a rule and the footer.
  std::string out;
  out += kMarker;
  out += "\n";
  append_headline(out, totals, options.is_pull_request);
  out += "\n";
  append_status_lines(out, totals);
  out += "\n";
  append_metrics(out, totals, options.columns);
  append_warnings(out, totals);
  out += "\n";
  if (!untested.empty()) {
    out += "---\n\n";
    append_section(out, untested, false, kCross, options);
    out += "\n";
  }
  if (!tested.empty()) {
    // Sorted by class, so the first row carries the worst icon.
    append_section(out, tested, true, class_icon(tested.front().cls), options);
    out += "\n";
  }
  out += "---\n\n";
  append_footer(out, options);
  return out;
}

Result<std::string, InvariantViolation> render_markdown_report(const PathsMap& paths,
                                                               const MarkdownReportOptions& options) {
  auto rows = collect_markdown_rows(paths);
  if (!rows.ok()) return make_err(std::move(rows).error());
  return render_markdown_rows(*rows, options);
}

// Escapes the text for a table cell and wraps it in a backtick fence one longer than its longest
// backtick run. For a`b|c the body becomes a`b\|c and the result is ``a`b\|c``. For `x` the edge
// backticks force padding, giving `` `x` ``.
std::string markdown_table_code_span(std::string_view text) {
  std::string body;
  body.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '|') {
      // Table cells are split on pipes before code spans are read, even inside a span.
      body += "\\|";
    } else if (c == '\r' || c == '\n') {
      // A line break would end the row; CR LF is one break.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      // a\r\nb and a\nb both become "a b", and a lone CR also turns into one space.
      body += ' ';
    } else {
      body += c;
    }
  }
  const std::string fence(longest_backtick_run(body) + 1, '`');
  // A span strips one space from each end when both ends have one, and a backtick at an
  // end would join the fence: a space on both sides keeps the text as it is in both cases.
  const bool edge_backtick = !body.empty() && (body.front() == '`' || body.back() == '`');
  // A body of spaces only is not counted here, since a span made only of spaces keeps them as they
  // are.
  const bool both_spaces = body.size() >= 2 && body.front() == ' ' && body.back() == ' ' &&
                           body.find_first_not_of(' ') != std::string::npos;
  // An empty body is padded as well, so the output is never a bare pair of fences.
  const bool pad = body.empty() || edge_backtick || both_spaces;
  std::string out = fence;
  if (pad) out += ' ';
  out += body;
  if (pad) out += ' ';
  out += fence;
  return out;
}

}  // namespace vo
