// The operation list of the HTML report: the walk over every operation, each operation's
// summary, state and accordion, and the groups they are gathered into.
#include "html/groups.h"

#include <cmath>    // std::floor
#include <map>      // std::map
#include <utility>  // std::move

#include "html/page.h"            // plain_decimal_text
#include "html/panel_sections.h"  // write_parameter_sections, write_response_table, ...
#include "json/writer.h"          // shortest_float_text
#include "text/unicode.h"         // trim_white_space

namespace vo {

namespace {

// Key and display name of the catch-all group. It is also used for a tag that slugs to nothing. A
// tag such as "Other" slugs to this same key, so its operations share the catch-all group, which
// is written last.
constexpr std::string_view kOtherGroup = "other";

// One collapsible group being built. panels collects the finished accordion HTML of its operations
// in walk order. The keyword sums give the group's share. The three state counts feed its badges,
// and key goes into element ids.
struct OperationGroup {
  std::string key;
  std::string display_name;
  std::string panels;
  uint64_t keyword_full = 0;
  uint64_t keyword_total = 0;
  uint32_t operations = 0;
  uint32_t covered = 0;
  uint32_t partial = 0;
  uint32_t uncovered = 0;
};

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Lower-case ASCII letters and digits, runs of anything else (every byte of a non-ASCII
// character included) joined into one "-" between two kept characters.
std::string slug(std::string_view text) {
  std::string out;
  // A separator is written only between two kept characters, so leading and trailing runs vanish.
  // For example, "  User Accounts!" becomes "user-accounts", and "日本" becomes "".
  bool pending_separator = false;
  for (char c : text) {
    if (!is_ascii_alnum(c)) {
      pending_separator = true;
      continue;
    }
    if (pending_separator && !out.empty()) out += '-';
    pending_separator = false;
    out += ascii_lower(c);
  }
  return out;
}

// A path piece that names no resource: a version ("v1" to "v3"), "api", or a variable.
bool is_insignificant_piece(std::string_view piece) {
  // An empty piece comes from a leading or doubled "/". For example, "v2" and "V3" are
  // insignificant but "v4" and "v10" are not, "API" matches in any case, and "{id}" is a variable.
  if (piece.empty()) return true;
  if (piece.size() == 2 && (piece[0] == 'v' || piece[0] == 'V') && piece[1] >= '1' &&
      piece[1] <= '3') {
    return true;
  }
  if (piece.size() == 3 && ascii_lower(piece[0]) == 'a' && ascii_lower(piece[1]) == 'p' &&
      ascii_lower(piece[2]) == 'i') {
    return true;
  }
  return piece.front() == '{' && piece.back() == '}';
}

// The shortest decimal that reads back to the same 32-bit float, without exponent and
// without a bare ".0", as CSS reads a plain number.
std::string css_float_text(float value) {
  return plain_decimal_text(shortest_float_text(value, ExponentStyle::Signed));
}

// The template with every "{...}" wrapped in a "var" span; an unclosed "{" stays text.
void write_path_template(std::string& out, std::string_view path) {
  // For example, "/users/{id}/x" becomes "/users/", then a var span holding "{id}", then "/x". At
  // an unclosed "{", the loop stops and everything from start on is escaped as plain text.
  size_t start = 0;
  while (start < path.size()) {
    const size_t open = path.find('{', start);
    if (open == std::string_view::npos) break;
    const size_t close = path.find('}', open + 1);
    if (close == std::string_view::npos) break;
    escape_html_text(out, path.substr(start, open - start));
    out += "<span class=\"var\">";
    escape_html_text(out, path.substr(open, close - open + 1));
    out += "</span>";
    start = close + 1;
  }
  escape_html_text(out, path.substr(start));
}

void write_stat(std::string& out, uint64_t count, std::string_view singular,
                std::string_view plural) {
  // A zero count is dimmed. The singular word is used only for exactly one.
  out += count == 0 ? "<div class=\"stat-stack dim\"><span class=\"n\">"
                    : "<div class=\"stat-stack\"><span class=\"n\">";
  out += std::to_string(count);
  out += "</span><span class=\"l\">";
  out += count == 1 ? singular : plural;
  out += "</span></div>";
}

// Every line of every recorded message, "<br>" between lines.
void write_errors(std::string& out, const Operation& operation) {
  out += "<div class=\"op-errors\">";
  bool first = true;
  for (const std::string& message : operation.errors) {
    std::string_view rest = message;
    // Lines of every message run together with one "<br>" between any two. A "\r" is dropped only
    // before a line feed. A message ending in "\n" adds no empty last line, and an empty message
    // adds nothing.
    while (!rest.empty()) {
      const size_t lf = rest.find('\n');
      std::string_view line = rest.substr(0, lf);
      if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
      if (!first) out += "<br>";
      first = false;
      escape_html_text(out, line);
      if (lf == std::string_view::npos) break;
      rest.remove_prefix(lf + 1);
    }
  }
  out += "</div>";
}

void write_group(std::string& out, const OperationGroup& group) {
  // A group with no keyword to count has no share: it shows a dash beside an empty bar,
  // as the cards do, never a full bar beside operations that are uncovered.
  const bool nothing_to_count = group.keyword_total == 0;
  // Example: 7 full keywords of 9 gives 77.78 percent. That makes 777 tenths, shown as "77.7%", so
  // the text truncates rather than rounds. The tenths are clamped into the uint32 range before the
  // conversion.
  const double percent = nothing_to_count
                             ? 0.0
                             : static_cast<double>(group.keyword_full) * 100.0 /
                                   static_cast<double>(group.keyword_total);
  const double tenths = std::floor(percent * 10.0);
  const uint32_t t = tenths <= 0.0            ? 0
                     : tenths >= 4294967295.0 ? 4294967295u
                                              : static_cast<uint32_t>(tenths);
  out += "<details class=\"group\" id=\"group-";
  escape_html_attribute(out, group.key);
  out += "\" data-group=\"";
  escape_html_attribute(out, group.key);
  out += nothing_to_count ? "\" open><summary class=\"group-head magnitude neutral\" style=\"--pct: "
                          : "\" open><summary class=\"group-head magnitude\" style=\"--pct: ";
  out += css_percent_text(percent);
  out += "\"><span class=\"group-chev\" aria-hidden=\"true\"><svg width=\"10\" height=\"10\">"
         "<use href=\"#icon-arrow\"/></svg></span><span class=\"group-name\">";
  escape_html_text(out, group.display_name);
  out += "</span><span class=\"group-count\"><span class=\"ops\">";
  out += std::to_string(group.operations);
  out += group.operations == 1 ? " operation</span></span>" : " operations</span></span>";
  // A count of zero adds the class "zero" beside the state's class.
  const auto badge = [&out](std::string_view cls, uint32_t count, std::string_view word) {
    out += "<span class=\"b ";
    out += cls;
    out += count == 0 ? " zero\">" : "\">";
    out += std::to_string(count);
    out += word;
    out += "</span>";
  };
  badge("ok", group.covered, " covered");
  badge("wn", group.partial, " partial");
  badge("bd", group.uncovered, " uncovered");
  out += "<span class=\"group-bar\"><span class=\"fill\"></span></span>"
         "<span class=\"group-pct\">";
  if (nothing_to_count) {
    out += "\xE2\x80\x94";  // U+2014
  } else {
    out += std::to_string(t / 10);
    out += '.';
    out += std::to_string(t % 10);
    out += '%';
  }
  // The link sits outside the summary, so following it does not toggle the group.
  out += "</span></summary><a class=\"anchor\" href=\"#group-";
  escape_html_attribute(out, group.key);
  out += "\" aria-label=\"Link to ";
  escape_html_attribute(out, group.display_name);
  out += "\">#</a><div class=\"group-body\">";
  out += group.panels;
  out += "</div></details>";
}

}  // namespace

std::string_view operation_state_word(OperationState state) {
  switch (state) {
    case OperationState::covered: return "covered";
    case OperationState::partial: return "partial";
    case OperationState::uncovered: return "uncovered";
  }
  // Reached only for a value outside the three named states, which the uint8_t underlying type
  // allows.
  return "uncovered";
}

std::string_view operation_state_icon(OperationState state) {
  switch (state) {
    case OperationState::covered: return "check";
    case OperationState::partial: return "half";
    case OperationState::uncovered: return "x";
  }
  return "x";
}

OperationGroupKey operation_group_key(const Operation& operation, std::string_view path_template) {
  // Only the first tag with non-blank text counts; later tags are ignored. The display name is
  // that tag trimmed, while the key is its slug.
  for (const std::string& tag : operation.tags) {
    std::string_view trimmed = trim_white_space(tag);
    if (trimmed.empty()) continue;
    std::string key = slug(trimmed);
    if (key.empty()) key = kOtherGroup;
    return {std::move(key), std::string(trimmed)};
  }
  // Using "<=" lets the piece after the last "/" be tested as well. For example,
  // "/api/v2/{id}/orders" gives the pieces "", "api", "v2", "{id}" and "orders", so the key and
  // name are both "orders". A path piece is only lower-cased, not slugged.
  size_t start = 0;
  while (start <= path_template.size()) {
    size_t end = path_template.find('/', start);
    if (end == std::string_view::npos) end = path_template.size();
    std::string_view piece = path_template.substr(start, end - start);
    if (!is_insignificant_piece(piece)) {
      std::string key;
      key.reserve(piece.size());
      for (char c : piece) key += ascii_lower(c);
      std::string name = key;
      return {std::move(key), std::move(name)};
    }
    start = end + 1;
  }
  return {std::string(kOtherGroup), std::string(kOtherGroup)};
}

OperationSummary summarize_operation(const Operation& operation) {
  OperationSummary summary;
  summary.parameter_count = operation.parameters.size();
  for (const Parameter& parameter : operation.parameters) {
    // Only Keyword entries count, and the one at "/$ref" is skipped. An entry is full when it has
    // valid hits plus either invalid hits or Positive satisfiability, or when it has no valid hits
    // but has invalid hits with Negative satisfiability.
    for (const auto& item : parameter_schema(parameter).coverage_map.entries) {
      const KeywordEntry& e = item.entry;
      if (e.kind != KeywordKind::Keyword || item.location == "/$ref") continue;
      ++summary.keyword_total;
      const bool full =
          (e.valid > 0 &&
           (e.invalid > 0 || e.satisfiability == static_cast<uint8_t>(Satisfiability::Positive))) ||
          (e.valid == 0 && e.invalid > 0 &&
           e.satisfiability == static_cast<uint8_t>(Satisfiability::Negative));
      if (full) ++summary.keyword_full;
    }
  }
  summary.keyword_percent =
      summary.keyword_total == 0
          ? 100.0f
          : static_cast<float>(summary.keyword_full) * 100.0f /
                static_cast<float>(summary.keyword_total);
  // The order matters. Recorded errors make an operation uncovered whatever it was hit with. A
  // shadowed operation without hits is partial rather than uncovered. Only a hit operation can be
  // covered or partial, and partial needs a share above zero.
  if (!operation.errors.empty()) {
    summary.state = OperationState::uncovered;
  } else if (operation.shadowed_by.has_value() && operation.hits == 0) {
    summary.state = OperationState::partial;
  } else if (operation.hits == 0) {
    summary.state = OperationState::uncovered;
  } else if (summary.keyword_total == 0 || summary.keyword_full == summary.keyword_total) {
    summary.state = OperationState::covered;
  } else if (summary.keyword_percent > 0.0f) {
    summary.state = OperationState::partial;
  } else {
    summary.state = OperationState::uncovered;
  }
  return summary;
}

std::optional<InvariantViolation> write_operation_accordion(std::string& out, HttpMethod method,
                                                            std::string_view path_template,
                                                            const Operation& operation,
                                                            const OperationSummary& summary,
                                                            HtmlPageCounters& counters) {
  // The number is raised before use, so the first accordion is 1. Since counters are shared by
  // every group, the acc-toggle ids stay distinct on the page and follow walk order, not the order
  // the groups are written in.
  const uint32_t n = ++counters.accordion;
  switch (summary.state) {
    case OperationState::covered: ++counters.covered; break;
    case OperationState::partial: ++counters.partial; break;
    case OperationState::uncovered: ++counters.uncovered; break;
  }
  if (operation.deprecated) ++counters.deprecated;
  const std::string_view word = operation_state_word(summary.state);
  const bool uncovered = summary.state == OperationState::uncovered;

  out += "<div class=\"accordion\" data-covered=\"";
  out += word;
  out += operation.deprecated ? "\" data-deprecated=\"true\">" : "\">";
  out += "<input type=\"checkbox\" id=\"acc-toggle";
  out += std::to_string(n);
  out += "\"><label for=\"acc-toggle";
  out += std::to_string(n);
  out += "\" class=\"accordion-header magnitude state-";
  out += word;
  if (operation.deprecated) out += " deprecated";
  out += "\" style=\"--pct: ";
  // An uncovered operation gets an empty bar even when some keywords were full.
  out += uncovered ? std::string("0") : css_float_text(summary.keyword_percent);
  out += "\"><span class=\"row-status\" aria-hidden=\"true\"><svg width=\"11\" height=\"11\">"
         "<use href=\"#icon-";
  out += operation_state_icon(summary.state);
  out += "\"/></svg></span><span class=\"method ";
  // The class uses the lower-case name, while the text shows the name as given.
  const std::string_view name = http_method_name(method);
  for (char c : name) out += ascii_lower(c);
  out += "\">";
  out += name;
  out += "</span><span class=\"operation path\" data-search=\"";
  escape_html_attribute(out, path_template);
  out += "\" title=\"";
  escape_html_attribute(out, path_template);
  out += "\">";
  write_path_template(out, path_template);
  out += "</span>";
  write_stat(out, summary.parameter_count, "parameter", "parameters");
  write_stat(out, summary.keyword_total, "keyword", "keywords");
  // The progress text follows the bar: an uncovered operation shows 0 next to its empty
  // bar rather than a keyword share it was not credited with.
  const float shown = uncovered ? 0.0f : summary.keyword_percent;
  // Floored, so 99.9 shows as 99 and only a full share shows 100.
  const uint32_t whole = shown > 0.0f ? static_cast<uint32_t>(std::floor(shown)) : 0;
  out += "<div class=\"coverage-cell\"><div class=\"progress-bar\"><div class=\"progress-fill\">"
         "</div></div><span class=\"progress-text\">";
  out += std::to_string(whole);
  out += "<span class=\"unit\">%</span></span></div><span class=\"accordion-arrow\" "
         "aria-hidden=\"true\"><svg width=\"12\" height=\"12\"><use href=\"#icon-arrow\"/></svg>"
         "</span></label><div class=\"accordion-content\"><div class=\"op-detail\">";
  if (!operation.errors.empty()) write_errors(out, operation);
  // Hits decide both what the parameter sections show and whether examples are collected. A
  // failure to collect examples ends the walk with its violation.
  const bool hit = operation.hits > 0;
  write_parameter_sections(out, operation, counters, hit);
  write_response_table(out, operation);
  if (hit) {
    auto records = collect_example_records(operation);
    if (!records.ok()) return std::move(records.error());
    write_examples_section(out, std::move(records.value()));
  }
  out += "</div></div></div>";
  return std::nullopt;
}

std::optional<InvariantViolation> write_operation_groups(const ApiSpec& spec, std::string& page,
                                                         HtmlPageCounters& counters) {
  // std::less<> lets find take the string_view kOtherGroup without building a string. Iteration is
  // byte-wise by key.
  std::map<std::string, OperationGroup, std::less<>> groups;
  for (const PathEntry& entry : spec.paths.entries) {
    MethodMapCursor cursor = method_map_cursor(entry.item.method_map);
    // The loop ends when the cursor gives no operation, and after kMethodSlots + 1 calls at most.
    for (size_t slot = 0; slot <= kMethodSlots; ++slot) {
      auto next = method_map_next(cursor);
      if (!next.ok()) return std::move(next.error());
      if (!next->has_value()) break;
      const auto [method, operation] = **next;
      OperationGroupKey key = operation_group_key(*operation, entry.template_text);
      const OperationSummary summary = summarize_operation(*operation);
      auto it = groups.find(key.key);
      // The first operation to reach a key sets the group's display name; later operations with
      // the same key keep it.
      if (it == groups.end()) {
        OperationGroup group;
        group.key = key.key;
        group.display_name = std::move(key.display_name);
        it = groups.emplace(std::move(key.key), std::move(group)).first;
      }
      OperationGroup& group = it->second;
      // The accordion is written into the group's own buffer. The page gets it only when the
      // groups are written out below.
      if (auto broken = write_operation_accordion(group.panels, method, entry.template_text,
                                                  *operation, summary, counters)) {
        return broken;
      }
      group.keyword_full += summary.keyword_full;
      group.keyword_total += summary.keyword_total;
      ++group.operations;
      switch (summary.state) {
        case OperationState::covered: ++group.covered; break;
        case OperationState::partial: ++group.partial; break;
        case OperationState::uncovered: ++group.uncovered; break;
      }
    }
  }
  // Byte-wise by key, except that the catch-all group comes last.
  page += "<div class=\"operation-list\">";
  // The catch-all group is skipped here and written after all the others.
  for (const auto& [key, group] : groups) {
    if (key != kOtherGroup) write_group(page, group);
  }
  if (auto other = groups.find(kOtherGroup); other != groups.end()) write_group(page, other->second);
  page += "</div>";
  return std::nullopt;
}

}  // namespace vo
