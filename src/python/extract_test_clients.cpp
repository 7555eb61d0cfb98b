// Record steps of werkzeug's and Django's test clients. Both read the request the
// application saw (the response's request attribute), so the URL is rebuilt from its
// path and query string under a fixed base.
#include "python/extract_test_clients.h"

#include <optional>
#include <string>
#include <utility>

#include "python/args.h"
#include "python/errors.h"
#include "python/exchange_conversion.h"
#include "python/extract_clients.h"
#include "python/pyref.h"

namespace vo::py {

namespace {

// Headers of one request: far above anything a test client builds, and the end of a
// header iteration that would otherwise never stop.
constexpr Py_ssize_t kMaxHeaderItems = 1 << 20;

bool text_attribute(PyObject* obj, const char* name, std::string& out) {
  PyRef value(PyObject_GetAttrString(obj, name));
  return value && strict_text(value.get(), out);
}

// The (name, value) pairs of `source.items()`: a failing items() call gives no headers,
// a pair that is no tuple of two str is skipped, an error of the iteration is raised.
// `accept` turns a name into the header name, or refuses the pair.
template <class Accept>
bool header_items(PyObject* source, Accept accept, HeaderMap& out) {
  PyRef items(PyObject_CallMethod(source, "items", nullptr));
  if (!items) {
    PyErr_Clear();
    return true;
  }
  PyRef iterator(PyObject_GetIter(items.get()));
  if (!iterator) return false;
  std::string name;
  std::string value;
  for (Py_ssize_t count = 0;; ++count) {
    if (count == kMaxHeaderItems) {
      PyErr_SetString(PyExc_ValueError, "too many request headers");
      return false;
    }
    PyRef item(PyIter_Next(iterator.get()));
    if (!item) return PyErr_Occurred() == nullptr;
    if (!header_pair_from_tuple(item.get(), name, value)) {
      PyErr_Clear();
      continue;
    }
    if (accept(name)) out.insert(std::move(name), std::move(value));
  }
}

// The result of a get_data() call: a failing call is no body.
bool werkzeug_data(PyObject* obj, std::optional<std::string>& out) {
  out.reset();
  PyRef data(PyObject_CallMethod(obj, "get_data", nullptr));
  if (!data) {
    PyErr_Clear();
    return true;
  }
  std::string bytes;
  if (!byte_sequence_to_bytes(data.get(), bytes)) return false;
  out = std::move(bytes);
  return true;
}

// The body werkzeug's test client wrote for the application: the bytes buffer under
// "wsgi.input" of the request's environ. The application has read that stream by the
// time the response exists, so get_data() on the response's request finds it at its end
// (and fails on a declared length); the buffer itself still holds the whole body.
// Anything unexpected gives no body.
void werkzeug_input_buffer(PyObject* request, std::optional<std::string>& out) {
  PyRef environ(PyObject_GetAttrString(request, "environ"));
  PyRef input(environ && PyDict_Check(environ.get()) ? Py_XNewRef(PyDict_GetItemString(environ.get(), "wsgi.input"))
                                                     : nullptr);
  PyRef io(input ? PyImport_ImportModule("io") : nullptr);
  PyRef bytes_io(io ? PyObject_GetAttrString(io.get(), "BytesIO") : nullptr);
  if (bytes_io && Py_TYPE(input.get()) == reinterpret_cast<PyTypeObject*>(bytes_io.get())) {
    PyRef value(PyObject_CallMethod(input.get(), "getvalue", nullptr));
    if (value && PyBytes_Check(value.get()) && PyBytes_GET_SIZE(value.get()) > 0) {
      out.emplace(PyBytes_AS_STRING(value.get()), static_cast<size_t>(PyBytes_GET_SIZE(value.get())));
    }
  }
  PyErr_Clear();
}

// An empty request body is settled by its headers when the request half is built.
bool werkzeug_request_body(PyObject* request, std::optional<std::string>& out) {
  if (!werkzeug_data(request, out)) return false;
  if (!out || out->empty()) werkzeug_input_buffer(request, out);
  return true;
}

// A byte attribute of a Django request or response. An empty one is an empty body, as the
// other clients hand it over: a request's is then settled by its headers, and an empty
// answer is the empty text a 200 sent.
bool django_bytes(PyObject* value, std::optional<std::string>& out) {
  std::string bytes;
  if (!byte_sequence_to_bytes(value, bytes)) return false;
  out = std::move(bytes);
  return true;
}

// Puts an exception taken with take_exception back as the pending error.
void restore_exception(PyRef error) {
#if PY_VERSION_HEX >= 0x030C0000
  PyErr_SetRaisedException(error.release());
#else
  PyObject* value = error.release();
  PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(value))), value, PyException_GetTraceback(value));
#endif
}

