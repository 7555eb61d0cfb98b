// MethodWrapper, AsyncMethodWrapper and AsyncMethodCallAwaitable. A wrapper is held by
// its client and holds the client's bound method, which holds the client: that is a
// cycle, so these classes take part in cyclic garbage collection, or every tracked
// client would live as long as the process.
#include "python/wrappers.h"

#include <chrono>
#include <exception>
#include <new>  // placement new
#include <utility>
#include <vector>

#include "python/args.h"
#include "python/errors.h"
#include "python/pyref.h"
#include "python/use_flag.h"

namespace vo::py {

namespace {

using Clock = std::chrono::steady_clock;

struct WrapperObject {
  PyObject_HEAD
  UseFlag use;
  PyObject* map;      // a CoverageMap; holds no Python references, so it needs no clearing
  PyObject* wrapped;  // nullptr once the collector has broken a cycle through it
  const char* request_attribute;
  RecordStep step;
};

struct AwaitableObject {
  PyObject_HEAD
  UseFlag use;
  const char* request_attribute;
  PyObject* coroutine;  // nullptr once the collector has broken a cycle through it
  PyObject* map;
  RecordStep step;
  Clock::time_point start;
  // The (wrapper, response) pairs recorded by awaitables that completed during this
  // one's steps. A client following a redirect awaits its own wrapped method again for
  // the next hop and ends the outer call with the same response, which the same wrapper
  // must not record a second time. A list, or nullptr while none.
  PyObject* nested_responses;
  PyObject* wrapper;           // the AsyncMethodWrapper that made this awaitable
};

// The (wrapper, response) pairs recorded by wrapper calls nested inside the synchronous
// wrapper calls running on this thread (a client following a redirect calls its own
// wrapped method again for the next hop and ends the outer call with the same
// response); each call looks at the part after its own mark. Only a response that the
// same wrapper recorded inside counts: a client tracked twice has two wrappers, and
// records twice. Strong references, dropped when the outermost call ends.
struct NestedCalls {
  int depth = 0;
  std::vector<std::pair<PyObject*, PyObject*>> recorded;

  void truncate(size_t mark) {
    while (recorded.size() > mark) {
      Py_DECREF(recorded.back().first);
      Py_DECREF(recorded.back().second);
      recorded.pop_back();
    }
  }
  bool seen_since(size_t mark, PyObject* wrapper, PyObject* response) const {
    for (size_t i = mark; i < recorded.size(); ++i) {
      if (recorded[i].first == wrapper && recorded[i].second == response) return true;
    }
    return false;
  }
};

thread_local NestedCalls t_nested_calls;
// The awaitables whose steps are running on this thread, outermost first (borrowed: each
// step holds its awaitable).
thread_local std::vector<AwaitableObject*> t_stepping;

PyTypeObject* g_method_wrapper_type = nullptr;
PyTypeObject* g_async_method_wrapper_type = nullptr;
PyTypeObject* g_awaitable_type = nullptr;

WrapperObject* as_wrapper(PyObject* self) { return reinterpret_cast<WrapperObject*>(self); }
AwaitableObject* as_awaitable(PyObject* self) { return reinterpret_cast<AwaitableObject*>(self); }

float seconds_since(Clock::time_point start) {
  const auto elapsed = Clock::now() - start;
  if (elapsed.count() <= 0) return 0.0f;
  return static_cast<float>(std::chrono::duration<double>(elapsed).count());
}

std::nullptr_t raise_released() {
  PyErr_SetString(PyExc_RuntimeError, "the wrapped method was released by the garbage collector");
  return nullptr;
}

// Reads the request the response carries and records the exchange; false with the
// error set when either fails.
bool record_response(PyObject* map, const char* request_attribute, RecordStep step, PyObject* response,
                     float elapsed) {
  PyRef request(PyObject_GetAttrString(response, request_attribute));
  if (!request) return false;
  return step(reinterpret_cast<CoverageMapObject*>(map), request.get(), response, nullptr, elapsed);
}

// ---- the wrappers -------------------------------------------------------------------

int wrapper_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  Py_VISIT(as_wrapper(self)->map);
  Py_VISIT(as_wrapper(self)->wrapped);
  return 0;
}

int wrapper_clear(PyObject* self) {
  Py_CLEAR(as_wrapper(self)->wrapped);
  return 0;
}

void wrapper_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  WrapperObject* wrapper = as_wrapper(self);
  Py_CLEAR(wrapper->wrapped);
  Py_CLEAR(wrapper->map);
  wrapper->use.~UseFlag();
  type->tp_free(self);
  Py_DECREF(type);
}

