// The extension module velmarra_orvane: one class, CoverageMap, set up by multi-phase
// initialisation. The class has no constructor of its own; instances come from its
// class methods.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace {

struct CoverageMapObject {
  PyObject_HEAD
};

void coverage_map_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free(self);
  Py_DECREF(type);
}

PyType_Slot coverage_map_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(coverage_map_dealloc)},
    {0, nullptr},
};

PyType_Spec coverage_map_spec = {
    // A dotless name gives the class the module "builtins".
    "CoverageMap",
    static_cast<int>(sizeof(CoverageMapObject)),
    0,
    // No Py_TPFLAGS_BASETYPE (not subclassable), no Py_TPFLAGS_HAVE_GC (the object holds
    // no Python references that could form a cycle).
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    coverage_map_slots,
};

int module_exec(PyObject* module) {
  PyObject* type = PyType_FromModuleAndSpec(module, &coverage_map_spec, nullptr);
  if (type == nullptr) return -1;
  if (PyModule_AddObjectRef(module, "CoverageMap", type) < 0) {
    Py_DECREF(type);
    return -1;
  }
  Py_DECREF(type);
  PyObject* all = Py_BuildValue("[s]", "CoverageMap");
  if (all == nullptr) return -1;
  if (PyModule_AddObject(module, "__all__", all) < 0) {
    Py_DECREF(all);
    return -1;
  }
  return 0;
}

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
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

PyMODINIT_FUNC PyInit_velmarra_orvane(void) { return PyModuleDef_Init(&module_def); }
