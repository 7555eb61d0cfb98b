// Conversions of exchange attributes into the parts of an Interaction. Each one reads
// what it needs, raises the interpreter's error or one of the fixed texts, and keeps
// nothing.
#include "python/exchange_conversion.h"

#include <cfloat>  // FLT_MAX
#include <cmath>
#include <cstring>
#include <ctime>  // clock_gettime

#include "python/errors.h"
#include "python/pyref.h"

namespace vo::py {

namespace {

// The byte check and the status check share this constant, so both raise the same OverflowError
// text.
constexpr char kOutOfRange[] = "out of range integral type conversion attempted";

// Python's bool, and numpy's boolean scalars, which count by their truth value.
bool is_boolean(PyObject* value) {
  // numpy scalars are matched by tp_name, so numpy never has to be imported here; both spellings
  // of its boolean type are accepted.
  if (PyBool_Check(value)) return true;
  const char* tp_name = Py_TYPE(value)->tp_name;
  return std::strcmp(tp_name, "numpy.bool_") == 0 || std::strcmp(tp_name, "numpy.bool") == 0;
}

// The UTF-8 buffer belongs to the str, so it is copied at once. On failure `out` is left as it
// was.
bool utf8_of(PyObject* str, std::string& out) {
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(str, &size);
  if (text == nullptr) return false;
  out.assign(text, static_cast<size_t>(size));
  return true;
}

}  // namespace

bool strict_text(PyObject* obj, std::string& out) {
  if (!PyUnicode_Check(obj)) {
    raise_wrong_type(obj, "str");
    return false;
  }
  return utf8_of(obj, out);
}

bool lossy_text(PyObject* obj, std::string& out) {
  if (!PyUnicode_Check(obj)) {
    raise_wrong_type(obj, "str");
    return false;
  }
  if (utf8_of(obj, out)) return true;
  // Any other failure, such as memory exhaustion, is passed on rather than repaired.
  if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return false;
  PyErr_Clear();
  // Only a lone surrogate has no UTF-8 form: pass it through as its three bytes, which
  // the decoder then replaces.
  PyRef raw(PyUnicode_AsEncodedString(obj, "utf-8", "surrogatepass"));
  if (!raw) return false;
  PyRef repaired(PyUnicode_DecodeUTF8(PyBytes_AS_STRING(raw.get()), PyBytes_GET_SIZE(raw.get()), "replace"));
  return repaired && utf8_of(repaired.get(), out);
}

bool headers_to_header_map(PyObject* obj, HeaderMap& out) {
  PyRef headers(PyObject_GetAttrString(obj, "headers"));
  if (!headers) return false;
  PyRef dict;
  // A dict subclass fails the exact check and goes through its items(), so any items() it
  // overrides is used.
  if (PyDict_CheckExact(headers.get())) {
    dict = std::move(headers);
  } else {
    PyRef items(PyObject_GetAttrString(headers.get(), "items"));
    if (!items) {
      // Only a missing `items` is turned into the fixed TypeError; any other error raised by the
      // lookup is kept.
      if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_SetString(PyExc_TypeError, "Expected a dictionary for `headers` attribute");
      }
      return false;
    }
    PyRef pairs(PyObject_CallNoArgs(items.get()));
    if (!pairs) return false;
    dict = PyRef(PyDict_New());
    // With override set to 1, a later pair replaces an earlier pair of the same name. For example,
    // items [("a","1"),("a","2")] give {"a": "2"}.
    if (!dict || PyDict_MergeFromSeq2(dict.get(), pairs.get(), 1) < 0) return false;
  }

  HeaderMap map(static_cast<size_t>(PyDict_GET_SIZE(dict.get())));
  Py_ssize_t pos = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  std::string name;
  std::string text;
  // Exact str keys and values are converted without running Python code, so the dict
  // cannot change under the walk.
  while (PyDict_Next(dict.get(), &pos, &key, &value)) {
    if (!PyUnicode_CheckExact(key)) {
      raise_wrong_type(key, "str");
      return false;
    }
    if (!lossy_text(key, name)) return false;
    if (!PyUnicode_CheckExact(value)) {
      raise_wrong_type(value, "str");
      return false;
    }
    if (!lossy_text(value, text)) return false;
    // Moving from `name` and `text` is fine, because lossy_text assigns fresh content to both on
    // the next round.
    map.insert(std::move(name), std::move(text));
  }
  // `out` is assigned only after every entry has converted, so a failure part way through leaves
  // it untouched.
  out = std::move(map);
  return true;
}

