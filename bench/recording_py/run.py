"""Recording from Python: CoverageMap.record of one small JSON exchange against openapi_core's
request and response validation and against jsonschema_rs on the same values. (Reading the
maps after one exchange per operation is timed by the reports topic.)"""

import json
import urllib.parse
from types import SimpleNamespace

import common

# A single exchange takes microseconds: the best of batches of this many calls, per call.
BATCH = 20
# Goals: the peer's time over ours at least this; ours over jsonschema_rs's at most this.
OPENAPI_CORE_FACTOR = 20.0
JSONSCHEMA_RS_FACTOR = 2.0


def per_call(fn):
    """Best seconds of one call of a fast fn, timed in batches so the timer's own cost
    does not count."""
    def batch():
        for _ in range(BATCH):
            fn()
    return common.python_best_time(batch) / BATCH


def main(build_dir):  # noqa: ARG001 - the module is the installed one
    return common.memory_capped(measure_exchange)


ITEM_SCHEMA = {
    "type": "object",
    "required": ["id", "name", "price", "active"],
    "properties": {
        "id": {"type": "integer", "minimum": 1},
        "name": {"type": "string", "minLength": 1, "maxLength": 80},
        "price": {"type": "number", "minimum": 0},
        "active": {"type": "boolean"},
        "tags": {"type": "array", "items": {"type": "string"}, "maxItems": 10},
    },
}

PAGE_SCHEMA = {
    "type": "object",
    "required": ["store", "total", "items"],
    "properties": {
        "store": {"type": "integer"},
        "total": {"type": "integer", "minimum": 0},
        "next": {"type": "string"},
        "items": {"type": "array", "items": ITEM_SCHEMA},
    },
}

PARAMETER_SCHEMAS = {
    "store_id": {"type": "integer", "minimum": 1},
    "limit": {"type": "integer", "minimum": 1, "maximum": 100},
    "offset": {"type": "integer", "minimum": 0},
    "q": {"type": "string", "maxLength": 50},
}


def description():
    parameters = [{"name": "store_id", "in": "path", "required": True,
                   "schema": PARAMETER_SCHEMAS["store_id"]}]
    parameters += [{"name": name, "in": "query", "schema": PARAMETER_SCHEMAS[name]}
                   for name in ("limit", "offset", "q")]
    return {
        "openapi": "3.0.3",
        "info": {"title": "Store", "version": "1.0"},
        "servers": [{"url": "http://localhost"}],
        "paths": {"/stores/{store_id}/items": {"get": {
            "operationId": "listItems",
            "parameters": parameters,
            "responses": {"200": {"description": "A page of items",
                                  "content": {"application/json": {"schema": PAGE_SCHEMA}}}},
        }}},
    }


def page_body():
    """A response body of about 1 KB that the page schema accepts."""
    items = [{"id": i + 1, "name": f"Desk lamp model {i + 1}", "price": 19.5 + i,
              "active": i % 2 == 0, "tags": ["lighting", "office", "led"]} for i in range(10)]
    page = {"store": 7, "total": 240, "next": "/stores/7/items?limit=10&offset=30", "items": items}
    return json.dumps(page, separators=(",", ":")).encode()


# The parameters as every validator should see them once read from the URL.
PARAMETERS = {"store_id": 7, "limit": 10, "offset": 20, "q": "lamp"}
URL = "http://localhost/stores/7/items?limit=10&offset=20&q=lamp"


