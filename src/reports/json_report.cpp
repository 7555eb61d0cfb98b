// The JSON report: the summary over every operation report and the compact document,
// written member by member into one growing buffer (no intermediate tree of values).
#include "reports/json_report.h"

#include <chrono>       // std::chrono::system_clock
#include <cmath>        // std::isfinite
#include <cstdio>       // std::snprintf
#include <type_traits>  // std::is_same_v
#include <utility>      // std::move
#include <variant>      // std::visit

#include "json/writer.h"  // write_json_string, shortest_double_text, shortest_float_text

namespace vo {

namespace {

// Seconds in a day (24 × 3600). format_generated_at splits a timestamp into whole days, which go
// to civil_from_days, and the second of that day.
constexpr int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 to (year, month, day) of the proleptic Gregorian calendar, by
// counting 400-year eras that start on 1 March, so leap days fall at the end of a year.
void civil_from_days(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
  // Traced for day 0 (1970-01-01): days becomes 719468, era 4, day_of_era 135080, year_of_era 369,
  // day_of_year 306 and shifted_month 10. That gives day 1, month 1 and year 369 + 1600 + 1 =
  // 1970. Negative inputs take the same path because the era is floored.
  days += 719468;
  // C++ division truncates toward zero, so a negative count is first moved down by 146096. That
  // makes it land in the era before, not in era 0, which amounts to floor division.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  // Once the era is floored this is always in 0..146096, so the unsigned cast cannot wrap.
  const auto day_of_era = static_cast<unsigned>(days - era * 146097);
  // Gives the year within the era, 0..399. The subtracted and added quotients take out the leap
  // days counted so far before the division by 365.
  const unsigned year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months count from March here: 0 is March and 9 is December, while 10 and 11 are January and
  // February of the next civil year.
  const unsigned shifted_month = (5 * day_of_year + 2) / 153;
  day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  // January and February belong to the era year that began the March before, hence the extra 1 for
  // them.
  year = static_cast<int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
}

// Only the counters are added. The percent fields stay untouched and are filled in from the final
// sums after the walk in build_json_report_model.
void add_counts(CoverageCounts& sum, const CoverageCounts& part) {
  sum.covered += part.covered;
  sum.total += part.total;
}

void add_counts(GradedCoverageCounts& sum, const GradedCoverageCounts& part) {
  sum.covered += part.covered;
  sum.partial += part.partial;
  sum.total += part.total;
}

void add_counts(ResponseKeywordCounts& sum, const ResponseKeywordCounts& part) {
  sum.reached += part.reached;
  sum.violated += part.violated;
  sum.total += part.total;
}

// ---- writers: each writes one member, with its leading comma unless it is the first ----

void write_member_name(std::string& out, bool first, std::string_view name) {
  if (!first) out.push_back(',');
  write_json_string(out, name);
  out.push_back(':');
}

void write_uint(std::string& out, uint64_t value) {
  // 24 bytes hold the 20 digits of the largest uint64_t plus the terminating NUL, so snprintf
  // never truncates and n is the full length.
  char digits[24];
  int n = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
  out.append(digits, static_cast<size_t>(n));
}

void write_json_uint_field(std::string& out, bool first, std::string_view name, uint64_t value) {
  write_member_name(out, first, name);
  write_uint(out, value);
}

void write_string_field(std::string& out, bool first, std::string_view name, std::string_view value) {
  write_member_name(out, first, name);
  write_json_string(out, value);
}

// The model's name tables give nullptr for a byte outside them; written as "".
std::string_view table_text(const char* text) { return text != nullptr ? text : ""; }

// Always written: null when absent or not finite.
void write_json_percent(std::string& out, const std::optional<double>& percent) {
  // Passed first=false unconditionally, because every counts writer emits its integer members
  // before the percent, so it never opens an object.
  write_member_name(out, false, "percent");
  if (percent && std::isfinite(*percent)) {
    out.append(shortest_double_text(*percent, ExponentStyle::Unsigned));
  } else {
    out.append("null");
  }
}

void write_coverage_counts(std::string& out, bool first, std::string_view name,
                           const CoverageCounts& counts) {
  write_member_name(out, first, name);
  out.push_back('{');
  // Members come out as covered, total, percent. The graded and response variants below differ
  // only in their extra counters.
  write_json_uint_field(out, true, "covered", counts.covered);
  write_json_uint_field(out, false, "total", counts.total);
  write_json_percent(out, counts.percent);
  out.push_back('}');
}

void write_graded_coverage_counts(std::string& out, bool first, std::string_view name,
                                  const GradedCoverageCounts& counts) {
  write_member_name(out, first, name);
  out.push_back('{');
  write_json_uint_field(out, true, "covered", counts.covered);
  write_json_uint_field(out, false, "partial", counts.partial);
  write_json_uint_field(out, false, "total", counts.total);
  write_json_percent(out, counts.percent);
  out.push_back('}');
}

void write_response_keyword_counts(std::string& out, bool first, std::string_view name,
                                   const ResponseKeywordCounts& counts) {
  write_member_name(out, first, name);
  out.push_back('{');
  write_json_uint_field(out, true, "reached", counts.reached);
  write_json_uint_field(out, false, "violated", counts.violated);
  write_json_uint_field(out, false, "total", counts.total);
  write_json_percent(out, counts.percent);
  out.push_back('}');
}

// "location" then "media_type" for a body parameter or "name" for any other.
void write_location_field(std::string& out, const ParameterReport& parameter) {
  // The location is always the first member of a parameter object, which is why it alone is
  // written with first=true.
  write_string_field(out, true, "location", table_text(parameter_location_text(parameter.location)));
  write_string_field(out, false, parameter.is_body ? "media_type" : "name", parameter.name);
}

// Called only for a parameter that has keywords, so the member always follows earlier ones and
// opens with a comma.
void write_keyword_reports(std::string& out, const std::vector<KeywordReport>& keywords) {
  write_member_name(out, false, "keywords");
  out.push_back('[');
  bool first = true;
  for (const KeywordReport& keyword : keywords) {
    if (!first) out.push_back(',');
    first = false;
    out.push_back('{');
    write_string_field(out, true, "schema_path", keyword.schema_path);
    write_string_field(out, false, "state", table_text(keyword_state_text(keyword.state)));
    // Each of these three members is omitted when its optional is empty, unlike body keywords,
    // whose valid and invalid counts are always written.
    if (keyword.valid) write_json_uint_field(out, false, "valid", *keyword.valid);
    if (keyword.invalid) write_json_uint_field(out, false, "invalid", *keyword.invalid);
    if (keyword.reason) write_string_field(out, false, "reason", *keyword.reason);
    out.push_back('}');
  }
  out.push_back(']');
}

// A body is an array element rather than a named member, so it opens its own brace and writes no
// name.
void write_body_report(std::string& out, const BodyReport& body) {
  out.push_back('{');
  write_string_field(out, true, "media_type", body.media_type);
  write_json_uint_field(out, false, "hits", body.hits);
  write_response_keyword_counts(out, false, "coverage", body.coverage);
  // When there are no keywords the keywords member is left out entirely rather than written as [].
  if (!body.keywords.empty()) {
    write_member_name(out, false, "keywords");
    out.push_back('[');
    bool first = true;
    for (const BodyKeywordReport& keyword : body.keywords) {
      if (!first) out.push_back(',');
      first = false;
      out.push_back('{');
      write_string_field(out, true, "schema_path", keyword.schema_path);
      write_string_field(out, false, "state", table_text(response_keyword_state_text(keyword.state)));
      write_json_uint_field(out, false, "valid", keyword.valid);
      write_json_uint_field(out, false, "invalid", keyword.invalid);
      out.push_back('}');
    }
    out.push_back(']');
  }
  out.push_back('}');
}

// Shared by responses and unexpected_responses; name picks which of the two members this is.
void write_response_reports(std::string& out, std::string_view name,
                            const std::vector<ResponseReport>& responses) {
  write_member_name(out, false, name);
  out.push_back('[');
  bool first = true;
  for (const ResponseReport& response : responses) {
    if (!first) out.push_back(',');
    first = false;
    out.push_back('{');
    write_string_field(out, true, "status", response.status);
    write_json_uint_field(out, false, "hits", response.hits);
    // avg_elapsed_ms is omitted when there is no value, and bodies likewise appears only when
    // non-empty.
    if (response.avg_elapsed_ms) {
      write_member_name(out, false, "avg_elapsed_ms");
      // shortest_float_text writes "null" for a value that is not finite.
      out.append(shortest_float_text(*response.avg_elapsed_ms, ExponentStyle::Unsigned));
    }
    if (!response.bodies.empty()) {
      write_member_name(out, false, "bodies");
      out.push_back('[');
      for (size_t i = 0; i < response.bodies.size(); ++i) {
        if (i != 0) out.push_back(',');
        write_body_report(out, response.bodies[i]);
      }
      out.push_back(']');
    }
    out.push_back('}');
  }
  out.push_back(']');
}

void write_warning(std::string& out, const OperationWarning& warning) {
  out.push_back('{');
  // A shadowed warning carries the shadowing template in "by". Any other alternative of the
  // variant is written as unroutable, with its reason looked up in the name table.
  std::visit(
      [&](const auto& w) {
        using W = std::decay_t<decltype(w)>;
        if constexpr (std::is_same_v<W, ShadowedWarning>) {
          write_string_field(out, true, "type", "shadowed");
          write_string_field(out, false, "by", w.by);
        } else {
          write_string_field(out, true, "type", "unroutable");
          write_string_field(out, false, "reason", table_text(unroutable_reason_text(w.reason)));
        }
      },
      warning);
  out.push_back('}');
}

void write_parameter(std::string& out, const ParameterReport& parameter) {
  out.push_back('{');
  write_location_field(out, parameter);
  write_json_uint_field(out, false, "hits", parameter.hits);
  write_graded_coverage_counts(out, false, "coverage", parameter.coverage);
  // A parameter without keyword entries gets no keywords member at all.
  if (!parameter.keywords.empty()) write_keyword_reports(out, parameter.keywords);
  out.push_back('}');
}

void write_operation(std::string& out, const OperationReport& report) {
  out.push_back('{');
  write_string_field(out, true, "method", report.method);
  write_string_field(out, false, "path", report.path);
  // operation_id appears only when the report holds one. Warnings, parameters, responses and
  // unexpected_responses are likewise skipped when empty.
  if (report.operation_id) write_string_field(out, false, "operation_id", *report.operation_id);
  write_json_uint_field(out, false, "hits", report.hits);
  if (!report.warnings.empty()) {
    write_member_name(out, false, "warnings");
    out.push_back('[');
    for (size_t i = 0; i < report.warnings.size(); ++i) {
      if (i != 0) out.push_back(',');
      write_warning(out, report.warnings[i]);
    }
    out.push_back(']');
  }
  // The coverage object is always present. Its five blocks follow the summary's order, minus
  // operations.
  const OperationCoverage& coverage = report.coverage;
  write_member_name(out, false, "coverage");
  out.push_back('{');
  write_graded_coverage_counts(out, true, "parameters", coverage.parameters);
  write_graded_coverage_counts(out, false, "keywords", coverage.keywords);
  write_coverage_counts(out, false, "examples", coverage.examples);
  write_coverage_counts(out, false, "responses", coverage.responses);
  write_response_keyword_counts(out, false, "response_keywords", coverage.response_keywords);
  out.push_back('}');
  if (!report.parameters.empty()) {
    write_member_name(out, false, "parameters");
    out.push_back('[');
    for (size_t i = 0; i < report.parameters.size(); ++i) {
      if (i != 0) out.push_back(',');
      write_parameter(out, report.parameters[i]);
    }
    out.push_back(']');
  }
  if (!report.responses.empty()) write_response_reports(out, "responses", report.responses);
  if (!report.unexpected_responses.empty()) {
    write_response_reports(out, "unexpected_responses", report.unexpected_responses);
  }
  // Unlike the optional arrays above, errors is always written, as [] when the operation has none.
  write_member_name(out, false, "errors");
  out.push_back('[');
  for (size_t i = 0; i < report.errors.size(); ++i) {
    if (i != 0) out.push_back(',');
    write_json_string(out, report.errors[i]);
  }
  out.push_back(']');
  out.push_back('}');
}

}  // namespace

WallClockTime wall_clock_now() {
  // Nanoseconds since the epoch as a signed count, split below into whole seconds and a remainder.
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // Integer division truncates toward zero, so a reading before the epoch leaves a negative
  // remainder. For example, nanos = -1500000000 gives seconds -1 and rest -500000000, which the
  // branch below turns into seconds -2 and rest 500000000.
  int64_t seconds = nanos / 1000000000;
  int64_t rest = nanos % 1000000000;
  if (rest < 0) {  // a clock before the epoch: keep the nanoseconds positive
    rest += 1000000000;
    seconds -= 1;
  }
  return WallClockTime{seconds, static_cast<uint32_t>(rest)};
}

std::string format_generated_at(WallClockTime time) {
  // This is the same floor adjustment as in wall_clock_now. seconds = -1 gives days 0 and
  // second_of_day -1, corrected to day -1 at 86399, which formats as 1969-12-31T23:59:59.
  int64_t days = time.seconds / kSecondsPerDay;
  int64_t second_of_day = time.seconds % kSecondsPerDay;
  if (second_of_day < 0) {
    second_of_day += kSecondsPerDay;
    days -= 1;
  }
  int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  civil_from_days(days, year, month, day);
  // 64 bytes leave room for a year of any int64_t width plus the fixed date and time part.
  char text[64];
  int n = std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02u",
                        static_cast<long long>(year), month, day,
                        static_cast<unsigned>(second_of_day / 3600),
                        static_cast<unsigned>(second_of_day / 60 % 60),
                        static_cast<unsigned>(second_of_day % 60));
  std::string out(text, static_cast<size_t>(n));
  // Reduced modulo 1e9 so the fraction never exceeds nine digits, even for an out-of-range input.
  // A result of 0 leaves the fraction out entirely.
  uint32_t nanoseconds = time.nanoseconds % 1000000000;
  if (nanoseconds != 0) {
    char fraction[16];
    // The fraction is zero-padded to nine digits and then loses its trailing zeros. For example,
    // 5000000 prints as 005000000 and becomes .005, while 500000000 becomes .5.
    int digits = std::snprintf(fraction, sizeof fraction, "%09u", nanoseconds);
    while (digits > 0 && fraction[digits - 1] == '0') --digits;
    out.push_back('.');
    out.append(fraction, static_cast<size_t>(digits));
  }
  out.push_back('Z');
  return out;
}

