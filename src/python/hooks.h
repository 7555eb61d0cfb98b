// The response hooks that the requests and httpx plugins put on a client, and the
// one-shot awaitable an asynchronous httpx client awaits.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "python/coverage_map.h"

namespace vo::py {

// New hooks holding a reference to the map (not through argument parsing); nullptr with
// an error set when the class or the object cannot be made.
PyObject* new_response_hook(CoverageMapObject* map);        // requests Session
PyObject* new_sync_response_hook(CoverageMapObject* map);   // httpx Client
PyObject* new_async_response_hook(CoverageMapObject* map);  // httpx AsyncClient

}  // namespace vo::py
