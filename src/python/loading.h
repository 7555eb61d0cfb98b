// The three constructors of CoverageMap: from a dict, a file and a URL.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <string>

#include "json/value.h"

namespace vo::py {

// A description read and converted, with what the map is built with.
struct LoadedDescription {
  JsonValue document;
  std::optional<std::string> base_path;
  std::optional<std::string> location;
  bool buffering = false;
  // Fetched by from_url: its file references name no local file and are never read.
  bool downloaded = false;
};

// The buffering flag: the argument when given, otherwise whether _VELMARRA_XDIST is "1".
bool buffering_flag(std::optional<bool> argument);

// Class methods (METH_FASTCALL | METH_KEYWORDS | METH_CLASS) and their docstrings.
PyObject* from_dict(PyObject* cls, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* from_path(PyObject* cls, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* from_url(PyObject* cls, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
extern const char kFromDictDoc[];
extern const char kFromPathDoc[];
extern const char kFromUrlDoc[];

}  // namespace vo::py