PyObject* new_wrapper(PyTypeObject* type, PyObject* map, PyObject* wrapped, const char* request_attribute,
                      RecordStep step) {
  PyObject* obj = type->tp_alloc(type, 0);
  if (obj == nullptr) return nullptr;
  WrapperObject* wrapper = as_wrapper(obj);
  new (&wrapper->use) UseFlag();
  wrapper->map = Py_NewRef(map);
  wrapper->wrapped = Py_NewRef(wrapped);
  wrapper->request_attribute = request_attribute;
  wrapper->step = step;
  return obj;
}

PyObject* method_wrapper_call(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    WrapperObject* wrapper = as_wrapper(self);
    SharedUse use(wrapper->use);
    if (!use) return nullptr;
    if (wrapper->wrapped == nullptr) return raise_released();
    // Held for the call: the wrapped method may drop the client's last reference to us.
    PyRef wrapped = PyRef::borrow(wrapper->wrapped);
    PyRef map = PyRef::borrow(wrapper->map);
    NestedCalls& nested = t_nested_calls;
    const size_t mark = nested.recorded.size();
    const Clock::time_point start = Clock::now();
    ++nested.depth;
    PyRef response(PyObject_Call(wrapped.get(), args, kwargs));
    --nested.depth;
    const bool recorded_inside = response && nested.seen_since(mark, self, response.get());
    if (nested.depth == 0) nested.truncate(0);
    if (!response) return nullptr;
    const float elapsed = seconds_since(start);
    if (!recorded_inside &&
        !record_response(map.get(), wrapper->request_attribute, wrapper->step, response.get(), elapsed)) {
      return nullptr;
    }
    if (nested.depth > 0) nested.recorded.emplace_back(Py_NewRef(self), Py_NewRef(response.get()));
    return response.release();
  });
}

PyObject* new_awaitable(PyObject* coroutine, WrapperObject* wrapper, Clock::time_point start);

PyObject* async_method_wrapper_call(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    WrapperObject* wrapper = as_wrapper(self);
    SharedUse use(wrapper->use);
    if (!use) return nullptr;
    if (wrapper->wrapped == nullptr) return raise_released();
    PyRef wrapped = PyRef::borrow(wrapper->wrapped);
    const Clock::time_point start = Clock::now();
    PyRef coroutine(PyObject_Call(wrapped.get(), args, kwargs));
    if (!coroutine) return nullptr;
    return new_awaitable(coroutine.get(), wrapper, start);
  });
}

// __name__ and __doc__ are the wrapped method's, read at each access, so that the
// wrapper introspects like the method it replaced.
PyObject* wrapped_attribute(PyObject* self, const char* name) {
  WrapperObject* wrapper = as_wrapper(self);
  SharedUse use(wrapper->use);
  if (!use) return nullptr;
  if (wrapper->wrapped == nullptr) return raise_released();
  return PyObject_GetAttrString(wrapper->wrapped, name);
}

PyObject* wrapper_name(PyObject* self, void*) { return wrapped_attribute(self, "__name__"); }
PyObject* wrapper_doc(PyObject* self, void*) { return wrapped_attribute(self, "__doc__"); }

