// The CoverageMap class. Members are added here as the parts of the system they reach
// are built; today: the three constructors and the two hand-over readers that need no
// recording.
#include "python/coverage_map.h"

#include <new>  // placement new
#include <utility>

#include "python/convert.h"
#include "python/errors.h"
#include "python/gaps.h"
#include "python/handover.h"
#include "python/html_report.h"
#include "python/loading.h"
#include "python/plugins.h"
#include "python/plugins_test_clients.h"
#include "python/pyref.h"
#include "python/recording.h"
#include "python/report_dicts.h"
#include "python/report_files.h"
#include "python/statistics.h"
#include "python/text_report.h"

namespace vo::py {

namespace {

// Created on the first call to coverage_map_type and kept for the life of the process; a failed
// creation leaves it nullptr, so the next call tries again.
PyTypeObject* g_coverage_map_type = nullptr;

// Returns a new reference, or nullptr with an error set. The text is decoded with surrogateescape,
// so bytes that are not valid UTF-8 come back as lone surrogates instead of failing the call.
PyObject* optional_text(const std::optional<std::string>& text) {
  if (!text) Py_RETURN_NONE;
  return PyUnicode_DecodeUTF8(text->data(), static_cast<Py_ssize_t>(text->size()), "surrogateescape");
}

// Builds a new dict with the keys base_path and location from the map's state. Either value may be
// None when the state holds no text for it.
PyObject* get_options(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    CoverageMapObject* map = check_coverage_map(self);
    if (map == nullptr) return nullptr;
    // The state is read only while this shared use is held. When the use cannot be taken, the
    // method returns nullptr before it touches the state.
    SharedUse use(map->contents.use);
    if (!use) return nullptr;
    const CoverageState& state = map->contents.state;
    PyRef options(PyDict_New());
    PyRef base_path(optional_text(state.base_path));
    PyRef location(optional_text(state.location));
    // The three creations are checked together, and the short-circuit stops at the first failed
    // insert. Each PyRef releases whatever it already holds, so a failure part-way through leaves
    // no reference behind.
    if (!options || !base_path || !location ||
        PyDict_SetItemString(options.get(), "base_path", base_path.get()) < 0 ||
        PyDict_SetItemString(options.get(), "location", location.get()) < 0) {
      return nullptr;
    }
    // release hands the dict's reference to the caller; without it, the PyRef would free the
    // result on return.
    return options.release();
  });
}

// Returns None when the state holds no document. Otherwise the whole document is converted into
// new Python objects, with numbers as one-entry number dicts.
PyObject* get_schema(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    CoverageMapObject* map = check_coverage_map(self);
    if (map == nullptr) return nullptr;
    SharedUse use(map->contents.use);
    if (!use) return nullptr;
    const CoverageState& state = map->contents.state;
    if (!state.document) Py_RETURN_NONE;
    return json_value_to_python(*state.document);
  });
}

// Contents was built with placement new inside memory from tp_alloc, so its destructor has to be
// run by hand before tp_free. The type is read first because self is gone after tp_free. Each
// instance of a heap type holds a reference to that type, which the final Py_DECREF drops.
void coverage_map_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  reinterpret_cast<CoverageMapObject*>(self)->contents.~Contents();
  type->tp_free(self);
  Py_DECREF(type);
}

