// ResponseHook, SyncResponseHook, AsyncResponseHook and AsyncResponseHookAwaitable. The
// hooks hold only their map; the awaitable also holds the exchange it will record and
// the result it finishes with.
#include "python/hooks.h"

#include <new>  // placement new
#include <optional>
#include <string>
#include <utility>

#include "python/args.h"
#include "python/call_args.h"
#include "python/errors.h"
#include "python/exchange_conversion.h"
#include "python/extract_clients.h"
#include "python/pyref.h"
#include "python/use_flag.h"
#include "python/watch.h"

namespace vo::py {

namespace {

// ---------------------------------------------------------------- the three hooks

struct HookObject {
  PyObject_HEAD
  UseFlag use;
  PyObject* map;  // a CoverageMap, never null once made
};

CoverageMapObject* hook_map(PyObject* self) {
  return reinterpret_cast<CoverageMapObject*>(reinterpret_cast<HookObject*>(self)->map);
}

PyObject* make_hook(PyTypeObject* type, PyObject* map) {
  if (type == nullptr) return nullptr;
  PyObject* obj = type->tp_alloc(type, 0);
  if (obj == nullptr) return nullptr;
  auto* hook = reinterpret_cast<HookObject*>(obj);
  new (&hook->use) UseFlag();
  hook->map = Py_NewRef(map);
  return obj;
}

void hook_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  Py_CLEAR(reinterpret_cast<HookObject*>(self)->map);
  type->tp_free(self);
  Py_DECREF(type);
}

constexpr Param kCoverageParam[] = {{"coverage", false, true}};

// Constructor of a hook class: one argument `coverage`, a CoverageMap.
PyObject* hook_new_from(PyTypeObject* type, PyObject* args, PyObject* kwargs, const char* full_name) {
  return guarded([&]() -> PyObject* {
    const Signature signature{full_name, kCoverageParam, 1};
    PyObject* given[1];
    if (!match_call_arguments(signature, args, kwargs, given)) return nullptr;
    if (check_coverage_map(given[0]) == nullptr) {
      rename_argument_error("coverage");
      return nullptr;
    }
    return make_hook(type, given[0]);
  });
}

PyObject* response_hook_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return hook_new_from(type, args, kwargs, "ResponseHook.__new__()");
}
PyObject* sync_response_hook_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return hook_new_from(type, args, kwargs, "SyncResponseHook.__new__()");
}
PyObject* async_response_hook_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return hook_new_from(type, args, kwargs, "AsyncResponseHook.__new__()");
}

constexpr Param kResponseHookCallParams[] = {{"response", false, true}, {"timestamp", false, false}};
constexpr Signature kResponseHookCall{"ResponseHook.__call__()", kResponseHookCallParams, 2};
constexpr Param kResponseParam[] = {{"response", false, true}};
constexpr Signature kSyncResponseHookCall{"SyncResponseHook.__call__()", kResponseParam, 1};
constexpr Signature kAsyncResponseHookCall{"AsyncResponseHook.__call__()", kResponseParam, 1};

// requests calls its hooks with keyword arguments of its own choosing; they are ignored.
PyObject* response_hook_call(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    PyObject* given[2];
    if (!match_call_arguments(kResponseHookCall, args, kwargs, given, true)) return nullptr;
    SharedUse use(reinterpret_cast<HookObject*>(self)->use);
    if (!use) return nullptr;
    PyRef request(PyObject_GetAttrString(given[0], "request"));
    if (!request) return nullptr;
    // With stream=True the body is the user's to read, or never read: it is watched.
    // Otherwise the session reads it right after its hooks, so reading it here is the same.
    if (kwargs != nullptr) {
      PyObject* stream = PyDict_GetItemString(kwargs, "stream");  // borrowed
      const int streamed = stream == nullptr ? 0 : PyObject_IsTrue(stream);
      if (streamed < 0) return nullptr;
      if (streamed == 1) {
        const int watched = watch_response(WatchedClient::requests, hook_map(self), given[0], 0.0f);
        if (watched < 0) return nullptr;
        if (watched == 1) Py_RETURN_NONE;
      }
    }
    UninterpretableScope scope;
    if (!scope.tolerate(extract_requests_interaction(hook_map(self), request.get(), given[0], given[1]))) {
      return nullptr;
    }
    Py_RETURN_NONE;
  });
}