PyObject* wrapper_wrapped(PyObject* self, void*) {
  WrapperObject* wrapper = as_wrapper(self);
  SharedUse use(wrapper->use);
  if (!use) return nullptr;
  if (wrapper->wrapped == nullptr) return raise_released();
  return Py_NewRef(wrapper->wrapped);
}

// Class creation stores the class docstring under "__doc__" in the class dict, over the
// getter of the same name; the instance attribute is therefore served here first.
PyObject* wrapper_getattro(PyObject* self, PyObject* name) {
  if (PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, "__doc__") == 0) {
    return wrapper_doc(self, nullptr);
  }
  return PyObject_GenericGetAttr(self, name);
}

PyGetSetDef wrapper_getset[] = {
    {"__name__", wrapper_name, nullptr, nullptr, nullptr},
    {"__doc__", wrapper_doc, nullptr, nullptr, nullptr},
    {"__wrapped__", wrapper_wrapped, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const char kMethodWrapperDoc[] = "Shared method wrapper for test client integrations (Django, Flask, etc.)";
const char kAsyncMethodWrapperDoc[] =
    "Async counterpart to `MethodWrapper`. When called, creates the underlying\n"
    "coroutine and wraps it in `AsyncMethodCallAwaitable`.";

PyType_Slot method_wrapper_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(wrapper_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(wrapper_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(wrapper_clear)},
    {Py_tp_call, reinterpret_cast<void*>(method_wrapper_call)},
    {Py_tp_getattro, reinterpret_cast<void*>(wrapper_getattro)},
    {Py_tp_getset, wrapper_getset},
    {Py_tp_doc, const_cast<char*>(kMethodWrapperDoc)},
    {0, nullptr},
};

PyType_Slot async_method_wrapper_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(wrapper_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(wrapper_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(wrapper_clear)},
    {Py_tp_call, reinterpret_cast<void*>(async_method_wrapper_call)},
    {Py_tp_getattro, reinterpret_cast<void*>(wrapper_getattro)},
    {Py_tp_getset, wrapper_getset},
    {Py_tp_doc, const_cast<char*>(kAsyncMethodWrapperDoc)},
    {0, nullptr},
};

constexpr unsigned kFlags =
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_HAVE_GC;

PyType_Spec method_wrapper_spec = {
    "builtins.MethodWrapper", static_cast<int>(sizeof(WrapperObject)), 0, kFlags, method_wrapper_slots,
};
PyType_Spec async_method_wrapper_spec = {
    "builtins.AsyncMethodWrapper", static_cast<int>(sizeof(WrapperObject)), 0, kFlags,
    async_method_wrapper_slots,
};

// ---- the awaitable ------------------------------------------------------------------

int awaitable_traverse(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));
  Py_VISIT(as_awaitable(self)->coroutine);
  Py_VISIT(as_awaitable(self)->map);
  Py_VISIT(as_awaitable(self)->nested_responses);
  Py_VISIT(as_awaitable(self)->wrapper);
  return 0;
}

int awaitable_clear(PyObject* self) {
  Py_CLEAR(as_awaitable(self)->coroutine);
  Py_CLEAR(as_awaitable(self)->nested_responses);
  Py_CLEAR(as_awaitable(self)->wrapper);
  return 0;
}

void awaitable_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  AwaitableObject* awaitable = as_awaitable(self);
  Py_CLEAR(awaitable->coroutine);
  Py_CLEAR(awaitable->map);
  Py_CLEAR(awaitable->nested_responses);
  Py_CLEAR(awaitable->wrapper);
  awaitable->use.~UseFlag();
  awaitable->start.~time_point();
  type->tp_free(self);
  Py_DECREF(type);
}