// Casts through a plain function pointer so that functions with fast-call or other signatures fit
// the PyCFunction field. The flags of each table entry tell the interpreter how the function is
// really called.
template <class F>
PyCFunction as_cfunction(F f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

constexpr int kFastCall = METH_FASTCALL | METH_KEYWORDS;

// The first three entries must stay the class-method constructors, because
// put_attributes_after_constructors moves every entry from index 3 onward. The all-null entry ends
// the table.
PyMethodDef coverage_map_methods[] = {
    {"from_dict", as_cfunction(from_dict), kFastCall | METH_CLASS, kFromDictDoc},
    {"from_path", as_cfunction(from_path), kFastCall | METH_CLASS, kFromPathDoc},
    {"from_url", as_cfunction(from_url), kFastCall | METH_CLASS, kFromUrlDoc},
    {"record_error", as_cfunction(record_error), kFastCall, kRecordErrorDoc},
    {"record_strandvex_interactions", as_cfunction(record_strandvex_interactions), kFastCall,
     kRecordStrandvexInteractionsDoc},
    {"record", as_cfunction(record), kFastCall, kRecordDoc},
    {"statistic", as_cfunction(statistic), METH_NOARGS, kStatisticDoc},
    {"uncovered_keywords", as_cfunction(uncovered_keywords), METH_NOARGS, kUncoveredKeywordsDoc},
    {"build_json_report", as_cfunction(build_json_report), METH_NOARGS, kBuildJsonReportDoc},
    {"operation_report", as_cfunction(operation_report), kFastCall, kOperationReportDoc},
    {"operation_reports", as_cfunction(operation_reports), METH_NOARGS, kOperationReportsDoc},
    {"coverage_gaps", as_cfunction(coverage_gaps), METH_NOARGS, kCoverageGapsDoc},
    {"check_thresholds", as_cfunction(check_thresholds), kFastCall, kCheckThresholdsDoc},
    {"generate_text_report", as_cfunction(generate_text_report), kFastCall, kGenerateTextReportDoc},
    {"generate_markdown_report", as_cfunction(generate_markdown_report), kFastCall,
     kGenerateMarkdownReportDoc},
    {"generate_report", as_cfunction(generate_report), kFastCall, kGenerateReportDoc},
    {"save_report", as_cfunction(save_report), kFastCall, kSaveReportDoc},
    {"generate_html_report", as_cfunction(generate_html_report), kFastCall, kGenerateHtmlReportDoc},
    {"generate_json_report", as_cfunction(generate_json_report), METH_NOARGS, kGenerateJsonReportDoc},
    {"save_html_report", as_cfunction(save_html_report), kFastCall, kSaveHtmlReportDoc},
    {"save_json_report", as_cfunction(save_json_report), kFastCall, kSaveJsonReportDoc},
    {"save_markdown_report", as_cfunction(save_markdown_report), kFastCall, kSaveMarkdownReportDoc},
    {"drain_interactions", as_cfunction(drain_interactions), METH_NOARGS, kDrainInteractionsDoc},
    {"drain_errors", as_cfunction(drain_errors), METH_NOARGS, kDrainErrorsDoc},
    {"get_options", as_cfunction(get_options), METH_NOARGS,
     "get_options($self)\n--\n\n"
     "Return the arguments this map was built with, as a dict with keys `base_path`\n"
     "and location (both str | None). Empty values if buffering is not enabled.\n"
     "\n"
     "Used by xdist workers so the controller can rebuild an equivalent map."},
    {"get_schema", as_cfunction(get_schema), METH_NOARGS,
     "get_schema($self)\n--\n\n"
     "Return the stored `OpenAPI` schema dict, or None if buffering is not enabled.\n"
     "\n"
     "Used by xdist workers to send the schema to the controller process."},
    {nullptr, nullptr, 0, nullptr},
};

// The plugin attributes, in the order requests, httpx, django, flask.
PyGetSetDef coverage_map_getset[] = {
    {"requests", coverage_map_requests, nullptr, nullptr, nullptr},
    {"httpx", coverage_map_httpx, nullptr, nullptr, nullptr},
    {"django", coverage_map_django, nullptr, nullptr, nullptr},
    {"flask", coverage_map_flask, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const char kClassDoc[] =
    "Tracks API test coverage against an `OpenAPI` specification.\n"
    "\n"
    "The main entry point of velmarra_orvane: load the `OpenAPI` spec, record HTTP\n"
    "traffic, and generate coverage reports.\n"
    "\n"
    "Example:\n"
    "```python\n"
    ">>> import velmarra_orvane\n"
    ">>> import requests\n"
    ">>> coverage = velmarra_orvane.CoverageMap.from_path(\"openapi.json\")\n"
    ">>> session = coverage.requests.track_session(requests.Session())\n"
    ">>> session.get(\"https://api.example.test/pets\")\n"
    ">>> coverage.save_report(output_file=\"coverage.html\")\n"
    "```";

// There is no tp_new slot. Together with DISALLOW_INSTANTIATION, instances come only from
// new_coverage_map_object.
PyType_Slot coverage_map_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(coverage_map_dealloc)},
    {Py_tp_methods, coverage_map_methods},
    {Py_tp_getset, coverage_map_getset},
    {Py_tp_doc, const_cast<char*>(kClassDoc)},
    {0, nullptr},
};

// Each instance is exactly one CoverageMapObject, and the item size is 0.
PyType_Spec coverage_map_spec = {
    // The class belongs to no module of its own: its __module__ is "builtins".
    "builtins.CoverageMap",
    static_cast<int>(sizeof(CoverageMapObject)),
    0,
    // Not subclassable; no Py_TPFLAGS_HAVE_GC, since a map holds no Python references
    // that could form a cycle.
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE,
    coverage_map_slots,
};

// The class's members come in the order of its API table, where the plugin attributes
// follow the three constructors. The type builder enters every method before any
// attribute, so the methods behind the constructors are moved after the attributes,
// while the class is still private to this function.
bool put_attributes_after_constructors(PyTypeObject* type) {
  // A dict keeps insertion order, so deleting a key and setting it again moves it to the end.
  // After the loop the order is from_dict, from_path, from_url, requests, httpx, django, flask,
  // record_error, and so on.
  PyObject* dict = type->tp_dict;
  for (const PyMethodDef* def = coverage_map_methods + 3; def->ml_name != nullptr; ++def) {
    // borrow takes a reference of its own, so the member stays alive between its removal from the
    // dict and its reinsertion.
    PyRef member = PyRef::borrow(PyDict_GetItemString(dict, def->ml_name));
    if (!member || PyDict_DelItemString(dict, def->ml_name) < 0 ||
        PyDict_SetItemString(dict, def->ml_name, member.get()) < 0) {
      // PyDict_GetItemString returns nullptr for an absent key without setting an error. That case
      // is reported here as SystemError, so the function never fails without an error set.
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "CoverageMap member missing");
      return false;
    }
  }
  // The type's attributes were changed directly in tp_dict, so the interpreter's attribute cache
  // for the type must be invalidated.
  PyType_Modified(type);
  return true;
}

}  // namespace