bool header_pair_from_tuple(PyObject* item, std::string& name, std::string& value) {
  if (!PyTuple_Check(item)) {
    raise_wrong_type(item, "tuple");
    return false;
  }
  const Py_ssize_t size = PyTuple_GET_SIZE(item);
  if (size != 2) {
    PyErr_Format(PyExc_ValueError, "expected tuple of length 2, but got tuple of length %zd", size);
    return false;
  }
  // The name is checked before the value, so when both are wrong the error describes the first
  // element.
  return strict_text(PyTuple_GET_ITEM(item, 0), name) && strict_text(PyTuple_GET_ITEM(item, 1), value);
}

bool body_value_to_bytes(PyObject* value, std::optional<std::string>& out) {
  if (value == Py_None) {
    out.reset();
    return true;
  }
  // Bytes are tested before str, and booleans before the generic str(). This way True gives "true"
  // rather than Python's "True".
  if (PyBytes_Check(value)) {
    out.emplace(PyBytes_AS_STRING(value), static_cast<size_t>(PyBytes_GET_SIZE(value)));
    return true;
  }
  std::string text;
  if (PyUnicode_Check(value)) {
    if (utf8_of(value, text)) {
      out = std::move(text);
      return true;
    }
    // A lone surrogate: str() below meets the same refusal, and that one is raised.
    PyErr_Clear();
  }
  if (is_boolean(value)) {
    const int truth = PyObject_IsTrue(value);
    if (truth >= 0) {
      out.emplace(truth == 1 ? "true" : "false");
      return true;
    }
    // When the truth test fails, its error is dropped and the value falls through to str().
    PyErr_Clear();
  }
  PyRef shown(PyObject_Str(value));
  if (!shown || !strict_text(shown.get(), text)) return false;
  out = std::move(text);
  return true;
}

bool read_body_attribute(PyObject* obj, std::optional<std::string>& out) {
  PyRef body(PyObject_GetAttrString(obj, "body"));
  return body && body_value_to_bytes(body.get(), out);
}

bool byte_sequence_to_bytes(PyObject* value, std::string& out) {
  if (PyBytes_Check(value)) {
    out.assign(PyBytes_AS_STRING(value), static_cast<size_t>(PyBytes_GET_SIZE(value)));
    return true;
  }
  if (PyByteArray_Check(value)) {
    out.assign(PyByteArray_AS_STRING(value), static_cast<size_t>(PyByteArray_GET_SIZE(value)));
    return true;
  }
  if (PyUnicode_Check(value)) {
    PyErr_SetString(PyExc_TypeError, "'str' object cannot be read as a byte sequence");
    return false;
  }
  if (!PySequence_Check(value)) {
    raise_wrong_type(value, "Sequence");
    return false;
  }
  // Read by index up to the length given at the start, so that a sequence that grows
  // while it is read still ends.
  const Py_ssize_t size = PySequence_Size(value);
  if (size < 0) return false;
  std::string bytes;
  bytes.reserve(static_cast<size_t>(size));
  for (Py_ssize_t i = 0; i < size; ++i) {
    PyRef item(PySequence_GetItem(value, i));
    if (!item) return false;
    // A value too large for a C long raises the interpreter's own OverflowError. Values from 256
    // up, or below 0, raise the fixed text. For example, [104, 105] gives "hi".
    const long byte = PyLong_AsLong(item.get());
    if (byte == -1 && PyErr_Occurred() != nullptr) return false;
    if (byte < 0 || byte > 255) {
      PyErr_SetString(PyExc_OverflowError, kOutOfRange);
      return false;
    }
    bytes.push_back(static_cast<char>(byte));
  }
  // `out` changes only when every item has converted.
  out = std::move(bytes);
  return true;
}

bool status_code_to_u16(PyObject* value, uint16_t& out) {
  // Because -1 is also a valid result, PyErr_Occurred is what separates it from an error. For
  // example, 200 passes and 70000 raises the fixed OverflowError.
  const long long status = PyLong_AsLongLong(value);
  if (status == -1 && PyErr_Occurred() != nullptr) return false;
  if (status < 0 || status > 65535) {
    PyErr_SetString(PyExc_OverflowError, kOutOfRange);
    return false;
  }
  out = static_cast<uint16_t>(status);
  return true;
}