PyObject* new_awaitable(PyObject* coroutine, WrapperObject* wrapper, Clock::time_point start) {
  PyTypeObject* type = async_method_call_awaitable_type();
  if (type == nullptr) return nullptr;
  PyObject* obj = type->tp_alloc(type, 0);
  if (obj == nullptr) return nullptr;
  AwaitableObject* awaitable = as_awaitable(obj);
  new (&awaitable->use) UseFlag();
  new (&awaitable->start) Clock::time_point(start);
  awaitable->request_attribute = wrapper->request_attribute;
  awaitable->coroutine = Py_NewRef(coroutine);
  awaitable->map = Py_NewRef(wrapper->map);
  awaitable->step = wrapper->step;
  awaitable->nested_responses = nullptr;
  awaitable->wrapper = Py_NewRef(reinterpret_cast<PyObject*>(wrapper));
  return obj;
}

// The coroutine returned `response`: record it, then finish with StopIteration carrying
// the response, so that the awaiting code receives it.
PyObject* finish_async_call(AwaitableObject* awaitable, PyObject* stop) {
  PyRef response(PyObject_GetAttrString(stop, "value"));
  if (!response) return nullptr;
  const float elapsed = seconds_since(awaitable->start);
  bool recorded_inside = false;
  if (awaitable->nested_responses != nullptr) {
    const Py_ssize_t count = PyList_GET_SIZE(awaitable->nested_responses);
    for (Py_ssize_t i = 0; i < count && !recorded_inside; ++i) {
      PyObject* pair = PyList_GET_ITEM(awaitable->nested_responses, i);
      recorded_inside = PyTuple_GET_ITEM(pair, 0) == awaitable->wrapper && PyTuple_GET_ITEM(pair, 1) == response.get();
    }
  }
  if (!recorded_inside && !record_response(awaitable->map, awaitable->request_attribute, awaitable->step,
                                           response.get(), elapsed)) {
    return nullptr;
  }
  if (!t_stepping.empty()) {
    PyRef pair(PyTuple_Pack(2, awaitable->wrapper, response.get()));
    if (!pair) return nullptr;
    for (AwaitableObject* outer : t_stepping) {
      if (outer->nested_responses == nullptr) outer->nested_responses = PyList_New(0);
      if (outer->nested_responses == nullptr || PyList_Append(outer->nested_responses, pair.get()) < 0) {
        return nullptr;
      }
    }
  }
  // An instance, so that a tuple or an exception as the value is not taken for
  // constructor arguments.
  PyRef finished(PyObject_CallOneArg(PyExc_StopIteration, response.get()));
  if (!finished) return nullptr;
  PyErr_SetObject(PyExc_StopIteration, finished.get());
  return nullptr;
}

// One step of the await protocol passed to the coroutine's `send` or `throw`.
PyObject* pass_to_coroutine(PyObject* self, const char* method, PyObject* value) {
  return guarded([&]() -> PyObject* {
    AwaitableObject* awaitable = as_awaitable(self);
    SharedUse use(awaitable->use);
    if (!use) return nullptr;
    if (awaitable->coroutine == nullptr) return raise_released();
    PyRef keep = PyRef::borrow(self);
    PyRef coroutine = PyRef::borrow(awaitable->coroutine);
    PyRef name(PyUnicode_FromString(method));
    if (!name) return nullptr;
    t_stepping.push_back(awaitable);
    PyObject* yielded = PyObject_CallMethodOneArg(coroutine.get(), name.get(), value);
    t_stepping.pop_back();
    if (yielded != nullptr) return yielded;
    if (!PyErr_ExceptionMatches(PyExc_StopIteration)) return nullptr;
    PyRef stop(take_exception());
    if (!stop) return nullptr;
    return finish_async_call(awaitable, stop.get());
  });
}

PyObject* awaitable_next(PyObject* self) { return pass_to_coroutine(self, "send", Py_None); }

PyObject* awaitable_self(PyObject* self) {
  SharedUse use(as_awaitable(self)->use);
  if (!use) return nullptr;
  return Py_NewRef(self);
}

