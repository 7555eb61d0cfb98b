// Whole documents between Python objects and JsonValue. Numbers cross as one-entry
// dicts under kNumberKey holding their decimal text, so that no digit is lost.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "json/value.h"

namespace vo::py {

// The key of a one-entry dict that stands for a number; no description uses it.
inline constexpr char kNumberKey[] = "$velmarra_orvane:number";

// Converts a Python object into `out`; false with the first refusal raised as a Python
// error. Nesting deeper than kDescriptionDepth, or an object that contains itself, is
// refused with ValueError or RecursionError.
bool python_to_json_value(PyObject* obj, JsonValue& out);

// A new Python object for the value (None, bool, str, list, dict, or a number dict);
// nullptr with an error set when the interpreter cannot create one.
PyObject* json_value_to_python(const JsonValue& value);

}  // namespace vo::py
