// generate_text_report: converts width, the three flags and show_missing, evaluates what is
// buffered and returns the table; widths past the table's bound are refused up front.
#include "python/text_report.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "python/args.h"
#include "python/coverage_map.h"
#include "python/errors.h"
#include "python/pyref.h"
#include "python/report_files.h"  // optional_str_list_argument
#include "reports/text_table.h"

namespace vo::py {

const char kGenerateTextReportDoc[] =
    "generate_text_report($self, *, width, colored=True, skip_covered=False, skip_empty=False, "
    "show_missing=None)\n--\n\n";

namespace {

constexpr Param kParams[] = {
    {"width", true, true},         {"colored", true, false},      {"skip_covered", true, false},
    {"skip_empty", true, false},   {"show_missing", true, false},
};
constexpr Signature kSignature{"CoverageMap.generate_text_report()", kParams, 5};

// An int (or an object with an index conversion) from 0 to 2^64 - 1; the interpreter's
// OverflowError for a value outside passes unchanged. Every line of the table is as wide as
// asked, so a width above the table's bound is refused rather than filling memory.
bool width_argument(PyObject* value, uint64_t& out) {
  PyRef index(PyNumber_Index(value));
  if (!index) {
    rename_argument_error("width");
    return false;
  }
  const unsigned long long width = PyLong_AsUnsignedLongLong(index.get());
  if (width == static_cast<unsigned long long>(-1) && PyErr_Occurred() != nullptr) return false;
  if (width > kMaxTextReportWidth) {
    set_error(PyExc_ValueError, "width must be at most " + std::to_string(kMaxTextReportWidth) +
                                    " columns, got " + std::to_string(width));
    return false;
  }
  out = width;
  return true;
}

// Each item must name the one report item there is, in any ASCII case.
bool is_parameter_item(const std::string& item) {
  static constexpr char kName[] = "parameter";
  if (item.size() != sizeof kName - 1) return false;
  for (size_t i = 0; i < item.size(); ++i) {
    char c = item[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != kName[i]) return false;
  }
  return true;
}

}  // namespace

PyObject* generate_text_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                               PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* given[5];
    if (!match_arguments(kSignature, args, nargsf, kwnames, given)) return nullptr;
    CoverageMapObject* map = check_coverage_map(self);
    if (map == nullptr) return nullptr;
    ExclusiveUse use(map->contents.use);
    if (!use) return nullptr;

    TextReportOptions options;
    options.colored = true;
    std::optional<std::vector<std::string>> show_missing;
    if (!width_argument(given[0], options.width) ||
        !flag_argument(given[1], "colored", options.colored) ||
        !flag_argument(given[2], "skip_covered", options.skip_covered) ||
        !flag_argument(given[3], "skip_empty", options.skip_empty) ||
        !optional_str_list_argument(given[4], "show_missing", show_missing)) {
      return nullptr;
    }
    if (show_missing) {
      for (const std::string& item : *show_missing) {
        if (!is_parameter_item(item)) {
          return set_error(PyExc_ValueError,
                           "Invalid report item: " + item + ". Possible values: parameter");
        }
      }
      options.show_missing_parameters = !show_missing->empty();
    }

    if (auto broken = flush_interaction_buffer(map->contents.state)) return raise_panic(*broken);
    auto text = render_text_report(map->contents.state.spec, options);
    if (!text) return raise_panic(text.error());
    return PyUnicode_DecodeUTF8(text->data(), static_cast<Py_ssize_t>(text->size()), "strict");
  });
}

}  // namespace vo::py
