// Python values read from exchange objects turned into the parts of an Interaction:
// text, header maps, bodies, statuses, elapsed times and timestamps, with the failure
// texts every recording path shares.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "http/header_map.h"
#include "http/method.h"
#include "url/url.h"

namespace vo::py {

// Every converter returns false (or nullopt) with a Python error set when it fails;
// nothing is kept between calls.

// The UTF-8 text of a str or str subclass. Anything else: TypeError naming its type and
// str. A str holding a lone surrogate: the interpreter's UnicodeEncodeError.
bool strict_text(PyObject* obj, std::string& out);

// As strict_text, but a str without a UTF-8 form is encoded with its surrogates passed
// through and every invalid sequence then replaced by U+FFFD; never fails on content.
bool lossy_text(PyObject* obj, std::string& out);

// The HeaderMap read from the object's `headers` attribute: an exact dict in place, or
// anything with an `items()` method copied into a dict first. Names and values must be
// exactly str.
bool headers_to_header_map(PyObject* obj, HeaderMap& out);

// One (name, value) pair of a header iteration: a tuple of two str.
bool header_pair_from_tuple(PyObject* item, std::string& name, std::string& value);

// A body value: None is absent; bytes as they are; str as UTF-8; a boolean as "true" or
// "false"; anything else through str().
bool body_value_to_bytes(PyObject* value, std::optional<std::string>& out);

// body_value_to_bytes of the object's `body` attribute.
bool read_body_attribute(PyObject* obj, std::optional<std::string>& out);

// The result of a body read as bytes: bytes, bytearray, or a sequence of integers in 0
// to 255; str is refused.
bool byte_sequence_to_bytes(PyObject* value, std::string& out);

// A status code: an integer (index protocol) in 0 to 65535.
bool status_code_to_u16(PyObject* value, uint16_t& out);

// A timestamp argument that is not None: exactly an int or a float.
bool extract_timestamp(PyObject* value, double& out);

// The wall clock in seconds since the Unix epoch.
bool unix_time_now(double& out);

// An elapsed time: the interpreter's float conversion, narrowed to the nearest 32-bit
// float.
bool elapsed_seconds(PyObject* value, float& out);

// The nearest 32-bit float to a 64-bit one; beyond the 32-bit range, infinity.
float narrow_to_float(double seconds);

// Method text to HttpMethod; ValueError with the invalid-method text when it names none.
bool method_from_text(std::string_view text, HttpMethod& out);

// ValueError "{prefix}{description}" for a URL the parser refused; prefix is
// "Invalid URL: " or "Invalid request URL: ".
std::nullptr_t raise_url_error(const char* prefix, const UrlError& error);

// A tracked client drops an exchange that the system cannot interpret (a method outside
// its list, a URL its parser refuses) instead of failing the user's request, while a
// direct record() raises the same errors. The two raising functions above mark the
// error they set; a scope opened around a tracked extraction forgets older marks and
// turns a failure with such an error into success, the error cleared.
class UninterpretableScope {
 public:
  UninterpretableScope();
  // `ok` when the extraction succeeded or was dropped for its own exchange's sake.
  bool tolerate(bool ok) const;
};

// A new str from UTF-8 text (invalid bytes replaced); nullptr with an error set.
PyObject* text_to_python(std::string_view text);

// A new bytes object, or None when absent.
PyObject* optional_bytes_to_python(const std::optional<std::string>& bytes);

// A new dict of the map's entries, name to value, in the map's iteration order.
PyObject* header_map_to_python(const HeaderMap& headers);

}  // namespace vo::py
