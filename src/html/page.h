// The HTML coverage report: the page frame with its head, header, metric cards, tools and
// footer, plus the escapers and counters every writer of the page shares.
#pragma once

#include <cstdint>      // uint8_t, uint32_t, uint64_t
#include <optional>     // std::optional
#include <string>       // std::string
#include <string_view>  // std::string_view

#include "base/invariant.h"    // InvariantViolation
#include "base/result.h"       // Result
#include "openapi/api_spec.h"  // ApiSpec

namespace vo {

inline constexpr std::string_view kDefaultHtmlTitle = "Velmarra Report";

struct HtmlReportOptions {
  std::optional<std::string> title;  // absent: kDefaultHtmlTitle
};

// Shared by every writer of one page; lives for one render call.
struct HtmlPageCounters {
  uint32_t covered = 0;     // operations shown as covered
  uint32_t partial = 0;     // operations shown as partial
  uint32_t uncovered = 0;   // operations shown as uncovered
  uint32_t deprecated = 0;  // deprecated operations
  uint32_t accordion = 0;   // raised before each operation is written: the first is 1
  uint64_t schema_view = 0;  // raised after each schema view
};

// Appends `text` escaped for element content: & < > and the no-break space become
// entities; quotes stay.
void escape_html_text(std::string& out, std::string_view text);

// Appends `text` escaped for a double-quoted attribute value: & < > and the double quote
// become entities; the no-break space and the apostrophe stay.
void escape_html_attribute(std::string& out, std::string_view text);

enum class CardState : uint8_t { neutral = 0, uncovered = 1, covered = 2, partial = 3 };

struct MetricCard {
  CardState state = CardState::neutral;
  double shown_value = 0.0;  // meaningful only for partial: the percent floored to a tenth
  bool has_numbers = false;
  bool long_numbers = false;  // the digits of covered and total add up to 7 or more
  uint64_t covered = 0;
  uint64_t total = 0;
  std::string_view verb;      // with numbers
  std::string_view sub_text;  // without numbers
  std::string_view state_class;
  double percent = 0.0;  // 0 to 100, written into the card's --pct property
};

MetricCard build_metric_card(uint64_t covered, uint64_t total, std::string_view verb,
                             std::string_view empty_text);

// The card's big number: "—", "0", "100" or the shown value with one decimal.
std::string card_value_text(const MetricCard& card);

// The line under the big number: "3 of 10 called", "1 / 1000000 covered" or the card's
// own text when it has no numbers.
std::string card_sub_text(const MetricCard& card);

// A shortest round-trip number text ("1.5e-05", "-12.5", "1e+20") rewritten as a plain
// decimal without exponent and without a bare ".0", as CSS reads a plain number: "0.000015",
// "-12.5", "100000000000000000000". NaN and infinities, which CSS cannot read, give "0".
std::string plain_decimal_text(std::string_view shortest);

// The percent as the shortest plain decimal that reads back to the same double: "0",
// "100", "66.66666666666667", "0.0001".
std::string css_percent_text(double percent);

// The generation time in its two written forms: "2025-03-07T09:05:02Z" and
// "2025-03-07 09:05:02" (UTC, whole seconds).
struct HtmlGenerationTime {
  std::string iso;
  std::string plain;
};
HtmlGenerationTime format_html_generation_time(int64_t unix_seconds);

// The whole page, from "<!DOCTYPE html>" to "</html>", at the current time. Reads the
// ApiSpec only. The only error is a method map broken inside.
Result<std::string, InvariantViolation> render_html_report(const ApiSpec& spec,
                                                           const HtmlReportOptions& options);
Result<std::string, InvariantViolation> render_html_report(const ApiSpec& spec,
                                                           const HtmlReportOptions& options,
                                                           int64_t now_unix_seconds);

}  // namespace vo
