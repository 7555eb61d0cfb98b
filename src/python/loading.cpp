// from_dict, from_path and from_url: each turns its source into one JsonValue, builds the
// ApiSpec from it with the base path and the location, and wraps the result, with the
// buffering flag and what buffering keeps, into a new CoverageMap.
#include "python/loading.h"

#include <cstdlib>  // std::getenv
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "fetch/http_get.h"
#include "fetch/source_text.h"
#include "fetch/spec_text.h"
#include "recording/coverage_state.h"
#include "openapi/loader.h"
#include "python/args.h"
#include "python/convert.h"
#include "python/coverage_map.h"
#include "python/errors.h"
#include "python/pyref.h"

namespace vo::py {

const char kFromDictDoc[] =
    "from_dict($cls, schema, *, base_path=None, location=None, buffering=None)\n--\n\n"
    "Create a coverage map from a parsed OpenAPI specification.\n"
    "\n"
    "Args:\n"
    "    schema: The OpenAPI specification as a dictionary.\n"
    "    base_path: Base path prefix for all operations.\n"
    "    location: Location hint for error messages.\n"
    "    buffering: Enable interaction buffering (default: auto-detect via env var).\n"
    "\n"
    "Returns:\n"
    "    A new `CoverageMap` instance.";

const char kFromPathDoc[] = "from_path($cls, path, *, base_path=None, buffering=None)\n--\n\n";

const char kFromUrlDoc[] =
    "from_url($cls, url, *, base_path=None, buffering=None)\n--\n\n"
    "Create a coverage map from an OpenAPI specification URL.\n"
    "\n"
    "Fetches the schema from the given URL and parses it as JSON or YAML.\n"
    "\n"
    "Args:\n"
    "    url: URL to fetch the OpenAPI specification from.\n"
    "    base_path: Base path prefix for all operations.\n"
    "    buffering: Enable interaction buffering (default: auto-detect via env var).\n"
    "\n"
    "Returns:\n"
    "    A new `CoverageMap` instance.";

namespace {

// Builds the ApiSpec from a loaded description and wraps it with what the map keeps.
// Runs no Python code, so from_url calls it without the interpreter lock. The loader
// shares the document for the schemas it prepares only when they are first read; the
// state keeps a copy of it (with the base path and the location) only when buffering is on.
CoverageState build_coverage_state(LoadedDescription&& description) {
  auto document = std::make_shared<const JsonValue>(std::move(description.document));
  ApiSpec spec = build_api_spec(document, description.base_path, description.location,
                                description.downloaded);
  std::optional<JsonValue> kept;
  if (description.buffering) kept = *document;
  return new_coverage_state(std::move(spec), description.buffering,
                            CoverageOptions{std::move(description.base_path),
                                            std::move(description.location), std::move(kept)});
}

// Runs the Python handlers of signals that arrived; true when one raised.
bool python_signal_raised(void*) { return PyErr_CheckSignals() != 0; }

std::nullptr_t raise_parse_error(const SpecParseError& error) {
  return set_error(PyExc_ValueError, "Failed to parse schema: " + error.text());
}

constexpr Param kFromDictParams[] = {
    {"schema", false, true},
    {"base_path", true, false},
    {"location", true, false},
    {"buffering", true, false},
};
constexpr Signature kFromDictSignature{"CoverageMap.from_dict()", kFromDictParams, 4};

constexpr Param kFromSourceParams[] = {
    {"path", false, true},
    {"base_path", true, false},
    {"buffering", true, false},
};
constexpr Signature kFromPathSignature{"CoverageMap.from_path()", kFromSourceParams, 3};

constexpr Param kFromUrlParams[] = {
    {"url", false, true},
    {"base_path", true, false},
    {"buffering", true, false},
};
constexpr Signature kFromUrlSignature{"CoverageMap.from_url()", kFromUrlParams, 3};

// The text of `path`: a str as it is, a pathlib.Path through its __str__.
bool path_text(PyObject* path, std::string& out) {
  if (PyUnicode_Check(path)) return str_text(path, out);
  PyRef pathlib(PyImport_ImportModule("pathlib"));
  if (!pathlib) return false;
  PyRef path_class(PyObject_GetAttrString(pathlib.get(), "Path"));
  if (!path_class) return false;
  const int is_path = PyObject_IsInstance(path, path_class.get());
  if (is_path < 0) return false;
  if (is_path == 0) {
    PyErr_SetString(PyExc_ValueError, "path must be a string or pathlib.Path object");
    return false;
  }
  PyRef text(PyObject_CallMethod(path, "__str__", nullptr));
  if (!text) return false;
  if (!PyUnicode_Check(text.get())) {
    raise_wrong_type(text.get(), "str");
    return false;
  }
  return str_text(text.get(), out);
}

}  // namespace

bool buffering_flag(std::optional<bool> argument) {
  if (argument.has_value()) return *argument;
  const char* value = std::getenv("_VELMARRA_XDIST");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

PyObject* from_dict(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* given[4];
    if (!match_arguments(kFromDictSignature, args, nargsf, kwnames, given)) return nullptr;
    PyObject* schema = given[0];
    if (!PyDict_Check(schema)) {
      raise_wrong_type(schema, "dict");
      rename_argument_error("schema");
      return nullptr;
    }
    LoadedDescription loaded;
    std::optional<bool> buffering;
    if (!optional_str_argument(given[1], "base_path", loaded.base_path) ||
        !optional_str_argument(given[2], "location", loaded.location) ||
        !optional_bool_argument(given[3], "buffering", buffering)) {
      return nullptr;
    }
    loaded.buffering = buffering_flag(buffering);
    if (!python_to_json_value(schema, loaded.document)) return nullptr;
    return new_coverage_map_object(build_coverage_state(std::move(loaded)));
  });
}

