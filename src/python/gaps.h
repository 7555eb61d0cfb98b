// coverage_gaps and uncovered_keywords: what the tests have not exercised yet, as lists
// of dicts.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace vo::py {

// Methods (METH_NOARGS) and their docstrings.
PyObject* coverage_gaps(PyObject* self, PyObject* unused);
PyObject* uncovered_keywords(PyObject* self, PyObject* unused);
extern const char kCoverageGapsDoc[];
extern const char kUncoveredKeywordsDoc[];

}  // namespace vo::py
