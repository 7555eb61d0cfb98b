// The frame of the HTML coverage report: head, header, metric cards, coverage tools and
// footer around the operation list, with the style sheet, icons and script in their places.
#include "html/page.h"

#include <cmath>    // std::floor
#include <cstdio>   // std::snprintf
#include <ctime>    // gmtime_r, std::tm
#include <cstdlib>  // std::strtol

#include "html/assets.h"        // kHtmlStyleSheet, kHtmlIconSymbols, kHtmlScript
#include "html/groups.h"        // write_operation_groups
#include "json/writer.h"        // shortest_double_text
#include "reports/json_report.h"  // wall_clock_now, kVelmarraVersion
#include "reports/statistics.h"   // compute_coverage_statistics

namespace vo {

namespace {

// Copies `text`, replacing the bytes the table maps; `nbsp` says whether the UTF-8
// no-break space (C2 A0) becomes an entity, `quote` whether the double quote does.
void escape_html(std::string& out, std::string_view text, bool nbsp, bool quote) {
  // Keeps `start` at the first byte not yet copied, so runs of plain bytes are appended in one
  // piece when an entity is found, and the rest after the loop. For "a<b" that is "a", then
  // "&lt;", then the tail "b".
  size_t start = 0;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    std::string_view entity;
    // Bytes consumed by the entity. It is 2 only for the no-break space, so that its second byte
    // is skipped too.
    size_t width = 1;
    switch (c) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"':
        if (quote) entity = "&quot;";
        break;
      case '\xC2':
        // A C2 followed by any other byte, or standing last, is copied unchanged; the bounds check
        // keeps the lookahead inside the text.
        if (nbsp && i + 1 < n && text[i + 1] == '\xA0') {
          entity = "&nbsp;";
          width = 2;
        }
        break;
      default: break;
    }
    // No entity: the byte stays in the pending run.
    if (entity.empty()) continue;
    out.append(text.substr(start, i - start));
    out.append(entity);
    // With width 2, i moves onto the A0 byte and the loop's own increment passes it. For "x" C2 A0
    // "y" the output is "x&nbsp;y", with start landing on "y".
    i += width - 1;
    start = i + 1;
  }
  // The tail after the last entity, or the whole text when nothing was replaced.
  out.append(text.substr(start));
}

// Counts digits by repeated division by ten: zero has one digit, 1000000 has seven.
size_t decimal_digits(uint64_t v) {
  size_t digits = 1;
  while (v >= 10) {
    v /= 10;
    ++digits;
  }
  return digits;
}

// The favicon's drawing, also the sprite symbol "vm-mark"; "#" is written "%23" in the
// data address.
constexpr std::string_view kFavicon =
    "<link rel=\"icon\" type=\"image/svg+xml\" href=\"data:image/svg+xml,"
    "%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'%3E"
    "%3Crect x='2' y='4.5' width='20' height='3' rx='1.5' fill='%2351cd78'/%3E"
    "%3Crect x='2' y='10.5' width='14' height='3' rx='1.5' fill='%23f5b74c'/%3E"
    "%3Crect x='2' y='16.5' width='9' height='3' rx='1.5' fill='%23f76f61'/%3E"
    "%3C/svg%3E\">";

// The font is a nicety: with the service unreachable the style sheet falls back to the
// system's sans-serif, and nothing else on the page depends on it.
constexpr std::string_view kFontLinks =
    "<link rel=\"preconnect\" href=\"https://fonts.googleapis.com\">"
    "<link rel=\"preconnect\" href=\"https://fonts.gstatic.com\" crossorigin>"
    "<link rel=\"stylesheet\" href=\"https://fonts.googleapis.com/css2?family=Poppins:ital,"
    "wght@0,300;0,400;0,500;0,600;0,700;1,400;1,700&amp;display=swap\">";

// Targets of the footer's two links, written into href attributes as they are.
constexpr std::string_view kFeedbackUrl = "https://velmarra-orvane.dev/feedback";
constexpr std::string_view kSiteUrl = "https://velmarra-orvane.dev/";

