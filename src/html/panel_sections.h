// The sections inside an operation's detail panel of the HTML report: parameters by
// location with their schema views, the response table, and the schema examples.
#pragma once

#include <array>        // std::array
#include <cstdint>      // uint16_t
#include <optional>     // std::optional
#include <span>         // std::span
#include <string>       // std::string
#include <string_view>  // std::string_view
#include <vector>       // std::vector

#include "base/invariant.h"      // InvariantViolation
#include "base/result.h"         // Result
#include "html/page.h"           // HtmlPageCounters
#include "json/value.h"          // JsonValue
#include "openapi/operations.h"  // Operation
#include "openapi/parameters.h"  // Parameter

namespace vo {

// An operation's parameters by section, each list in declaration order: path, query,
// header, cookie, form data, body.
struct ParameterBuckets {
  static constexpr size_t kSections = 6;
  std::array<std::vector<const Parameter*>, kSections> sections;
};

ParameterBuckets bucket_parameters_by_location(const Operation& operation);

// "Path Parameters", "Query Parameters", "Headers", "Cookies", "Form Parameters", "Body".
std::string_view parameter_section_title(size_t section);

struct ExampleRecord {
  std::string group_label;   // "Path", ..., "Form Data", or "Body: " and the media type
  std::string source_label;  // the parameter's name, or a label made from the location
  const JsonValue* value = nullptr;  // inside the parameter's prepared schema
  bool used = false;
};

// Both parameter lists of one section. with_head is set for the first schema view of the
// operation and cleared after it; every schema view raises the page's schema-view number.
void write_parameter_section(std::string& out, std::string_view title,
                             std::span<const Parameter* const> parameters,
                             HtmlPageCounters& counters, bool& with_head);
void write_unreached_parameter_section(std::string& out, std::string_view title,
                                       std::span<const Parameter* const> parameters,
                                       HtmlPageCounters& counters, bool& with_head);

// Every non-empty section, in the form for an operation hit (`hit`) or never called.
void write_parameter_sections(std::string& out, const Operation& operation,
                              HtmlPageCounters& counters, bool hit);

// The response table, in the form for an operation hit or never called.
void write_response_table(std::string& out, const Operation& operation);

// The example entries of every parameter, in declaration order; an entry whose location
// leads nowhere in the schema is a broken invariant.
Result<std::vector<ExampleRecord>, InvariantViolation> collect_example_records(
    const Operation& operation);

// The examples section; nothing when there are no records. Sorts the records by group.
void write_examples_section(std::string& out, std::vector<ExampleRecord> records);

// The label of a body example from its location in the schema: "example",
// "pet.name.example", the key of an "examples" member, or the location's last segment.
std::string body_example_source_label(std::string_view location);

// "info", "success", "redirect", "client", "server" or "default".
std::string_view status_class(std::string_view status_text);

// The reason phrase shown for an undocumented status; empty for a status without one.
std::string_view undocumented_reason_phrase(uint16_t status);

void write_json_value_compact(std::string& out, const JsonValue& value);
void write_json_value_pretty(std::string& out, const JsonValue& value);

}  // namespace vo
