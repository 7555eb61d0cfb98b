// Turning the request and response objects of werkzeug's and Django's test clients into
// one Interaction and handing it to the recorder.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <string>

#include "python/coverage_map.h"

namespace vo::py {

// The bases of the URLs that these test clients do not carry: the host names under
// which each library's test client addresses the application by default.
inline constexpr char kWerkzeugBaseUrl[] = "http://localhost";
inline constexpr char kDjangoBaseUrl[] = "http://testserver";

// A record step: the map, the request, the response (nullptr: none), the timestamp
// (nullptr: none, so the current time) and the elapsed seconds. Every Python object is
// read before the map is taken, so a step that returns false (with the error set) has
// recorded nothing.
using RecordStep = bool (*)(CoverageMapObject* map, PyObject* request, PyObject* response,
                            PyObject* timestamp, float elapsed);

bool extract_werkzeug_interaction(CoverageMapObject* map, PyObject* request, PyObject* response,
                                  PyObject* timestamp, float elapsed);
// A werkzeug exchange whose streamed response body the user's code read whole (given)
// or not (nullopt); the time is the one the wrapper measured.
bool record_werkzeug_with_body(CoverageMapObject* map, PyObject* request, PyObject* response, float elapsed,
                               std::optional<std::string>&& body);

bool extract_django_interaction(CoverageMapObject* map, PyObject* request, PyObject* response,
                                PyObject* timestamp, float elapsed);

}  // namespace vo::py
