// RequestsPlugin and HttpxPlugin, the shared plugin pieces, and the CoverageMap
// attributes that hand plugins out. A plugin holds its map and nothing else; what it
// attaches to a client holds its own reference to the map.
#include "python/plugins.h"

#include <new>  // placement new

#include "python/call_args.h"
#include "python/errors.h"
#include "python/extract_clients.h"
#include "python/hooks.h"
#include "python/pyref.h"

namespace vo::py {

// Returns nullptr untouched when the type getter failed, so its error stays set. tp_alloc only
// gives raw storage, so the UseFlag is built in place with placement new. The plugin takes its own
// strong reference to the map, which plugin_dealloc releases.
PyObject* new_plugin_object(PyTypeObject* type, PyObject* map) {
  if (type == nullptr) return nullptr;
  PyObject* obj = type->tp_alloc(type, 0);
  if (obj == nullptr) return nullptr;
  auto* plugin = reinterpret_cast<PluginObject*>(obj);
  new (&plugin->use) UseFlag();
  plugin->map = Py_NewRef(map);
  return obj;
}

namespace {
constexpr Param kCoverageParam[] = {{"coverage", false, true}};
}  // namespace

// Used as tp_new, so it gets the tuple-and-dict form of arguments rather than the fastcall form.
// `full_name` appears in argument errors, as in "RequestsPlugin.__new__()".
PyObject* plugin_constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs, const char* full_name) {
  return guarded([&]() -> PyObject* {
    const Signature signature{full_name, kCoverageParam, 1};
    PyObject* given[1];
    if (!match_call_arguments(signature, args, kwargs, given)) return nullptr;
    // A value that is not a CoverageMap fails here, and rename_argument_error makes the error name
    // the parameter `coverage`.
    if (check_coverage_map(given[0]) == nullptr) {
      rename_argument_error("coverage");
      return nullptr;
    }
    return new_plugin_object(type, given[0]);
  });
}

// The type is read before tp_free because `self` may not be touched after it. The final Py_DECREF
// balances the reference that each instance of a heap type holds on its type.
void plugin_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  Py_CLEAR(reinterpret_cast<PluginObject*>(self)->map);
  type->tp_free(self);
  Py_DECREF(type);
}

// `self` must itself be a CoverageMap. The shared use is taken and dropped inside the inner block,
// so it is not held while the plugin is made.
PyObject* plugin_attribute(PyObject* self, PyTypeObject* (*get_type)()) {
  return guarded([&]() -> PyObject* {
    CoverageMapObject* map = check_coverage_map(self);
    if (map == nullptr) return nullptr;
    {
      // Held only to see that no exclusive member runs; the plugin keeps the map alive.
      SharedUse use(map->contents.use);
      if (!use) return nullptr;
    }
    // The plugin references the map object `self`. If get_type() fails and returns nullptr,
    // new_plugin_object passes that on with the type-creation error still set.
    return new_plugin_object(get_type(), self);
  });
}

