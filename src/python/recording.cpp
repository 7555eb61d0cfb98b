// record, record_error and record_strandvex_interactions: every Python object is read
// and converted before the recorder is called, so a call that raises has recorded
// nothing and leaves the map as it was.
#include "python/recording.h"

#include <string>
#include <utility>
#include <vector>

#include "http/interaction.h"
#include "python/args.h"
#include "python/coverage_map.h"
#include "python/errors.h"
#include "python/exchange_conversion.h"
#include "python/pyref.h"
#include "recording/coverage_state.h"

namespace vo::py {

const char kRecordDoc[] = "record($self, request, response, timestamp=None)\n--\n\n";
const char kRecordErrorDoc[] = "record_error($self, method, path, message)\n--\n\n";
const char kRecordStrandvexInteractionsDoc[] =
    "record_strandvex_interactions($self, method, path, interactions)\n--\n\n";

namespace {

constexpr Param kRecordParams[] = {
    {"request", false, true},
    {"response", false, true},
    {"timestamp", false, false},
};
constexpr Signature kRecordSignature{"CoverageMap.record()", kRecordParams, 3};

constexpr Param kRecordErrorParams[] = {
    {"method", false, true},
    {"path", false, true},
    {"message", false, true},
};
constexpr Signature kRecordErrorSignature{"CoverageMap.record_error()", kRecordErrorParams, 3};

constexpr Param kBatchParams[] = {
    {"method", false, true},
    {"path", false, true},
    {"interactions", false, true},
};
constexpr Signature kBatchSignature{"CoverageMap.record_strandvex_interactions()", kBatchParams, 3};

// The response half read from a duck-typed response: status_code, elapsed, body, headers.
bool read_response(PyObject* response, InteractionResponse& out) {
  PyRef status(PyObject_GetAttrString(response, "status_code"));
  if (!status || !status_code_to_u16(status.get(), out.status)) return false;
  PyRef elapsed(PyObject_GetAttrString(response, "elapsed"));
  if (!elapsed || !elapsed_seconds(elapsed.get(), out.elapsed)) return false;
  return read_body_attribute(response, out.body) && headers_to_header_map(response, out.headers);
}

// The attribute as text, the object itself being required to be a str (or subclass).
bool text_attribute(PyObject* obj, const char* name, std::string& out) {
  PyRef value(PyObject_GetAttrString(obj, name));
  return value && strict_text(value.get(), out);
}

// Argument type check of record_error and record_strandvex_interactions: the
// argument-named TypeError when `value` is not an instance of the type.
bool require_instance(PyObject* value, bool ok, const char* expected, const char* name) {
  if (ok) return true;
  raise_wrong_type(value, expected);
  rename_argument_error(name);
  return false;
}

// Method and path arguments shared by record_error and the batch, converted lossily.
bool method_and_path(PyObject* method_arg, PyObject* path_arg, HttpMethod& method, std::string& path) {
  std::string method_text;
  return lossy_text(method_arg, method_text) && method_from_text(method_text, method) &&
         lossy_text(path_arg, path);
}

// One item of a tool batch, read in the order request (url, body, headers), response
// (status_code, elapsed, body, headers), timestamp.
bool batch_item(PyObject* item, HttpMethod method, std::vector<Interaction>& batch) {
  PyRef request(PyObject_GetAttrString(item, "request"));
  if (!request) return false;
  PyRef url_value(PyObject_GetAttrString(request.get(), "url"));
  if (!url_value) return false;
  std::string url;
  if (!PyUnicode_CheckExact(url_value.get())) {
    raise_wrong_type(url_value.get(), "str");
    return false;
  }
  if (!lossy_text(url_value.get(), url)) return false;
  std::optional<std::string> body;
  HeaderMap headers;
  if (!read_body_attribute(request.get(), body) || !headers_to_header_map(request.get(), headers)) {
    return false;
  }
  auto built = new_interaction_request(method, url, std::move(body), std::move(headers));
  if (!built.ok()) {
    raise_url_error("Invalid request URL: ", built.error());
    return false;
  }
  Interaction interaction{std::move(built).value(), std::nullopt, 0.0};

  PyRef response(PyObject_GetAttrString(item, "response"));
  if (!response) return false;
  if (response.get() != Py_None) {
    interaction.response.emplace();
    if (!read_response(response.get(), *interaction.response)) return false;
  }

  // Required, and of exactly int or float: a batch item carries its own time.
  PyRef timestamp(PyObject_GetAttrString(item, "timestamp"));
  if (!timestamp || !extract_timestamp(timestamp.get(), interaction.timestamp)) return false;
  batch.push_back(std::move(interaction));
  return true;
}

// Replaces the pending error by ValueError "Error parsing interaction at index {i}:
// {type}: {message}". Errors outside Exception (KeyboardInterrupt, SystemExit, the
// panic exception) are left as they are: they stop the call, they are no bad item.
void wrap_item_error(Py_ssize_t index) {
  if (!PyErr_ExceptionMatches(PyExc_Exception)) return;
  PyRef error(take_exception());
  if (!error) return;
  std::string text = "Error parsing interaction at index " + std::to_string(index) + ": " +
                     type_name(error.get()) + ": ";
  PyRef shown(PyObject_Str(error.get()));
  std::string message;
  if (shown && str_text(shown.get(), message)) {
    text += message;
  } else {
    PyErr_Clear();
    text += "<exception str() failed>";
  }
  set_error(PyExc_ValueError, text);
}

}  // namespace

PyObject* record(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* given[3];
    if (!match_arguments(kRecordSignature, args, nargsf, kwnames, given)) return nullptr;
    CoverageMapObject* map = check_coverage_map(self);
    if (map == nullptr) return nullptr;
    ExclusiveUse use(map->contents.use);
    if (!use) return nullptr;
    PyObject* request = given[0];
    PyObject* response = given[1];
    PyObject* timestamp = given[2] == nullptr ? Py_None : given[2];

    std::string method_text;
    HttpMethod method = HttpMethod::None;
    if (!text_attribute(request, "method", method_text) || !method_from_text(method_text, method)) {
      return nullptr;
    }
    std::string url;
    if (!text_attribute(request, "url", url)) return nullptr;
    HeaderMap headers;
    std::optional<std::string> body;
    if (!headers_to_header_map(request, headers) || !read_body_attribute(request, body)) return nullptr;
    auto built = new_interaction_request(method, url, std::move(body), std::move(headers));
    if (!built.ok()) return raise_url_error("Invalid URL: ", built.error());
    Interaction interaction{std::move(built).value(), std::nullopt, 0.0};
    if (response != Py_None) {
      interaction.response.emplace();
      if (!read_response(response, *interaction.response)) return nullptr;
    }
    if (timestamp != Py_None ? !extract_timestamp(timestamp, interaction.timestamp)
                             : !unix_time_now(interaction.timestamp)) {
      return nullptr;
    }

    if (auto broken = record_interaction(map->contents.state, std::move(interaction))) {
      return raise_panic(*broken);
    }
    Py_RETURN_NONE;
  });
}

