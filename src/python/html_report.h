// The HTML members of CoverageMap and the report members that choose their writer by
// format: generate_report, save_report, generate_html_report and save_html_report.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace vo::py {

PyObject* generate_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                          PyObject* kwnames);
PyObject* save_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* generate_html_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                               PyObject* kwnames);
PyObject* save_html_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                           PyObject* kwnames);

extern const char kGenerateReportDoc[];
extern const char kSaveReportDoc[];
extern const char kGenerateHtmlReportDoc[];
extern const char kSaveHtmlReportDoc[];

}  // namespace vo::py
