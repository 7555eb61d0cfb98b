// The record steps of the requests and httpx clients. Every Python object is read and
// converted before the map is taken, so the map is held only while the recorder works
// and an extraction that raises has recorded nothing.
#include "python/extract_clients.h"

#include <cstring>
#include <utility>

#include "python/errors.h"
#include "python/exchange_conversion.h"
#include "python/pyref.h"
#include "recording/coverage_state.h"

namespace vo::py {

namespace {

// The result of calling the object's method without arguments.
PyRef call_method(PyObject* obj, const char* name) {
  PyRef method(PyObject_GetAttrString(obj, name));
  if (!method) return PyRef();
  return PyRef(PyObject_CallNoArgs(method.get()));
}

// `elapsed.total_seconds()` of a response, as 32-bit seconds.
bool total_seconds(PyObject* response, float& out) {
  PyRef elapsed(PyObject_GetAttrString(response, "elapsed"));
  if (!elapsed) return false;
  PyRef seconds(call_method(elapsed.get(), "total_seconds"));
  return seconds && elapsed_seconds(seconds.get(), out);
}

// A tracked exchange whose response body was read by the user's code (given) or never
// whole (nullopt): the request half, status, elapsed where known, that body, headers.
bool record_with_body(CoverageMapObject* map, PyObject* request, PyObject* response, UrlReader read_url,
                      BodyReader read_body, std::optional<std::string>&& body) {
  Interaction interaction;
  if (!begin_interaction(request, read_url, read_body, interaction)) return false;
  InteractionResponse& answer = interaction.response.emplace();
  PyRef status(PyObject_GetAttrString(response, "status_code"));
  if (!status || !status_code_to_u16(status.get(), answer.status)) return false;
  if ((!total_seconds(response, answer.elapsed) && !elapsed_unknown_is_zero(answer.elapsed)) ||
      !headers_to_header_map(response, answer.headers) || !unix_time_now(interaction.timestamp)) {
    return false;
  }
  answer.body = std::move(body);
  return hand_over(map, std::move(interaction));
}

// A flag read through the binding's boolean conversion: bool, or numpy's boolean
// scalars by their truth value; anything else a TypeError naming its type and bool.
bool flag_attribute(PyObject* obj, const char* name, bool& out) {
  PyRef value(PyObject_GetAttrString(obj, name));
  if (!value) return false;
  if (PyBool_Check(value.get())) {
    out = value.get() == Py_True;
    return true;
  }
  const char* tp_name = Py_TYPE(value.get())->tp_name;
  if (std::strcmp(tp_name, "numpy.bool_") == 0 || std::strcmp(tp_name, "numpy.bool") == 0) {
    const int truth = PyObject_IsTrue(value.get());
    if (truth < 0) return false;
    out = truth == 1;
    return true;
  }
  raise_wrong_type(value.get(), "bool");
  return false;
}

// requests sends a body that is a file object or any iterable other than text as a
// stream: the generator or file is consumed by the time the response hook runs, so its
// content is gone and the exchange is recorded without a request body.
bool is_streamed_requests_body(PyObject* body) {
  if (Py_TYPE(body)->tp_iter != nullptr) return true;
  const int readable = PyObject_HasAttrString(body, "read");
  return readable == 1;
}

// The body of a requests PreparedRequest; None, whatever its headers, is no body here.
bool requests_request_body(PyObject* request, std::optional<std::string>& out) {
  PyRef body(PyObject_GetAttrString(request, "body"));
  if (!body) return false;
  PyObject* b = body.get();
  if (b == Py_None) {
    out.reset();
    return true;
  }
  if (PyBytes_Check(b)) {
    out.emplace(PyBytes_AS_STRING(b), static_cast<size_t>(PyBytes_GET_SIZE(b)));
    return true;
  }
  if (!PyUnicode_Check(b) && is_streamed_requests_body(b)) {
    out.reset();
    return true;
  }
  std::string text;
  if (!strict_text(b, text)) return false;
  out = std::move(text);
  return true;
}

// Whether an httpx request's body came from an iterator (sync or async). Such a stream
// is spent once sent: `read` would raise (or, for a file, give nothing), so the user's
// own request would fail, or record a wrong body, because coverage is attached. Any
// other request, and any object without httpx's `stream`, is read as usual.
bool is_streamed_httpx_request(PyObject* request, bool& streamed) {
  streamed = false;
  PyRef stream(PyObject_GetAttrString(request, "stream"));
  if (!stream) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
    PyErr_Clear();
    return true;
  }
  PyTypeObject* type = Py_TYPE(stream.get());
  // A class defined in Python has its bare name here; a static type its dotted one.
  const char* name = type->tp_name;
  const char* dot = std::strrchr(name, '.');
  const char* bare = dot == nullptr ? name : dot + 1;
  if (std::strcmp(bare, "IteratorByteStream") != 0 && std::strcmp(bare, "AsyncIteratorByteStream") != 0) {
    return true;
  }
  PyRef module(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__"));
  if (!module) {
    PyErr_Clear();
    return true;
  }
  const char* module_name = PyUnicode_Check(module.get()) ? PyUnicode_AsUTF8(module.get()) : nullptr;
  if (module_name == nullptr) {
    PyErr_Clear();
    return true;
  }
  streamed = std::strncmp(module_name, "httpx", 5) == 0;
  return true;
}

// The `url` attribute of a requests PreparedRequest: strict text.
bool requests_url_text(PyObject* request, std::string& out) {
  PyRef url_value(PyObject_GetAttrString(request, "url"));
  return url_value && strict_text(url_value.get(), out);
}

}  // namespace

bool elapsed_unknown_is_zero(float& out) {
  if (!PyErr_ExceptionMatches(PyExc_Exception)) return false;
  PyErr_Clear();
  out = 0.0f;
  return true;
}

bool is_closed_response(PyObject* response, bool& closed) { return flag_attribute(response, "is_closed", closed); }

bool record_httpx_with_body(CoverageMapObject* map, PyObject* request, PyObject* response,
                            std::optional<std::string>&& body) {
  return record_with_body(map, request, response, httpx_url_text, httpx_request_body, std::move(body));
}

bool record_requests_with_body(CoverageMapObject* map, PyObject* request, PyObject* response,
                               std::optional<std::string>&& body) {
  return record_with_body(map, request, response, requests_url_text, requests_request_body, std::move(body));
}

bool record_closed_httpx(CoverageMapObject* map, PyObject* request, PyObject* response) {
  PyRef read(call_method(response, "read"));
  std::optional<std::string> body;
  if (!read || !exact_bytes_content(response, body)) return false;
  return record_httpx_with_body(map, request, response, std::move(body));
}

bool read_request_method(PyObject* request, HttpMethod& out) {
  PyRef value(PyObject_GetAttrString(request, "method"));
  std::string text;
  return value && strict_text(value.get(), text) && method_from_text(text, out);
}

bool interaction_timestamp(PyObject* timestamp, double& out) {
  if (timestamp != nullptr && timestamp != Py_None) return extract_timestamp(timestamp, out);
  return unix_time_now(out);
}

bool hand_over(CoverageMapObject* map, Interaction&& interaction) {
  ExclusiveUse use(map->contents.use);
  if (!use) return false;
  if (auto broken = record_interaction(map->contents.state, std::move(interaction))) {
    raise_panic(*broken);
    return false;
  }
  return true;
}

bool exact_bytes_content(PyObject* obj, std::optional<std::string>& out) {
  PyRef content(PyObject_GetAttrString(obj, "content"));
  if (!content) return false;
  if (content.get() == Py_None) {
    out.reset();
    return true;
  }
  if (!PyBytes_CheckExact(content.get())) {
    raise_wrong_type(content.get(), "bytes");
    return false;
  }
  out.emplace(PyBytes_AS_STRING(content.get()), static_cast<size_t>(PyBytes_GET_SIZE(content.get())));
  return true;
}

bool httpx_request_body(PyObject* request, std::optional<std::string>& out) {
  bool streamed = false;
  if (!is_streamed_httpx_request(request, streamed)) return false;
  if (streamed) {
    out.reset();
    return true;
  }
  PyRef read(call_method(request, "read"));
  return read && exact_bytes_content(request, out);
}

bool closed_response_elapsed(PyObject* response, float& out) {
  bool closed = false;
  if (!flag_attribute(response, "is_closed", closed)) return false;
  if (!closed) {
    out = 0.0f;
    return true;
  }
  return total_seconds(response, out);
}

bool closed_response_content(PyObject* response, std::optional<std::string>& out) {
  bool closed = false;
  if (!flag_attribute(response, "is_closed", closed)) return false;
  if (!closed) {
    out.reset();
    return true;
  }
  return exact_bytes_content(response, out);
}

bool httpx_url_text(PyObject* request, std::string& out) {
  PyRef url_object(PyObject_GetAttrString(request, "url"));
  if (!url_object) return false;
  PyRef url_value(call_method(url_object.get(), "__str__"));
  return url_value && strict_text(url_value.get(), out);
}

bool begin_interaction(PyObject* request, UrlReader read_url, BodyReader read_body,
                       Interaction& out) {
  HttpMethod method = HttpMethod::None;
  if (!read_request_method(request, method)) return false;
  std::string url;
  if (!read_url(request, url)) return false;
  HeaderMap headers;
  std::optional<std::string> body;
  if (!headers_to_header_map(request, headers) || !read_body(request, body)) return false;
  auto built = new_interaction_request(method, url, std::move(body), std::move(headers));
  if (!built.ok()) {
    raise_url_error("Invalid URL: ", built.error());
    return false;
  }
  out = Interaction{std::move(built).value(), std::nullopt, 0.0};
  return true;
}

bool extract_requests_interaction(CoverageMapObject* map, PyObject* request, PyObject* response,
                                  PyObject* timestamp) {
  Interaction interaction;
  if (!begin_interaction(request, requests_url_text, requests_request_body, interaction)) return false;
  if (response != nullptr && response != Py_None) {
    InteractionResponse& answer = interaction.response.emplace();
    PyRef status(PyObject_GetAttrString(response, "status_code"));
    if (!status || !status_code_to_u16(status.get(), answer.status)) return false;
    if (!total_seconds(response, answer.elapsed) || !exact_bytes_content(response, answer.body) ||
        !headers_to_header_map(response, answer.headers)) {
      return false;
    }
  }
  if (!interaction_timestamp(timestamp, interaction.timestamp)) return false;
  return hand_over(map, std::move(interaction));
}

bool extract_httpx_interaction(CoverageMapObject* map, PyObject* request, PyObject* response,
                               PyObject* timestamp) {
  Interaction interaction;
  if (!begin_interaction(request, httpx_url_text, httpx_request_body, interaction)) return false;
  if (response != nullptr && response != Py_None) {
    InteractionResponse& answer = interaction.response.emplace();
    PyRef status(PyObject_GetAttrString(response, "status_code"));
    if (!status || !status_code_to_u16(status.get(), answer.status)) return false;
    // `elapsed` is set only once the response is read; reading twice costs nothing more.
    PyRef first_read(call_method(response, "read"));
    if (!first_read || !total_seconds(response, answer.elapsed)) return false;
    PyRef second_read(call_method(response, "read"));
    if (!second_read || !exact_bytes_content(response, answer.body) ||
        !headers_to_header_map(response, answer.headers)) {
      return false;
    }
  }
  if (!interaction_timestamp(timestamp, interaction.timestamp)) return false;
  return hand_over(map, std::move(interaction));
}

}  // namespace vo::py