namespace {

// Method tables store every function as PyCFunction. The detour through void(*)() converts a
// fastcall or noargs signature without a direct cast between unrelated function types. The table's
// flags tell Python the real signature.
template <class F>
PyCFunction as_cfunction(F f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

// Flags for functions taking (self, args array, nargsf, kwnames) rather than a tuple and a dict.
constexpr int kFastCall = METH_FASTCALL | METH_KEYWORDS;

// Puts a new hook into the "response" list of a client's hook dict, making the list
// when the dict has none. The hook is made only once the list is known to be usable.
bool attach_response_hook(PyObject* hooks, CoverageMapObject* map, PyObject* (*make_hook)(CoverageMapObject*),
                          const char* list_message) {
  PyRef key(PyUnicode_FromString("response"));
  if (!key) return false;
  // PyObject_GetItem works on any mapping. Any lookup failure, a missing key or anything else, is
  // cleared and treated as "no list yet".
  PyRef list(PyObject_GetItem(hooks, key.get()));
  if (!list) {
    PyErr_Clear();
    list = PyRef(PyList_New(0));
    if (!list) return false;
  } else if (!PyList_Check(list.get())) {
    set_error(PyExc_TypeError, list_message);
    return false;
  }
  PyRef hook(make_hook(map));
  // The list is written back even when it came from the dict. That is needed for a new list and
  // harmless for an existing one. If the append fails, a new list never reaches the dict.
  return hook && PyList_Append(list.get(), hook.get()) == 0 && PyObject_SetItem(hooks, key.get(), list.get()) == 0;
}

// Whether `obj` is an instance of the class `name` of `module`; -1 with an error set.
int is_instance_of(PyObject* obj, PyObject* module, const char* name) {
  // A module without the attribute gives -1 with its AttributeError. Otherwise the result is
  // PyObject_IsInstance's own 1, 0 or -1.
  PyRef cls(PyObject_GetAttrString(module, name));
  if (!cls) return -1;
  return PyObject_IsInstance(obj, cls.get());
}

// ---------------------------------------------------------------- RequestsPlugin

constexpr Param kSessionParam[] = {{"session", false, true}};
// The name in the signature is what argument errors show.
constexpr Signature kTrackSession{"RequestsPlugin.track_session()", kSessionParam, 1};
constexpr Param kRequestsRecordParams[] = {
    {"request", false, true},
    {"response", false, true},
    {"timestamp", false, false},
};
// As the docstring shows, request and response must be given and timestamp may be left out.
constexpr Signature kRequestsRecord{"RequestsPlugin.record()", kRequestsRecordParams, 3};

// The steps run in this order: arguments are matched before the plugin's shared use is taken.
// `requests` is imported on every call, so without it the call fails with the import error. The
// session is type-checked before its hooks are touched. The same session is returned, as a new
// reference, so the call can wrap a constructor.
PyObject* requests_track_session(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* given[1];
    if (!match_arguments(kTrackSession, args, nargsf, kwnames, given)) return nullptr;
    SharedUse use(reinterpret_cast<PluginObject*>(self)->use);
    if (!use) return nullptr;
    PyObject* session = given[0];
    PyRef requests(PyImport_ImportModule("requests"));
    if (!requests) return nullptr;
    const int is_session = is_instance_of(session, requests.get(), "Session");
    if (is_session < 0) return nullptr;
    // A non-Session object fails before anything is attached to it.
    if (is_session == 0) return set_error(PyExc_TypeError, "Expected a `requests.Session` instance");
    PyRef hooks(PyObject_GetAttrString(session, "hooks"));
    if (!hooks) return nullptr;
    if (!PyDict_Check(hooks.get())) return set_error(PyExc_TypeError, "Session hooks must be a dictionary");
    if (!attach_response_hook(hooks.get(), plugin_map(self), new_response_hook,
                              "Session response hooks must be a list")) {
      return nullptr;
    }
    return Py_NewRef(session);
  });
}

// Arguments go to extract_requests_interaction exactly as matched; None is not translated here.
PyObject* requests_record(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* given[3];
    if (!match_arguments(kRequestsRecord, args, nargsf, kwnames, given)) return nullptr;
    SharedUse use(reinterpret_cast<PluginObject*>(self)->use);
    if (!use) return nullptr;
    if (!extract_requests_interaction(plugin_map(self), given[0], given[1], given[2])) return nullptr;
    Py_RETURN_NONE;
  });
}

// METH_NOARGS passes an unused second argument. Each call makes a fresh hook for the caller to
// register by hand.
PyObject* requests_response_hook(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    SharedUse use(reinterpret_cast<PluginObject*>(self)->use);
    if (!use) return nullptr;
    return new_response_hook(plugin_map(self));
  });
}