PyObject* sync_response_hook_call(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    PyObject* given[1];
    if (!match_call_arguments(kSyncResponseHookCall, args, kwargs, given)) return nullptr;
    SharedUse use(reinterpret_cast<HookObject*>(self)->use);
    if (!use) return nullptr;
    PyRef request(PyObject_GetAttrString(given[0], "request"));
    if (!request) return nullptr;
    // The hook runs before anything of the body is read, for a plain get as for a
    // `stream` block: the body is watched, and the exchange recorded once it is read
    // whole or the response closed. A response that is already closed answered from
    // memory and is recorded at once.
    bool closed = false;
    if (!is_closed_response(given[0], closed)) return nullptr;
    if (!closed) {
      const int watched = watch_response(WatchedClient::httpx, hook_map(self), given[0], 0.0f);
      if (watched < 0) return nullptr;
      if (watched == 1) Py_RETURN_NONE;
    }
    UninterpretableScope scope;
    const bool ok = closed ? record_closed_httpx(hook_map(self), request.get(), given[0])
                           : extract_httpx_interaction(hook_map(self), request.get(), given[0], nullptr);
    if (!scope.tolerate(ok)) return nullptr;
    Py_RETURN_NONE;
  });
}

PyObject* new_awaitable(PyObject* map, PyObject* request, PyObject* response, PyObject* result);

PyObject* async_response_hook_call(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    PyObject* given[1];
    if (!match_call_arguments(kAsyncResponseHookCall, args, kwargs, given)) return nullptr;
    SharedUse use(reinterpret_cast<HookObject*>(self)->use);
    if (!use) return nullptr;
    PyRef request(PyObject_GetAttrString(given[0], "request"));
    if (!request) return nullptr;
    return new_awaitable(reinterpret_cast<HookObject*>(self)->map, request.get(), given[0], Py_None);
  });
}

// ---------------------------------------------------------------- the awaitable

struct AwaitableObject {
  PyObject_HEAD
  UseFlag use;
  bool finished;
  PyObject* result;  // held while pending; null once finished
  PyObject* map;
  PyObject* request;
  PyObject* response;
};

AwaitableObject* as_awaitable(PyObject* self) { return reinterpret_cast<AwaitableObject*>(self); }

PyTypeObject* awaitable_type();

PyObject* new_awaitable(PyObject* map, PyObject* request, PyObject* response, PyObject* result) {
  PyTypeObject* type = awaitable_type();
  if (type == nullptr) return nullptr;
  // The generic allocation zeroes the object and starts tracking it for the collector,
  // which only ever sees null or valid references.
  PyObject* obj = type->tp_alloc(type, 0);
  if (obj == nullptr) return nullptr;
  AwaitableObject* a = as_awaitable(obj);
  new (&a->use) UseFlag();
  a->finished = false;
  a->result = Py_NewRef(result);
  a->map = Py_NewRef(map);
  a->request = Py_NewRef(request);
  a->response = Py_NewRef(response);
  return obj;
}

constexpr Param kAwaitableParams[] = {
    {"coverage", false, true},
    {"request", false, true},
    {"response", false, true},
    {"result", false, true},
};
constexpr Signature kAwaitableNew{"AsyncResponseHookAwaitable.__new__()", kAwaitableParams, 4};

PyObject* awaitable_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    PyObject* given[4];
    if (!match_call_arguments(kAwaitableNew, args, kwargs, given)) return nullptr;
    if (check_coverage_map(given[0]) == nullptr) {
      rename_argument_error("coverage");
      return nullptr;
    }
    return new_awaitable(given[0], given[1], given[2], given[3]);
  });
}

