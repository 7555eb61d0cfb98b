// Tracked clients read only what the user's code reads. A response whose body is still
// to come is watched: the exchange is recorded once, when the body has been read to its
// end (with it) or the response is closed before that (without it).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "python/coverage_map.h"

namespace vo::py {

enum class WatchedClient { requests, httpx, httpx_async, werkzeug };

// Puts the client's watch on the response. 1: watched, the exchange is recorded later;
// 0: the response cannot be watched (or, for werkzeug, its body is already whole or of
// a declared length) and is to be read now; -1 with an error set.
int watch_response(WatchedClient client, CoverageMapObject* map, PyObject* response, float elapsed);

// The record steps of the method wrappers: a werkzeug response whose application is
// still streaming is watched rather than read, and an exchange that cannot be
// interpreted (a method outside the list, a URL the parser refuses) is dropped instead
// of failing the user's request.
bool track_werkzeug_interaction(CoverageMapObject* map, PyObject* request, PyObject* response,
                                PyObject* timestamp, float elapsed);
bool track_django_interaction(CoverageMapObject* map, PyObject* request, PyObject* response,
                              PyObject* timestamp, float elapsed);

}  // namespace vo::py
