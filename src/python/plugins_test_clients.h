// DjangoPlugin and FlaskPlugin: attaching a map to the test clients of Django and
// werkzeug (Flask), and the CoverageMap attributes that hand them out.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace vo::py {

// The classes, created on first need and kept for the life of the process; nullptr with
// an error set when one cannot be created.
PyTypeObject* django_plugin_type();
PyTypeObject* flask_plugin_type();

// Getters of the read-only CoverageMap attributes `django` and `flask`: a new plugin
// bound to the map on every read.
PyObject* coverage_map_django(PyObject* self, void* closure);
PyObject* coverage_map_flask(PyObject* self, void* closure);

}  // namespace vo::py
