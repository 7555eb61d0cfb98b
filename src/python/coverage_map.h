// The CoverageMap class: its object layout, creation and the class check.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "recording/coverage_state.h"
#include "python/use_flag.h"

namespace vo::py {

struct CoverageMapObject {
  PyObject_HEAD
  // Built in place after allocation and destroyed in dealloc.
  struct Contents {
    UseFlag use;
    CoverageState state;
  } contents;
};

// The class, created on first need and kept for the life of the process; nullptr with an
// error set when it cannot be created.
PyTypeObject* coverage_map_type();

// A new CoverageMap owning `state`, with its use flag free. When the object cannot be
// allocated the state is dropped and nullptr returned with the interpreter's error.
PyObject* new_coverage_map_object(CoverageState&& state);

// `obj` as a CoverageMap, or nullptr with TypeError naming its type and CoverageMap.
CoverageMapObject* check_coverage_map(PyObject* obj);

}  // namespace vo::py
