// The watch of responses still streaming (the Python side lives in watch.py, compiled
// once per process) and PendingExchange, the callable it hands each body to.
#include "python/watch.h"

#include <new>  // placement new
#include <optional>
#include <string>
#include <utility>

#include "python/errors.h"
#include "python/exchange_conversion.h"
#include "python/extract_clients.h"
#include "python/extract_test_clients.h"
#include "python/pyref.h"

namespace vo::py {

extern const char kWatchSource[];

namespace {

// ---------------------------------------------------------------- PendingExchange

// An exchange whose response the user's code still reads. It holds the map and what the
// record step needs besides the response, which the watch hands back with the body: a
// reference to the response here would tie it into a cycle with its own wrappers.
struct PendingExchange {
  PyObject_HEAD
  PyObject* map;  // a CoverageMap, which holds no Python object
  WatchedClient client;
  float elapsed;  // measured by the method wrapper (werkzeug)
};

PendingExchange* as_pending(PyObject* self) { return reinterpret_cast<PendingExchange*>(self); }

bool record_pending(PendingExchange* pending, PyObject* response, std::optional<std::string>&& body) {
  auto* map = reinterpret_cast<CoverageMapObject*>(pending->map);
  PyRef request(PyObject_GetAttrString(response, "request"));
  if (!request) return false;
  switch (pending->client) {
    case WatchedClient::requests:
      return record_requests_with_body(map, request.get(), response, std::move(body));
    case WatchedClient::httpx:
    case WatchedClient::httpx_async:
      return record_httpx_with_body(map, request.get(), response, std::move(body));
    case WatchedClient::werkzeug:
      return record_werkzeug_with_body(map, request.get(), response, pending->elapsed, std::move(body));
  }
  return true;
}

// Called (response, body) once per exchange, from inside the user's reading or closing
// of the response. It never raises there: an exchange that cannot be interpreted is
// dropped, and any other failure is reported as an error the interpreter cannot raise.
PyObject* pending_call(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    PyObject* response = nullptr;
    PyObject* body = nullptr;
    if (kwargs != nullptr || !PyArg_UnpackTuple(args, "PendingExchange", 2, 2, &response, &body)) {
      if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "PendingExchange takes (response, body)");
      return nullptr;
    }
    std::optional<std::string> bytes;
    if (PyBytes_Check(body)) {
      bytes.emplace(PyBytes_AS_STRING(body), static_cast<size_t>(PyBytes_GET_SIZE(body)));
    }
    UninterpretableScope scope;
    if (!scope.tolerate(record_pending(as_pending(self), response, std::move(bytes)))) {
      PyErr_WriteUnraisable(self);
    }
    Py_RETURN_NONE;
  });
}

void pending_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  Py_CLEAR(as_pending(self)->map);
  type->tp_free(self);
  Py_DECREF(type);
}

PyType_Slot pending_slots[] = {
    {Py_tp_call, reinterpret_cast<void*>(pending_call)},
    {Py_tp_dealloc, reinterpret_cast<void*>(pending_dealloc)},
    {0, nullptr},
};

PyType_Spec pending_spec = {"builtins.PendingExchange", static_cast<int>(sizeof(PendingExchange)), 0,
                            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
                            pending_slots};

PyTypeObject* g_pending_type = nullptr;

PyObject* new_pending(CoverageMapObject* map, WatchedClient client, float elapsed) {
  if (g_pending_type == nullptr) g_pending_type = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&pending_spec));
  if (g_pending_type == nullptr) return nullptr;
  PyObject* obj = g_pending_type->tp_alloc(g_pending_type, 0);
  if (obj == nullptr) return nullptr;
  PendingExchange* pending = as_pending(obj);
  pending->map = Py_NewRef(reinterpret_cast<PyObject*>(map));
  pending->client = client;
  pending->elapsed = elapsed;
  return obj;
}

// ---------------------------------------------------------------- the watch module

PyObject* g_watch_module = nullptr;

PyObject* watch_module() {
  if (g_watch_module != nullptr) return g_watch_module;
  PyRef code(Py_CompileString(kWatchSource, "velmarra_orvane/watch.py", Py_file_input));
  if (!code) return nullptr;
  PyRef module(PyModule_New("velmarra_orvane._watch"));
  if (!module) return nullptr;
  PyObject* globals = PyModule_GetDict(module.get());  // borrowed
  if (PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins()) < 0) return nullptr;
  PyRef done(PyEval_EvalCode(code.get(), globals, globals));
  if (!done) return nullptr;
  g_watch_module = module.release();
  return g_watch_module;
}

const char* watch_function_name(WatchedClient client) {
  switch (client) {
    case WatchedClient::requests:
      return "watch_requests";
    case WatchedClient::httpx:
      return "watch_httpx";
    case WatchedClient::httpx_async:
      return "watch_httpx_async";
    case WatchedClient::werkzeug:
      return "watch_wsgi";
  }
  return "watch_httpx";
}

}  // namespace

int watch_response(WatchedClient client, CoverageMapObject* map, PyObject* response, float elapsed) {
  PyObject* module = watch_module();
  if (module == nullptr) return -1;
  PyRef watch(PyObject_GetAttrString(module, watch_function_name(client)));
  if (!watch) return -1;
  PyRef pending(new_pending(map, client, elapsed));
  if (!pending) return -1;
  PyRef installed(PyObject_CallFunctionObjArgs(watch.get(), response, pending.get(), nullptr));
  if (!installed) return -1;
  return PyObject_IsTrue(installed.get());
}

bool track_werkzeug_interaction(CoverageMapObject* map, PyObject* request, PyObject* response,
                                PyObject* timestamp, float elapsed) {
  const int watched = watch_response(WatchedClient::werkzeug, map, response, elapsed);
  if (watched != 0) return watched == 1;
  UninterpretableScope scope;
  return scope.tolerate(extract_werkzeug_interaction(map, request, response, timestamp, elapsed));
}

bool track_django_interaction(CoverageMapObject* map, PyObject* request, PyObject* response,
                              PyObject* timestamp, float elapsed) {
  UninterpretableScope scope;
  return scope.tolerate(extract_django_interaction(map, request, response, timestamp, elapsed));
}

}  // namespace vo::py