PyObject* record_error(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* given[3];
    if (!match_arguments(kRecordErrorSignature, args, nargsf, kwnames, given)) return nullptr;
    CoverageMapObject* map = check_coverage_map(self);
    if (map == nullptr) return nullptr;
    ExclusiveUse use(map->contents.use);
    if (!use) return nullptr;
    for (size_t i = 0; i < 3; ++i) {
      if (!require_instance(given[i], PyUnicode_Check(given[i]), "str", kRecordErrorParams[i].name)) {
        return nullptr;
      }
    }
    HttpMethod method = HttpMethod::None;
    std::string path;
    std::string message;
    if (!method_and_path(given[0], given[1], method, path) || !lossy_text(given[2], message)) {
      return nullptr;
    }
    record_operation_error(map->contents.state, method, path, std::move(message));
    Py_RETURN_NONE;
  });
}

PyObject* record_strandvex_interactions(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                        PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* given[3];
    if (!match_arguments(kBatchSignature, args, nargsf, kwnames, given)) return nullptr;
    CoverageMapObject* map = check_coverage_map(self);
    if (map == nullptr) return nullptr;
    ExclusiveUse use(map->contents.use);
    if (!use) return nullptr;
    if (!require_instance(given[0], PyUnicode_Check(given[0]), "str", "method") ||
        !require_instance(given[1], PyUnicode_Check(given[1]), "str", "path") ||
        !require_instance(given[2], PyList_Check(given[2]), "list", "interactions")) {
      return nullptr;
    }
    HttpMethod method = HttpMethod::None;
    std::string path;
    if (!method_and_path(given[0], given[1], method, path)) return nullptr;

    // Items are taken from a copy of the list: the attribute reads run Python code that
    // may change the list itself, and the walk must still end.
    PyRef items(PyList_GetSlice(given[2], 0, PyList_GET_SIZE(given[2])));
    if (!items) return nullptr;
    const Py_ssize_t count = PyList_GET_SIZE(items.get());
    std::vector<Interaction> batch;
    batch.reserve(static_cast<size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
      if (!batch_item(PyList_GET_ITEM(items.get(), i), method, batch)) {
        wrap_item_error(i);
        return nullptr;
      }
    }

    auto results = record_operation_interactions(map->contents.state, method, path, std::move(batch));
    if (!results.ok()) return raise_panic(results.error());
    static constexpr const char* kOutcomes[] = {"valid", "invalid", "skipped"};
    PyRef list(PyList_New(static_cast<Py_ssize_t>(results->size())));
    if (!list) return nullptr;
    Py_ssize_t index = 0;
    for (const ScenarioResult& result : *results) {
      if (result.outcome > 2) return raise_panic("a scenario result has an unknown outcome");
      PyObject* pair = Py_BuildValue("(Ns)", text_to_python(result.scenario_id), kOutcomes[result.outcome]);
      if (pair == nullptr) return nullptr;
      PyList_SET_ITEM(list.get(), index++, pair);
    }
    return list.release();
  });
}

}  // namespace vo::py
