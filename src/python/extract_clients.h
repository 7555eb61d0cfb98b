// Turning the request and response objects of a test client into one Interaction and
// handing it to the recorder. The requests and httpx readers live here; the werkzeug and
// Django ones in extract_test_clients.h. Both halves share the steps declared below.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <string>

#include "http/interaction.h"
#include "http/method.h"
#include "python/coverage_map.h"

namespace vo::py {

// Every function returns false with a Python error set when it fails; an extraction
// that fails has recorded nothing. Optional arguments are nullptr when absent.

// The request's `method` attribute as an HttpMethod: strict text, then ValueError with
// the invalid-method text when it names none.
bool read_request_method(PyObject* request, HttpMethod& out);

// The timestamp of an extraction: the given value, else the current time.
bool interaction_timestamp(PyObject* timestamp, double& out);

// Takes the map exclusively and hands the interaction to the recorder. Runs no Python
// code: RuntimeError "Already borrowed" when the map is in use by another call.
bool hand_over(CoverageMapObject* map, Interaction&& interaction);

// How a client hands over a request's URL text and its body.
using UrlReader = bool (*)(PyObject* request, std::string& out);
using BodyReader = bool (*)(PyObject* request, std::optional<std::string>& out);

// The request half shared by every client: method, URL, headers and body, built into
// `out` with no response and no timestamp yet; an unusable URL is a ValueError
// "Invalid URL: ...".
bool begin_interaction(PyObject* request, UrlReader read_url, BodyReader read_body,
                       Interaction& out);

// The URL of an httpx request: `str(request.url)`, strict text.
bool httpx_url_text(PyObject* request, std::string& out);

// A requests PreparedRequest and its Response.
bool extract_requests_interaction(CoverageMapObject* map, PyObject* request, PyObject* response,
                                  PyObject* timestamp);

// An httpx Request and its Response; the bodies are read through `read` first.
bool extract_httpx_interaction(CoverageMapObject* map, PyObject* request, PyObject* response,
                               PyObject* timestamp);

// The request body of an httpx request: `read`, then `content` (None or exactly bytes).
// A request whose body was streamed from an iterator can no longer be read once sent;
// it gives an absent body rather than failing the user's request.
bool httpx_request_body(PyObject* request, std::optional<std::string>& out);

// The `content` of an httpx object: None is absent; exactly bytes; anything else a
// TypeError naming its type and bytes.
bool exact_bytes_content(PyObject* obj, std::optional<std::string>& out);

// ---- tracked clients: the response is the user's, and only what it has read is taken.

// After a failed read of an elapsed time: a transport that answers without a network
// (httpx's MockTransport) never takes one, and its `elapsed` raises; that exchange is
// recorded with 0.0 (the error cleared) rather than failing the user's request. An error
// that is no Exception stays the failure.
bool elapsed_unknown_is_zero(float& out);

// An httpx response's `is_closed`, through the binding's boolean conversion.
bool is_closed_response(PyObject* response, bool& closed);

// An exchange whose response body the user's code has read whole (given) or not
// (nullopt). The elapsed time is 0.0 where the client cannot give one.
bool record_httpx_with_body(CoverageMapObject* map, PyObject* request, PyObject* response,
                            std::optional<std::string>&& body);
bool record_requests_with_body(CoverageMapObject* map, PyObject* request, PyObject* response,
                               std::optional<std::string>&& body);

// An httpx response that is already closed (a transport that answered from memory):
// `read` hands back what it holds, and the exchange is recorded at once.
bool record_closed_httpx(CoverageMapObject* map, PyObject* request, PyObject* response);

// For an httpx response that may still be open: its elapsed time and body when
// `is_closed` is true, else 0.0 and no body. `read` is never called.
bool closed_response_elapsed(PyObject* response, float& out);
bool closed_response_content(PyObject* response, std::optional<std::string>& out);

}  // namespace vo::py
