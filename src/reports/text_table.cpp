// The plain-text coverage table: rows counted from the parameters' coverage maps, then a
// layout that narrows, wraps and widens columns by display width to fit the asked width.
#include "reports/text_table.h"

#include <algorithm>  // std::max, std::min
#include <array>      // std::array
#include <cfloat>     // DBL_EPSILON
#include <cmath>      // std::fabs
#include <cstdio>     // std::snprintf
#include <utility>    // std::move

#include "openapi/parameter_settings.h"  // ParameterLocation, parameter_location_text
#include "openapi/parameters.h"          // parameter_location, parameter_identity_text, parameter_schema
#include "reports/operation_report.h"    // is_counted_keyword, is_full_keyword
#include "text/display_width.h"          // display_width, next_cluster
#include "text/utf8.h"                   // next_code_point, kInvalidUtf8Byte

namespace vo {

namespace {

// Each column's left gap. The first column has none; the others have three spaces, which show as
// leading fill because those columns are right-aligned. Widths start at these values, narrow never
// takes a column below them, and a cell's content width is its column width minus its margin.
constexpr std::array<size_t, kTextColumns> kMargins = {0, 3, 3, 3, 3};
// Operation texts shorter than this are padded with spaces, so that short paths still give
// the first column room and the table a steady look.
constexpr size_t kOperationMinWidth = 30;
// Shown in place of a character wider than its whole column, which no cut can fit.
constexpr std::string_view kTooWideMark = "?";

// ---- layout ----

struct LaidCell {
  // Parallel to `widths`: line i has display width widths[i], and the two always have the same
  // length.
  std::vector<std::string> lines;
  std::vector<size_t> widths;  // display width of each line
  uint8_t color = 0;
};

using LaidRow = std::array<LaidCell, kTextColumns>;

// Splits the text at each '\n', so empty text still gives one empty line, and "a\n" gives "a" and
// an empty line. With `pad_to_minimum`, a line such as "GET /a" (width 6) gets 24 spaces appended,
// making it width 30.
LaidCell lay_cell(const TextCell& cell, bool pad_to_minimum) {
  LaidCell laid;
  laid.color = cell.color;
  std::string_view rest = cell.text;
  for (;;) {
    const size_t end = rest.find('\n');
    std::string line(rest.substr(0, end));
    size_t width = display_width(line);
    if (pad_to_minimum && width < kOperationMinWidth) {
      line.append(kOperationMinWidth - width, ' ');
      width = kOperationMinWidth;
    }
    laid.lines.push_back(std::move(line));
    laid.widths.push_back(width);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return laid;
}

// Cells past the row's size are laid as empty cells. Cells beyond kTextColumns are ignored. Only
// column 0 is padded to the minimum width.
LaidRow lay_row(const TextTableRow& row) {
  LaidRow laid;
  for (size_t c = 0; c < kTextColumns; ++c) {
    static const TextCell kEmpty;
    laid[c] = lay_cell(c < row.size() ? row[c] : kEmpty, c == 0);
  }
  return laid;
}

// Zero for a cell without lines.
size_t widest_line(const LaidCell& cell) {
  size_t widest = 0;
  for (size_t w : cell.widths) widest = std::max(widest, w);
  return widest;
}

// Cuts one line into pieces of at most `limit` columns at cluster ends, left to right.
void cut_line(std::string_view line, size_t limit, LaidCell& out) {
  // `piece` collects clusters until the next one would exceed `limit`. Then the piece is flushed
  // and a new one started. For example, limit 4 cuts "abcdef" into "abcd" and "ef". An empty line
  // yields one empty piece, and zero-width clusters never force a flush.
  std::string piece;
  size_t piece_width = 0;
  size_t pos = 0;
  while (pos < line.size()) {
    size_t width = 0;
    const size_t len = next_cluster(line, pos, width);
    std::string_view cluster = line.substr(pos, len);
    pos += len;
    // For example, a two-column character in a one-column cell is replaced by the mark rather than
    // split.
    if (width > limit) {
      cluster = kTooWideMark;
      width = display_width(kTooWideMark);
    }
    if (piece_width + width > limit) {
      out.lines.push_back(std::move(piece));
      out.widths.push_back(piece_width);
      piece.clear();
      piece_width = 0;
    }
    piece.append(cluster);
    piece_width += width;
  }
  out.lines.push_back(std::move(piece));
  out.widths.push_back(piece_width);
}

// Cells that already fit are left untouched. Lines that fit are moved over unchanged, and longer
// lines are cut. Column 0's padding spaces count toward its width and can be cut like any other
// text.
void wrap_cell(LaidCell& cell, size_t content_width) {
  if (widest_line(cell) <= content_width) return;
  LaidCell wrapped;
  wrapped.color = cell.color;
  // A zero content width leaves no room for anything, so the cell shrinks to one empty line and
  // its text is dropped.
  if (content_width == 0) {
    wrapped.lines.emplace_back();
    wrapped.widths.push_back(0);
  } else {
    for (size_t i = 0; i < cell.lines.size(); ++i) {
      if (cell.widths[i] <= content_width) {
        wrapped.lines.push_back(std::move(cell.lines[i]));
        wrapped.widths.push_back(cell.widths[i]);
      } else {
        cut_line(cell.lines[i], content_width, wrapped);
      }
    }
  }
  cell = std::move(wrapped);
}

// Takes `excess` units off the columns, one at a time from the narrowest column still above
// its margin (the rightmost among equals), stopping once every column is at its margin.
void narrow(std::array<size_t, kTextColumns>& widths, uint64_t excess) {
  // For example, widths {40,9,9,10,9} with excess 2: the first step finds 9 at columns 1, 2 and 4
  // and takes column 4 because `<=` lets later equals win. The second step takes column 4 again,
  // now at 8, giving 7.
  for (uint64_t step = 0; step < excess; ++step) {
    size_t chosen = kTextColumns;
    for (size_t c = 0; c < kTextColumns; ++c) {
      if (widths[c] <= kMargins[c]) continue;
      if (chosen == kTextColumns || widths[c] <= widths[chosen]) chosen = c;
    }
    if (chosen == kTextColumns) return;  // every column at its margin: at most the text's width steps
    widths[chosen] -= 1;
  }
}

// Wraps the text in an SGR escape such as "\x1b[31m"…"\x1b[0m". Colour 0 or empty text adds no
// codes. Padding is appended outside this call, so it is never coloured.
void append_colored(std::string& out, std::string_view text, uint8_t color) {
  if (color == 0 || text.empty()) {
    out.append(text);
    return;
  }
  out.append("\x1b[");
  out.append(std::to_string(color));
  out.push_back('m');
  out.append(text);
  out.append("\x1b[0m");
}

// A row is as tall as its tallest cell, at least one line. Shorter cells are filled with spaces. A
// newline goes before each line unless `out` is empty, so the result has no trailing newline.
void render_row(const LaidRow& row, const std::array<size_t, kTextColumns>& widths,
                std::string& out) {
  size_t height = 1;
  for (const LaidCell& cell : row) height = std::max(height, cell.lines.size());
  for (size_t line = 0; line < height; ++line) {
    if (!out.empty()) out.push_back('\n');
    for (size_t c = 0; c < kTextColumns; ++c) {
      const LaidCell& cell = row[c];
      std::string_view text;
      size_t text_width = 0;
      if (line < cell.lines.size()) {
        text = cell.lines[line];
        text_width = cell.widths[line];
      }
      // Zero when the text is wider than the column, which happens when narrowing stopped at the
      // margins.
      const size_t fill = widths[c] > text_width ? widths[c] - text_width : 0;
      // Column 0 is left-aligned with fill after it; the other columns are right-aligned with fill
      // before.
      if (c == 0) {
        append_colored(out, text, cell.color);
        out.append(fill, ' ');
      } else {
        out.append(fill, ' ');
        append_colored(out, text, cell.color);
      }
    }
  }
}

// ---- rows ----

enum class ParameterGrade : uint8_t { Missed, Partial, Covered };

// The same test as is_covered_parameter: Covered needs a hit and every counted keyword full,
// including when there are none. Any hit with a non-full counted keyword is Partial.
ParameterGrade grade_parameter(const Parameter& parameter) {
  const SchemaCoverageMap& map = parameter_schema(parameter).coverage_map;
  if (map.hits == 0) return ParameterGrade::Missed;
  for (const KeywordEntryMap::Item& item : map.entries) {
    if (is_counted_keyword(item.location, item.entry) && !is_full_keyword(item.entry)) {
      return ParameterGrade::Partial;
    }
  }
  return ParameterGrade::Covered;
}

// `path` is borrowed from the spec's template text, so a ref is only valid while the spec is.
struct OperationRef {
  HttpMethod method = HttpMethod{};
  std::string_view path;
  const Operation* operation = nullptr;
};

// Counts first so the vector is reserved once. Operations come in path insertion order, then in
// the cursor's method order. Any cursor error aborts the whole collection.
Result<std::vector<OperationRef>, InvariantViolation> collect_operations(const ApiSpec& spec) {
  size_t count = 0;
  for (const PathEntry& path : spec.paths.entries) count += method_count(path.item.method_map);
  std::vector<OperationRef> operations;
  operations.reserve(count);
  for (const PathEntry& path : spec.paths.entries) {
    MethodMapCursor cursor = method_map_cursor(path.item.method_map);
    // A method map holds at most kMethodSlots operations; the bound guards against a
    // cursor that never reports its end.
    for (size_t step = 0; step <= kMethodSlots; ++step) {
      auto next = method_map_next(cursor);
      if (!next) return make_err(std::move(next).error());
      if (!next->has_value()) break;
      const auto& [method, operation] = **next;
      operations.push_back({method, path.template_text, operation});
    }
  }
  return operations;
}

// True also for an operation with no parameters.
bool none_reached(const Operation& operation) {
  for (const Parameter& parameter : operation.parameters) {
    if (parameter_schema(parameter).coverage_map.hits > 0) return false;
  }
  return true;
}

// `has_errors`: the operation's error set is not empty (a part left out at load, or an
// error a test recorded), so a full parameter share is not shown green.
void finish_row(TextReportRow& row, uint64_t covered, bool colored, bool has_errors = false) {
  // For example, 1 missed, 1 partial and 2 covered make 4 params and 50.0, which is red. With zero
  // params `cover` stays empty and no share colour is set.
  row.params = row.missed + row.partial + covered;
  if (row.params > 0) {
    row.cover = static_cast<double>(covered) / static_cast<double>(row.params) * 100.0;
  }
  if (colored && has_errors) {
    // Red even without a share: an operation whose only parts were left out has none.
    row.color = 31;
  } else if (colored && row.cover) {
    // Within DBL_EPSILON of 100 counts as complete (green, 32). From 80 up it is yellow (33),
    // below 80 red (31).
    if (std::fabs(*row.cover - 100.0) < DBL_EPSILON) {
      row.color = 32;
    } else if (*row.cover >= 80.0) {
      row.color = 33;
    } else {
      row.color = 31;
    }
  }
}

// For example, 2 of 3 gives 66.666…, shown as "66.67%".
std::string cover_text(const std::optional<double>& cover) {
  if (!cover) return "-";
  char buffer[32];
  // printf rounds from the exact binary value, halves to even: the nearest two-decimal text.
  const int n = std::snprintf(buffer, sizeof buffer, "%.2f%%", *cover);
  // snprintf returns a negative value on failure, which falls back to "-".
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string("-");
}

// The operation cell is never coloured. Missed, partial and cover take the row's colour, and the
// path is escaped for the terminal.
TextTableRow cells_of(const TextReportRow& row) {
  TextTableRow cells(kTextColumns);
  if (row.is_total) {
    cells[0].text = "TOTAL";
  } else {
    cells[0].text = http_method_name(row.method);
    cells[0].text.push_back(' ');
    cells[0].text.append(terminal_safe_text(row.path));
  }
  cells[1].text = std::to_string(row.params);
  cells[2] = {std::to_string(row.missed), row.color};
  cells[3] = {std::to_string(row.partial), row.color};
  cells[4] = {cover_text(row.cover), row.color};
  return cells;
}

// Lists each operation with missed parameters, grouped by location in first-seen order. The title
// is written once, before the first such operation. Only skip_empty filters here.
void append_missing_section(const std::vector<OperationRef>& operations,
                            const TextReportOptions& options, std::string& out) {
  bool titled = false;
  for (const OperationRef& ref : operations) {
    if (options.skip_empty && none_reached(*ref.operation)) continue;
    // Locations in the order each first shows up among the missed parameters.
    std::vector<ParameterLocation> order;
    for (const Parameter& parameter : ref.operation->parameters) {
      if (grade_parameter(parameter) != ParameterGrade::Missed) continue;
      const ParameterLocation location = parameter_location(parameter);
      if (std::find(order.begin(), order.end(), location) == order.end()) order.push_back(location);
    }
    if (order.empty()) continue;
    if (!titled) {
      out.append("\n\nUncovered Parameters:");
      titled = true;
    }
    out.push_back('\n');
    out.append(http_method_name(ref.method));
    out.push_back(' ');
    out.append(terminal_safe_text(ref.path));
    out.push_back(':');
    // Each location gets one indented line with the names of its missed parameters, joined by ",
    // ".
    for (ParameterLocation location : order) {
      out.append("\n    ");
      out.append(parameter_location_text(location));
      out.append(": ");
      bool first = true;
      for (const Parameter& parameter : ref.operation->parameters) {
        if (parameter_location(parameter) != location ||
            grade_parameter(parameter) != ParameterGrade::Missed) {
          continue;
        }
        if (!first) out.append(", ");
        first = false;
        out.append(terminal_safe_text(parameter_identity_text(parameter)));
      }
    }
  }
}

// Writes the low byte as two lowercase hex digits; for example, 0x1b becomes "\x1b".
void append_escape(std::string& out, unsigned value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.append("\\x");
  out.push_back(kHex[(value >> 4) & 0xF]);
  out.push_back(kHex[value & 0xF]);
}

}  // namespace

// Printable ASCII passes through unchanged. Newline, carriage return and tab become two-character
// escapes, and other ASCII controls and DEL become "\xHH". A multi-byte sequence that decodes
// above U+009F is copied verbatim.
std::string terminal_safe_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b >= 0x20 && b < 0x7F) {
      out.push_back(static_cast<char>(b));
      ++pos;
      continue;
    }
    if (b < 0x80) {
      switch (b) {
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default: append_escape(out, b); break;
      }
      ++pos;
      continue;
    }
    const size_t start = pos;
    const char32_t cp = next_code_point(text, pos);
    // For an invalid sequence, only the byte at `start` is escaped, and `pos` moves on by whatever
    // next_code_point consumed.
    if (cp & kInvalidUtf8Byte) {
      append_escape(out, b);
    } else if (cp < 0xA0) {
      append_escape(out, static_cast<unsigned>(cp));  // C1 controls, such as CSI (0x9b)
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

std::string layout_text_table(const TextTableRow& header, const std::vector<TextTableRow>& rows,
                              const TextTableRow& closing, uint64_t width) {
  std::vector<LaidRow> laid;
  laid.reserve(rows.size() + 2);
  laid.push_back(lay_row(header));
  for (const TextTableRow& row : rows) laid.push_back(lay_row(row));
  laid.push_back(lay_row(closing));

  // Each column grows to its widest line plus its margin, so it never starts below the margin.
  std::array<size_t, kTextColumns> widths = kMargins;
  for (const LaidRow& row : laid) {
    for (size_t c = 0; c < kTextColumns; ++c) {
      widths[c] = std::max(widths[c], widest_line(row[c]) + kMargins[c]);
    }
  }
  uint64_t table_width = 0;
  for (size_t w : widths) table_width += w;
  const uint64_t target = std::min(width, kMaxTextReportWidth);

  if (table_width > target) {
    narrow(widths, table_width - target);
    for (LaidRow& row : laid) {
      // No underflow here: widths start at or above their margins, and narrow stops at them.
      for (size_t c = 0; c < kTextColumns; ++c) wrap_cell(row[c], widths[c] - kMargins[c]);
    }
  } else if (table_width < target) {
    // All slack goes to one column, the widest, and the earliest wins ties. For example,
    // {30,9,9,10,9} = 67 with target 80 gives column 0 a width of 43, with the space landing after
    // the operation text.
    size_t widest = 0;
    for (size_t c = 1; c < kTextColumns; ++c) {
      if (widths[c] > widths[widest]) widest = c;
    }
    widths[widest] += static_cast<size_t>(target - table_width);
  }
  size_t line_width = 0;
  for (size_t w : widths) line_width += w;
  const std::string separator(line_width, '-');

  std::string out;
  render_row(laid.front(), widths, out);
  out.push_back('\n');
  out.append(separator);
  // The output is header, separator, body rows, separator, closing row. The second separator
  // appears only when there are body rows.
  for (size_t i = 1; i + 1 < laid.size(); ++i) render_row(laid[i], widths, out);
  if (laid.size() > 2) {
    out.push_back('\n');
    out.append(separator);
  }
  render_row(laid.back(), widths, out);
  return out;
}

Result<std::string, InvariantViolation> render_text_report(const ApiSpec& spec,
                                                           const TextReportOptions& options) {
  auto operations = collect_operations(spec);
  if (!operations) return make_err(std::move(operations).error());

  std::vector<TextReportRow> rows;
  rows.reserve(operations->size());
  TextReportRow total;
  total.is_total = true;
  uint64_t total_covered = 0;
  for (const OperationRef& ref : *operations) {
    TextReportRow row;
    row.method = ref.method;
    row.path = ref.path;
    uint64_t covered = 0;
    for (const Parameter& parameter : ref.operation->parameters) {
      switch (grade_parameter(parameter)) {
        case ParameterGrade::Missed: row.missed += 1; break;
        case ParameterGrade::Partial: row.partial += 1; break;
        case ParameterGrade::Covered: covered += 1; break;
      }
    }
    // An operation with recorded errors is never hidden and is coloured red.
    const bool has_errors = !ref.operation->errors.empty();
    const bool skipped_covered =
        options.skip_covered && row.missed == 0 && row.partial == 0 && !has_errors;
    // Neither option hides an operation with errors: what it lacks is why it reached
    // nothing.
    if (!skipped_covered && !has_errors && options.skip_empty && none_reached(*ref.operation)) {
      continue;
    }
    total.missed += row.missed;
    total.partial += row.partial;
    total_covered += covered;
    if (skipped_covered) continue;
    finish_row(row, covered, options.colored, has_errors);
    rows.push_back(row);
  }
  // The total row is coloured by its share alone; errors never make it red.
  finish_row(total, total_covered, options.colored);

  TextTableRow header(kTextColumns);
  header[0].text = "Operation";
  header[1].text = "Params";
  header[2].text = "Missed";
  header[3].text = "Partial";
  header[4].text = "Cover";
  std::vector<TextTableRow> body;
  body.reserve(rows.size());
  for (const TextReportRow& row : rows) body.push_back(cells_of(row));

  std::string out = layout_text_table(header, body, cells_of(total), options.width);
  // The section walks all collected operations, including those hidden from the table by
  // skip_covered.
  if (options.show_missing_parameters) append_missing_section(*operations, options, out);
  return out;
}

}  // namespace vo
