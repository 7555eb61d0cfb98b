// operation_report, operation_reports and build_json_report: the report model converted
// record by record into dicts whose keys, order and presence follow the JSON report text.
#include "python/report_dicts.h"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "http/method.h"
#include "openapi/api_spec.h"
#include "openapi/operations.h"
#include "openapi/parameter_settings.h"
#include "python/args.h"
#include "python/coverage_map.h"
#include "python/errors.h"
#include "python/pyref.h"
#include "python/result_objects.h"
#include "python/use_flag.h"
#include "recording/coverage_state.h"

namespace vo::py {

const char kOperationReportDoc[] =
    "operation_report($self, method, path)\n--\n\n"
    "Returns the report for a single operation as a Python dict, or None if not found.";
const char kOperationReportsDoc[] =
    "operation_reports($self)\n--\n\n"
    "Returns per-operation report data for all operations as a Python list.";
const char kBuildJsonReportDoc[] =
    "build_json_report($self)\n--\n\n"
    "Returns the full coverage report as a Python dict.";

namespace {

constexpr Param kOperationReportParams[] = {
    {"method", false, true},
    {"path", false, true},
};
constexpr Signature kOperationReportSignature{"CoverageMap.operation_report()", kOperationReportParams, 2};

// ---- values ----

PyObject* text_value(std::string_view text) {
  // Every text of the model comes from a description or a str, so it is valid UTF-8;
  // surrogateescape keeps a stray byte rather than failing the whole report.
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
}

// The model's name tables give nullptr for a byte outside them; shown as "".
PyObject* table_value(const char* text) { return text_value(text != nullptr ? text : ""); }

// The full unsigned 64-bit range converts exactly, with no sign or float rounding.
PyObject* count_value(uint64_t count) { return PyLong_FromUnsignedLongLong(count); }

PyObject* percent_value(const std::optional<double>& percent) {
  // An absent percent still yields the key, with None as its value, unlike the optional keys below
  // that are left out.
  if (!percent) Py_RETURN_NONE;
  return PyFloat_FromDouble(*percent);
}

// ---- building dicts: each setter takes over `value` (which may be nullptr after a failed
// creation) and reports whether the key was set ----

// A list of the converted items, set under `key` once it is whole.
template <class T, class Convert>
bool set_list(PyObject* dict, const char* key, const std::vector<T>& items, Convert convert) {
  // list_of may return nullptr when a conversion fails; set_owned_item then reports false, so the
  // key is never set to a partial list.
  return set_owned_item(dict, key, list_of(items, convert));
}

// Keys are inserted in report order (covered, total, percent), and Python dicts keep insertion
// order, which is what makes the order match the JSON text.
PyObject* ratio_to_dict(const CoverageCounts& counts) {
  PyRef dict(PyDict_New());
  // The || chain stops at the first failed creation or insert; returning then lets `dict` release
  // the partly filled dict.
  if (!dict || !set_owned_item(dict.get(), "covered", count_value(counts.covered)) ||
      !set_owned_item(dict.get(), "total", count_value(counts.total)) ||
      !set_owned_item(dict.get(), "percent", percent_value(counts.percent))) {
    return nullptr;
  }
  return dict.release();
}

PyObject* ratio_with_partial_to_dict(const GradedCoverageCounts& counts) {
  PyRef dict(PyDict_New());
  if (!dict || !set_owned_item(dict.get(), "covered", count_value(counts.covered)) ||
      !set_owned_item(dict.get(), "partial", count_value(counts.partial)) ||
      !set_owned_item(dict.get(), "total", count_value(counts.total)) ||
      !set_owned_item(dict.get(), "percent", percent_value(counts.percent))) {
    return nullptr;
  }
  return dict.release();
}

PyObject* response_keyword_ratio_to_dict(const ResponseKeywordCounts& counts) {
  PyRef dict(PyDict_New());
  if (!dict || !set_owned_item(dict.get(), "reached", count_value(counts.reached)) ||
      !set_owned_item(dict.get(), "violated", count_value(counts.violated)) ||
      !set_owned_item(dict.get(), "total", count_value(counts.total)) ||
      !set_owned_item(dict.get(), "percent", percent_value(counts.percent))) {
    return nullptr;
  }
  return dict.release();
}

// A ShadowedWarning gives type "shadowed" with "by"; every other alternative of the variant takes
// the else branch as "unroutable" with a reason.
PyObject* warning_to_dict(const OperationWarning& warning) {
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  const bool ok = std::visit(
      [&](const auto& w) {
        using W = std::decay_t<decltype(w)>;
        if constexpr (std::is_same_v<W, ShadowedWarning>) {
          return set_owned_item(dict.get(), "type", text_value("shadowed")) &&
                 set_owned_item(dict.get(), "by", text_value(w.by));
        } else {
          return set_owned_item(dict.get(), "type", text_value("unroutable")) &&
                 set_owned_item(dict.get(), "reason", table_value(unroutable_reason_text(w.reason)));
        }
      },
      warning);
  return ok ? dict.release() : nullptr;
}

PyObject* keyword_to_dict(const KeywordReport& keyword) {
  PyRef dict(PyDict_New());
  // Each `(optional && !set)` term is false when the optional is empty, so an unset valid, invalid
  // or reason just leaves its key out instead of failing.
  if (!dict || !set_owned_item(dict.get(), "schema_path", text_value(keyword.schema_path)) ||
      !set_owned_item(dict.get(), "state", table_value(keyword_state_text(keyword.state))) ||
      (keyword.valid && !set_owned_item(dict.get(), "valid", count_value(*keyword.valid))) ||
      (keyword.invalid && !set_owned_item(dict.get(), "invalid", count_value(*keyword.invalid))) ||
      (keyword.reason && !set_owned_item(dict.get(), "reason", text_value(*keyword.reason)))) {
    return nullptr;
  }
  return dict.release();
}

bool keyword_entries_to_list(PyObject* parent, const std::vector<KeywordReport>& keywords) {
  return set_list(parent, "keywords", keywords, keyword_to_dict);
}

PyObject* parameter_to_dict(const ParameterReport& parameter) {
  PyRef dict(PyDict_New());
  // A body parameter stores its name under "media_type", any other under "name"; "keywords"
  // appears only when the list is non-empty.
  if (!dict ||
      !set_owned_item(dict.get(), "location", table_value(parameter_location_text(parameter.location))) ||
      !set_owned_item(dict.get(), parameter.is_body ? "media_type" : "name", text_value(parameter.name)) ||
      !set_owned_item(dict.get(), "hits", count_value(parameter.hits)) ||
      !set_owned_item(dict.get(), "coverage", ratio_with_partial_to_dict(parameter.coverage)) ||
      (!parameter.keywords.empty() && !keyword_entries_to_list(dict.get(), parameter.keywords))) {
    return nullptr;
  }
  return dict.release();
}

bool parameter_entries_to_list(PyObject* parent, const std::vector<ParameterReport>& parameters) {
  return set_list(parent, "parameters", parameters, parameter_to_dict);
}

PyObject* body_keyword_to_dict(const BodyKeywordReport& keyword) {
  PyRef dict(PyDict_New());
  // Unlike keyword_to_dict, valid and invalid are plain counts here and always present.
  if (!dict || !set_owned_item(dict.get(), "schema_path", text_value(keyword.schema_path)) ||
      !set_owned_item(dict.get(), "state", table_value(response_keyword_state_text(keyword.state))) ||
      !set_owned_item(dict.get(), "valid", count_value(keyword.valid)) ||
      !set_owned_item(dict.get(), "invalid", count_value(keyword.invalid))) {
    return nullptr;
  }
  return dict.release();
}

PyObject* body_to_dict(const BodyReport& body) {
  PyRef dict(PyDict_New());
  if (!dict || !set_owned_item(dict.get(), "media_type", text_value(body.media_type)) ||
      !set_owned_item(dict.get(), "hits", count_value(body.hits)) ||
      !set_owned_item(dict.get(), "coverage", response_keyword_ratio_to_dict(body.coverage)) ||
      (!body.keywords.empty() && !set_list(dict.get(), "keywords", body.keywords, body_keyword_to_dict))) {
    return nullptr;
  }
  return dict.release();
}

PyObject* response_to_dict(const ResponseReport& response) {
  PyRef dict(PyDict_New());
  // "avg_elapsed_ms" appears only when an average exists, and "bodies" only when non-empty.
  if (!dict || !set_owned_item(dict.get(), "status", text_value(response.status)) ||
      !set_owned_item(dict.get(), "hits", count_value(response.hits)) ||
      // The 32-bit average widened exactly: 0.1f reads 0.10000000149011612.
      (response.avg_elapsed_ms &&
       !set_owned_item(dict.get(), "avg_elapsed_ms", PyFloat_FromDouble(static_cast<double>(*response.avg_elapsed_ms)))) ||
      (!response.bodies.empty() && !set_list(dict.get(), "bodies", response.bodies, body_to_dict))) {
    return nullptr;
  }
  return dict.release();
}

// The key is a parameter so the same converter fills both "responses" and "unexpected_responses".
bool response_entries_to_list(PyObject* parent, const char* key, const std::vector<ResponseReport>& responses) {
  return set_list(parent, key, responses, response_to_dict);
}

PyObject* operation_coverage_to_dict(const OperationCoverage& coverage) {
  PyRef dict(PyDict_New());
  if (!dict || !set_owned_item(dict.get(), "parameters", ratio_with_partial_to_dict(coverage.parameters)) ||
      !set_owned_item(dict.get(), "keywords", ratio_with_partial_to_dict(coverage.keywords)) ||
      !set_owned_item(dict.get(), "examples", ratio_to_dict(coverage.examples)) ||
      !set_owned_item(dict.get(), "responses", ratio_to_dict(coverage.responses)) ||
      !set_owned_item(dict.get(), "response_keywords", response_keyword_ratio_to_dict(coverage.response_keywords))) {
    return nullptr;
  }
  return dict.release();
}

PyObject* summary_to_dict(const ReportSummary& summary) {
  PyRef dict(PyDict_New());
  // The same keys as the per-operation coverage dict, with "operations" placed first.
  if (!dict || !set_owned_item(dict.get(), "operations", ratio_to_dict(summary.operations)) ||
      !set_owned_item(dict.get(), "parameters", ratio_with_partial_to_dict(summary.parameters)) ||
      !set_owned_item(dict.get(), "keywords", ratio_with_partial_to_dict(summary.keywords)) ||
      !set_owned_item(dict.get(), "examples", ratio_to_dict(summary.examples)) ||
      !set_owned_item(dict.get(), "responses", ratio_to_dict(summary.responses)) ||
      !set_owned_item(dict.get(), "response_keywords", response_keyword_ratio_to_dict(summary.response_keywords))) {
    return nullptr;
  }
  return dict.release();
}

PyObject* operation_list(const std::vector<OperationReport>& reports) {
  // Uses the public operation_report_to_dict, defined below, so one operation and a list of them
  // give identical dicts.
  return list_of(reports, operation_report_to_dict);
}

// The text of a str argument. A str without a UTF-8 form (lone surrogates) names nothing
// a description can hold: `found` turns false and no error is left.
bool lookup_text(PyObject* value, const char* name, std::string& out, bool& found) {
  // A non-str argument raises TypeError under the argument's name, e.g. "method".
  if (!PyUnicode_Check(value)) {
    raise_wrong_type(value, "str");
    rename_argument_error(name);
    return false;
  }
  if (str_text(value, out)) return true;
  // Any failure other than a missing UTF-8 form, such as a memory error, is passed on unchanged.
  if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return false;
  PyErr_Clear();
  found = false;
  return true;
}

}  // namespace

PyObject* operation_report_to_dict(const OperationReport& report) {
  PyRef dict(PyDict_New());
  // "errors" is the only list key written even when empty; operation_id, warnings, parameters,
  // responses and unexpected_responses are left out when absent or empty.
  if (!dict || !set_owned_item(dict.get(), "method", text_value(report.method)) ||
      !set_owned_item(dict.get(), "path", text_value(report.path)) ||
      (report.operation_id && !set_owned_item(dict.get(), "operation_id", text_value(*report.operation_id))) ||
      !set_owned_item(dict.get(), "hits", count_value(report.hits)) ||
      (!report.warnings.empty() && !set_list(dict.get(), "warnings", report.warnings, warning_to_dict)) ||
      !set_owned_item(dict.get(), "coverage", operation_coverage_to_dict(report.coverage)) ||
      (!report.parameters.empty() && !parameter_entries_to_list(dict.get(), report.parameters)) ||
      (!report.responses.empty() && !response_entries_to_list(dict.get(), "responses", report.responses)) ||
      (!report.unexpected_responses.empty() &&
       !response_entries_to_list(dict.get(), "unexpected_responses", report.unexpected_responses)) ||
      !set_list(dict.get(), "errors", report.errors, [](std::string_view text) { return text_value(text); })) {
    return nullptr;
  }
  return dict.release();
}

PyObject* json_report_to_dict(const JsonReport& report) {
  PyRef dict(PyDict_New());
  // Keys go in order from "$schema" to "operations"; "schema_location" is present only when the
  // model has one.
  if (!dict || !set_owned_item(dict.get(), "$schema", text_value(report.schema_url)) ||
      !set_owned_item(dict.get(), "version", text_value(report.version)) ||
      !set_owned_item(dict.get(), "velmarra_version", text_value(report.velmarra_version)) ||
      (report.schema_location && !set_owned_item(dict.get(), "schema_location", text_value(*report.schema_location))) ||
      !set_owned_item(dict.get(), "generated_at", text_value(report.generated_at)) ||
      !set_owned_item(dict.get(), "summary", summary_to_dict(report.summary)) ||
      !set_owned_item(dict.get(), "operations", operation_list(report.operations))) {
    return nullptr;
  }
  return dict.release();
}

PyObject* operation_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* given[2];
    if (!match_arguments(kOperationReportSignature, args, nargsf, kwnames, given)) return nullptr;
    CoverageMapObject* map = check_coverage_map(self);
    if (map == nullptr) return nullptr;
    // The map is held for the whole call; if the hold cannot be taken, the call ends here with
    // nullptr.
    ExclusiveUse use(map->contents.use);
    if (!use) return nullptr;
    std::string method_text;
    std::string path;
    bool found = true;
    // Both arguments share `found`: an unencodable method still lets the path be type-checked, so
    // a non-str path raises TypeError even then.
    if (!lookup_text(given[0], "method", method_text, found) || !lookup_text(given[1], "path", path, found)) {
      return nullptr;
    }
    CoverageState& state = map->contents.state;
    // The buffer is flushed before the `found` check, so pending interactions are evaluated and a
    // flush failure is raised even when the answer would be None.
    if (auto broken = flush_interaction_buffer(state)) return raise_panic(*broken);
    if (!found) Py_RETURN_NONE;

