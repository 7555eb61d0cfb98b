// The schema viewer of the HTML report: splitting a parameter schema's printed lines into
// its own listing and its referenced definitions, and writing the listings.
#include "html/schema_view.h"

#include <cstddef>        // size_t
#include <limits>         // std::numeric_limits
#include <map>            // std::map
#include <optional>       // std::optional
#include <utility>        // std::move

#include "html/page.h"  // escape_html_text, escape_html_attribute
#include "reports/operation_report.h"  // classify_keyword

namespace vo {

namespace {

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trim_ascii(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && is_ascii_space(text[begin])) ++begin;
  while (end > begin && is_ascii_space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// The depth after a line: opening brackets added, closing ones taken away, never below 0.
// Brackets inside string values count too: the printed lines carry no token boundaries,
// and a line of unbalanced brackets only moves where a section ends.
uint64_t next_depth(uint64_t depth, std::string_view trimmed) {
  uint64_t opens = 0;
  uint64_t closes = 0;
  for (char c : trimmed) {
    if (c == '{' || c == '[') {
      ++opens;
    } else if (c == '}' || c == ']') {
      ++closes;
    }
  }
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  const uint64_t raised = depth > kMax - opens ? kMax : depth + opens;
  return raised > closes ? raised - closes : 0;
}

// Whether the keyword line counts as covered in a component's "{covered} of {total}".
bool component_keyword_covered(const KeywordEntry& entry) {
  switch (entry.satisfiability) {
    case 2: return entry.invalid > 0;
    case 1: return entry.valid > 0;
    case 0: return entry.valid > 0 && entry.invalid > 0;
    default: return false;
  }
}

// The member of the schema that holds its definitions: "components"/"schemas", else
// "definitions"; null when there is neither.
const JsonValue* definitions_member(const JsonValue& schema) {
  const JsonValue* components = schema.find("components");
  if (components != nullptr && components->is_object()) {
    const JsonValue* schemas = components->find("schemas");
    if (schemas != nullptr) return schemas;
  }
  return schema.find("definitions");
}

// The name a line opens when its trimmed text is `"name":...` for a name of the list not yet
// taken; nothing otherwise.
std::optional<size_t> opened_component(std::string_view trimmed,
                                       const std::vector<std::string>& names,
                                       const std::map<std::string, ReferencedComponent, std::less<>>& taken) {
  if (trimmed.empty() || trimmed[0] != '"') return std::nullopt;
  std::string_view rest = trimmed.substr(1);
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    if (rest.size() < name.size() + 2) continue;
    if (rest.compare(0, name.size(), name) != 0) continue;
    if (rest[name.size()] != '"' || rest[name.size() + 1] != ':') continue;
    if (taken.find(name) != taken.end()) continue;
    return i;
  }
  return std::nullopt;
}

// The given lines less every "components" or "definitions" member and its value.
std::vector<AnnotatedLine> main_lines(std::vector<AnnotatedLine> lines) {
  std::vector<AnnotatedLine> kept;
  kept.reserve(lines.size());
  bool skipping = false;
  uint64_t depth = 0;
  for (AnnotatedLine& line : lines) {
    std::string_view trimmed = trim_ascii(line.text());
    if (skipping) {
      depth = next_depth(depth, trimmed);
      if (depth == 0) skipping = false;
      continue;
    }
    const bool starts_definitions =
        (trimmed.starts_with("\"components\"") || trimmed.starts_with("\"definitions\"")) &&
        trimmed.find(':') != std::string_view::npos;
    if (starts_definitions) {
      // A value closed on its own line ("definitions": {}) ends the skip at once; taking the
      // depth as 1 there would drop every later line of the schema.
      depth = next_depth(0, trimmed);
      skipping = depth > 0;
      continue;
    }
    kept.push_back(std::move(line));
  }
  return kept;
}

std::vector<ReferencedComponent> take_components(
    const std::vector<std::string>& names, std::optional<std::string_view> skip,
    std::map<std::string, ReferencedComponent, std::less<>>& found) {
  std::vector<ReferencedComponent> components;
  for (const std::string& name : names) {
    if (skip && name == *skip) continue;
    auto it = found.find(name);
    if (it == found.end()) continue;
    components.push_back(std::move(it->second));
    found.erase(it);
  }
  return components;
}

void write_cell(std::string& out, std::string_view which, const SchemaCell& cell) {
  out += "<span class=\"cell ";
  out += which;
  out += ' ';
  out += cell_state_class(cell.state);
  out += "\">";
  switch (cell.state) {
    case CellState::hit: out += std::to_string(cell.count); break;
    case CellState::miss: out += '0'; break;
    case CellState::na: out += "n/a"; break;
    case CellState::empty: break;
  }
  out += "</span>";
}

// The line's text with the value of a local "$ref" turned into a link to its component.
void write_code(std::string& out, std::string_view text, uint64_t n) {
  constexpr std::string_view kRef = "\"$ref\":";
  const size_t ref = text.find(kRef);
  if (ref != std::string_view::npos) {
    const size_t q1 = text.find('"', ref + kRef.size());
    const size_t q2 = q1 == std::string_view::npos ? q1 : text.find('"', q1 + 1);
    if (q2 != std::string_view::npos) {
      std::string_view value = text.substr(q1 + 1, q2 - q1 - 1);
      if (value.size() >= 2 && value.starts_with("#/")) {
        std::string_view target = value.substr(2);
        const size_t slash = target.rfind('/');
        if (slash != std::string_view::npos) target = target.substr(slash + 1);
        if (!target.empty()) {
          escape_html_text(out, text.substr(0, q1 + 1));
          out += "<a class=\"ref-link\" href=\"#acc";
          out += std::to_string(n);
          out += "-ref-";
          escape_html_attribute(out, target);
          out += "\">";
          escape_html_text(out, value);
          out += "</a>";
          escape_html_text(out, text.substr(q2));
          return;
        }
      }
    }
  }
  escape_html_text(out, text);
}

void write_ref_header(std::string& out, std::string_view name) {
  out += "<div class=\"ic\"><div class=\"ic-h\"><svg class=\"ic-i\" width=\"14\" height=\"14\">"
         "<use href=\"#icon-ref\"/></svg><span class=\"ic-n\">";
  escape_html_text(out, name);
  out += "</span></div>";
}

void write_components(std::string& out, const std::vector<ReferencedComponent>& components,
                      uint64_t n) {
  if (components.empty()) return;
  size_t fully = 0;
  for (const ReferencedComponent& c : components) {
    if (c.total != 0 && c.covered == c.total) ++fully;
  }
  out += "<details class=\"ref-components-section\"><summary class=\"ref-components-toggle\">"
         "<span>Referenced Components (";
  out += std::to_string(components.size());
  out += ")</span><span class=\"ref-components-summary\">";
  out += std::to_string(fully);
  out += " covered</span><svg class=\"toggle-icon\" width=\"12\" height=\"12\">"
         "<use href=\"#icon-arrow\"/></svg></summary><div class=\"ref-components-list\">";
  for (const ReferencedComponent& c : components) {
    out += "<details class=\"ref-component\" id=\"acc";
    out += std::to_string(n);
    out += "-ref-";
    escape_html_attribute(out, c.name);
    out += "\"><summary class=\"ref-component-header\"><span class=\"ref-component-name\">";
    escape_html_text(out, c.name);
    out += "</span><span class=\"ref-component-stats\">";
    out += std::to_string(c.covered);
    out += " of ";
    out += std::to_string(c.total);
    out += " keywords</span><svg class=\"toggle-icon\" width=\"10\" height=\"10\">"
           "<use href=\"#icon-arrow\"/></svg></summary><div class=\"ref-component-content\">";
    write_schema_viewer(out, c.lines, false, n);
    out += "</div></details>";
  }
  out += "</div></details>";
}

}  // namespace

std::string_view cell_state_class(CellState state) {
  switch (state) {
    case CellState::hit: return "hit";
    case CellState::miss: return "miss";
    case CellState::na: return "na";
    case CellState::empty: return "empty";
  }
  return "empty";
}

namespace {

SchemaCell counted_cell(uint64_t count) {
  return count > 0 ? SchemaCell{CellState::hit, count} : SchemaCell{CellState::miss, 0};
}

// A count the entry's verdict says never comes shows "n/a". A keyword's shows once it came
// all the same, as every other report shows it; a list element of "type" counts both
// outcomes whenever it names the value's type, and keeps its "n/a".
bool shows_ruled_out_count(const KeywordEntry& entry, uint64_t count) {
  return entry.kind == KeywordKind::Keyword && count > 0;
}

}  // namespace

SchemaCell valid_cell(const KeywordEntry& entry) {
  switch (entry.kind) {
    case KeywordKind::Unsupported: return {CellState::na, 0};
    case KeywordKind::Example: return counted_cell(entry.valid);
    case KeywordKind::Keyword:
    case KeywordKind::Value:
    case KeywordKind::Schema:
      if (!shows_ruled_out_count(entry, entry.valid) &&
          entry.satisfiability == static_cast<uint8_t>(Satisfiability::Negative)) {
        return {CellState::na, 0};
      }
      return counted_cell(entry.valid);
  }
  return {CellState::empty, 0};  // no entry at the line
}

SchemaCell invalid_cell(const KeywordEntry& entry) {
  switch (entry.kind) {
    case KeywordKind::Unsupported: return {CellState::na, 0};
    case KeywordKind::Example: return counted_cell(entry.invalid);
    case KeywordKind::Keyword:
    case KeywordKind::Value:
    case KeywordKind::Schema:
      if (!shows_ruled_out_count(entry, entry.invalid) &&
          entry.satisfiability == static_cast<uint8_t>(Satisfiability::Positive)) {
        return {CellState::na, 0};
      }
      return counted_cell(entry.invalid);
  }
  return {CellState::empty, 0};
}

std::string_view schema_row_class(const SchemaCell& valid, const SchemaCell& invalid) {
  if (valid.state == CellState::empty && invalid.state == CellState::empty) return "";
  const bool valid_applies = valid.state == CellState::hit || valid.state == CellState::miss;
  const bool invalid_applies = invalid.state == CellState::hit || invalid.state == CellState::miss;
  if (!valid_applies && !invalid_applies) return "l-na";
  const bool valid_hit = valid.state == CellState::hit;
  const bool invalid_hit = invalid.state == CellState::hit;
  if (valid_applies && invalid_applies && valid_hit != invalid_hit) return "l-p";
  return valid_hit || invalid_hit ? "l-f" : "l-n";
}

std::string_view schema_row_class(const KeywordEntry& entry) {
  switch (entry.kind) {
    case KeywordKind::Keyword:
    case KeywordKind::Value:
    case KeywordKind::Schema:
      // The grade the statistics, the JSON and Markdown reports and the gap lists give.
      switch (classify_keyword(entry)) {
        case KeywordState::Full: return "l-f";
        case KeywordState::Partial: return "l-p";
        case KeywordState::Miss:
        case KeywordState::Unsupported: break;
      }
      return "l-n";
    case KeywordKind::Example:
    case KeywordKind::Unsupported:
      break;
  }
  return schema_row_class(valid_cell(entry), invalid_cell(entry));
}

SchemaView collect_referenced_components(std::vector<AnnotatedLine> lines, const JsonValue& schema) {
  if (!schema.is_object()) return SchemaView{SchemaView::Plain{std::move(lines)}};
  const JsonValue* definitions = definitions_member(schema);
  if (definitions == nullptr) return SchemaView{SchemaView::Plain{std::move(lines)}};
  std::vector<std::string> names;
  if (definitions->is_object()) {
    names.reserve(definitions->as_object().size());
    for (const JsonMember& m : definitions->as_object()) names.push_back(m.first);
  }

  std::optional<std::string> root_name;
  if (const JsonValue* ref = schema.find("$ref"); ref != nullptr && ref->is_string()) {
    const std::string& text = ref->as_string();
    const size_t slash = text.rfind('/');
    root_name = slash == std::string::npos ? text : text.substr(slash + 1);
  }

  // One pass over the lines; each component's section is copied out, re-indented so that
  // its first inner line sits two spaces in, between a synthetic "{" and "}" that carry the
  // entry of the line that opened it.
  std::map<std::string, ReferencedComponent, std::less<>> found;
  std::optional<ReferencedComponent> open;
  KeywordEntry open_entry;
  uint64_t depth = 0;
  // A plain count with a "not yet set" mark: g++ -O3 takes a std::optional here for
  // possibly uninitialised.
  constexpr size_t kIndentUnset = static_cast<size_t>(-1);
  size_t base_indent = kIndentUnset;
  for (const AnnotatedLine& line : lines) {
    std::string_view text = line.text();
    std::string_view trimmed = trim_ascii(text);
    if (!open) {
      std::optional<size_t> index = opened_component(trimmed, names, found);
      if (!index) continue;
      open.emplace();
      open->name = names[*index];
      open->lines.push_back(AnnotatedLine::shared("{", line.entry));
      open_entry = line.entry;
      depth = 1;
      base_indent = kIndentUnset;
      continue;
    }
    depth = next_depth(depth, trimmed);
    if (depth == 0) {
      open->lines.push_back(AnnotatedLine::shared("}", open_entry));
      std::string name = open->name;
      found.emplace(std::move(name), std::move(*open));
      open.reset();
      continue;
    }
    if (base_indent == kIndentUnset && !trimmed.empty()) base_indent = text.size() - trimmed.size();
    if (base_indent != kIndentUnset && text.size() > base_indent) {
      std::string shifted = "  ";
      shifted.append(text.substr(base_indent));
      open->lines.push_back(AnnotatedLine(std::move(shifted), line.entry));
    } else {
      open->lines.push_back(line);
    }
    if (line.entry.kind == KeywordKind::Keyword) {
      ++open->total;
      if (component_keyword_covered(line.entry)) ++open->covered;
    }
  }
  // A section still open after the last line is dropped with `open`.

  if (root_name) {
    auto it = found.find(*root_name);
    if (it == found.end()) return SchemaView{SchemaView::Plain{std::move(lines)}};
    ReferencedComponent root = std::move(it->second);
    found.erase(it);
    if (names.size() == 1) {
      return SchemaView{SchemaView::SingleRef{std::move(root.name), std::move(root.lines)}};
    }
    std::vector<ReferencedComponent> components =
        take_components(names, std::string_view(*root_name), found);
    return SchemaView{
        SchemaView::MultiRef{std::move(root.name), std::move(root.lines), std::move(components)}};
  }
  std::vector<ReferencedComponent> components = take_components(names, std::nullopt, found);
  return SchemaView{SchemaView::WithComponents{main_lines(std::move(lines)), std::move(components)}};
}

void write_referenced_components(std::string& out, const SchemaView& view, bool with_head,
                                 uint64_t n) {
  if (const auto* plain = std::get_if<SchemaView::Plain>(&view.shape)) {
    write_schema_viewer(out, plain->lines, with_head, n);
  } else if (const auto* single = std::get_if<SchemaView::SingleRef>(&view.shape)) {
    write_ref_header(out, single->name);
    write_schema_viewer(out, single->lines, with_head, n);
    out += "</div>";
  } else if (const auto* multi = std::get_if<SchemaView::MultiRef>(&view.shape)) {
    out += "<div class=\"multi-ref-schema\">";
    write_ref_header(out, multi->name);
    write_schema_viewer(out, multi->lines, with_head, n);
    out += "</div>";
    write_components(out, multi->components, n);
    out += "</div>";
  } else if (const auto* with = std::get_if<SchemaView::WithComponents>(&view.shape)) {
    out += "<div class=\"with-components-schema\">";
    write_schema_viewer(out, with->lines, with_head, n);
    write_components(out, with->components, n);
    out += "</div>";
  }
}

void write_schema_viewer(std::string& out, std::span<const AnnotatedLine> lines, bool with_head,
                         uint64_t n) {
  out += "\n    <div class=\"sv\"><div class=\"sc\">";
  if (with_head) {
    out += "\n      <div class=\"sv-head\"><span class=\"h-ln\">#</span><span class=\"h-v\">valid"
           "</span><span class=\"h-i\">invalid</span><span class=\"h-code\">schema</span></div>";
  }
  size_t number = 0;
  for (const AnnotatedLine& line : lines) {
    ++number;
    const SchemaCell valid = valid_cell(line.entry);
    const SchemaCell invalid = invalid_cell(line.entry);
    std::string_view row_class = schema_row_class(line.entry);
    if (row_class.empty()) {
      out += "<div class=\"sv-row\"><span class=\"ln\">";
    } else {
      out += "<div class=\"sv-row ";
      out += row_class;
      out += "\"><span class=\"ln\">";
    }
    out += std::to_string(number);
    out += "</span>";
    write_cell(out, "v", valid);
    write_cell(out, "i", invalid);
    out += "<span class=\"cl\">";
    write_code(out, line.text(), n);
    out += "</span></div>";
  }
  out += "</div></div>";
}

}  // namespace vo