Result<JsonReport, InvariantViolation> build_json_report_model(const ApiSpec& spec) {
  // Reads the clock once. The rest is the overload that takes the time as an argument, which gives
  // the same report for the same spec and time.
  return build_json_report_model(spec, wall_clock_now());
}

Result<JsonReport, InvariantViolation> build_json_report_model(const ApiSpec& spec,
                                                               WallClockTime now) {
  JsonReport report;
  ReportSummary& summary = report.summary;
  // The cursor yields one operation report per turn. An error result aborts the build and drops
  // everything gathered so far, and an empty optional marks the end of the walk.
  OperationReportCursor cursor = operation_report_cursor(spec);
  for (;;) {
    auto next = next_operation_report(cursor);
    if (!next) return make_err(std::move(next.error()));
    if (!*next) break;
    OperationReport& operation = **next;
    // Every walked operation counts toward the total; only those with at least one hit count as
    // covered.
    summary.operations.total += 1;
    if (operation.hits > 0) summary.operations.covered += 1;
    add_counts(summary.parameters, operation.coverage.parameters);
    add_counts(summary.keywords, operation.coverage.keywords);
    add_counts(summary.examples, operation.coverage.examples);
    add_counts(summary.responses, operation.coverage.responses);
    add_counts(summary.response_keywords, operation.coverage.response_keywords);
    // Moved into the report only after its coverage blocks have been added to the summary, since
    // the moved-from value is not read again.
    report.operations.push_back(std::move(operation));
  }
  // Percents come from the summed counts. Operations with 1/1 and 0/9 parameters covered sum to
  // 1/10, not to the mean of 100% and 0%.
  summary.operations.percent = coverage_percent(summary.operations.covered, summary.operations.total);
  summary.parameters.percent = coverage_percent(summary.parameters.covered, summary.parameters.total);
  summary.keywords.percent = coverage_percent(summary.keywords.covered, summary.keywords.total);
  summary.examples.percent = coverage_percent(summary.examples.covered, summary.examples.total);
  summary.responses.percent = coverage_percent(summary.responses.covered, summary.responses.total);
  // Response keywords use reached, not violated, as the numerator.
  summary.response_keywords.percent =
      coverage_percent(summary.response_keywords.reached, summary.response_keywords.total);
  report.schema_location = spec.location;
  // The timestamp is formatted once and stored as text, so writing the same model twice gives
  // identical output.
  report.generated_at = format_generated_at(now);
  return report;
}