    // The path exactly as given (base path included, nothing trimmed), then the method.
    const ApiSpec& spec = state.spec;
    // The path is matched as given, with the base path included and nothing trimmed; an unknown
    // path gives None rather than an error.
    std::optional<size_t> index = find_path_index(spec.paths, path);
    if (!index) Py_RETURN_NONE;
    // Unrecognised method text is a lookup miss, so the result is None, not ValueError.
    HttpMethod method = parse_http_method(method_text);
    if (method == HttpMethod::None) Py_RETURN_NONE;
    const PathEntry& entry = spec.paths.entries[*index];
    const Operation* operation = find_operation(entry.item, method);
    if (operation == nullptr) Py_RETURN_NONE;
    std::optional<UnroutableReason> unroutable;
    // The unroutable table is keyed by the path's template text, so the reason attached matches
    // the entry that was found.
    if (auto it = spec.unroutable.find(entry.template_text); it != spec.unroutable.end()) {
      unroutable = it->second;
    }
    // The caller's method text is shown unchanged ("get" stays "get").
    OperationReport report = build_operation_report(method_text, entry.template_text, *operation, unroutable);
    return operation_report_to_dict(report);
  });
}

// The unused second parameter is the argument slot of a no-argument method.
PyObject* operation_reports(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    CoverageMapObject* map = check_coverage_map(self);
    if (map == nullptr) return nullptr;
    ExclusiveUse use(map->contents.use);
    if (!use) return nullptr;
    CoverageState& state = map->contents.state;
    if (auto broken = flush_interaction_buffer(state)) return raise_panic(*broken);
    // Every report is built before any is converted.
    std::vector<OperationReport> reports;
    // next_operation_report yields an error (raised as a panic), an empty optional when the walk
    // is done, or the next report.
    OperationReportCursor cursor = operation_report_cursor(state.spec);
    for (;;) {
      auto next = next_operation_report(cursor);
      if (!next) return raise_panic(next.error());
      if (!*next) break;
      reports.push_back(std::move(**next));
    }
    // Conversion starts only after every report is built, so a panic during the walk never leaves
    // a half-built Python list behind.
    return operation_list(reports);
  });
}

PyObject* build_json_report(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    CoverageMapObject* map = check_coverage_map(self);
    if (map == nullptr) return nullptr;
    ExclusiveUse use(map->contents.use);
    if (!use) return nullptr;
    CoverageState& state = map->contents.state;
    if (auto broken = flush_interaction_buffer(state)) return raise_panic(*broken);
    // The model is built from the spec after the flush above, so it includes every interaction
    // recorded so far.
    auto report = build_json_report_model(state.spec);
    if (!report) return raise_panic(report.error());
    return json_report_to_dict(*report);
  });
}

}  // namespace vo::py