bool extract_timestamp(PyObject* value, double& out) {
  // Exact types only: a bool is an int to Python, but no timestamp.
  if (!PyFloat_CheckExact(value) && !PyLong_CheckExact(value)) {
    raise_wrong_type(value, "int");
    return false;
  }
  // An exact int is converted too; an int too large for a double makes this call raise
  // OverflowError.
  const double seconds = PyFloat_AsDouble(value);
  if (seconds == -1.0 && PyErr_Occurred() != nullptr) return false;
  out = seconds;
  return true;
}

bool unix_time_now(double& out) {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
    PyErr_SetFromErrno(PyExc_OSError);
    return false;
  }
  if (now.tv_sec < 0) {
    PyErr_SetString(PyExc_OSError, "the system clock reads a time before the Unix epoch");
    return false;
  }
  // tv_nsec stays below one billion, so the fraction is under a second; for example, 1 s and
  // 500000000 ns give 1.5.
  out = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  return true;
}

float narrow_to_float(double seconds) {
  // A cast of a finite value beyond the float range is undefined; round it here as the
  // hardware would: up to half a step above FLT_MAX stays FLT_MAX, beyond is infinity.
  if (std::isfinite(seconds) && std::fabs(seconds) > static_cast<double>(FLT_MAX)) {
    // FLT_MAX is 0x1.fffffep127 and the next step up would be 2^128, so their midpoint is this
    // constant. A value exactly at the midpoint becomes infinity, as round-half-to-even gives.
    constexpr double kHalfwayToInfinity = 0x1.ffffffp127;
    const float magnitude = std::fabs(seconds) < kHalfwayToInfinity ? FLT_MAX : INFINITY;
    return std::signbit(seconds) ? -magnitude : magnitude;
  }
  // NaN and the infinities skip the branch above, and the cast keeps them as they are.
  return static_cast<float>(seconds);
}

bool elapsed_seconds(PyObject* value, float& out) {
  const double seconds = PyFloat_AsDouble(value);
  if (seconds == -1.0 && PyErr_Occurred() != nullptr) return false;
  out = narrow_to_float(seconds);
  return true;
}

namespace {
// The mark is per thread, so one thread's mark can never let another thread's error be tolerated.
thread_local bool t_uninterpretable = false;
}  // namespace

bool method_from_text(std::string_view text, HttpMethod& out) {
  out = parse_http_method(text);
  if (out != HttpMethod::None) return true;
  // The error is set before the mark, so tolerate() finds both the mark and the ValueError.
  set_error(PyExc_ValueError, invalid_method_message(text));
  t_uninterpretable = true;
  return false;
}

std::nullptr_t raise_url_error(const char* prefix, const UrlError& error) {
  std::string text(prefix);
  text.append(error.description());
  set_error(PyExc_ValueError, text);
  t_uninterpretable = true;
  return nullptr;
}

// Clearing the mark here discards any mark left by an extraction that failed outside a scope.
UninterpretableScope::UninterpretableScope() { t_uninterpretable = false; }

// The mark is read and then cleared before `ok` is looked at, so every call resets it. A failure
// is tolerated only when it was marked and the pending error is still a ValueError; an error of
// another kind is reported as a failure even if a mark was set.
bool UninterpretableScope::tolerate(bool ok) const {
  const bool marked = t_uninterpretable;
  t_uninterpretable = false;
  if (ok) return true;
  if (!marked || !PyErr_ExceptionMatches(PyExc_ValueError)) return false;
  PyErr_Clear();
  return true;
}

// Because of "replace", this fails only when memory runs out, never because of the bytes' content.
PyObject* text_to_python(std::string_view text) {
  return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
}

PyObject* optional_bytes_to_python(const std::optional<std::string>& bytes) {
  if (!bytes) Py_RETURN_NONE;
  return PyBytes_FromStringAndSize(bytes->data(), static_cast<Py_ssize_t>(bytes->size()));
}

PyObject* header_map_to_python(const HeaderMap& headers) {
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  for (const HeaderMap::Entry& entry : headers) {
    PyRef name(text_to_python(entry.name));
    PyRef value(text_to_python(entry.value));
    // On any failure the partly filled dict is dropped and the error stays set. When two entries
    // share a name, the later one in iteration order wins.
    if (!name || !value || PyDict_SetItem(dict.get(), name.get(), value.get()) < 0) return nullptr;
  }
  return dict.release();
}

}  // namespace vo::py