PyMethodDef requests_plugin_methods[] = {
    {"track_session", as_cfunction(requests_track_session), kFastCall, "track_session($self, session)\n--\n\n"},
    {"record", as_cfunction(requests_record), kFastCall, "record($self, request, response, timestamp=None)\n--\n\n"},
    {"response_hook", as_cfunction(requests_response_hook), METH_NOARGS, "response_hook($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// The shared constructor with this class's name for error messages.
PyObject* requests_plugin_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return plugin_constructor(type, args, kwargs, "RequestsPlugin.__new__()");
}

// ---------------------------------------------------------------- HttpxPlugin

constexpr char kNotAnHttpxClient[] = "Expected a `Client` or `AsyncClient` instance from `httpx2` or `httpx`";

// The httpx signatures are parallel to the requests ones, but `response` may be left out here.
constexpr Param kClientParam[] = {{"client", false, true}};
constexpr Signature kTrackClient{"HttpxPlugin.track_client()", kClientParam, 1};
constexpr Param kHttpxRecordParams[] = {
    {"request", false, true},
    {"response", false, false},
    {"timestamp", false, false},
};
constexpr Signature kHttpxRecord{"HttpxPlugin.record()", kHttpxRecordParams, 3};

// Sets the sync and async flags from the Client and AsyncClient of the importable httpx
// modules: the successor package first, the original one for what it did not match.
bool httpx_client_kind(PyObject* client, bool& sync, bool& async) {
  sync = async = false;
  // Records which module matched first. Only when `httpx2` was used is the original `httpx` also
  // consulted.
  bool from_successor = true;
  PyRef module(PyImport_ImportModule("httpx2"));
  if (!module) {
    PyErr_Clear();
    from_successor = false;
    module = PyRef(PyImport_ImportModule("httpx"));
    // With neither package importable, no object can be a client, so the import error becomes the
    // same TypeError as for a wrong object.
    if (!module) {
      PyErr_Clear();
      set_error(PyExc_TypeError, kNotAnHttpxClient);
      return false;
    }
  }
  int found = is_instance_of(client, module.get(), "Client");
  if (found < 0) return false;
  sync = found == 1;
  found = is_instance_of(client, module.get(), "AsyncClient");
  if (found < 0) return false;
  async = found == 1;
  // Example: a client is an `httpx.AsyncClient` and both packages are installed. `httpx2` sets
  // neither flag, then the original sets async to true.
  if (from_successor) {
    PyRef original(PyImport_ImportModule("httpx"));
    // A missing original package is not an error here; only the flags found so far decide.
    if (!original) {
      PyErr_Clear();
    } else {
      if (!sync) {
        found = is_instance_of(client, original.get(), "Client");
        if (found < 0) return false;
        sync = found == 1;
      }
      if (!async) {
        found = is_instance_of(client, original.get(), "AsyncClient");
        if (found < 0) return false;
        async = found == 1;
      }
    }
  }
  // Both flags false means the object belongs to neither class of either module.
  if (!sync && !async) {
    set_error(PyExc_TypeError, kNotAnHttpxClient);
    return false;
  }
  return true;
}

// `event_hooks` must be a dict. When both flags are set, async wins, so an async hook is attached.
PyObject* httpx_track_client(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* given[1];
    if (!match_arguments(kTrackClient, args, nargsf, kwnames, given)) return nullptr;
    SharedUse use(reinterpret_cast<PluginObject*>(self)->use);
    if (!use) return nullptr;
    PyObject* client = given[0];
    bool sync = false;
    bool async = false;
    if (!httpx_client_kind(client, sync, async)) return nullptr;
    PyRef hooks(PyObject_GetAttrString(client, "event_hooks"));
    if (!hooks) return nullptr;
    if (!PyDict_Check(hooks.get())) return set_error(PyExc_TypeError, "Client event_hooks must be a dictionary");
    if (!attach_response_hook(hooks.get(), plugin_map(self), async ? new_async_response_hook : new_sync_response_hook,
                              "Client response hooks must be a list")) {
      return nullptr;
    }
    return Py_NewRef(client);
  });
}