// The fixed wording of one metric card. `verb` ends the sub line when the card has numbers;
// `empty_text` replaces that line when nothing is covered. The texts are appended without
// escaping, so they must already be valid HTML.
struct CardRow {
  std::string_view title;
  std::string_view description;
  std::string_view verb;
  std::string_view empty_text;
};

// Derives the card's state, percent and texts through build_metric_card. It then writes the state
// class for colouring, the percent as the inline --pct custom property, the big number from
// card_value_text and the line under it from card_sub_text.
void write_card(std::string& out, const CardRow& row, uint64_t covered, uint64_t total) {
  const MetricCard card = build_metric_card(covered, total, row.verb, row.empty_text);
  out += "<div class=\"mc magnitude ";
  out += card.state_class;
  out += "\" style=\"--pct: ";
  out += css_percent_text(card.percent);
  out += "\"><div class=\"mc-head\"><span class=\"mc-title\">";
  out += row.title;
  out += "</span><span class=\"mc-state\"></span></div><div class=\"mc-desc\">";
  out += row.description;
  out += "</div><div class=\"mc-body\"><div class=\"mc-arc\"></div><div class=\"mc-num\">"
         "<span class=\"big\">";
  out += card_value_text(card);
  out += "<span class=\"unit\">%</span></span><span class=\"sub\">";
  out += card_sub_text(card);
  out += "</span></div></div><div class=\"mc-accent\"><span class=\"fill\"></span></div></div>";
}

// `name` serves both as a class and as data-filter; `on` adds the "on" class and sets aria-pressed
// to match.
void write_chip(std::string& out, std::string_view name, std::string_view label, bool on,
                uint32_t count) {
  out += "<button class=\"filter-chip ";
  out += name;
  out += on ? " on\"" : "\"";
  out += " data-filter=\"";
  out += name;
  out += "\" aria-pressed=\"";
  out += on ? "true" : "false";
  out += "\"><span class=\"dot\"></span>";
  out += label;
  out += "<span class=\"ct\">";
  out += std::to_string(count);
  out += "</span></button>";
}

// Built apart from the page: the chips' counts are known only once every operation has
// been written, yet the tools stand before the list.
std::string coverage_tools(const HtmlPageCounters& counters) {
  std::string out;
  out.reserve(2048);
  out +=
      "<div class=\"coverage-tools\"><div class=\"search-bar\">"
      "<svg class=\"search-icon\" width=\"13\" height=\"13\" aria-hidden=\"true\">"
      "<use href=\"#icon-search\"/></svg>"
      "<label class=\"sr-only\" for=\"search-input\">Search</label>"
      "<input type=\"text\" id=\"search-input\" class=\"search-input\" "
      "placeholder=\"Search operations...\">"
      "<button class=\"clear-btn\" aria-label=\"Clear search\">"
      "<svg width=\"10\" height=\"10\"><use href=\"#icon-close\"/></svg></button></div>"
      "<div class=\"filter-group\" role=\"group\" aria-label=\"Coverage filters\">"
      "<span class=\"filter-group-label\">Show</span>";
  // The three coverage chips start pressed, matching the data-show-covered, data-show-partial and
  // data-show-uncovered attributes the body is written with. The deprecated chip starts unpressed
  // and, with its divider, is written only when at least one deprecated operation was counted.
  write_chip(out, "covered", "Covered", true, counters.covered);
  write_chip(out, "partial", "Partial", true, counters.partial);
  write_chip(out, "uncovered", "Uncovered", true, counters.uncovered);
  if (counters.deprecated > 0) {
    out += "<span class=\"filter-divider\" aria-hidden=\"true\"></span>";
    write_chip(out, "deprecated", "Deprecated", false, counters.deprecated);
  }
  out +=
      "</div><button id=\"toggle-all\" class=\"toggle-all-btn\">"
      "<svg id=\"toggle-icon\" class=\"toggle-icon\" width=\"13\" height=\"13\">"
      "<use href=\"#icon-arrow\"/></svg><span id=\"toggle-text\">Expand all</span></button>"
      "</div>"
      "<div id=\"empty-state\" class=\"empty-state\" style=\"display:none\">"
      "<b id=\"empty-state-title\">Nothing to show</b>"
      "<span id=\"empty-state-msg\">Turn on at least one filter to see operations.</span>"
      "</div>";
  return out;
}

