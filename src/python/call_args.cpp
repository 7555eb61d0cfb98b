// Classic calls turned into the fast-call form the matcher reads: the positional items
// followed by the keyword values, with a tuple of the keyword names.
#include "python/call_args.h"

#include <vector>

#include "python/pyref.h"

namespace vo::py {

namespace {

bool names_parameter(const Signature& signature, PyObject* key) {
  if (!PyUnicode_Check(key)) return false;
  for (size_t i = 0; i < signature.count; ++i) {
    if (PyUnicode_CompareWithASCIIString(key, signature.params[i].name) == 0) return true;
  }
  return false;
}

}  // namespace

bool match_call_arguments(const Signature& signature, PyObject* args, PyObject* kwargs, PyObject** out,
                          bool ignore_unknown) {
  const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  std::vector<PyObject*> values;
  values.reserve(static_cast<size_t>(nargs) + (kwargs == nullptr ? 0 : static_cast<size_t>(PyDict_GET_SIZE(kwargs))));
  for (Py_ssize_t i = 0; i < nargs; ++i) values.push_back(PyTuple_GET_ITEM(args, i));
  PyRef names;
  if (kwargs != nullptr && PyDict_GET_SIZE(kwargs) > 0) {
    names = PyRef(PyList_New(0));
    if (!names) return false;
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    // The dict is the call's own copy: nothing runs while it is walked.
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      if (ignore_unknown && !names_parameter(signature, key)) continue;
      if (PyList_Append(names.get(), key) < 0) return false;
      values.push_back(value);
    }
    names = PyRef(PyList_AsTuple(names.get()));
    if (!names) return false;
    if (PyTuple_GET_SIZE(names.get()) == 0) names = PyRef();
  }
  return match_arguments(signature, values.data(), nargs, names.get(), out);
}

}  // namespace vo::py
