// Python errors raised by the binding: the fixed texts, the panic exception, and the
// conversion of C++ exceptions at every entry point.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <string_view>

#include "base/invariant.h"

namespace vo::py {

// The class raised when an internal consistency check fails. It derives from
// BaseException so that `except Exception` does not hide a broken invariant. Created
// once per process; nullptr with a Python error set when that fails.
PyObject* panic_exception_type();

// Sets `type` with a message given as UTF-8 (invalid bytes are replaced). Returns nullptr
// so that callers can write `return set_error(...)`.
std::nullptr_t set_error(PyObject* type, std::string_view message);
std::nullptr_t raise_panic(std::string_view message);
// A broken invariant reported by the core as a value ends the call the same way.
inline std::nullptr_t raise_panic(const InvariantViolation& violation) {
  return raise_panic(violation.message);
}

// Turns the C++ exception being handled into a Python error: memory exhaustion into
// MemoryError, anything else into the panic exception with its message.
void set_error_from_current_exception() noexcept;

// Runs `body` (which returns a new reference or nullptr with an error set) so that no
// C++ exception leaves it.
template <class F>
PyObject* guarded(F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    set_error_from_current_exception();
    return nullptr;
  }
}

// Takes the pending exception out as one normalised object with its traceback (nullptr
// when none is pending); the interpreter's error indicator is cleared.
PyObject* take_exception();

// The qualified name of an object's type ("list", "OrderedDict", "Outer.Inner").
std::string type_name(PyObject* obj);

// "'{type}' object is not an instance of '{expected}'", or "'None' is not an instance of
// '{expected}'" for None.
std::string wrong_type_text(PyObject* obj, const char* expected);

// Raises TypeError with wrong_type_text.
std::nullptr_t raise_wrong_type(PyObject* obj, const char* expected);

// When the pending error is a TypeError, replaces it by TypeError "argument '{name}':
// {message}" whose cause is the original; any other pending error stays as it is.
void rename_argument_error(const char* name);

}  // namespace vo::py