// Sums method_count over the path entries; the result is used only to size the page's reservation.
size_t operation_count(const ApiSpec& spec) {
  size_t count = 0;
  for (const PathEntry& entry : spec.paths.entries) count += method_count(entry.item.method_map);
  return count;
}

}  // namespace

void escape_html_text(std::string& out, std::string_view text) {
  escape_html(out, text, /*nbsp=*/true, /*quote=*/false);
}

void escape_html_attribute(std::string& out, std::string_view text) {
  escape_html(out, text, /*nbsp=*/false, /*quote=*/true);
}

// Checks the total before the covered count, so 0 of 0 is neutral ("not declared") rather than
// uncovered; both of those cases leave has_numbers false and percent at 0. Otherwise percent is
// covered/total×100, and the state is covered only when the two counts are equal.
MetricCard build_metric_card(uint64_t covered, uint64_t total, std::string_view verb,
                             std::string_view empty_text) {
  MetricCard card;
  card.covered = covered;
  card.total = total;
  card.verb = verb;
  if (total == 0) {
    card.state = CardState::neutral;
    card.state_class = "state-neutral";
    card.sub_text = "not declared";
    return card;
  }
  if (covered == 0) {
    card.state = CardState::uncovered;
    card.state_class = "state-uncovered";
    card.sub_text = empty_text;
    return card;
  }
  card.has_numbers = true;
  // The sub line switches to the shorter " / " once the two counts together have 7 digits or more.
  // 3 and 10 have 3 digits and give "3 of 10"; 1 and 1000000 have 8 and give "1 / 1000000".
  card.long_numbers = decimal_digits(covered) + decimal_digits(total) >= 7;
  card.percent = static_cast<double>(covered) / static_cast<double>(total) * 100.0;
  if (covered == total) {
    card.state = CardState::covered;
    card.state_class = "state-covered";
  } else {
    card.state = CardState::partial;
    card.state_class = "state-partial";
    // Floored, not rounded, so a near-complete count does not show 100: 2 of 3 is 66.666… and
    // shows 66.6.
    card.shown_value = std::floor(card.percent * 10.0) / 10.0;
  }
  return card;
}

std::string card_value_text(const MetricCard& card) {
  // Fixed texts for the three states without a fraction; only a partial card reaches the
  // computation below.
  switch (card.state) {
    case CardState::neutral: return "\xE2\x80\x94";
    case CardState::uncovered: return "0";
    case CardState::covered: return "100";
    case CardState::partial: break;
  }
  // Tenths as an integer, so the one decimal is exact. With totals near 2^64 the quotient
  // of two unequal counts can round to 100; a partial card still stays below it.
  double tenths = std::floor(card.percent * 10.0);
  // The upper clamp keeps a partial card at 99.9 at most; the lower one keeps the cast to unsigned
  // defined. For 2 of 3, tenths is 666 and the text is "66.6".
  if (tenths > 999.0) tenths = 999.0;
  if (tenths < 0.0) tenths = 0.0;
  const auto t = static_cast<unsigned>(tenths);
  return std::to_string(t / 10) + "." + std::to_string(t % 10);
}

// Without numbers the card's own text is copied. With them, 3 of 10 with verb "called" gives "3 of
// 10 called".
std::string card_sub_text(const MetricCard& card) {
  if (!card.has_numbers) return std::string(card.sub_text);
  std::string out = std::to_string(card.covered);
  out += card.long_numbers ? " / " : " of ";
  out += std::to_string(card.total);
  out += ' ';
  out += card.verb;
  return out;
}

