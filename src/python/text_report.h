// generate_text_report: the plain-text coverage table handed to Python as a str, with its
// keyword arguments turned into the table's options.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace vo::py {

// METH_FASTCALL | METH_KEYWORDS.
PyObject* generate_text_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                               PyObject* kwnames);
extern const char kGenerateTextReportDoc[];

}  // namespace vo::py
