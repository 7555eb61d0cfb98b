// The Markdown pull-request comment: a verdict, coverage bars per dimension and tables of
// untested and tested operations, read straight from the ApiSpec's counters.
#pragma once

#include <cstdint>      // uint8_t, uint64_t
#include <optional>     // std::optional
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <vector>       // std::vector

#include "base/invariant.h"    // InvariantViolation
#include "base/result.h"       // Result
#include "openapi/api_spec.h"  // PathsMap

namespace vo {

// The product's web site, linked from the comment's footer.
inline constexpr std::string_view kVelmarraWebsite = "https://velmarra-orvane.dev";

// The dimensions a comment may show, one bit each.
enum class ReportColumn : uint8_t { Parameters = 1, Keywords = 2, Responses = 4, Examples = 8 };

inline constexpr uint8_t kAllReportColumns = 15;

// A set of ReportColumn bits. Whatever the bits, rows and columns are written in the order
// parameters, keywords, responses, examples.
struct ReportColumns {
  uint8_t bits = kAllReportColumns;

  bool has(ReportColumn column) const { return (bits & static_cast<uint8_t>(column)) != 0; }
  void add(ReportColumn column) { bits = static_cast<uint8_t>(bits | static_cast<uint8_t>(column)); }
};

// The column named by `name` compared ASCII case-insensitively over its whole length
// ("parameters", "keywords", "responses", "examples"), or nothing.
std::optional<ReportColumn> report_column_from_name(std::string_view name);

// The names of the set's columns in their fixed order joined by ", "; "" for an empty set.
std::string report_column_names(ReportColumns columns);

struct MarkdownReportOptions {
  std::optional<std::string> report_url;  // an empty text still counts as given
  std::optional<std::string> sub_text;
  double weak_threshold = 1.0;  // covered / total of parameters below this is weak
  ReportColumns columns;
  bool is_pull_request = false;
};

struct CoveredOfTotal {
  uint64_t covered = 0;
  uint64_t total = 0;
};

// One documented operation as the comment counts it. Only parameter schemas count:
// response bodies are not part of this document.
struct MarkdownOperationRow {
  std::string_view method;  // upper-case method name
  std::string_view path;    // the template as the paths map holds it (borrowed)
  uint64_t hits = 0;
  CoveredOfTotal parameters;
  CoveredOfTotal keywords;
  CoveredOfTotal responses;
  CoveredOfTotal examples;
  // Messages in the operation's error set: a part of it that loading left out, or an error
  // a test recorded. Such an operation is never shown as fully tested.
  uint64_t errors = 0;
};

enum class ParameterCoverageClass : uint8_t { NoneCovered = 0, Weak = 1, Fine = 2, NoParameters = 3 };

// Every operation in paths-map order, then method-map order; the only error is a method
// map broken inside (never one the loader built).
Result<std::vector<MarkdownOperationRow>, InvariantViolation> collect_markdown_rows(
    const PathsMap& paths);

// Errors, or parameters declared and weak_threshold > covered / total (a NaN threshold
// makes nothing weak).
bool is_weak_row(const MarkdownOperationRow& row, double weak_threshold);
// NoneCovered for a row with errors, whatever its counts.
ParameterCoverageClass parameter_coverage_class(const MarkdownOperationRow& row, double weak_threshold);

// The whole comment for these rows (UTF-8, every line ending in a line feed).
std::string render_markdown_rows(const std::vector<MarkdownOperationRow>& rows,
                                 const MarkdownReportOptions& options);

// Collects the rows and renders them. Changes nothing.
Result<std::string, InvariantViolation> render_markdown_report(const PathsMap& paths,
                                                               const MarkdownReportOptions& options);

// A code span that shows `text` whole inside one cell of a table: "|" escaped, each line
// break a space, and a fence longer than any run of backticks inside, so a template can
// neither split the row nor end the span and inject Markdown of its own.
std::string markdown_table_code_span(std::string_view text);

}  // namespace vo