PyObject* from_path(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* given[3];
    if (!match_arguments(kFromPathSignature, args, nargsf, kwnames, given)) return nullptr;
    LoadedDescription loaded;
    std::optional<bool> buffering;
    if (!optional_str_argument(given[1], "base_path", loaded.base_path) ||
        !optional_bool_argument(given[2], "buffering", buffering)) {
      return nullptr;
    }
    std::string path;
    if (!path_text(given[0], path)) return nullptr;
    loaded.buffering = buffering_flag(buffering);

    // The lock stays held while the file is read; a signal that interrupts the read gets
    // its Python handler run, and a KeyboardInterrupt it raises ends the call as is.
    auto text = read_text_file(path, InterruptCheck{&python_signal_raised, nullptr});
    if (!text.ok()) {
      if (text.error().interrupted) {
        if (PyErr_Occurred() != nullptr) return nullptr;
        return raise_panic("a file read was given up without a pending Python error");
      }
      if (text.error().not_found) return set_error(PyExc_FileNotFoundError, text.error().text);
      return set_error(PyExc_ValueError, "Failed to parse schema: Failed to read file: " + text.error().text);
    }
    auto document = parse_spec_text(*text, has_yaml_extension(path));
    if (!document.ok()) return raise_parse_error(document.error());
    loaded.document = std::move(document).value();
    loaded.location = std::move(path);
    return new_coverage_map_object(build_coverage_state(std::move(loaded)));
  });
}

PyObject* from_url(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
  return guarded([&]() -> PyObject* {
    PyObject* given[3];
    if (!match_arguments(kFromUrlSignature, args, nargsf, kwnames, given)) return nullptr;
    std::string url;
    LoadedDescription loaded;
    std::optional<bool> buffering;
    if (!str_argument(given[0], "url", url) ||
        !optional_str_argument(given[1], "base_path", loaded.base_path) ||
        !optional_bool_argument(given[2], "buffering", buffering)) {
      return nullptr;
    }
    loaded.buffering = buffering_flag(buffering);
    loaded.downloaded = true;

    // Without the interpreter lock from here until the map's state is built: other
    // Python threads run during the download, the parsing and the loading. Only our own
    // copies are touched.
    std::optional<FetchError> fetch_error;
    std::optional<SpecParseError> parse_error;
    std::optional<CoverageState> state;
    std::exception_ptr failure;
    Py_BEGIN_ALLOW_THREADS
    try {
      // Credentials written in the URL are used for the download but never kept or shown.
      loaded.location = hide_credentials(url);
      std::string path;
      const bool yaml_first = url_path(url, path) && has_yaml_extension(path);
      auto response = http_get(url);
      if (!response.ok()) {
        fetch_error = std::move(response).error();
      } else {
        auto document = parse_spec_text(decode_utf8_lossy(response->body), yaml_first);
        if (document.ok()) {
          loaded.document = std::move(document).value();
          state = build_coverage_state(std::move(loaded));
        } else {
          parse_error = std::move(document).error();
        }
      }
    } catch (...) {
      failure = std::current_exception();
    }
    Py_END_ALLOW_THREADS
    if (failure) std::rethrow_exception(failure);
    if (fetch_error) return set_error(PyExc_OSError, "Failed to fetch schema: " + fetch_error->text);
    if (parse_error) return raise_parse_error(*parse_error);
    if (!state) return raise_panic("from_url ended without a map state or an error");
    return new_coverage_map_object(std::move(*state));
  });
}

}  // namespace vo::py