PyTypeObject* coverage_map_type() {
  if (g_coverage_map_type == nullptr) {
    PyTypeObject* type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&coverage_map_spec));
    // On failure the half-built type is released and nothing is cached.
    if (type == nullptr || !put_attributes_after_constructors(type)) {
      Py_XDECREF(type);
      return nullptr;
    }
    g_coverage_map_type = type;
  }
  return g_coverage_map_type;
}

// Returns a new reference, or nullptr with an error set. tp_alloc gives raw object memory, and the
// placement new puts a fresh UseFlag and the moved state into it. This is the only way the code
// creates a map.
PyObject* new_coverage_map_object(CoverageState&& state) {
  PyTypeObject* type = coverage_map_type();
  if (type == nullptr) return nullptr;
  PyObject* obj = type->tp_alloc(type, 0);
  if (obj == nullptr) return nullptr;  // `state` is dropped by its owner
  new (&reinterpret_cast<CoverageMapObject*>(obj)->contents)
      CoverageMapObject::Contents{UseFlag{}, std::move(state)};
  return obj;
}

// Returns self viewed as a CoverageMapObject, or nullptr with a TypeError naming CoverageMap. It
// can also return nullptr when the type itself cannot be created.
CoverageMapObject* check_coverage_map(PyObject* obj) {
  PyTypeObject* type = coverage_map_type();
  if (type == nullptr) return nullptr;
  if (!PyObject_TypeCheck(obj, type)) {
    raise_wrong_type(obj, "CoverageMap");
    return nullptr;
  }
  return reinterpret_cast<CoverageMapObject*>(obj);
}

}  // namespace vo::py
