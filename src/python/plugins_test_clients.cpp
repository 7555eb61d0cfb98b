// The plugins for test clients without response hooks: track_client replaces the
// client's request methods by method wrappers, record records one explicit pair.
#include "python/plugins_test_clients.h"

#include <new>  // placement new

#include "python/args.h"
#include "python/call_args.h"
#include "python/coverage_map.h"
#include "python/errors.h"
#include "python/exchange_conversion.h"
#include "python/extract_test_clients.h"
#include "python/pyref.h"
#include "python/use_flag.h"
#include "python/watch.h"
#include "python/wrappers.h"

namespace vo::py {

namespace {

// A plugin holds only its map, which holds no Python references: it cannot be part of
// a cycle, so it stays out of the cyclic garbage collector.
struct PluginObject {
  PyObject_HEAD
  UseFlag use;
  // A strong reference to a CoverageMap, set in new_plugin and cleared in plugin_dealloc.
  PyObject* map;
};

// Cached classes; each is filled by type_from_spec on first need and never released.
PyTypeObject* g_django_plugin_type = nullptr;
PyTypeObject* g_flask_plugin_type = nullptr;

PluginObject* as_plugin(PyObject* self) { return reinterpret_cast<PluginObject*>(self); }
CoverageMapObject* plugin_map(PyObject* self) { return reinterpret_cast<CoverageMapObject*>(as_plugin(self)->map); }

// Does not check `type`: tp_new always receives a real type, and plugin_attribute checks for null
// before calling. The flag is built in place because tp_alloc runs no C++ constructor.
PyObject* new_plugin(PyTypeObject* type, PyObject* map) {
  PyObject* obj = type->tp_alloc(type, 0);
  if (obj == nullptr) return nullptr;
  new (&as_plugin(obj)->use) UseFlag();
  as_plugin(obj)->map = Py_NewRef(map);
  return obj;
}

// The order matters: the map reference is dropped, then the UseFlag destructor runs explicitly,
// because tp_free only releases memory. The type reference is released last, after its pointer was
// saved, because Py_TYPE cannot be read once the object is freed.
void plugin_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  Py_CLEAR(as_plugin(self)->map);
  as_plugin(self)->use.~UseFlag();
  type->tp_free(self);
  Py_DECREF(type);
}

// One parameter list serves both constructors; only the class name in error messages differs.
constexpr Param kConstructorParams[] = {{"coverage", false, true}};
constexpr Signature kDjangoConstructor{"DjangoPlugin.__new__()", kConstructorParams, 1};
constexpr Signature kFlaskConstructor{"FlaskPlugin.__new__()", kConstructorParams, 1};

// `coverage` is the single matched slot. A non-map fails with an error renamed to that parameter.
PyObject* construct(const Signature& signature, PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    PyObject* coverage = nullptr;
    if (!match_call_arguments(signature, args, kwargs, &coverage)) return nullptr;
    if (check_coverage_map(coverage) == nullptr) {
      rename_argument_error("coverage");
      return nullptr;
    }
    return new_plugin(type, coverage);
  });
}

PyObject* django_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return construct(kDjangoConstructor, type, args, kwargs);
}
PyObject* flask_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return construct(kFlaskConstructor, type, args, kwargs);
}

// Per the docstrings, only `request` is required. The other three default to None.
constexpr Param kRecordParams[] = {
    {"request", false, true},
    {"response", false, false},
    {"timestamp", false, false},
    {"elapsed", false, false},
};
constexpr Signature kDjangoRecord{"DjangoPlugin.record()", kRecordParams, 4};
constexpr Signature kFlaskRecord{"FlaskPlugin.record()", kRecordParams, 4};

