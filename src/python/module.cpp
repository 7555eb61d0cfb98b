// The extension module velmarra_orvane: one class, CoverageMap, added by the module's
// single execution step (multi-phase initialisation).
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "python/coverage_map.h"
#include "python/errors.h"
#include "python/pyref.h"
#include "python/wrappers.h"

#include <string>

namespace vo::py {
namespace {

// Appends "CoverageMap" to the module's __all__, making the list when there is none.
int add_to_all(PyObject* module) {
  PyRef all(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
    PyErr_Clear();
    all = PyRef(PyList_New(0));
    if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return -1;
  } else if (!PyList_Check(all.get())) {
    raise_wrong_type(all.get(), "list");
    return -1;
  }
  PyRef name(PyUnicode_FromString("CoverageMap"));
  if (name && PyList_Append(all.get(), name.get()) == 0) return 0;
  // Keep the interpreter's reason behind the fixed opening words.
  PyRef cause(take_exception());
  PyRef reason(cause ? PyObject_Str(cause.get()) : nullptr);
  PyErr_Clear();
  const char* text = reason ? PyUnicode_AsUTF8(reason.get()) : nullptr;
  PyErr_Clear();
  raise_panic(std::string("could not append __name__ to __all__: ") + (text ? text : "unknown error"));
  return -1;
}

// The module's one execution step: adds CoverageMap and its name in __all__, after the
// importing thread has claimed its thread-local storage.
int module_exec(PyObject* module) {
  try {
    claim_thread_storage();
    PyTypeObject* type = coverage_map_type();
    if (type == nullptr || add_to_all(module) < 0) return -1;
    return PyObject_SetAttrString(module, "CoverageMap", reinterpret_cast<PyObject*>(type));
  } catch (...) {
    set_error_from_current_exception();
    return -1;
  }
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
#if PY_VERSION_HEX >= 0x030C0000
    // Deliberately more than the execution step: the class object is created once per
    // process and shared, so a second interpreter must not import this module. Without
    // the slot, Python 3.12+ would take the module as safe there.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "velmarra_orvane",
    "",
    0,
    nullptr,
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace
}  // namespace vo::py

PyMODINIT_FUNC PyInit_velmarra_orvane(void) { return PyModuleDef_Init(&vo::py::module_def); }