// Collects every digit into `digits`, counts those before the point, then reads an optional
// exponent after "e". The value is rebuilt as 0.digits × 10^exponent and laid out without an
// exponent. Tracing "1.5e-05": digits "15", one integer digit, exponent -5 + 1 = -4, giving "0."
// plus four zeros plus "15" = "0.000015".
std::string plain_decimal_text(std::string_view text) {
  std::string digits;
  long exponent = 0;  // value = 0.digits × 10^exponent
  bool negative = false;
  size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  bool seen_point = false;
  long int_digits = 0;
  // The loop stops at "e". A '-' is accepted only as the first byte, so any later sign or letter
  // goes to the early return below.
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] == '.') {
      seen_point = true;
    } else if (text[i] >= '0' && text[i] <= '9') {
      digits += text[i];
      if (!seen_point) ++int_digits;
    } else {
      return "0";  // NaN or an infinity
    }
  }
  // i stands on the "e", and the exponent text after it keeps its own sign, which strtol reads.
  if (i < text.size()) {
    // strtol needs a terminated text; the exponent part is a few characters at most.
    const std::string exponent_text(text.substr(i + 1));
    exponent = std::strtol(exponent_text.c_str(), nullptr, 10);
  }
  // Turns the written exponent into that of 0.digits: for "-12.5" the digits are "125" with two
  // integer digits, so the exponent is 2.
  exponent += int_digits;
  // Drop leading zeros (moving the point) and trailing zeros.
  size_t lead = 0;
  // For "0.0001", the digits "00001" with exponent 1 lose four leading zeros and end at "1" with
  // exponent -3. The first layout below writes that as "0.0001".
  while (lead < digits.size() && digits[lead] == '0') {
    ++lead;
    --exponent;
  }
  digits.erase(0, lead);
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  // All digits were zero, as in "0" or "-0"; the sign is dropped too.
  if (digits.empty()) return "0";
  std::string out = negative ? "-" : "";
  const long len = static_cast<long>(digits.size());
  // The point goes before all digits, after them with zeros added, or inside them. "1e+20" has
  // digit "1" and exponent 21, so it becomes "1" followed by twenty zeros; "12.5" takes the middle
  // case.
  if (exponent <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-exponent), '0');
    out += digits;
  } else if (exponent >= len) {
    out += digits;
    out.append(static_cast<size_t>(exponent - len), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(exponent));
    out += '.';
    out += digits.substr(static_cast<size_t>(exponent));
  }
  return out;
}

std::string css_percent_text(double percent) {
  // The shortest round-trip digits, since the property is read as a plain CSS number.
  return plain_decimal_text(shortest_double_text(percent, ExponentStyle::Signed));
}

