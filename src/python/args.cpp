// The argument matcher. Its messages follow the interpreter's own wording for calls that
// do not fit a signature.
#include "python/args.h"

#include <cstring>
#include <string>
#include <vector>

#include "python/errors.h"

namespace vo::py {

namespace {

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'"
std::string name_list(const std::vector<const char*>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i != 0) {
      // A comma appears only with three or more names, and the last name is joined by " and ".
      if (names.size() > 2) out += ',';
      out += i + 1 == names.size() ? " and " : " ";
    }
    out += '\'';
    out += names[i];
    out += '\'';
  }
  return out;
}

// Collects, in signature order, every required parameter of the asked kind that is still unfilled
// and raises one TypeError naming them all, such as "f missing 2 required positional arguments:
// 'a' and 'b'". Returns true when it raised.
bool report_missing(const Signature& sig, PyObject** out, bool keyword_only) {
  std::vector<const char*> missing;
  for (size_t i = 0; i < sig.count; ++i) {
    const Param& p = sig.params[i];
    if (p.keyword_only == keyword_only && p.required && out[i] == nullptr) missing.push_back(p.name);
  }
  if (missing.empty()) return false;
  set_error(PyExc_TypeError, std::string(sig.full_name) + " missing " + std::to_string(missing.size()) +
                                 " required " + (keyword_only ? "keyword" : "positional") + " " +
                                 (missing.size() == 1 ? "argument" : "arguments") + ": " +
                                 name_list(missing));
  return true;
}

}  // namespace

// out needs sig.count slots. Positional arguments fill the first nargs slots in order, so
// positional parameters must come before keyword-only ones in params. Keyword values follow the
// positionals in args, in kwnames order.
bool match_arguments(const Signature& sig, PyObject* const* args, Py_ssize_t nargsf,
                     PyObject* kwnames, PyObject** out) {
  // PyVectorcall_NARGS strips the offset flag bit from the count.
  const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
  size_t positional = 0;
  size_t required_positional = 0;
  for (size_t i = 0; i < sig.count; ++i) {
    out[i] = nullptr;
    if (!sig.params[i].keyword_only) {
      ++positional;
      if (sig.params[i].required) ++required_positional;
    }
  }
  if (static_cast<size_t>(nargs) > positional) {
    const char* verb = nargs == 1 ? "was" : "were";
    // With optional positionals the message gives a range, as in "takes from 1 to 3 positional
    // arguments but 4 were given".
    if (required_positional != positional) {
      PyErr_Format(PyExc_TypeError, "%s takes from %zu to %zu positional arguments but %zd %s given",
                   sig.full_name, required_positional, positional, nargs, verb);
    } else {
      PyErr_Format(PyExc_TypeError, "%s takes %zu positional arguments but %zd %s given",
                   sig.full_name, positional, nargs, verb);
    }
    return false;
  }
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];

  const Py_ssize_t nkw = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    PyObject* key = PyTuple_GET_ITEM(kwnames, k);
    size_t found = sig.count;
    for (size_t i = 0; i < sig.count; ++i) {
      if (PyUnicode_CompareWithASCIIString(key, sig.params[i].name) == 0) {
        found = i;
        break;
      }
    }
    if (found == sig.count) {
      PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", sig.full_name, key);
      return false;
    }
    // A keyword naming a slot already filled by position or by an earlier keyword is refused.
    if (out[found] != nullptr) {
      PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%s'", sig.full_name,
                   sig.params[found].name);
      return false;
    }
    out[found] = args[nargs + k];
  }
  // Missing positionals are reported before missing keyword-only ones, so one call raises only one
  // of the two messages.
  if (report_missing(sig, out, false)) return false;
  if (report_missing(sig, out, true)) return false;
  return true;
}

bool str_text(PyObject* str, std::string& out) {
  Py_ssize_t size = 0;
  // The UTF-8 buffer belongs to the str and is copied out; a failure leaves the interpreter's
  // exception set.
  const char* text = PyUnicode_AsUTF8AndSize(str, &size);
  if (text == nullptr) return false;
  out.assign(text, static_cast<size_t>(size));
  return true;
}

// A missing value is reported as a None of the wrong type. Both failures pass through
// rename_argument_error with the argument's name.
bool str_argument(PyObject* value, const char* name, std::string& out) {
  if (value == nullptr || !PyUnicode_Check(value)) {
    raise_wrong_type(value == nullptr ? Py_None : value, "str");
    rename_argument_error(name);
    return false;
  }
  if (!str_text(value, out)) {
    rename_argument_error(name);
    return false;
  }
  return true;
}

bool optional_str_argument(PyObject* value, const char* name, std::optional<std::string>& out) {
  // Reset first, so absent, None and failing values all leave out empty.
  out.reset();
  if (value == nullptr || value == Py_None) return true;
  std::string text;
  if (!str_argument(value, name, text)) return false;
  out = std::move(text);
  return true;
}

bool optional_bool_argument(PyObject* value, const char* name, std::optional<bool>& out) {
  out.reset();
  if (value == nullptr || value == Py_None) return true;
  if (PyBool_Check(value)) {
    out = value == Py_True;
    return true;
  }
  // numpy's boolean scalars count by their truth value, as the interpreter's own
  // conversions of flags do.
  const char* tp_name = Py_TYPE(value)->tp_name;
  // numpy's type is recognised by its tp_name under either spelling, without importing numpy.
  if (std::strcmp(tp_name, "numpy.bool_") == 0 || std::strcmp(tp_name, "numpy.bool") == 0) {
    const int truth = PyObject_IsTrue(value);
    if (truth < 0) {
      rename_argument_error(name);
      return false;
    }
    out = truth == 1;
    return true;
  }
  raise_wrong_type(value, "bool");
  rename_argument_error(name);
  return false;
}

bool flag_argument(PyObject* value, const char* name, bool& out) {
  // An absent value leaves out at its default, but None is refused, unlike the optional_ readers.
  // After that check, success always sets converted, so the dereference below holds.
  if (value == nullptr) return true;
  if (value == Py_None) {
    raise_wrong_type(value, "bool");
    rename_argument_error(name);
    return false;
  }
  std::optional<bool> converted;
  if (!optional_bool_argument(value, name, converted)) return false;
  out = *converted;
  return true;
}

}  // namespace vo::py
