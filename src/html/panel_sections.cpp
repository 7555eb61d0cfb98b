// The sections of an operation's detail panel in the HTML report: parameter sections with
// their keyword counts and schema views, the response table and the examples.
#include "html/panel_sections.h"

#include <algorithm>  // std::stable_sort
#include <cstdio>     // std::snprintf
#include <memory>     // std::shared_ptr
#include <utility>    // std::move

#include "html/schema_view.h"        // collect_referenced_components, write_referenced_components
#include "jcover/annotated_lines.h"  // annotate_schema_lines
#include "json/pointer.h"            // pointer_get
#include "json/writer.h"             // write_json
#include "recording/responses.h"     // status_pattern_text
#include "reports/operation_report.h"  // is_counted_keyword, is_full_keyword
#include "text/unicode.h"            // trim_white_space

namespace vo {

namespace {

// Returns the parameter's section index in ParameterBuckets. This order is also the order in which
// sections are written and the order of titles in parameter_section_title. The return after the
// switch maps a value outside the listed cases to the body section.
size_t section_of(ParameterLocation location) {
  switch (location) {
    case ParameterLocation::Path: return 0;
    case ParameterLocation::Query: return 1;
    case ParameterLocation::Header: return 2;
    case ParameterLocation::Cookie: return 3;
    case ParameterLocation::FormData: return 4;
    case ParameterLocation::Body: return 5;
  }
  return 5;
}

// The body label ends in "Body: " because collect_example_records appends the parameter's identity
// to it. write_examples_section splits that prefix off again so that only the name is bold. A
// value outside the listed cases gets an empty label.
std::string_view example_group_label(ParameterLocation location) {
  switch (location) {
    case ParameterLocation::Path: return "Path";
    case ParameterLocation::Query: return "Query";
    case ParameterLocation::Header: return "Header";
    case ParameterLocation::Cookie: return "Cookie";
    case ParameterLocation::FormData: return "Form Data";
    case ParameterLocation::Body: return "Body: ";
  }
  return "";
}

struct KeywordTally {
  uint64_t full = 0;
  uint64_t total = 0;
};

// Counts the coverage entries that is_counted_keyword accepts as the total, and among those the
// ones is_full_keyword accepts as full. A schema with no counted keywords gives 0 of 0.
KeywordTally tally_parameter(const Parameter& parameter) {
  KeywordTally tally;
  for (const auto& item : parameter_schema(parameter).coverage_map.entries) {
    if (!is_counted_keyword(item.location, item.entry)) continue;
    ++tally.total;
    // Graded as the statistics and the other reports grade it.
    if (is_full_keyword(item.entry)) ++tally.full;
  }
  return tally;
}

// Annotates the schema's lines with its coverage entries, gathers the components they refer to and
// writes the view. The view receives the counter's value before it is raised, so consecutive views
// get consecutive numbers. `with_head` is cleared after the call, so only the first view written
// through one flag gets the head.
void write_schema_view(std::string& out, const Parameter& parameter, HtmlPageCounters& counters,
                       bool& with_head) {
  const CompiledSchema& schema = parameter_schema(parameter);
  // Lent, not kept: the page passes once over every schema, most of which no exchange read.
  const std::shared_ptr<const JsonValue> prepared = schema.schema_json.lend();
  std::vector<AnnotatedLine> lines = annotate_schema_lines(*prepared, schema.coverage_map.entries);
  SchemaView view = collect_referenced_components(std::move(lines), *prepared);
  write_referenced_components(out, view, with_head, counters.schema_view);
  with_head = false;
  ++counters.schema_view;
}

void write_item_name(std::string& out, const Parameter& parameter) {
  // Leaves the op-item div open; callers append their meta span and close it.
  out += "<div class=\"op-item\"><span class=\"op-item-name\">";
  escape_html_text(out, parameter_identity_text(parameter));
  out += "</span>";
}

void write_column_head(std::string& out) {
  out += "<div class=\"op-cols\"><span class=\"ch-c\">code</span><span class=\"ch-d\">description"
         "</span><span class=\"ch-h\">hits</span><span class=\"ch-a\">avg</span></div>";
}

// The row's spans after its start tag: code, description (title and content), hits.
void write_row_cells(std::string& out, std::string_view code, std::string_view description,
                     uint64_t hits) {
  // The description goes through both escapers. The attribute escaper also turns double quotes
  // into entities, which the text escaper leaves as they are.
  out += "<span class=\"code\">";
  escape_html_text(out, code);
  out += "</span><span class=\"desc\" title=\"";
  escape_html_attribute(out, description);
  out += "\">";
  escape_html_text(out, description);
  out += "</span><span class=\"hits\">";
  out += std::to_string(hits);
  out += "</span>";
}

// The average in whole milliseconds; 32-bit arithmetic as the elapsed sums are kept.
void write_average(std::string& out, float elapsed_sum, uint32_t hits) {
  // Callers pass a nonzero hit count. The average is elapsed_sum / hits × 1000 in float, printed
  // with no decimals and so rounded: a sum of 0.75 over 3 hits gives 250. If the print fails or
  // does not fit, only the "ms" unit is written.
  const float ms = elapsed_sum / static_cast<float>(hits) * 1000.0f;
  char buffer[64];
  const int n = std::snprintf(buffer, sizeof buffer, "%.0f", static_cast<double>(ms));
  out += "<span class=\"avg\">";
  if (n > 0 && static_cast<size_t>(n) < sizeof buffer) out.append(buffer, static_cast<size_t>(n));
  out += "<span class=\"unit\">ms</span></span>";
}

void write_documented_row(std::string& out, const ResponseEntry& response, bool reached) {
  // With `reached` false the recorded hits are ignored and the row is drawn as never seen. A seen
  // row's class list ends in a space where "never" would stand.
  std::string_view code = status_pattern_text(response.status);
  const uint32_t hits = reached ? response.hits : 0;
  out += "<div class=\"op-resp-row ";
  out += status_class(code);
  out += hits == 0 ? " never\">" : " \">";
  write_row_cells(out, code, response.description, hits);
  if (hits == 0) {
    out += "<span class=\"avg\">never seen</span>";
  } else {
    write_average(out, response.elapsed_sum, hits);
  }
  out += "</div>";
}

void write_default_row(std::string& out, const ResponseEntry& response, bool reached) {
  // Works like a documented row, but is classed "default" and shows "-" instead of "never seen"
  // when there are no hits.
  const uint32_t hits = reached ? response.hits : 0;
  out += "<div class=\"op-resp-row default \">";
  write_row_cells(out, "default", response.description, hits);
  if (hits == 0) {
    out += "<span class=\"avg\">-</span>";
  } else {
    write_average(out, response.elapsed_sum, hits);
  }
  out += "</div>";
}

void write_unexpected_row(std::string& out, const UnexpectedStatus& row) {
  // The code text comes from the status number. A status missing from undocumented_reason_phrase's
  // table gets an empty description.
  const std::string code = std::to_string(row.status);
  out += "<div class=\"op-resp-row undocumented ";
  out += status_class(code);
  out += "\">";
  write_row_cells(out, code, undocumented_reason_phrase(row.status), row.hits);
  if (row.hits == 0) {
    out += "<span class=\"avg\">-</span>";
  } else {
    write_average(out, row.elapsed_sum, row.hits);
  }
  out += "</div>";
}

// The source label as shown: the last dotted part in a "leaf" span.
void write_source_display(std::string& out, std::string_view label) {
  // Strips a final ".example" or ".default" (both 8 bytes) and puts everything after the last
  // remaining dot in the leaf span. "Pet.name.example" shows "Pet." then "name" as the leaf; a
  // bare "example" has no dot before the word and is a leaf as a whole.
  if (label.ends_with(".example")) {
    label.remove_suffix(8);
  } else if (label.ends_with(".default")) {
    label.remove_suffix(8);
  }
  const size_t dot = label.rfind('.');
  if (dot != std::string_view::npos) {
    escape_html_text(out, label.substr(0, dot));
    out += ".<span class=\"leaf\">";
    escape_html_text(out, label.substr(dot + 1));
  } else {
    out += "<span class=\"leaf\">";
    escape_html_text(out, label);
  }
  out += "</span>";
}

}  // namespace

ParameterBuckets bucket_parameters_by_location(const Operation& operation) {
  // Stores pointers into operation.parameters, so the buckets stay valid only while that vector is
  // unchanged. Each bucket keeps declaration order.
  ParameterBuckets buckets;
  for (const Parameter& parameter : operation.parameters) {
    buckets.sections[section_of(parameter_location(parameter))].push_back(&parameter);
  }
  return buckets;
}

std::string_view parameter_section_title(size_t section) {
  static constexpr std::string_view kTitles[ParameterBuckets::kSections] = {
      "Path Parameters", "Query Parameters", "Headers", "Cookies", "Form Parameters", "Body"};
  // An index of kSections or more gives an empty title.
  return section < ParameterBuckets::kSections ? kTitles[section] : std::string_view();
}

void write_parameter_section(std::string& out, std::string_view title,
                             std::span<const Parameter* const> parameters,
                             HtmlPageCounters& counters, bool& with_head) {
  // Tallies every parameter first, so the section head can show the sum before the items. Two
  // parameters at 2/3 and 1/1 give "3 of 4 keywords covered", with the first marked bad and the
  // second ok. A parameter with no counted keywords shows "no keywords" instead of "0 / 0". Each
  // item is followed by its schema view.
  std::vector<KeywordTally> tallies;
  tallies.reserve(parameters.size());
  KeywordTally sum;
  for (const Parameter* parameter : parameters) {
    tallies.push_back(tally_parameter(*parameter));
    sum.full += tallies.back().full;
    sum.total += tallies.back().total;
  }
  out += "<div class=\"op-section\"><span>";
  out += title;
  out += "</span><span class=\"op-section-meta\"><b>";
  out += std::to_string(sum.full);
  out += " of ";
  out += std::to_string(sum.total);
  out += "</b> keywords covered</span></div>";
  for (size_t i = 0; i < parameters.size(); ++i) {
    const KeywordTally& tally = tallies[i];
    write_item_name(out, *parameters[i]);
    if (tally.total == 0) {
      out += "<span class=\"op-item-meta muted\">no keywords</span></div>";
    } else {
      out += tally.full == tally.total ? "<span class=\"op-item-meta ok\">"
                                       : "<span class=\"op-item-meta bad\">";
      out += std::to_string(tally.full);
      out += " / ";
      out += std::to_string(tally.total);
      out += "</span></div>";
    }
    write_schema_view(out, *parameters[i], counters, with_head);
  }
}

void write_unreached_parameter_section(std::string& out, std::string_view title,
                                       std::span<const Parameter* const> parameters,
                                       HtmlPageCounters& counters, bool& with_head) {
  // Used for an operation without hits: no tallies are taken, each item is marked as having no
  // coverage data, and the schema views are still written.
  out += "<div class=\"op-section\"><span>";
  out += title;
  out += "</span><span class=\"op-section-meta bad\">not covered</span></div>";
  for (const Parameter* parameter : parameters) {
    write_item_name(out, *parameter);
    out += "<span class=\"op-item-meta bad\">no coverage data</span></div>";
    write_schema_view(out, *parameter, counters, with_head);
  }
}

void write_parameter_sections(std::string& out, const Operation& operation,
                              HtmlPageCounters& counters, bool hit) {
  // `with_head` is shared across the sections, so only the operation's first schema view gets the
  // head. Empty sections are skipped.
  const ParameterBuckets buckets = bucket_parameters_by_location(operation);
  bool with_head = true;
  for (size_t s = 0; s < ParameterBuckets::kSections; ++s) {
    const std::vector<const Parameter*>& list = buckets.sections[s];
    if (list.empty()) continue;
    if (hit) {
      write_parameter_section(out, parameter_section_title(s), list, counters, with_head);
    } else {
      write_unreached_parameter_section(out, parameter_section_title(s), list, counters,
                                        with_head);
    }
  }
}

void write_response_table(std::string& out, const Operation& operation) {
  // The total counts documented codes plus the default response. An unhit operation writes nothing
  // when that total is zero; otherwise it writes an "Expected Responses" table showing 0 received,
  // with each row forced to unreached and no undocumented part. A hit operation counts a response
  // as received when its hits are above zero, and lists undocumented statuses after the documented
  // rows.
  const uint64_t total =
      operation.responses.size() + (operation.has_default_response ? 1 : 0);
  if (operation.hits == 0) {
    if (total == 0) return;
    out += "<div class=\"op-section\"><span>Expected Responses</span>"
           "<span class=\"op-section-meta bad\"><b>0 of ";
    out += std::to_string(total);
    out += "</b> documented received</span></div>";
    write_column_head(out);
    for (const ResponseEntry& response : operation.responses) {
      write_documented_row(out, response, false);
    }
    if (operation.has_default_response) write_default_row(out, operation.default_response, false);
    return;
  }
  uint64_t received = 0;
  for (const ResponseEntry& response : operation.responses) {
    if (response.hits > 0) ++received;
  }
  if (operation.has_default_response && operation.default_response.hits > 0) ++received;
  out += "<div class=\"op-section\"><span>Responses</span><span class=\"op-section-meta\"><b>";
  out += std::to_string(received);
  out += " of ";
  out += std::to_string(total);
  out += "</b> documented received</span></div>";
  write_column_head(out);
  for (const ResponseEntry& response : operation.responses) {
    write_documented_row(out, response, true);
  }
  if (operation.has_default_response) write_default_row(out, operation.default_response, true);
  if (!operation.unexpected_statuses.empty()) {
    out += "<div class=\"op-subsection\">Undocumented <span class=\"hint\">- not in spec</span>"
           "</div>";
    write_column_head(out);
    for (const UnexpectedStatus& row : operation.unexpected_statuses) {
      write_unexpected_row(out, row);
    }
  }
}

Result<std::vector<ExampleRecord>, InvariantViolation> collect_example_records(
    const Operation& operation) {
  // Builds one record per Example keyword entry of each parameter's schema, in parameter order.
  // The value is looked up by the entry's location in the schema's JSON, and a location that
  // resolves to nothing fails the whole collection. Records hold a pointer into that JSON. A
  // record counts as used once its entry has a valid hit.
  std::vector<ExampleRecord> records;
  for (const Parameter& parameter : operation.parameters) {
    const CompiledSchema& schema = parameter_schema(parameter);
    const ParameterLocation location = parameter_location(parameter);
    for (const auto& item : schema.coverage_map.entries) {
      if (item.entry.kind != KeywordKind::Example) continue;
      const JsonValue* value = pointer_get(*schema.schema_json, item.location);
      if (value == nullptr) return make_err(InvariantViolation{"Should be present"});
      ExampleRecord record;
      record.group_label = example_group_label(location);
      // Body examples are grouped per body parameter and labelled by their path inside the schema.
      // Other locations share one group per location and are labelled by the parameter itself.
      if (location == ParameterLocation::Body) {
        record.group_label += parameter_identity_text(parameter);
        record.source_label = body_example_source_label(item.location);
      } else {
        record.source_label = parameter_identity_text(parameter);
      }
      record.value = value;
      record.used = item.entry.valid > 0;
      records.push_back(std::move(record));
    }
  }
  return records;
}

void write_examples_section(std::string& out, std::vector<ExampleRecord> records) {
  // Takes the records by value so it can sort them. The meta is marked ok when every example is
  // used, bad when none is, and left plain in between.
  if (records.empty()) return;
  size_t used = 0;
  for (const ExampleRecord& r : records) {
    if (r.used) ++used;
  }
  out += "<div class=\"op-section\"><span>Examples</span><span class=\"op-section-meta";
  if (used == records.size()) {
    out += " ok";
  } else if (used == 0) {
    out += " bad";
  }
  out += "\">";
  out += std::to_string(used);
  out += " / ";
  out += std::to_string(records.size());
  out += " used</span></div>";
  // The stable sort groups records by label while keeping collection order inside a group. A group
  // head is written whenever the label differs from the previous record's.
  std::stable_sort(records.begin(), records.end(),
                   [](const ExampleRecord& a, const ExampleRecord& b) {
                     return a.group_label < b.group_label;
                   });
  constexpr std::string_view kBody = "Body: ";
  for (size_t i = 0; i < records.size(); ++i) {
    const ExampleRecord& r = records[i];
    if (i == 0 || r.group_label != records[i - 1].group_label) {
      out += "<div class=\"op-examples-group-head\">";
      std::string_view label = r.group_label;
      // The "Body: " prefix stays outside the bold part.
      if (label.starts_with(kBody)) {
        out += kBody;
        label.remove_prefix(kBody.size());
      }
      out += "<b>";
      escape_html_text(out, label);
      out += "</b></div>";
    }
    out += r.used ? "<div class=\"op-example\">" : "<div class=\"op-example unused\">";
    out += "<span class=\"dot\"></span><span class=\"value\" title=\"";
    // The title attribute holds the compact JSON. The visible text reuses it for scalars and is
    // rewritten pretty for arrays and objects.
    std::string json;
    write_json_value_compact(json, *r.value);
    escape_html_attribute(out, json);
    out += "\">";
    if (r.value->is_array() || r.value->is_object()) {
      json.clear();
      write_json_value_pretty(json, *r.value);
    }
    escape_html_text(out, json);
    out += "</span><span class=\"source\" title=\"";
    escape_html_attribute(out, r.source_label);
    out += "\">";
    write_source_display(out, r.source_label);
    out += "</span></div>";
  }
}

// Maps a pointer to an example inside a body schema to a short name. The root, "/example" and
// "/default" give "example", and "/examples/cat/value" gives "cat". A path ending in "/example" or
// "/default" collects each segment that follows "schemas" or "properties", so
// "/components/schemas/Pet/properties/name/example" gives "Pet.name.example".
std::string body_example_source_label(std::string_view location) {
  std::string_view s = location;
  if (s.starts_with("/")) s.remove_prefix(1);
  if (s.empty() || s == "example" || s == "default") return "example";
  constexpr std::string_view kExamples = "examples/";
  if (s.starts_with(kExamples)) {
    std::string_view rest = s.substr(kExamples.size());
    return std::string(rest.substr(0, rest.find('/')));
  }
  std::string_view word;
  if (s.ends_with("/example")) {
    word = "example";
  } else if (s.ends_with("/default")) {
    word = "default";
  }
  if (!word.empty()) {
    // `walk` excludes the final word and its slash. The loop visits each segment, including an
    // empty one after a trailing slash, and ends once start passes the end.
    std::string_view walk = s.substr(0, s.size() - word.size() - 1);
    std::string names;
    bool schema_name = false;
    bool property_name = false;
    size_t start = 0;
    while (start <= walk.size()) {
      size_t end = walk.find('/', start);
      if (end == std::string_view::npos) end = walk.size();
      std::string_view segment = walk.substr(start, end - start);
      bool take = false;
      if (segment == "schemas") {
        schema_name = true;
      } else if (schema_name) {
        take = true;
        schema_name = false;
      } else if (segment == "properties") {
        property_name = true;
      } else if (property_name) {
        take = true;
        property_name = false;
      }
      if (take) {
        if (!names.empty()) names += '.';
        names.append(segment);
      }
      start = end + 1;
    }
    if (!names.empty()) {
      names += '.';
      names.append(word);
      return names;
    }
  }
  // Reached also when no schema or property names were found. "/items/example" ends here and gives
  // "example"; "/foo/bar" gives "bar".
  const size_t slash = s.rfind('/');
  if (slash != std::string_view::npos) {
    std::string_view last = s.substr(slash + 1);
    if (last != "example" && last != "default") return std::string(last);
  }
  return "example";
}

std::string_view status_class(std::string_view status_text) {
  // Trims the text, then treats an empty text or "default" in any letter case as the default
  // class. Otherwise the first character picks the class: "404" is "client" and "2XX" is
  // "success". A 7-character code other than "default" falls through to the same first-character
  // test.
  std::string_view t = trim_white_space(status_text);
  if (t.empty() || t.size() == 7) {
    bool is_default = t.size() == 7;
    for (size_t i = 0; is_default && i < t.size(); ++i) {
      const char c = t[i];
      const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      is_default = lower == "default"[i];
    }
    if (t.empty() || is_default) return "default";
  }
  switch (t[0]) {
    case '1': return "info";
    case '2': return "success";
    case '3': return "redirect";
    case '4': return "client";
    case '5': return "server";
    default: return "default";
  }
}

std::string_view undocumented_reason_phrase(uint16_t status) {
  // Returns phrases for a fixed set of common codes; any other status gives an empty text.
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

void write_json_value_compact(std::string& out, const JsonValue& value) {
  // Both writers pass write_json its formatting flag: false here, true in the pretty one below.
  write_json(out, value, false);
}

void write_json_value_pretty(std::string& out, const JsonValue& value) {
  write_json(out, value, true);
}

}  // namespace vo