// Whether the object's type is exactly the class `name` defined in `module`; asks no
// import, so objects that only look like the library's (a hand-made request) never match.
bool has_exact_type(PyObject* obj, const char* module, const char* name) {
  if (type_name(obj) != name) return false;
  PyRef defined_in(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__module__"));
  std::string text;
  const bool matches = defined_in && PyUnicode_Check(defined_in.get()) && str_text(defined_in.get(), text) &&
                       text == module;
  PyErr_Clear();
  return matches;
}

// Django's refusal to give `body` after a view read the request's stream itself (a
// multipart form, for one).
bool is_raw_post_data_refusal(PyObject* error) {
  return has_exact_type(error, "django.http.request", "RawPostDataException");
}

// The payload object Django's test client built for the request: a WSGI request keeps
// it as "wsgi.input" of its environ; an ASGI request reads it through the LimitedStream
// that is its stream until `body` replaces that. nullptr when there is none.
PyObject* django_test_payload(PyObject* request) {
  PyRef environ(PyObject_GetAttrString(request, "environ"));
  if (environ && PyDict_Check(environ.get())) {
    PyObject* input = PyDict_GetItemString(environ.get(), "wsgi.input");  // borrowed
    if (input != nullptr && has_exact_type(input, "django.test.client", "FakePayload")) return Py_NewRef(input);
  }
  PyErr_Clear();
  PyRef stream(PyObject_GetAttrString(request, "_stream"));
  if (!stream || !has_exact_type(stream.get(), "django.core.handlers.wsgi", "LimitedStream")) {
    PyErr_Clear();
    return nullptr;
  }
  PyRef read(PyObject_GetAttrString(stream.get(), "_read"));
  PyRef payload(read && PyMethod_Check(read.get()) ? Py_NewRef(PyMethod_GET_SELF(read.get())) : nullptr);
  PyErr_Clear();
  if (payload && has_exact_type(payload.get(), "django.test.client", "FakePayload")) return payload.release();
  return nullptr;
}

// The bytes the test client sent, whatever the view has read since: the payload keeps
// them in a BytesIO whose getvalue() neither reads nor moves the stream the view sees.
// False when the request carries no such payload.
bool django_sent_bytes(PyObject* request, std::optional<std::string>& out) {
  PyRef payload(django_test_payload(request));
  if (!payload) return false;
  PyRef buffer(PyObject_GetAttrString(payload.get(), "_FakePayload__content"));
  PyRef value(buffer ? PyObject_CallMethod(buffer.get(), "getvalue", nullptr) : nullptr);
  PyErr_Clear();
  if (!value || !PyBytes_Check(value.get())) return false;
  return django_bytes(value.get(), out);
}

bool django_request_body(PyObject* request, std::optional<std::string>& out) {
  // A view that read the stream (request.read(), a form, a REST framework parser) makes
  // `body` refuse; the test client's payload still holds what was sent.
  if (django_sent_bytes(request, out)) return true;
  PyRef body(PyObject_GetAttrString(request, "body"));
  if (body) return django_bytes(body.get(), out);
  if (!PyErr_ExceptionMatches(PyExc_Exception)) return false;
  // Consumed, and no payload to read it from: the exchange is still worth recording,
  // and the user's request must not fail because coverage is attached.
  PyRef error(take_exception());
  if (error && is_raw_post_data_refusal(error.get())) {
    out.reset();
    return true;
  }
  if (error) restore_exception(std::move(error));
  return false;
}

// A streaming response has no `content`; its stream belongs to the caller, so it is
// recorded without a body rather than consumed here.
bool django_response_body(PyObject* response, std::optional<std::string>& out) {
  PyRef content(PyObject_GetAttrString(response, "content"));
  if (content) return django_bytes(content.get(), out);
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
  PyRef error(take_exception());
  PyRef streaming(PyObject_GetAttrString(response, "streaming"));
  if (streaming && streaming.get() == Py_True) {
    out.reset();
    return true;
  }
  PyErr_Clear();
  if (error) restore_exception(std::move(error));
  return false;
}

// The Django META name rule: HTTP_X_Y gives X-Y; CONTENT_TYPE and CONTENT_LENGTH stay;
// anything else is no header.
bool django_header_name(std::string& name) {
  if (name.size() >= 5 && name.compare(0, 5, "HTTP_") == 0) {
    name.erase(0, 5);
  } else if (name != "CONTENT_TYPE" && name != "CONTENT_LENGTH") {
    return false;
  }
  for (char& c : name) {
    if (c == '_') c = '-';
  }
  return true;
}

// Steps shared after the request half: the response as status, elapsed (given), body
// (by library) and headers; the timestamp; the hand-over.
template <class ResponseBody>
bool finish(CoverageMapObject* map, InteractionRequest&& request, PyObject* response, PyObject* timestamp,
            float elapsed, ResponseBody response_body) {
  Interaction interaction{std::move(request), std::nullopt, 0.0};
  if (response != nullptr) {
    InteractionResponse& half = interaction.response.emplace();
    PyRef status(PyObject_GetAttrString(response, "status_code"));
    if (!status || !status_code_to_u16(status.get(), half.status)) return false;
    half.elapsed = elapsed;
    if (!response_body(response, half.body) || !headers_to_header_map(response, half.headers)) return false;
  }
  return interaction_timestamp(timestamp, interaction.timestamp) && hand_over(map, std::move(interaction));
}

// Both test clients hold b"" for a request without a body as for one whose body is
// empty, and leave out its Content-Length when they were given an empty body (Django the
// Content-Type too): the application then sees a request without a body. The headers it
// saw decide, as for every other way in (new_interaction_request).
bool build_request(HttpMethod method, const std::string& url, std::optional<std::string>&& body,
                   HeaderMap&& headers, std::optional<InteractionRequest>& out) {
  auto built = new_interaction_request(method, url, std::move(body), std::move(headers));
  if (!built.ok()) {
    raise_url_error("Invalid URL: ", built.error());
    return false;
  }
  out.emplace(std::move(built).value());
  return true;
}

}  // namespace

