// Building the dicts and lists that members hand to Python: every step takes over a new
// reference and fails with the interpreter's error set, so a caller only checks a bool
// or a null pointer.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <vector>  // std::vector

#include "python/pyref.h"  // PyRef

namespace vo::py {

// Sets dict[key] = value, taking over the new reference `value` (nullptr: failure).
inline bool set_owned_item(PyObject* dict, const char* key, PyObject* value) {
  PyRef owned(value);
  return owned && PyDict_SetItemString(dict, key, owned.get()) == 0;
}

// A new list of convert(item) for every item (each a new reference, nullptr on failure);
// nullptr with the error when one conversion fails.
template <class T, class Convert>
PyObject* list_of(const std::vector<T>& items, Convert&& convert) {
  PyRef list(PyList_New(static_cast<Py_ssize_t>(items.size())));
  if (!list) return nullptr;
  for (size_t i = 0; i < items.size(); ++i) {
    PyObject* item = convert(items[i]);
    if (item == nullptr) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);  // steals `item`
  }
  return list.release();
}

}  // namespace vo::py
