// Draining what a buffering map holds, for a collecting process to replay: the buffered
// exchanges and the recorded errors as plain dicts.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace vo::py {

// Methods (METH_NOARGS) and their docstrings.
PyObject* drain_interactions(PyObject* self, PyObject*);
PyObject* drain_errors(PyObject* self, PyObject*);
extern const char kDrainInteractionsDoc[];
extern const char kDrainErrorsDoc[];

}  // namespace vo::py