// Splits the time in UTC with gmtime_r and prints the same fields twice: once with "T" and "Z" for
// the machine-readable form, once with a space for display.
HtmlGenerationTime format_html_generation_time(int64_t unix_seconds) {
  const auto seconds = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char iso[64];
  char plain[64];
  std::snprintf(iso, sizeof iso, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::snprintf(plain, sizeof plain, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return {iso, plain};
}

// Renders the same page at the wall clock's current second. The other overload takes the time as
// an argument, so its output is fixed for a given spec and time.
Result<std::string, InvariantViolation> render_html_report(const ApiSpec& spec,
                                                           const HtmlReportOptions& options) {
  return render_html_report(spec, options, wall_clock_now().seconds);
}

Result<std::string, InvariantViolation> render_html_report(const ApiSpec& spec,
                                                           const HtmlReportOptions& options,
                                                           int64_t now_unix_seconds) {
  // Statistics are computed before anything is written, so their error returns without a partial
  // page.
  auto statistics = compute_coverage_statistics(spec.paths);
  if (!statistics) return make_err(std::move(statistics.error()));
  const CoverageStatistics& stats = statistics.value();
  const std::string_view title = options.title ? std::string_view(*options.title)
                                               : kDefaultHtmlTitle;

  std::string page;
  // A capacity hint only: 32768 bytes for the frame plus 4096 per operation. The string still
  // grows past it.
  page.reserve(32768 + 4096 * operation_count(spec));
  page += "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"UTF-8\">"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\"><title>";
  // The title is escaped here and again in the header's logotype.
  escape_html_text(page, title);
  page += "</title>";
  page += kFavicon;
  page += kFontLinks;
  page += "<style>";
  page += kHtmlStyleSheet;
  // These three flags mirror the chips that start pressed in coverage_tools.
  page += "</style></head><body data-show-covered data-show-partial data-show-uncovered>";
  // A hidden sprite holding the symbols that later <use href="#..."> elements draw, such as the
  // search, close and arrow icons and the header and footer mark.
  page += "<svg style=\"display:none\"><defs>";
  page += kHtmlIconSymbols;
  page += "</defs></svg>";

  // The ISO form goes into the data-iso attribute and the plain one into the visible .abs span;
  // the .rel span is written empty.
  const HtmlGenerationTime time = format_html_generation_time(now_unix_seconds);
  page += "<header class=\"container\"><div class=\"header-title\"><div class=\"logotype\">"
          "<svg class=\"vm-header-mark\" aria-hidden=\"true\" viewBox=\"0 0 24 24\">"
          "<use href=\"#vm-mark\"/></svg>";
  escape_html_text(page, title);
  page += "</div><div class=\"subtitle\">API Coverage Report</div></div>"
          "<div class=\"time\" data-iso=\"";
  page += time.iso;
  page += "\"><span class=\"rel\"></span><span class=\"abs\">";
  page += time.plain;
  page += "</span></div></header>";

  page += "<div class=\"container\"><div class=\"charts\">";
  // Operations, examples and responses count what was seen at least once; parameters and keywords
  // count only the fully covered ones.
  write_card(page,
             {"Operations", "Operations called at least once", "called", "no operations called"},
             stats.operations.seen, stats.operations.total);
  write_card(page,
             {"Parameters", "Tested with valid and invalid values", "covered",
              "no parameters covered"},
             stats.parameters.full, stats.parameters.total);
  write_card(page,
             {"Keywords", "Constraints tested both ways", "covered", "no keywords covered"},
             stats.keywords.full, stats.keywords.total);
  write_card(page, {"Examples", "Schema examples sent in tests", "used", "no examples used"},
             stats.examples.seen, stats.examples.total);
  write_card(page,
             {"Responses", "Documented response codes hit", "received", "no responses recorded"},
             stats.responses.seen, stats.responses.total);
  page += "</div>";

  // The list is written first and the tools inserted before it, since the chips show
  // counts known only after the last operation.
  const size_t tools_at = page.size();
  HtmlPageCounters counters;
  // write_operation_groups fills the counters while it writes the list. On its error the partly
  // built page is dropped.
  if (auto broken = write_operation_groups(spec, page, counters)) return make_err(std::move(*broken));
  page.insert(tools_at, coverage_tools(counters));

  // Closes the container opened before the cards, which also holds the tools and the list.
  page += "</div><footer class=\"report-footer\"><a href=\"";
  page += kFeedbackUrl;
  page += "\" target=\"_blank\" rel=\"noopener\">Help improve Velmarra: Share feedback</a>"
          "<a class=\"report-footer-brand\" href=\"";
  page += kSiteUrl;
  page += "\" target=\"_blank\" rel=\"noopener\">"
          "<svg class=\"vm-footer-mark\" aria-hidden=\"true\" viewBox=\"0 0 24 24\">"
          "<use href=\"#vm-mark\"/></svg>Velmarra <span class=\"report-footer-version\">v";
  page += kVelmarraVersion;
  page += "</span></a></footer><script>";
  page += kHtmlScript;
  page += "</script></body></html>";
  return page;
}

}  // namespace vo