void write_json_report(std::string& out, const JsonReport& report) {
  // Top-level members come in a fixed order: $schema, version, velmarra_version, the optional
  // schema_location, generated_at, summary, operations.
  out.push_back('{');
  write_string_field(out, true, "$schema", report.schema_url);
  write_string_field(out, false, "version", report.version);
  write_string_field(out, false, "velmarra_version", report.velmarra_version);
  if (report.schema_location) write_string_field(out, false, "schema_location", *report.schema_location);
  write_string_field(out, false, "generated_at", report.generated_at);
  const ReportSummary& summary = report.summary;
  write_member_name(out, false, "summary");
  out.push_back('{');
  write_coverage_counts(out, true, "operations", summary.operations);
  write_graded_coverage_counts(out, false, "parameters", summary.parameters);
  write_graded_coverage_counts(out, false, "keywords", summary.keywords);
  write_coverage_counts(out, false, "examples", summary.examples);
  write_coverage_counts(out, false, "responses", summary.responses);
  write_response_keyword_counts(out, false, "response_keywords", summary.response_keywords);
  out.push_back('}');
  write_member_name(out, false, "operations");
  out.push_back('[');
  for (size_t i = 0; i < report.operations.size(); ++i) {
    if (i != 0) out.push_back(',');
    write_operation(out, report.operations[i]);
  }
  out.push_back(']');
  out.push_back('}');
}

Result<std::string, InvariantViolation> render_json_report(const ApiSpec& spec) {
  // An error from the model build is passed through unchanged, and nothing is written unless the
  // model was built.
  auto report = build_json_report_model(spec);
  if (!report) return make_err(std::move(report.error()));
  std::string out;
  write_json_report(out, *report);
  return out;
}

}  // namespace vo