// Like requests_record, except that `response` is optional.
PyObject* httpx_record(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* given[3];
    if (!match_arguments(kHttpxRecord, args, nargsf, kwnames, given)) return nullptr;
    SharedUse use(reinterpret_cast<PluginObject*>(self)->use);
    if (!use) return nullptr;
    if (!extract_httpx_interaction(plugin_map(self), given[0], given[1], given[2])) return nullptr;
    Py_RETURN_NONE;
  });
}

// Sync and async hooks come from separate methods, because the caller picks which kind fits their
// client.
PyObject* httpx_response_hook(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    SharedUse use(reinterpret_cast<PluginObject*>(self)->use);
    if (!use) return nullptr;
    return new_sync_response_hook(plugin_map(self));
  });
}

PyObject* httpx_async_response_hook(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    SharedUse use(reinterpret_cast<PluginObject*>(self)->use);
    if (!use) return nullptr;
    return new_async_response_hook(plugin_map(self));
  });
}

PyMethodDef httpx_plugin_methods[] = {
    {"track_client", as_cfunction(httpx_track_client), kFastCall, "track_client($self, client)\n--\n\n"},
    {"record", as_cfunction(httpx_record), kFastCall, "record($self, request, response=None, timestamp=None)\n--\n\n"},
    {"response_hook", as_cfunction(httpx_response_hook), METH_NOARGS, "response_hook($self)\n--\n\n"},
    {"async_response_hook", as_cfunction(httpx_async_response_hook), METH_NOARGS,
     "async_response_hook($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

// Same constructor body as RequestsPlugin's, with only the name changed.
PyObject* httpx_plugin_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return plugin_constructor(type, args, kwargs, "HttpxPlugin.__new__()");
}

// ---------------------------------------------------------------- the classes

PyType_Slot requests_plugin_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(requests_plugin_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(plugin_dealloc)},
    {Py_tp_methods, requests_plugin_methods},
    {Py_tp_doc, const_cast<char*>("RequestsPlugin(coverage)\n--\n\n")},
    {0, nullptr},
};
// Both classes share plugin_dealloc, since their instances have the same PluginObject layout.
PyType_Slot httpx_plugin_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(httpx_plugin_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(plugin_dealloc)},
    {Py_tp_methods, httpx_plugin_methods},
    {Py_tp_doc, const_cast<char*>("HttpxPlugin(coverage)\n--\n\n")},
    {0, nullptr},
};

// A plugin holds only its map, which holds no Python object, so it cannot be part of a
// reference cycle and stays out of cyclic collection.
constexpr unsigned kPluginFlags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE;

// The text before the last dot of the spec name becomes the class's __module__, here `builtins`.
// Instances have a fixed size (item size 0).
PyType_Spec requests_plugin_spec = {"builtins.RequestsPlugin", static_cast<int>(sizeof(PluginObject)), 0,
                                    kPluginFlags, requests_plugin_slots};
PyType_Spec httpx_plugin_spec = {"builtins.HttpxPlugin", static_cast<int>(sizeof(PluginObject)), 0,
                                 kPluginFlags, httpx_plugin_slots};

// Each pointer holds the strong reference returned by PyType_FromSpec and is never released, so
// the class lives as long as the process.
PyTypeObject* g_requests_plugin = nullptr;
PyTypeObject* g_httpx_plugin = nullptr;

}  // namespace

// Made lazily. A failed creation leaves the pointer null, so the next call tries again. The
// pointer is returned without a new reference.
PyTypeObject* requests_plugin_type() {
  if (g_requests_plugin == nullptr) {
    g_requests_plugin = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&requests_plugin_spec));
  }
  return g_requests_plugin;
}

PyTypeObject* httpx_plugin_type() {
  if (g_httpx_plugin == nullptr) {
    g_httpx_plugin = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&httpx_plugin_spec));
  }
  return g_httpx_plugin;
}

// Attribute getters: the closure is unused, and every read returns a new plugin.
PyObject* coverage_map_requests(PyObject* self, void*) { return plugin_attribute(self, requests_plugin_type); }

PyObject* coverage_map_httpx(PyObject* self, void*) { return plugin_attribute(self, httpx_plugin_type); }

}  // namespace vo::py
