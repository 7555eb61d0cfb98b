// The plain-text coverage table for a terminal: parameter counts per operation, a TOTAL
// row, optional colours, fitted to a width, and the list of parameters never reached.
#pragma once

#include <cstddef>      // size_t
#include <cstdint>      // uint8_t, uint64_t
#include <optional>     // std::optional
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <vector>       // std::vector

#include "base/invariant.h"    // InvariantViolation
#include "base/result.h"       // Result
#include "http/method.h"       // HttpMethod
#include "openapi/api_spec.h"  // ApiSpec

namespace vo {

// The widest table the writer builds. Every line of the table is as wide as asked, so an
// unbounded width would let one call fill memory; callers refuse wider requests.
inline constexpr uint64_t kMaxTextReportWidth = 10000;

struct TextReportOptions {
  uint64_t width = 0;  // display columns; above kMaxTextReportWidth it is taken as that
  bool show_missing_parameters = false;
  bool colored = false;
  bool skip_covered = false;
  bool skip_empty = false;
};

// One shown operation, or the TOTAL row (then method and path are not read).
struct TextReportRow {
  bool is_total = false;
  HttpMethod method = HttpMethod{};
  std::string_view path;  // borrowed from the ApiSpec
  uint64_t params = 0;    // missed + partial + covered
  uint64_t missed = 0;
  uint64_t partial = 0;
  std::optional<double> cover;  // covered / params * 100, nothing when params is 0
  uint8_t color = 0;            // SGR foreground code: 31 red, 32 green, 33 yellow; 0 none
};

// One cell before layout: its text (lines separated by "\n") and the SGR colour code
// written around each of its lines, 0 for none.
struct TextCell {
  std::string text;
  uint8_t color = 0;
};

// The five columns of the table: "Operation" left-aligned without margin, then four
// right-aligned columns with a left margin of three.
inline constexpr size_t kTextColumns = 5;
using TextTableRow = std::vector<TextCell>;  // kTextColumns cells

// Lays out the header, the rows and the closing row fitted to `width` display columns:
// narrowing, wrapping at character boundaries, widening; a "-" line under the header and
// one above the closing row. Cell texts must hold no control character but "\n".
std::string layout_text_table(const TextTableRow& header, const std::vector<TextTableRow>& rows,
                              const TextTableRow& closing, uint64_t width);

// The text shown for outside text (a path template, a parameter name) on a terminal:
// control characters and bytes that are not UTF-8 written as escapes (\n, \r, \t, \x1b,
// \x85, \xff), so that no description can move the cursor, recolour or retitle the
// terminal; everything else unchanged.
std::string terminal_safe_text(std::string_view text);

// The table, and the list of parameters never reached when asked; one text without a
// final line break. The only error is a method map broken inside.
Result<std::string, InvariantViolation> render_text_report(const ApiSpec& spec,
                                                           const TextReportOptions& options);

}  // namespace vo