// The request and response reads of the asynchronous client: the response may still be
// streaming, so its body and elapsed time are taken only once it is closed, and `read`
// is never called on it.
bool read_async_exchange(CoverageMapObject* map, PyObject* request, PyObject* response) {
  Interaction interaction;
  if (!begin_interaction(request, httpx_url_text, httpx_request_body, interaction)) return false;
  InteractionResponse& answer = interaction.response.emplace();
  PyRef status(PyObject_GetAttrString(response, "status_code"));
  if (!status || !status_code_to_u16(status.get(), answer.status)) return false;
  if ((!closed_response_elapsed(response, answer.elapsed) && !elapsed_unknown_is_zero(answer.elapsed)) ||
      !closed_response_content(response, answer.body) ||
      !headers_to_header_map(response, answer.headers) || !unix_time_now(interaction.timestamp)) {
    return false;
  }
  return hand_over(map, std::move(interaction));
}

// The awaitable runs before the client reads the body: a response still open is
// watched, and recorded once its body is read whole or it is closed; one already closed
// is recorded now, as is one that cannot be watched (its body and time only if closed).
bool record_or_watch_async(CoverageMapObject* map, PyObject* request, PyObject* response) {
  bool closed = false;
  if (!is_closed_response(response, closed)) return false;
  if (!closed) {
    const int watched = watch_response(WatchedClient::httpx_async, map, response, 0.0f);
    if (watched < 0) return false;
    if (watched == 1) return true;
  }
  UninterpretableScope scope;
  return scope.tolerate(read_async_exchange(map, request, response));
}

// First use: record, then finish with the held result. A finished awaitable refuses
// any later use, as a spent coroutine does, rather than handing itself back: an await
// loop that got itself back would spin, and nothing is ever recorded twice.
PyObject* awaitable_next(PyObject* self) {
  return guarded([&]() -> PyObject* {
    AwaitableObject* a = as_awaitable(self);
    ExclusiveUse use(a->use);
    if (!use) return nullptr;
    if (a->finished) return set_error(PyExc_RuntimeError, "cannot reuse already awaited coroutine");
    a->finished = true;
    PyRef result(std::exchange(a->result, nullptr));
    // Local references: the collector may clear the object's fields while Python code
    // of the request or response runs.
    PyRef map = PyRef::borrow(a->map);
    PyRef request = PyRef::borrow(a->request);
    PyRef response = PyRef::borrow(a->response);
    if (!map || !request || !response) {
      return set_error(PyExc_RuntimeError, "cannot reuse already awaited coroutine");
    }
    if (!record_or_watch_async(reinterpret_cast<CoverageMapObject*>(map.get()), request.get(), response.get())) {
      return nullptr;
    }
    PyRef stop(PyObject_CallOneArg(PyExc_StopIteration, result ? result.get() : Py_None));
    if (!stop) return nullptr;
    PyErr_SetObject(PyExc_StopIteration, stop.get());
    return nullptr;
  });
}

PyObject* awaitable_self(PyObject* self) {
  SharedUse use(as_awaitable(self)->use);
  if (!use) return nullptr;
  return Py_NewRef(self);
}

int awaitable_traverse(PyObject* self, visitproc visit, void* arg) {
  AwaitableObject* a = as_awaitable(self);
  Py_VISIT(Py_TYPE(self));
  Py_VISIT(a->result);
  Py_VISIT(a->map);
  Py_VISIT(a->request);
  Py_VISIT(a->response);
  return 0;
}

int awaitable_clear(PyObject* self) {
  AwaitableObject* a = as_awaitable(self);
  Py_CLEAR(a->result);
  Py_CLEAR(a->map);
  Py_CLEAR(a->request);
  Py_CLEAR(a->response);
  return 0;
}

void awaitable_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  awaitable_clear(self);
  type->tp_free(self);
  Py_DECREF(type);
}

// ---------------------------------------------------------------- the classes