def measure_exchange():
    import jsonschema_rs
    from velmarra_orvane import CoverageMap
    import openapi_core
    from openapi_core import OpenAPI
    from openapi_core.testing import MockRequest, MockResponse
    from jsonschema_path import SchemaPath

    body = page_body()
    document = description()

    # Ours: the duck-typed objects record reads, built once as a client would hand them over.
    coverage = CoverageMap.from_dict(document, buffering=False)
    request = SimpleNamespace(method="GET", url=URL, headers={"accept": "application/json"}, body=None)
    response = SimpleNamespace(status_code=200, elapsed=0.01, body=body,
                               headers={"content-type": "application/json"})
    coverage.record(request, response, None)
    check_recorded(coverage)
    ours = per_call(lambda: coverage.record(request, response, None))

    # openapi-core: its test wrappers of a request and a response, validated both by the
    # module-level functions and by an OpenAPI object that keeps its validators.
    peer_request = MockRequest("http://localhost", "get", "/stores/7/items",
                               args={"limit": "10", "offset": "20", "q": "lamp"},
                               headers={"accept": "application/json"})
    peer_response = MockResponse(body, status_code=200, content_type="application/json")
    schema_path = SchemaPath.from_dict(document)
    openapi = OpenAPI.from_dict(document)

    def core_functions():
        openapi_core.validate_request(peer_request, spec=schema_path)
        openapi_core.validate_response(peer_request, peer_response, spec=schema_path)

    def core_object():
        openapi.validate_request(peer_request)
        openapi.validate_response(peer_request, peer_response)

    core_functions()  # raises when the exchange is refused
    core_object()
    core_functions_time = per_call(core_functions)
    core_object_time = per_call(core_object)
    core = min(core_functions_time, core_object_time)

    # jsonschema_rs: the request's parameters as an object of the same schemas, and the
    # response body parsed, then checked. It neither routes, reads the URL nor coerces:
    # it is given the parameters already typed.
    request_schema = {"type": "object", "required": ["store_id"], "properties": PARAMETER_SCHEMAS}
    request_validator = jsonschema_rs.validator_for(request_schema)
    response_validator = jsonschema_rs.validator_for(PAGE_SCHEMA)

    def rs_given_parameters():
        return request_validator.is_valid(PARAMETERS) and response_validator.is_valid(json.loads(body))

    def rs_reading_url():
        query = urllib.parse.urlsplit(URL).query
        values = dict(urllib.parse.parse_qsl(query))
        params = {"store_id": 7, "limit": int(values["limit"]), "offset": int(values["offset"]),
                  "q": values["q"]}
        return request_validator.is_valid(params) and response_validator.is_valid(json.loads(body))

    if not (rs_given_parameters() and rs_reading_url()):
        raise AssertionError("jsonschema_rs refuses the exchange")
    rs = per_call(rs_given_parameters)
    rs_url = per_call(rs_reading_url)

    print(f"one GET exchange: path and 3 query parameters, 200 with a {len(body)}-byte JSON body")
    print(f"{'':44} {'us/call':>9} {'peer/ours':>9}")
    print(f"{'CoverageMap.record':44} {ours * 1e6:9.2f} {'':>9}")
    print(f"{'openapi_core validate_request+_response':44} {core_functions_time * 1e6:9.2f} "
          f"{core_functions_time / ours:8.1f}x")
    print(f"{'OpenAPI.validate_request+_response':44} {core_object_time * 1e6:9.2f} "
          f"{core_object_time / ours:8.1f}x")
    print(f"{'jsonschema_rs json.loads + 2 is_valid':44} {rs * 1e6:9.2f} {rs / ours:8.2f}x")
    print(f"{'  the same, parameters read from the URL':44} {rs_url * 1e6:9.2f} {rs_url / ours:8.2f}x")
    common.goal(f"at least {OPENAPI_CORE_FACTOR:.0f}x faster than openapi-core (its faster form): "
                f"{core / ours:.1f}x", core / ours >= OPENAPI_CORE_FACTOR)
    common.goal(f"at most {JSONSCHEMA_RS_FACTOR:.0f}x jsonschema_rs's time (parameters given typed): "
                f"{ours / rs:.2f}x", ours / rs <= JSONSCHEMA_RS_FACTOR)
    # A missed goal is printed; an exchange that is not recorded whole raises above.
    return 0


def check_recorded(coverage):
    """The timed exchange must be routed and accepted, or the figure means nothing."""
    stats = coverage.statistic()
    reached = stats["response_keywords"]
    if (stats["operations"]["seen"] != 1 or stats["parameters"]["positive"] != 4
            or reached["reached"] != reached["total"] or reached["violated"]):
        raise AssertionError(f"the exchange was not routed and accepted whole: {stats}")
