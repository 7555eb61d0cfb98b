// statistic and check_thresholds: a fresh CoverageStatistics, after the buffered
// exchanges are evaluated, translated into a nested dict or checked against minimums.
#include "python/statistics.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "python/args.h"
#include "python/coverage_map.h"
#include "python/errors.h"
#include "python/pyref.h"
#include "python/result_objects.h"
#include "reports/statistics.h"

namespace vo::py {

const char kStatisticDoc[] = "statistic($self)\n--\n\n";

// The part before the "--" line is the method's text signature. Its keyword names are the texts in
// kDimensionTexts, and each returned dict's dimension value is one of those same texts.
const char kCheckThresholdsDoc[] =
    "check_thresholds($self, *, operations=None, parameters=None, keywords=None, "
    "examples=None, responses=None, response_keywords=None)\n--\n\n"
    "Check per-dimension coverage thresholds.\n"
    "\n"
    "All threshold values are percentages (0\xe2\x80\x93" "100). Dimensions with no data (total == 0)\n"
    "are silently skipped. Returns an empty list if all configured thresholds are met.\n"
    "\n"
    "`response_keywords` is not covered by any other threshold \xe2\x80\x94 it must be set explicitly.\n"
    "\n"
    "Returns:\n"
    "    A list of dicts, each with keys ``dimension`` (str), ``actual`` (float), ``minimum`` (float).";

namespace {

// Each value is an index into kDimensionTexts, the minimums array and the given-argument slots.
// The order here, the texts and kCheckThresholdsParams must therefore stay aligned.
enum class CoverageDimension : uint8_t {
  Operations = 0,
  Parameters = 1,
  Keywords = 2,
  Examples = 3,
  Responses = 4,
  ResponseKeywords = 5,
};

// Sizes the texts, the minimums and the argument slots, so it must equal both the number of
// enumerators and the number of entries in kCheckThresholdsParams.
constexpr size_t kDimensionCount = 6;

// In code order; each text is also the keyword argument of check_thresholds.
constexpr std::array<const char*, kDimensionCount> kDimensionTexts = {
    "operations", "parameters", "keywords", "examples", "responses", "response_keywords"};

// actual and minimum are both percentages, and dimension picks the text that appears in the
// returned dict.
struct ThresholdFailure {
  double actual = 0.0;
  double minimum = 0.0;
  CoverageDimension dimension = CoverageDimension::Operations;
};

struct CoveredOfTotal {
  uint64_t covered = 0;
  uint64_t total = 0;
};

// Chooses which counter counts as covered. Operations, examples and responses use seen, parameters
// and keywords use full rather than partial, and response keywords use reached rather than
// violated.
CoveredOfTotal dimension_counts(const CoverageStatistics& stats, CoverageDimension dimension) {
  switch (dimension) {
    case CoverageDimension::Operations: return {stats.operations.seen, stats.operations.total};
    case CoverageDimension::Parameters: return {stats.parameters.full, stats.parameters.total};
    case CoverageDimension::Keywords: return {stats.keywords.full, stats.keywords.total};
    case CoverageDimension::Examples: return {stats.examples.seen, stats.examples.total};
    case CoverageDimension::Responses: return {stats.responses.seen, stats.responses.total};
    case CoverageDimension::ResponseKeywords:
      return {stats.response_keywords.reached, stats.response_keywords.total};
  }
  // Reached only for a value outside the enumerators. The zero total it returns makes
  // check_dimensions skip that code as having no data.
  return {};
}

// Dimensions without a minimum or without data are skipped. The comparison is written so
// that a NaN minimum never fails and an infinite one always does.
std::vector<ThresholdFailure> check_dimensions(
    const CoverageStatistics& stats,
    const std::array<std::optional<double>, kDimensionCount>& minimums) {
  std::vector<ThresholdFailure> failures;
  for (size_t code = 0; code < kDimensionCount; ++code) {
    if (!minimums[code]) continue;
    const auto dimension = static_cast<CoverageDimension>(code);
    const CoveredOfTotal counts = dimension_counts(stats, dimension);
    // Skipping here, before the division, also keeps 0/0 from ever being computed.
    if (counts.total == 0) continue;
    // Example: 3 of 8 operations give 3 / 8 * 100 = 37.5. A minimum of 40 fails with actual 37.5,
    // while a minimum of exactly 37.5 passes because the test is strictly greater.
    const double actual =
        static_cast<double>(counts.covered) / static_cast<double>(counts.total) * 100.0;
    if (*minimums[code] > actual) failures.push_back({actual, *minimums[code], dimension});
  }
  return failures;
}

// match_arguments fills the given slots in this order, and check_thresholds reads slot code as the
// dimension with that code.
constexpr Param kCheckThresholdsParams[] = {
    {"operations", true, false}, {"parameters", true, false},
    {"keywords", true, false},   {"examples", true, false},
    {"responses", true, false},  {"response_keywords", true, false},
};
constexpr Signature kCheckThresholdsSignature{"CoverageMap.check_thresholds()",
                                              kCheckThresholdsParams, kDimensionCount};

// A minimum through the interpreter's float conversion; None or absent is no minimum.
bool minimum_argument(PyObject* value, const char* name, std::optional<double>& out) {
  // nullptr stands for a keyword that was not passed at all.
  if (value == nullptr || value == Py_None) return true;
  const double converted = PyFloat_AsDouble(value);
  // -1.0 is also an ordinary result, so only a pending error marks failure. The error is then
  // reworded for the argument's name.
  if (converted == -1.0 && PyErr_Occurred() != nullptr) {
    rename_argument_error(name);
    return false;
  }
  out = converted;
  return true;
}


// The count becomes a Python int. set_owned_item takes over the new reference and also handles a
// nullptr from a failed conversion.
bool set_count(PyObject* dict, const char* key, uint64_t count) {
  return set_owned_item(dict, key, PyLong_FromUnsignedLongLong(count));
}

PyObject* timeline_list(const Timeline& timeline) {
  // Each point becomes a (timestamp, count) tuple. PyTuple_Pack adds its own references, so the
  // two PyRefs drop theirs when the lambda returns.
  return list_of(timeline, [](const TimelinePoint& point) -> PyObject* {
    PyRef timestamp(PyFloat_FromDouble(point.timestamp));
    PyRef count(PyLong_FromUnsignedLongLong(point.count));
    if (!timestamp || !count) return nullptr;
    return PyTuple_Pack(2, timestamp.get(), count.get());
  });
}

// Serves operations and examples. If any step fails, the partly filled dict is released through
// PyRef and nullptr is returned with the error set.
PyObject* seen_dict(const SeenStatistics& block) {
  PyRef dict(PyDict_New());
  if (!dict || !set_count(dict.get(), "seen", block.seen) ||
      !set_count(dict.get(), "total", block.total) ||
      !set_owned_item(dict.get(), "timeline", timeline_list(block.timeline))) {
    return nullptr;
  }
  return dict.release();
}

// Serves parameters and keywords, which carry the positive, negative and partial counts besides
// full and total.
PyObject* graded_dict(const GradedStatistics& block) {
  PyRef dict(PyDict_New());
  if (!dict || !set_count(dict.get(), "positive", block.positive) ||
      !set_count(dict.get(), "negative", block.negative) ||
      !set_count(dict.get(), "partial", block.partial) ||
      !set_count(dict.get(), "full", block.full) ||
      !set_count(dict.get(), "total", block.total) ||
      !set_owned_item(dict.get(), "timeline", timeline_list(block.timeline))) {
    return nullptr;
  }
  return dict.release();
}

PyObject* responses_dict(const ResponseStatistics& block) {
  PyRef dict(PyDict_New());
  // The 32-bit sum is widened exactly, so its own precision shows.
  if (!dict || !set_count(dict.get(), "seen", block.seen) ||
      !set_count(dict.get(), "total", block.total) ||
      !set_owned_item(dict.get(), "elapsed_total_seconds",
                PyFloat_FromDouble(static_cast<double>(block.elapsed_total_seconds))) ||
      !set_owned_item(dict.get(), "timeline", timeline_list(block.timeline))) {
    return nullptr;
  }
  return dict.release();
}

// Unlike the other blocks, this one has no timeline key.
PyObject* response_keywords_dict(const ResponseKeywordStatistics& block) {
  PyRef dict(PyDict_New());
  if (!dict || !set_count(dict.get(), "reached", block.reached) ||
      !set_count(dict.get(), "violated", block.violated) ||
      !set_count(dict.get(), "total", block.total)) {
    return nullptr;
  }
  return dict.release();
}

// The top-level keys are the same texts as kDimensionTexts, so statistic and check_thresholds name
// dimensions alike.
PyObject* statistic_dict(const CoverageStatistics& stats) {
  PyRef dict(PyDict_New());
  if (!dict || !set_owned_item(dict.get(), "operations", seen_dict(stats.operations)) ||
      !set_owned_item(dict.get(), "parameters", graded_dict(stats.parameters)) ||
      !set_owned_item(dict.get(), "keywords", graded_dict(stats.keywords)) ||
      !set_owned_item(dict.get(), "examples", seen_dict(stats.examples)) ||
      !set_owned_item(dict.get(), "responses", responses_dict(stats.responses)) ||
      !set_owned_item(dict.get(), "response_keywords", response_keywords_dict(stats.response_keywords))) {
    return nullptr;
  }
  return dict.release();
}

PyObject* failures_list(const std::vector<ThresholdFailure>& failures) {
  // Builds one dict per failure, in ascending dimension code, because check_dimensions visits
  // codes in that order.
  return list_of(failures, [](const ThresholdFailure& failure) -> PyObject* {
    PyRef dict(PyDict_New());
    if (!dict ||
        !set_owned_item(dict.get(), "dimension",
                        PyUnicode_FromString(kDimensionTexts[static_cast<size_t>(failure.dimension)])) ||
        !set_owned_item(dict.get(), "actual", PyFloat_FromDouble(failure.actual)) ||
        !set_owned_item(dict.get(), "minimum", PyFloat_FromDouble(failure.minimum))) {
      return nullptr;
    }
    return dict.release();
  });
}

// What is buffered evaluated, then fresh statistics; nothing with the panic exception
// raised when the core reports a broken invariant.
std::optional<CoverageStatistics> fresh_statistics(CoverageState& state) {
  // Buffered interactions are evaluated first. Otherwise the statistics would leave out exchanges
  // that were recorded but not yet processed.
  if (auto broken = flush_interaction_buffer(state)) {
    raise_panic(*broken);
    return std::nullopt;
  }
  // After the flush, the statistics are computed from the paths of the state's spec alone.
  auto stats = compute_coverage_statistics(state.spec.paths);
  if (!stats) {
    raise_panic(stats.error());
    return std::nullopt;
  }
  return std::move(stats).value();
}

}  // namespace

PyObject* statistic(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    CoverageMapObject* map = check_coverage_map(self);
    if (map == nullptr) return nullptr;
    // Exclusive use is needed because flushing changes the state. A concurrent or re-entrant call
    // fails at once with RuntimeError rather than waiting.
    ExclusiveUse use(map->contents.use);
    if (!use) return nullptr;
    std::optional<CoverageStatistics> stats = fresh_statistics(map->contents.state);
    if (!stats) return nullptr;
    return statistic_dict(*stats);
  });
}

PyObject* check_thresholds(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                           PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* given[kDimensionCount];
    // given is filled in kCheckThresholdsParams order, with nullptr for omitted keywords, so the
    // loop below indexes it by dimension code.
    if (!match_arguments(kCheckThresholdsSignature, args, nargsf, kwnames, given)) return nullptr;
    CoverageMapObject* map = check_coverage_map(self);
    if (map == nullptr) return nullptr;
    ExclusiveUse use(map->contents.use);
    if (!use) return nullptr;
    std::array<std::optional<double>, kDimensionCount> minimums;
    // Conversion runs after the flag is taken, so a __float__ that calls back into this map gets
    // "Already borrowed". The first argument that cannot be converted stops the call before
    // anything is flushed.
    for (size_t code = 0; code < kDimensionCount; ++code) {
      if (!minimum_argument(given[code], kDimensionTexts[code], minimums[code])) return nullptr;
    }
    std::optional<CoverageStatistics> stats = fresh_statistics(map->contents.state);
    if (!stats) return nullptr;
    // Returns an empty list when every given minimum is met, or when its dimension is skipped for
    // having no data.
    return failures_list(check_dimensions(*stats, minimums));
  });
}

}  // namespace vo::py
