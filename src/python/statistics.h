// statistic and check_thresholds: the coverage statistics as a nested dict, and the
// dimensions whose coverage falls below the caller's minimums.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace vo::py {

// statistic is METH_NOARGS; check_thresholds METH_FASTCALL | METH_KEYWORDS.
PyObject* statistic(PyObject* self, PyObject* unused);
PyObject* check_thresholds(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                           PyObject* kwnames);
extern const char kStatisticDoc[];
extern const char kCheckThresholdsDoc[];

}  // namespace vo::py