PyType_Slot response_hook_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(response_hook_new)},
    {Py_tp_call, reinterpret_cast<void*>(response_hook_call)},
    {Py_tp_dealloc, reinterpret_cast<void*>(hook_dealloc)},
    {Py_tp_doc, const_cast<char*>("ResponseHook(coverage)\n--\n\n")},
    {0, nullptr},
};
PyType_Slot sync_response_hook_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(sync_response_hook_new)},
    {Py_tp_call, reinterpret_cast<void*>(sync_response_hook_call)},
    {Py_tp_dealloc, reinterpret_cast<void*>(hook_dealloc)},
    {Py_tp_doc, const_cast<char*>("SyncResponseHook(coverage)\n--\n\n")},
    {0, nullptr},
};
PyType_Slot async_response_hook_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(async_response_hook_new)},
    {Py_tp_call, reinterpret_cast<void*>(async_response_hook_call)},
    {Py_tp_dealloc, reinterpret_cast<void*>(hook_dealloc)},
    {Py_tp_doc, const_cast<char*>("AsyncResponseHook(coverage)\n--\n\n")},
    {0, nullptr},
};
PyType_Slot awaitable_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(awaitable_new)},
    {Py_am_await, reinterpret_cast<void*>(awaitable_self)},
    {Py_tp_iter, reinterpret_cast<void*>(awaitable_self)},
    {Py_tp_iternext, reinterpret_cast<void*>(awaitable_next)},
    {Py_tp_traverse, reinterpret_cast<void*>(awaitable_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(awaitable_clear)},
    {Py_tp_dealloc, reinterpret_cast<void*>(awaitable_dealloc)},
    {Py_tp_doc, const_cast<char*>("AsyncResponseHookAwaitable(coverage, request, response, result)\n--\n\n")},
    {0, nullptr},
};

// Hooks hold nothing but a map, which holds no Python object: no cycle can pass
// through them. The awaitable holds the user's request, response and result, which can
// lead back to it, so it takes part in cyclic collection.
constexpr unsigned kHookFlags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE;

PyType_Spec response_hook_spec = {"builtins.ResponseHook", static_cast<int>(sizeof(HookObject)), 0,
                                  kHookFlags, response_hook_slots};
PyType_Spec sync_response_hook_spec = {"builtins.SyncResponseHook", static_cast<int>(sizeof(HookObject)), 0,
                                       kHookFlags, sync_response_hook_slots};
PyType_Spec async_response_hook_spec = {"builtins.AsyncResponseHook", static_cast<int>(sizeof(HookObject)),
                                        0, kHookFlags, async_response_hook_slots};
PyType_Spec awaitable_spec = {"builtins.AsyncResponseHookAwaitable", static_cast<int>(sizeof(AwaitableObject)),
                              0, kHookFlags | Py_TPFLAGS_HAVE_GC, awaitable_slots};

// Each class is made on first need and kept for the life of the process.
PyTypeObject* type_from(PyTypeObject*& slot, PyType_Spec& spec) {
  if (slot == nullptr) slot = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
  return slot;
}

PyTypeObject* g_response_hook = nullptr;
PyTypeObject* g_sync_response_hook = nullptr;
PyTypeObject* g_async_response_hook = nullptr;
PyTypeObject* g_awaitable = nullptr;

PyTypeObject* awaitable_type() { return type_from(g_awaitable, awaitable_spec); }

}  // namespace

PyObject* new_response_hook(CoverageMapObject* map) {
  return make_hook(type_from(g_response_hook, response_hook_spec), reinterpret_cast<PyObject*>(map));
}

PyObject* new_sync_response_hook(CoverageMapObject* map) {
  return make_hook(type_from(g_sync_response_hook, sync_response_hook_spec), reinterpret_cast<PyObject*>(map));
}

PyObject* new_async_response_hook(CoverageMapObject* map) {
  return make_hook(type_from(g_async_response_hook, async_response_hook_spec), reinterpret_cast<PyObject*>(map));
}

}  // namespace vo::py
