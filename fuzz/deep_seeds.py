"""Seed inputs of the schema, whole-load and recording fuzz targets, made at run time.

Schemas come from the JSON Schema test suite and the component schemas of the shared
descriptions; descriptions are the shared ones cut down to a few paths with the components
they reference; exchanges are written here for the fixed descriptions of record_exchange.cpp.
"""

import json
from pathlib import Path

try:  # PyYAML reads the YAML descriptions when the environment has it
    import yaml
except ImportError:  # pragma: no cover - the project environment has it
    yaml = None

SHARED = (Path(__file__).resolve().parent.parent / ".." / "shared" / "data").resolve()

# The whole-load target refuses inputs above 32 KiB.
LOAD_LIMIT = 32 * 1024
SCHEMA_LIMIT = 16 * 1024
PATHS_PER_SEED = 3
SEEDS_PER_DESCRIPTION = 12


def _dump(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False, default=str).encode("utf-8")


def _descriptions():
    for path in sorted((SHARED / "openapi").glob("*")):
        try:
            text = path.read_text(encoding="utf-8")
            if path.suffix == ".json":
                yield path, json.loads(text)
            elif path.suffix in (".yaml", ".yml") and yaml is not None:
                yield path, yaml.safe_load(text)
        except Exception:  # a description the seed maker cannot read is skipped
            continue


def schema_seeds():
    """Every schema of the test suite's Draft 4 and 2020-12 groups, and component schemas."""
    for draft in ("draft4", "draft2020-12"):
        for path in sorted((SHARED / "JSON-Schema-Test-Suite" / "tests" / draft).glob("*.json")):
            try:
                groups = json.loads(path.read_text(encoding="utf-8"))
            except ValueError:
                continue
            for group in groups:
                if isinstance(group, dict) and "schema" in group:
                    yield _dump(group["schema"])
    for _, doc in _descriptions():
        if not isinstance(doc, dict):
            continue
        schemas = doc.get("definitions") or (doc.get("components") or {}).get("schemas") or {}
        if not isinstance(schemas, dict):
            continue
        for schema in list(schemas.values())[:40]:
            data = _dump(schema)
            if len(data) <= SCHEMA_LIMIT:
                yield data


def _refs(value, out, depth=0):
    if depth > 100:
        return
    if isinstance(value, dict):
        ref = value.get("$ref")
        if isinstance(ref, str) and ref.startswith("#/"):
            out.add(ref)
        for item in value.values():
            _refs(item, out, depth + 1)
    elif isinstance(value, list):
        for item in value:
            _refs(item, out, depth + 1)


def _pointer_get(doc, pointer):
    node = doc
    for part in pointer[2:].split("/"):
        part = part.replace("~1", "/").replace("~0", "~")
        if isinstance(node, dict) and part in node:
            node = node[part]
        else:
            return None
    return node


def _pointer_set(doc, source, pointer):
    parts = [p.replace("~1", "/").replace("~0", "~") for p in pointer[2:].split("/")]
    node_in, node_out = source, doc
    for part in parts[:-1]:
        if not isinstance(node_in, dict) or part not in node_in:
            return
        node_in = node_in[part]
        node_out = node_out.setdefault(part, {})
        if not isinstance(node_out, dict):
            return
    if isinstance(node_in, dict) and parts[-1] in node_in:
        node_out[parts[-1]] = node_in[parts[-1]]


def _cut_description(doc, keys):
    """The document with only these paths and what they reference (transitively)."""
    out = {k: v for k, v in doc.items() if k not in ("paths", "components", "definitions",
                                                       "parameters", "responses")}
    out["paths"] = {k: doc["paths"][k] for k in keys}
    wanted, done = set(), set()
    _refs(out, wanted)
    _refs({k: v for k, v in doc.items() if k in ("parameters", "responses")}, wanted)
    for _ in range(1000):
        todo = wanted - done
        if not todo:
            break
        for ref in todo:
            done.add(ref)
            target = _pointer_get(doc, ref)
            if target is not None:
                _pointer_set(out, doc, ref)
                _refs(target, wanted)
    return out


def description_seeds():
    """A few slices of every shared description, as JSON, some as YAML too."""
    for path, doc in _descriptions():
        if not isinstance(doc, dict) or not isinstance(doc.get("paths"), dict):
            continue
        raw = path.read_bytes()
        if len(raw) <= LOAD_LIMIT:
            yield raw
        keys = list(doc["paths"])
        made = 0
        for start in range(0, len(keys), PATHS_PER_SEED):
            if made >= SEEDS_PER_DESCRIPTION:
                break
            cut = _cut_description(doc, keys[start:start + PATHS_PER_SEED])
            data = _dump(cut)
            if len(data) > LOAD_LIMIT:
                continue
            made += 1
            yield data
            if yaml is not None and made % 3 == 1:
                text = yaml.safe_dump(cut, sort_keys=False, allow_unicode=True).encode("utf-8")
                if len(text) <= LOAD_LIMIT:
                    yield text


# Exchanges for the fixed descriptions of record_exchange.cpp: description index, then the
# parts method, URL, request headers, request body, status, response headers, response body
# and the timestamp with the elapsed seconds (None: no body; the parts after the last one
# given are left out).
_ITEM = '{"id":7,"name":"lamp","tags":["a","b"],"price":1.25,"status":"on","note":null,"kind":3}'
_ITEM_XML = '<item id="7"><name>lamp</name><tags><tags>a</tags></tags><price>1.5</price></item>'
_MULTIPART = ('--XyZ\r\nContent-Disposition: form-data; name="file"; filename="a.bin"\r\n'
              'Content-Type: application/octet-stream\r\n\r\n\x00\x01\r\n'
              '--XyZ\r\nContent-Disposition: form-data; name="meta"\r\n'
              'Content-Type: application/json\r\n\r\n{"a":1}\r\n--XyZ--\r\n')