// Shared body of both record methods. `step` is the framework's extractor and gets the map, the
// request, the response and timestamp (nullptr when absent), and elapsed seconds as a float.
PyObject* record_with(const Signature& signature, RecordStep step, PyObject* self, PyObject* const* args,
                      Py_ssize_t nargsf, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* given[4];
    if (!match_arguments(signature, args, nargsf, kwnames, given)) return nullptr;
    SharedUse use(as_plugin(self)->use);
    if (!use) return nullptr;
    float elapsed = 0.0f;
    // An omitted or None `elapsed` stays 0.0. Anything else goes through PyFloat_AsDouble, which
    // also accepts objects with __float__.
    if (given[3] != nullptr && given[3] != Py_None) {
      const double seconds = PyFloat_AsDouble(given[3]);
      // -1.0 is a valid duration, so only a pending error marks failure. Example: elapsed=-1.0
      // passes, but elapsed="x" fails with an error naming `elapsed`.
      if (seconds == -1.0 && PyErr_Occurred() != nullptr) {
        rename_argument_error("elapsed");
        return nullptr;
      }
      elapsed = narrow_to_float(seconds);
    }
    // None and omission are made the same here, so extractors only ever see nullptr for "absent".
    PyObject* response = given[1] == Py_None ? nullptr : given[1];
    PyObject* timestamp = given[2] == Py_None ? nullptr : given[2];
    PyRef map = PyRef::borrow(as_plugin(self)->map);
    if (!step(plugin_map(self), given[0], response, timestamp, elapsed)) return nullptr;
    Py_RETURN_NONE;
  });
}

// Django records go through extract_django_interaction.
PyObject* django_record(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return record_with(kDjangoRecord, extract_django_interaction, self, args, nargsf, kwnames);
}
// Flask's test client is a werkzeug Client, so its records use the werkzeug extractor.
PyObject* flask_record(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return record_with(kFlaskRecord, extract_werkzeug_interaction, self, args, nargsf, kwnames);
}

constexpr Param kTrackParams[] = {{"client", false, true}};
constexpr Signature kDjangoTrack{"DjangoPlugin.track_client()", kTrackParams, 1};
constexpr Signature kFlaskTrack{"FlaskPlugin.track_client()", kTrackParams, 1};

// An attribute of an imported module; nullptr with the import's or the read's error.
PyObject* module_attribute(const char* module, const char* name) {
  // The import's reference is dropped on return; the attribute comes back as a new reference.
  PyRef imported(PyImport_ImportModule(module));
  if (!imported) return nullptr;
  return PyObject_GetAttrString(imported.get(), name);
}

// Both classes are looked up before either check, so a django.test without either name fails.
// AsyncClient is tested first, so an object of both classes gets async wrappers.
PyObject* django_track_client(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* client = nullptr;
    if (!match_arguments(kDjangoTrack, args, nargsf, kwnames, &client)) return nullptr;
    SharedUse use(as_plugin(self)->use);
    if (!use) return nullptr;
    PyRef test(PyImport_ImportModule("django.test"));
    if (!test) return nullptr;
    PyRef async_client(PyObject_GetAttrString(test.get(), "AsyncClient"));
    if (!async_client) return nullptr;
    PyRef sync_client(PyObject_GetAttrString(test.get(), "Client"));
    if (!sync_client) return nullptr;
    const int is_async = PyObject_IsInstance(client, async_client.get());
    if (is_async < 0) return nullptr;
    if (is_async == 1) {
      if (!wrap_client_methods(client, plugin_map(self), kDjangoAsyncRequestAttribute, track_django_interaction,
                               WrapperKind::Async)) {
        return nullptr;
      }
      return Py_NewRef(client);
    }
    const int is_sync = PyObject_IsInstance(client, sync_client.get());
    if (is_sync < 0) return nullptr;
    // Neither class matched: a TypeError, with nothing wrapped.
    if (is_sync == 0) {
      PyErr_SetString(PyExc_TypeError,
                      "Expected an instance of `django.test.Client`, `django.test.AsyncClient`, or their subclasses");
      return nullptr;
    }
    // Sync clients get wrappers on a different attribute set from async ones, but share the same
    // tracking function.
    if (!wrap_client_methods(client, plugin_map(self), kDjangoRequestAttribute, track_django_interaction,
                             WrapperKind::Sync)) {
      return nullptr;
    }
    return Py_NewRef(client);
  });
}

