// The direct recording members of CoverageMap: one exchange from duck-typed objects, an
// error for an operation, and a batch of the API-testing tool for one operation.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace vo::py {

// Methods (METH_FASTCALL | METH_KEYWORDS) and their docstrings (text signature only).
PyObject* record(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* record_error(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* record_strandvex_interactions(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                        PyObject* kwnames);
extern const char kRecordDoc[];
extern const char kRecordErrorDoc[];
extern const char kRecordStrandvexInteractionsDoc[];

}  // namespace vo::py