_EXCHANGES = [
    (0, ["GET", "/v1/items/5?tags=a,b&filter[min]=1&filter[max]=20&pipe=1|2&space=true%20false"
         "&x=3", "X-Rate: 7\nX-Obj: r=4\nCookie: session=abc; prefs=1,2.5", None]),
    (0, ["GET", "/v1/items/0", "", None, "200", "content-type: application/json\nX-Count: 3",
         _ITEM]),
    (0, ["GET", "/v1/items/12", "", None, "200", "Content-Type: application/xml", _ITEM_XML]),
    (0, ["GET", "/v1/items/1", "", None, "404", "content-type: text/plain", "missing"]),
    (0, ["GET", "/v1/items/1", "", None, "500", "content-type: application/problem+json",
         '{"title":"boom"}']),
    (0, ["PUT", "/v1/items/3", "content-type: application/json", _ITEM, "204", "", None]),
    (0, ["PUT", "/v1/items/3", "content-type: application/x-www-form-urlencoded",
         "name=lamp&count=2&flags=true&flags=false", "204"]),
    (0, ["PUT", "/v1/items/3", "Content-Type: multipart/form-data; boundary=XyZ", _MULTIPART,
         "204"]),
    (0, ["PUT", "/v1/items/3", "content-type: application/xml; charset=utf-8", _ITEM_XML]),
    (0, ["PUT", "/v1/items/3", "content-type: text/plain", "short"]),
    (0, ["GET", "/v1/m/;x=4/l/.ab.cd", "", None, "200"]),
    (0, ["GET", "/v1/files/report.txt", "", None, "200",
         "content-type: application/octet-stream", "\x89PNG"]),
    (0, ["POST", "/v1/search?q=%7B%22term%22%3A%22x%22%7D",
         "content-type: application/octet-stream", "\x00\xff", "200",
         "content-type: application/json", "[" + _ITEM + "]"]),
    (1, ["GET", "/things/123e4567-e89b-42d3-a456-426614174000?q=abc&c=3&a=1&b=2",
         "X-List: 1,two", None, "200", "content-type: application/json",
         '{"n":2,"pair":["a",1.5],"mode":"a","x-k":"v"}']),
    (1, ["GET", "/things/nope?q", "", None, "201", "content-type: text/csv", "a,b\n1,2"]),
    (1, ["POST", "/things/1", "content-type: application/json", '{"n":null,"extra":1}', "201"]),
    (1, ["POST", "/things/1", "content-type: multipart/form-data; boundary=b",
         '--b\r\nContent-Disposition: form-data; name="parts"\r\n\r\n1\r\n'
         '--b\r\nContent-Disposition: form-data; name="parts"\r\n\r\n2\r\n--b--\r\n', "503"]),
    (2, ["GET", "/api/pets/4?tags=a&tags=b&ids=1,2,30&names=x|y", "X-Trace: t1", None, "200",
         "content-type: application/json\nX-Rate-Limit: 10", '{"name":"rex","age":2}']),
    (2, ["GET", "/api/pets/x", "", None, "200", "content-type: application/xml",
         '<pet tag="t"><name>rex</name><age>0</age></pet>']),
    (2, ["POST", "/api/pets", "content-type: application/json", '{"name":null,"id":1}', "201",
         "content-type: application/json", '{"name":"rex","id":1}']),
    (2, ["POST", "/api/pets/4/photo", "content-type: multipart/form-data; boundary=q",
         '--q\r\nContent-Disposition: form-data; name="file"; filename="p.png"\r\n\r\nPNG\r\n'
         '--q\r\nContent-Disposition: form-data; name="caption"\r\n\r\nlonger one\r\n--q--\r\n',
         "200"]),
    (2, ["PUT", "/api/pets/find", "content-type: application/x-www-form-urlencoded",
         "name=rex&status=sold&ages=1%202", "200", "content-type: application/json",
         '[{"name":"a"},{"tag":1}]']),
    (2, ["DELETE", "/api/pets/4/", "", None, "204"]),
    (2, ["PATCH", "/api/pets/4", "", None, "405"]),
    (0, ["GET", "/v1/items/2", "", None, "200", "content-type: application/json", _ITEM,
         "1700000000.5 0.25"]),
    (1, ["POST", "/things/1", "content-type: application/json", "{}", "201", "", None,
         "nan inf"]),
    (2, ["DELETE", "/api/pets/4", "", None, "204", "", None, "-1e308 -0"]),
]


def exchange_seeds():
    """Each written exchange alone, and every description's exchanges in one input."""
    by_description = {}
    for which, parts in _EXCHANGES:
        while parts and parts[-1] is None:
            parts = parts[:-1]
        text = "\n~\n".join("\0" if p is None else p for p in parts)
        by_description.setdefault(which, []).append(text)
        yield bytes([which]) + text.encode("latin-1")
    for which, texts in by_description.items():
        for start in range(0, len(texts), 4):
            yield bytes([which]) + "\n==\n".join(texts[start:start + 4]).encode("latin-1")
