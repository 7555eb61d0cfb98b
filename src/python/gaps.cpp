// coverage_gaps and uncovered_keywords: the rows of reports/gaps turned into dicts whose
// keys stand in a fixed order and hold only what the row's kind carries.
#include "python/gaps.h"

#include <string_view>
#include <utility>

#include "jcover/coverage_map.h"
#include "openapi/parameter_settings.h"
#include "python/coverage_map.h"
#include "python/errors.h"
#include "python/pyref.h"
#include "python/result_objects.h"
#include "reports/gaps.h"

namespace vo::py {

const char kCoverageGapsDoc[] =
    "coverage_gaps($self)\n--\n\n"
    "Returns all coverage gaps as a flat list of dicts.\n"
    "\n"
    "Each dict has `method`, `path`, `kind`, and optional fields depending on kind.";

const char kUncoveredKeywordsDoc[] =
    "uncovered_keywords($self)\n--\n\n"
    "Returns keywords without full coverage.";

namespace {

// Texts of the description may hold bytes that are not UTF-8; they come back as the
// lone surrogates surrogateescape gives, never as a failed call.
PyObject* text_object(std::string_view text) {
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape");
}

// A byte outside the table is graded as a normal keyword, so it is written as one.
std::string_view satisfiability_word(Satisfiability satisfiability) {
  const char* text = satisfiability_text(static_cast<uint8_t>(satisfiability));
  return text != nullptr ? text : "Normal";
}

bool set_text(PyObject* dict, const char* key, std::string_view text) {
  PyRef value(text_object(text));
  return value && PyDict_SetItemString(dict, key, value.get()) == 0;
}

PyObject* gap_dict(const CoverageGap& gap) {
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  PyObject* d = dict.get();
  if (!set_text(d, "kind", coverage_gap_kind_text(gap.kind)) ||
      !set_text(d, "method", http_method_name(gap.method)) || !set_text(d, "path", gap.path)) {
    return nullptr;
  }
  switch (gap.kind) {
    case CoverageGapKind::OperationUnseen:
      break;
    case CoverageGapKind::ResponseUncovered:
      if (!set_text(d, "status_code", gap.status_code)) return nullptr;
      break;
    case CoverageGapKind::ParameterUncovered:
    case CoverageGapKind::ExampleUnseen:
      if (!set_text(d, "location", parameter_location_text(gap.location)) ||
          !set_text(d, "parameter", gap.parameter)) {
        return nullptr;
      }
      break;
    case CoverageGapKind::KeywordMiss:
    case CoverageGapKind::KeywordNeedsValid:
    case CoverageGapKind::KeywordNeedsInvalid:
      if (!set_text(d, "location", parameter_location_text(gap.location)) ||
          !set_text(d, "parameter", gap.parameter) ||
          !set_text(d, "schema_path", gap.schema_path) ||
          !set_text(d, "satisfiability", satisfiability_word(gap.satisfiability))) {
        return nullptr;
      }
      break;
  }
  return dict.release();
}

PyObject* uncovered_keyword_dict(const UncoveredKeyword& row) {
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  PyObject* d = dict.get();
  if (!set_text(d, "method", row.method) || !set_text(d, "path", row.path) ||
      !set_text(d, "location", parameter_location_text(row.location)) ||
      !set_text(d, "parameter", row.parameter) || !set_text(d, "schema_path", row.schema_path) ||
      !set_text(d, "state", uncovered_keyword_state_text(row.state)) ||
      !set_text(d, "satisfiability", satisfiability_word(row.satisfiability))) {
    return nullptr;
  }
  return dict.release();
}


// The shared calling order: the map taken exclusively, what is buffered evaluated, the
// rows collected, then the list built while the rows still borrow from the ApiSpec.
template <class Collect, class ToDict>
PyObject* listing_member(PyObject* self, Collect&& collect, ToDict&& to_dict) {
  return guarded([&]() -> PyObject* {
    CoverageMapObject* map = check_coverage_map(self);
    if (map == nullptr) return nullptr;
    ExclusiveUse use(map->contents.use);
    if (!use) return nullptr;
    CoverageState& state = map->contents.state;
    if (auto broken = flush_interaction_buffer(state)) return raise_panic(*broken);
    auto rows = collect(state.spec);
    if (!rows) return raise_panic(rows.error());
    return list_of(*rows, to_dict);
  });
}

}  // namespace

PyObject* coverage_gaps(PyObject* self, PyObject*) {
  return listing_member(self, collect_coverage_gaps, gap_dict);
}

PyObject* uncovered_keywords(PyObject* self, PyObject*) {
  return listing_member(self, collect_uncovered_keywords, uncovered_keyword_dict);
}

}  // namespace vo::py
