// Method wrappers that stand in for the request methods of test clients without
// response hooks, and the awaitable that records an asynchronous call when it completes.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "python/coverage_map.h"
#include "python/extract_test_clients.h"

namespace vo::py {

// The request attribute names a response carries its request under.
inline constexpr char kWerkzeugRequestAttribute[] = "request";
inline constexpr char kDjangoRequestAttribute[] = "wsgi_request";
inline constexpr char kDjangoAsyncRequestAttribute[] = "asgi_request";

enum class WrapperKind { Sync, Async };

// Replaces the client's eight request methods ("get", "post", "put", "patch", "delete",
// "head", "options", "trace", in that order) by wrappers that record through `step`.
// False with the error set when reading or setting one fails; the methods replaced
// before it stay replaced.
bool wrap_client_methods(PyObject* client, CoverageMapObject* map, const char* request_attribute,
                         RecordStep step, WrapperKind kind);

// The classes, created on first need and kept for the life of the process; nullptr with
// an error set when one cannot be created.
PyTypeObject* method_wrapper_type();
PyTypeObject* async_method_wrapper_type();
PyTypeObject* async_method_call_awaitable_type();

// Makes the calling thread take its share of the module's thread-local storage now.
// The C library allocates it on a thread's first use and aborts the process when that
// allocation fails, so the importing thread claims it while memory is still there
// instead of in the middle of a load that runs out.
void claim_thread_storage();

}  // namespace vo::py