namespace {

template <class ResponseBody>
bool werkzeug_exchange(CoverageMapObject* map, PyObject* request, PyObject* response, PyObject* timestamp,
                       float elapsed, ResponseBody response_body) {
  HttpMethod method = HttpMethod::None;
  if (!read_request_method(request, method)) return false;

  std::string url = kWerkzeugBaseUrl;
  std::string path;
  if (!text_attribute(request, "path", path)) return false;
  url += path;
  PyRef query(PyObject_GetAttrString(request, "query_string"));
  if (!query) return false;
  if (!PyBytes_Check(query.get())) {
    raise_wrong_type(query.get(), "bytes");
    return false;
  }
  if (PyBytes_GET_SIZE(query.get()) > 0) {
    PyRef text(PyUnicode_DecodeUTF8(PyBytes_AS_STRING(query.get()), PyBytes_GET_SIZE(query.get()), "replace"));
    std::string decoded;
    if (!text || !str_text(text.get(), decoded)) return false;
    url += '?';
    url += decoded;
  }

  PyRef header_source(PyObject_GetAttrString(request, "headers"));
  if (!header_source) return false;
  HeaderMap headers;
  if (!header_items(header_source.get(), [](std::string&) { return true; }, headers)) return false;

  std::optional<std::string> body;
  if (!werkzeug_request_body(request, body)) return false;

  std::optional<InteractionRequest> half;
  if (!build_request(method, url, std::move(body), std::move(headers), half)) return false;
  return finish(map, std::move(*half), response, timestamp, elapsed, response_body);
}

}  // namespace

bool extract_werkzeug_interaction(CoverageMapObject* map, PyObject* request, PyObject* response,
                                  PyObject* timestamp, float elapsed) {
  return werkzeug_exchange(map, request, response, timestamp, elapsed, werkzeug_data);
}

bool record_werkzeug_with_body(CoverageMapObject* map, PyObject* request, PyObject* response, float elapsed,
                               std::optional<std::string>&& body) {
  return werkzeug_exchange(map, request, response, nullptr, elapsed,
                           [&body](PyObject*, std::optional<std::string>& out) {
                             out = std::move(body);
                             return true;
                           });
}

bool extract_django_interaction(CoverageMapObject* map, PyObject* request, PyObject* response,
                                PyObject* timestamp, float elapsed) {
  HttpMethod method = HttpMethod::None;
  if (!read_request_method(request, method)) return false;

  std::string url = kDjangoBaseUrl;
  std::string path;
  if (!text_attribute(request, "path", path)) return false;
  url += path;
  {
    PyRef meta(PyObject_GetAttrString(request, "META"));
    if (!meta) return false;
    PyRef key(PyUnicode_FromString("QUERY_STRING"));
    if (!key) return false;
    PyRef query(PyObject_GetItem(meta.get(), key.get()));
    if (!query) return false;
    std::string text;
    if (PyUnicode_Check(query.get())) {
      if (!str_text(query.get(), text)) {
        PyErr_Clear();
        text.clear();
      }
    }
    if (!text.empty()) {
      url += '?';
      url += text;
    }
  }

  PyRef meta(PyObject_GetAttrString(request, "META"));
  if (!meta) return false;
  HeaderMap headers;
  if (!header_items(meta.get(), django_header_name, headers)) return false;

  std::optional<std::string> body;
  if (!django_request_body(request, body)) return false;

  std::optional<InteractionRequest> half;
  if (!build_request(method, url, std::move(body), std::move(headers), half)) return false;
  return finish(map, std::move(*half), response, timestamp, elapsed, django_response_body);
}

}  // namespace vo::py
