// drain_interactions and drain_errors: the buffered exchanges and recorded errors as
// plain dicts. The buffer is emptied only once every record has been converted, so a
// conversion that fails (memory exhausted) loses nothing: the records stay for the next
// drain.
#include "python/handover.h"

#include <cstddef>

#include "python/coverage_map.h"
#include "python/errors.h"
#include "python/exchange_conversion.h"
#include "python/pyref.h"
#include "python/result_objects.h"
#include "recording/coverage_state.h"

namespace vo::py {

// Text up to the "--" line is the signature Python reads for help(); the keys listed here are the
// ones interaction_dict sets.
const char kDrainInteractionsDoc[] =
    "drain_interactions($self)\n--\n\n"
    "Drain buffered interactions as a list of plain dicts for xdist transport.\n"
    "\n"
    "Each dict has keys: method (str), path (str | None), url (str), body (bytes | None),\n"
    "headers (dict), `status_code` (int | None), elapsed (float | None),\n"
    "`response_body` (bytes | None), `response_headers` (dict), timestamp (float).\n"
    "\n"
    "A non-None path means the interaction was recorded against that operation\n"
    "explicitly and must be replayed the same way.\n"
    "\n"
    "Returns an empty list if buffering was not enabled.";

const char kDrainErrorsDoc[] =
    "drain_errors($self)\n--\n\n"
    "Drain buffered operation errors as a list of dicts with keys: method (str),\n"
    "path (str), message (str). Empty if buffering was not enabled.";

namespace {


// A new reference to None, so every value handed to set_owned_item is owned in the same way as the
// converters' results.
PyObject* none() { return Py_NewRef(Py_None); }

// A record without a response gets None for status_code, elapsed and response_body and an empty
// dict for response_headers; path is None unless the record carries one.
PyObject* interaction_dict(const BufferedInteraction& record) {
  const InteractionRequest& request = record.interaction.request;
  const auto& response = record.interaction.response;
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  PyObject* d = dict.get();
  // The && chain stops at the first failure, so no later value is built; the error stays set.
  const bool ok =
      set_owned_item(d, "path", record.path ? text_to_python(*record.path) : none()) &&
      set_owned_item(d, "method", text_to_python(http_method_name(request.method))) &&
      set_owned_item(d, "url", text_to_python(request.url.href())) &&
      set_owned_item(d, "body", optional_bytes_to_python(request.body)) &&
      set_owned_item(d, "headers", header_map_to_python(request.headers)) &&
      set_owned_item(d, "status_code", response ? PyLong_FromLong(response->status) : none()) &&
      // The 32-bit value widened exactly, not its shortest decimal text.
      set_owned_item(d, "elapsed", response ? PyFloat_FromDouble(static_cast<double>(response->elapsed)) : none()) &&
      set_owned_item(d, "response_body", response ? optional_bytes_to_python(response->body) : none()) &&
      set_owned_item(d, "response_headers", response ? header_map_to_python(response->headers) : PyDict_New()) &&
      set_owned_item(d, "timestamp", PyFloat_FromDouble(record.interaction.timestamp));
  // Ownership passes to the caller only when every key was set; otherwise PyRef drops the partial
  // dict.
  return ok ? dict.release() : nullptr;
}

// Same pattern as interaction_dict: three text keys, nullptr with the error set on any failure.
PyObject* error_dict(const RecordedError& error) {
  PyRef dict(PyDict_New());
  if (!dict) return nullptr;
  PyObject* d = dict.get();
  const bool ok = set_owned_item(d, "method", text_to_python(http_method_name(error.method))) &&
                  set_owned_item(d, "path", text_to_python(error.path)) &&
                  set_owned_item(d, "message", text_to_python(error.message));
  return ok ? dict.release() : nullptr;
}


}  // namespace

// Takes the map exclusively, so no record can be added or removed between conversion and draining.
PyObject* drain_interactions(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    CoverageMapObject* map = check_coverage_map(self);
    if (map == nullptr) return nullptr;
    ExclusiveUse use(map->contents.use);
    if (!use) return nullptr;
    CoverageState& state = map->contents.state;
    // No buffer means buffering was never enabled: a new empty list, and the state is left
    // untouched.
    if (!state.buffer) return PyList_New(0);
    // On any failed conversion this returns before draining, so every record stays for the next
    // call.
    PyRef list(list_of(*state.buffer, interaction_dict));
    if (!list) return nullptr;
    // Every record is converted: only now may the buffer let go of them.
    (void)drain_interaction_buffer(state);
    return list.release();
  });
}

// No buffer check: recorded_errors is always present, and an empty one yields an empty list.
PyObject* drain_errors(PyObject* self, PyObject*) {
  return guarded([&]() -> PyObject* {
    CoverageMapObject* map = check_coverage_map(self);
    if (map == nullptr) return nullptr;
    ExclusiveUse use(map->contents.use);
    if (!use) return nullptr;
    CoverageState& state = map->contents.state;
    PyRef list(list_of(state.recorded_errors, error_dict));
    // As with interactions, the errors are cleared only after the whole list was built.
    if (!list) return nullptr;
    (void)drain_recorded_errors(state);
    return list.release();
  });
}

}  // namespace vo::py
