// The test-client plugins that CoverageMap hands out: thin handles on a map that attach
// hooks or method wrappers to a client and record explicit exchanges of its library.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "python/args.h"
#include "python/coverage_map.h"
#include "python/use_flag.h"

namespace vo::py {

// The layout of every plugin: its use flag and one reference to its map.
struct PluginObject {
  PyObject_HEAD
  UseFlag use;
  PyObject* map;  // a CoverageMap, never null once made
};

inline CoverageMapObject* plugin_map(PyObject* self) {
  return reinterpret_cast<CoverageMapObject*>(reinterpret_cast<PluginObject*>(self)->map);
}

// Shared pieces for each plugin class: a new plugin of `type` holding `map`; the
// constructor body (one argument `coverage`, checked to be a CoverageMap); the dealloc.
PyObject* new_plugin_object(PyTypeObject* type, PyObject* map);
PyObject* plugin_constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs, const char* full_name);
void plugin_dealloc(PyObject* self);

// Getter body of the CoverageMap attributes: takes the map shared for an instant and
// makes a plugin of the class `get_type` returns.
PyObject* plugin_attribute(PyObject* self, PyTypeObject* (*get_type)());

// The plugin classes, made on first need; nullptr with an error set on failure.
PyTypeObject* requests_plugin_type();
PyTypeObject* httpx_plugin_type();

// Getters of the read-only CoverageMap attributes `requests` and `httpx`.
PyObject* coverage_map_requests(PyObject* self, void* closure);
PyObject* coverage_map_httpx(PyObject* self, void* closure);

}  // namespace vo::py