constexpr Param kSendParams[] = {{"value", false, true}};
constexpr Signature kSendSignature{"AsyncMethodCallAwaitable.send()", kSendParams, 1};
constexpr Param kThrowParams[] = {{"exc", false, true}};
constexpr Signature kThrowSignature{"AsyncMethodCallAwaitable.throw()", kThrowParams, 1};

PyObject* awaitable_send(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  PyObject* value = nullptr;
  if (!match_arguments(kSendSignature, args, nargsf, kwnames, &value)) return nullptr;
  return pass_to_coroutine(self, "send", value);
}

PyObject* awaitable_throw(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  PyObject* exc = nullptr;
  if (!match_arguments(kThrowSignature, args, nargsf, kwnames, &exc)) return nullptr;
  return pass_to_coroutine(self, "throw", exc);
}

template <class F>
PyCFunction as_cfunction(F f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

PyMethodDef awaitable_methods[] = {
    {"send", as_cfunction(awaitable_send), METH_FASTCALL | METH_KEYWORDS, "send($self, value)\n--\n\n"},
    {"throw", as_cfunction(awaitable_throw), METH_FASTCALL | METH_KEYWORDS, "throw($self, exc)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

const char kAwaitableDoc[] =
    "Awaitable that delegates to the underlying async Django test client coroutine,\n"
    "then records coverage when the coroutine completes.";

PyType_Slot awaitable_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(awaitable_dealloc)},
    {Py_tp_traverse, reinterpret_cast<void*>(awaitable_traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(awaitable_clear)},
    {Py_am_await, reinterpret_cast<void*>(awaitable_self)},
    {Py_tp_iter, reinterpret_cast<void*>(awaitable_self)},
    {Py_tp_iternext, reinterpret_cast<void*>(awaitable_next)},
    {Py_tp_methods, awaitable_methods},
    {Py_tp_doc, const_cast<char*>(kAwaitableDoc)},
    {0, nullptr},
};

PyType_Spec awaitable_spec = {
    "builtins.AsyncMethodCallAwaitable", static_cast<int>(sizeof(AwaitableObject)), 0, kFlags, awaitable_slots,
};

PyTypeObject* type_from_spec(PyTypeObject*& slot, PyType_Spec& spec) {
  if (slot == nullptr) slot = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
  return slot;
}

constexpr const char* kMethodNames[] = {"get", "post", "put", "patch", "delete", "head", "options", "trace"};

}  // namespace

PyTypeObject* method_wrapper_type() { return type_from_spec(g_method_wrapper_type, method_wrapper_spec); }
PyTypeObject* async_method_wrapper_type() {
  return type_from_spec(g_async_method_wrapper_type, async_method_wrapper_spec);
}
PyTypeObject* async_method_call_awaitable_type() { return type_from_spec(g_awaitable_type, awaitable_spec); }

void claim_thread_storage() {
  // Taking the address is the first use; the volatile store keeps it from being dropped.
  std::vector<AwaitableObject*>* volatile claimed = &t_stepping;
  static_cast<void>(claimed);
  // The C++ runtime keeps its exception bookkeeping in thread-local storage of its own,
  // first touched by the first throw: were that a std::bad_alloc, there would be no memory
  // left to allocate it. Asking the count touches it now.
  volatile int in_flight = std::uncaught_exceptions();
  static_cast<void>(in_flight);
}

bool wrap_client_methods(PyObject* client, CoverageMapObject* map, const char* request_attribute,
                         RecordStep step, WrapperKind kind) {
  PyTypeObject* type = kind == WrapperKind::Sync ? method_wrapper_type() : async_method_wrapper_type();
  if (type == nullptr) return false;
  for (const char* name : kMethodNames) {
    PyRef method(PyObject_GetAttrString(client, name));
    if (!method) return false;
    PyRef wrapper(new_wrapper(type, reinterpret_cast<PyObject*>(map), method.get(), request_attribute, step));
    if (!wrapper || PyObject_SetAttrString(client, name, wrapper.get()) < 0) return false;
  }
  return true;
}

}  // namespace vo::py