PyObject* flask_track_client(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* client = nullptr;
    if (!match_arguments(kFlaskTrack, args, nargsf, kwnames, &client)) return nullptr;
    SharedUse use(as_plugin(self)->use);
    if (!use) return nullptr;
    // Only werkzeug.test.Client is checked. As the error text says, flask.testing.FlaskClient
    // passes as its subclass.
    PyRef werkzeug_client(module_attribute("werkzeug.test", "Client"));
    if (!werkzeug_client) return nullptr;
    const int matches = PyObject_IsInstance(client, werkzeug_client.get());
    if (matches < 0) return nullptr;
    if (matches == 0) {
      PyErr_SetString(PyExc_TypeError,
                      "Expected an instance of `werkzeug.test.Client` or its subclass "
                      "(e.g., `flask.testing.FlaskClient`)");
      return nullptr;
    }
    // Werkzeug clients only get sync wrappers.
    if (!wrap_client_methods(client, plugin_map(self), kWerkzeugRequestAttribute, track_werkzeug_interaction,
                             WrapperKind::Sync)) {
      return nullptr;
    }
    return Py_NewRef(client);
  });
}

// Casts through void(*)() to store a fastcall function in a PyMethodDef; the table's flags give
// the real signature.
template <class F>
PyCFunction as_cfunction(F f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

constexpr int kFastCall = METH_FASTCALL | METH_KEYWORDS;

// Both tables expose the same two methods; only the functions behind them differ.
PyMethodDef django_methods[] = {
    {"track_client", as_cfunction(django_track_client), kFastCall, "track_client($self, client)\n--\n\n"},
    {"record", as_cfunction(django_record), kFastCall,
     "record($self, request, response=None, timestamp=None, elapsed=None)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef flask_methods[] = {
    {"track_client", as_cfunction(flask_track_client), kFastCall, "track_client($self, client)\n--\n\n"},
    {"record", as_cfunction(flask_record), kFastCall,
     "record($self, request, response=None, timestamp=None, elapsed=None)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot django_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(django_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(plugin_dealloc)},
    {Py_tp_methods, django_methods},
    {Py_tp_doc, const_cast<char*>("DjangoPlugin(coverage)\n--\n\n")},
    {0, nullptr},
};

PyType_Slot flask_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(flask_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(plugin_dealloc)},
    {Py_tp_methods, flask_methods},
    {Py_tp_doc, const_cast<char*>("FlaskPlugin(coverage)\n--\n\n")},
    {0, nullptr},
};

constexpr unsigned kFlags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE;

// The `builtins.` prefix becomes each class's __module__. Both classes have the size of the local
// PluginObject.
PyType_Spec django_spec = {"builtins.DjangoPlugin", static_cast<int>(sizeof(PluginObject)), 0, kFlags,
                           django_slots};
PyType_Spec flask_spec = {"builtins.FlaskPlugin", static_cast<int>(sizeof(PluginObject)), 0, kFlags,
                          flask_slots};

// The cache is passed by reference so each class keeps its own. A failure leaves it null with the
// error set, and the next call retries.
PyTypeObject* type_from_spec(PyTypeObject*& slot, PyType_Spec& spec) {
  if (slot == nullptr) slot = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
  return slot;
}

// The plugin attribute: the map taken shared for an instant, a new plugin holding it.
PyObject* plugin_attribute(PyObject* self, PyTypeObject* type) {
  return guarded([&]() -> PyObject* {
    if (type == nullptr) return nullptr;
    CoverageMapObject* map = check_coverage_map(self);
    if (map == nullptr) return nullptr;
    {
      SharedUse use(map->contents.use);
      if (!use) return nullptr;
    }
    // The plugin takes its reference to `self`, the map object, after the momentary shared use has
    // ended.
    return new_plugin(type, self);
  });
}

}  // namespace

PyTypeObject* django_plugin_type() { return type_from_spec(g_django_plugin_type, django_spec); }
PyTypeObject* flask_plugin_type() { return type_from_spec(g_flask_plugin_type, flask_spec); }

// Each read creates the class if needed and returns a new DjangoPlugin for this map.
PyObject* coverage_map_django(PyObject* self, void*) { return plugin_attribute(self, django_plugin_type()); }
// Each read creates the class if needed and returns a new FlaskPlugin for this map.
PyObject* coverage_map_flask(PyObject* self, void*) { return plugin_attribute(self, flask_plugin_type()); }

}  // namespace vo::py
