// Matching a call's arguments against a text signature, and converting them, with the
// TypeError texts every callable of the binding shares.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <optional>
#include <string>

namespace vo::py {

struct Param {
  const char* name;
  bool keyword_only;
  bool required;
};

// Positional parameters come first, required ones before optional ones; keyword-only
// parameters follow.
struct Signature {
  const char* full_name;  // "CoverageMap.from_dict()"
  const Param* params;
  size_t count;
};

// Matches a METH_FASTCALL | METH_KEYWORDS call. On success out[i] holds a borrowed
// reference to the value of params[i], or nullptr when it was not given. On failure a
// TypeError is set and false returned.
bool match_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargsf,
                     PyObject* kwnames, PyObject** out);

// Argument converters. `value` may be nullptr (not given), which counts as None. On
// failure they return false with an error set; a TypeError names the argument.
bool str_argument(PyObject* value, const char* name, std::string& out);
bool optional_str_argument(PyObject* value, const char* name, std::optional<std::string>& out);
bool optional_bool_argument(PyObject* value, const char* name, std::optional<bool>& out);
// A bool; not given (nullptr) keeps the default, None is refused like any other object.
bool flag_argument(PyObject* value, const char* name, bool& out);

// The text of a str (or subclass) as UTF-8; false with UnicodeEncodeError set for a str
// holding lone surrogates.
bool str_text(PyObject* str, std::string& out);

}  // namespace vo::py
