// The binding's error texts and the panic exception.
#include "python/errors.h"

#include <cstring>  // std::strlen
#include <exception>
#include <new>  // std::bad_alloc

#include "python/pyref.h"

namespace vo::py {

namespace {

// Created on first need and kept for the life of the process, like the type objects.
PyObject* g_panic_exception = nullptr;

}  // namespace

// A failed creation leaves the global null, so the next call tries again; once created, the same
// class object is returned on every later call and is never released.
PyObject* panic_exception_type() {
  if (g_panic_exception == nullptr) {
    g_panic_exception = PyErr_NewExceptionWithDoc(
        "velmarra_orvane.PanicException",
        "An internal consistency check of velmarra_orvane failed.\n\n"
        "Derived from BaseException so that handlers for Exception do not hide it.",
        PyExc_BaseException, nullptr);
  }
  return g_panic_exception;
}

// When the message cannot be made into a str, for example because memory runs out, that decoding
// error stays pending instead of `type`. The caller still returns nullptr with some error set.
std::nullptr_t set_error(PyObject* type, std::string_view message) {
  PyRef text(PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  if (text) PyErr_SetObject(type, text.get());
  return nullptr;
}

// When the panic class itself cannot be created, the error from that attempt stays pending and the
// message is dropped.
std::nullptr_t raise_panic(std::string_view message) {
  PyObject* type = panic_exception_type();
  if (type == nullptr) return nullptr;
  return set_error(type, message);
}

// This must run inside a catch handler, because the bare `throw` rethrows the exception being
// handled so that its type can be matched. bad_alloc is tested before std::exception because it
// derives from it and would otherwise be reported as a panic.
void set_error_from_current_exception() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    raise_panic(e.what());
  } catch (...) {
    raise_panic("unknown C++ exception");
  }
}

// Both branches hand back a new reference the caller owns, and both leave no error pending.
PyObject* take_exception() {
#if PY_VERSION_HEX >= 0x030C0000
  return PyErr_GetRaisedException();
#else
  // The older API returns type, value and traceback separately, and the value may not yet be an
  // instance. It is normalised and given the traceback before the other two references are
  // dropped.
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) return nullptr;
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  return value;
#endif
}

std::string type_name(PyObject* obj) {
  PyTypeObject* type = Py_TYPE(obj);
  PyRef qualname(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__qualname__"));
  if (qualname && PyUnicode_Check(qualname.get())) {
    Py_ssize_t size = 0;
    if (const char* text = PyUnicode_AsUTF8AndSize(qualname.get(), &size)) {
      return std::string(text, static_cast<size_t>(size));
    }
  }
  // This path is taken when __qualname__ is missing or is not a str. The lookup error is cleared
  // and the part of tp_name after its last dot is used, so "collections.OrderedDict" gives
  // "OrderedDict" and "list" stays "list".
  PyErr_Clear();
  std::string_view name = type->tp_name;
  const size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

std::string wrong_type_text(PyObject* obj, const char* expected) {
  // Built by appending to a reserved string: g++ 12 at -O3 warns falsely (-Wrestrict)
  // about both `"'" + std::string` and assigning a short literal.
  const std::string name = obj == Py_None ? std::string() : type_name(obj);
  std::string text;
  // The longest fixed wording adds 34 characters around the names, so 48 extra leaves room and
  // none of the appends reallocate.
  text.reserve(name.size() + std::strlen(expected) + 48);
  if (obj == Py_None) {
    text.append("'None' is not an instance of '");
  } else {
    text.push_back('\'');
    text.append(name);
    text.append("' object is not an instance of '");
  }
  text.append(expected);
  text.push_back('\'');
  return text;
}

std::nullptr_t raise_wrong_type(PyObject* obj, const char* expected) {
  return set_error(PyExc_TypeError, wrong_type_text(obj, expected));
}

// Once the original has been taken out, any step that fails leaves its own error pending in place
// of the original.
void rename_argument_error(const char* name) {
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) return;
  PyRef original(take_exception());
  if (!original) return;
  PyRef message(PyObject_Str(original.get()));
  if (!message) return;
  PyRef text(PyUnicode_FromFormat("argument '%s': %U", name, message.get()));
  if (!text) return;
  PyRef renamed(PyObject_CallOneArg(PyExc_TypeError, text.get()));
  if (!renamed) return;
  // SetCause steals a reference, hence release(). With name "timestamp", a TypeError "'str' object
  // is not an instance of 'int'" becomes "argument 'timestamp': 'str' object is not an instance of
  // 'int'", with the original as __cause__.
  PyException_SetCause(renamed.get(), original.release());
  PyErr_SetObject(PyExc_TypeError, renamed.get());
}

}  // namespace vo::py
