// The report model handed to Python as plain dicts and lists: one operation's report,
// every operation's report, and the whole versioned JSON report.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "reports/json_report.h"       // JsonReport
#include "reports/operation_report.h"  // OperationReport

namespace vo::py {

// The dict of one operation report, with the keys, order and presence rules of the JSON
// report text; every number as a Python int or float. nullptr with an error set when the
// interpreter cannot build it.
PyObject* operation_report_to_dict(const OperationReport& report);

// The dict of a whole report ("$schema" first, "operations" last).
PyObject* json_report_to_dict(const JsonReport& report);

// Members of CoverageMap and their docstrings.
PyObject* operation_report(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                           PyObject* kwnames);
PyObject* operation_reports(PyObject* self, PyObject* unused);
PyObject* build_json_report(PyObject* self, PyObject* unused);
extern const char kOperationReportDoc[];
extern const char kOperationReportsDoc[];
extern const char kBuildJsonReportDoc[];

}  // namespace vo::py
