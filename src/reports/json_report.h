// The machine-readable coverage report: a summary over every operation plus one entry per
// operation, built from the operation report model and written as compact JSON text.
#pragma once

#include <cstdint>      // int64_t, uint32_t
#include <optional>     // std::optional
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <vector>       // std::vector

#include "base/invariant.h"             // InvariantViolation
#include "base/result.h"                // Result
#include "openapi/api_spec.h"           // ApiSpec
#include "reports/operation_report.h"   // OperationReport and its counts

namespace vo {

// Fixed texts at the top of every report.
inline constexpr std::string_view kJsonReportSchemaUrl =
    "https://velmarra-orvane.dev/schemas/coverage-report.v1.json";
inline constexpr std::string_view kJsonReportVersion = "1.0";
inline constexpr std::string_view kVelmarraVersion = "0.23.4";

// Sums of every operation's coverage blocks; each percent recomputed from the sums, never
// averaged over operations.
struct ReportSummary {
  CoverageCounts operations;  // covered: operations hit at least once
  GradedCoverageCounts parameters;
  GradedCoverageCounts keywords;
  CoverageCounts examples;
  CoverageCounts responses;
  ResponseKeywordCounts response_keywords;
};

// The report as one value. Borrowed texts of its operations point into the ApiSpec it was
// built from, which must outlive it unchanged.
struct JsonReport {
  ReportSummary summary;
  std::string generated_at;
  std::vector<OperationReport> operations;  // paths-map order, then method-map order
  std::string_view schema_url = kJsonReportSchemaUrl;
  std::string_view version = kJsonReportVersion;
  std::string_view velmarra_version = kVelmarraVersion;
  std::optional<std::string> schema_location;  // the ApiSpec location, when known
};

// A wall-clock reading: whole seconds since the Unix epoch and the nanoseconds past them.
struct WallClockTime {
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;  // below 1e9
};

WallClockTime wall_clock_now();

// UTC civil time "YYYY-MM-DDTHH:MM:SS" then, only when the nanoseconds are not 0, "." and
// the nine-digit nanoseconds without trailing zeros, then "Z" (2025-03-07T09:05:02.5Z).
std::string format_generated_at(WallClockTime time);

// Every operation's report in walking order, the summary over them and the location; the
// clock is read once. The only error is a method map broken inside (never one the loader
// built).
Result<JsonReport, InvariantViolation> build_json_report_model(const ApiSpec& spec);
Result<JsonReport, InvariantViolation> build_json_report_model(const ApiSpec& spec,
                                                               WallClockTime now);

// Appends the compact JSON text of the report (UTF-8, no trailing newline).
void write_json_report(std::string& out, const JsonReport& report);

// Builds the report at the current time and returns its compact JSON text.
Result<std::string, InvariantViolation> render_json_report(const ApiSpec& spec);

}  // namespace vo
