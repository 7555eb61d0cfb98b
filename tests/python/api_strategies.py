"""Hypothesis strategies for the property tests: API descriptions (OpenAPI 3.0, 3.1 and
Swagger 2.0 as dicts) together with the test's own model of their operations, and
exchanges drawn from such a description, each knowing which operation it must reach."""

import json
from dataclasses import dataclass, field
from types import SimpleNamespace
from urllib.parse import quote, urlencode

from hypothesis import strategies as st

METHODS = ["get", "put", "post", "delete", "options", "head", "patch", "trace"]
# Every name the module accepts; "QUERY" is never a key of the generated path items.
ALL_METHODS = [m.upper() for m in METHODS] + ["QUERY"]

PATTERNS = ["^[a-z]+$", "^\\d{1,3}$", "[A-Z]", "^(ab|cd)*$", "^.{2,}$", "\\s", "^[^/]*$",
            "(a+)+b", "^\\w+@\\w+\\.com$", "^(?:x|y)?z$"]
FORMATS = ["date", "date-time", "time", "email", "uuid", "ipv4", "ipv6", "uri", "hostname",
           "int32", "int64", "float", "double", "byte", "binary", "password", "regex", "x-own"]
MEDIA_TYPES = ["application/json", "application/x-www-form-urlencoded", "multipart/form-data",
               "application/xml", "text/plain", "application/vnd.api+json", "application/octet-stream"]
STATUS_KEYS = ["200", "201", "204", "2XX", "400", "404", "4XX", "500", "default"]
# Literal path segments: none is changed by the URL parser, some are awkward in reports.
LITERALS = ["items", "a|b", "x-y", "~z", "v1.0", "_", "a;b", "$1", "(p)", "*", "@me"]
SCALAR_TYPES = ["string", "integer", "number", "boolean"]
TEXTS = st.text(max_size=10)

# ---------------------------------------------------------------- JSON values


def finite_numbers():
    return st.one_of(st.integers(-10**6, 10**6), st.floats(-1e6, 1e6, allow_nan=False, allow_infinity=False),
                     st.sampled_from([0, -1, 2**53, 2**63, -2**63 - 1, 10**20, 0.5, -0.0, 1e-7]))


def json_values(depth=2):
    scalars = st.one_of(st.none(), st.booleans(), finite_numbers(), TEXTS)
    if depth <= 0:
        return scalars
    inner = json_values(depth - 1)
    return st.one_of(scalars, st.lists(inner, max_size=3), st.dictionaries(TEXTS, inner, max_size=3))


# ---------------------------------------------------------------- schemas


@dataclass
class Flavour:
    """What one description version writes differently."""

    version: str  # "2.0", "3.0" or "3.1"

    @property
    def draft2020(self):
        return self.version == "3.1"

    def ref(self, name):
        return ("#/definitions/" if self.version == "2.0" else "#/components/schemas/") + name


@st.composite
def schemas(draw, flavour, names, depth=2):
    """A schema object with the keywords both drafts know, `$ref`s to the component
    names given, and the draft's own words (nullable in 3.0, const and type lists in 3.1)."""
    if flavour.draft2020 and draw(st.integers(0, 15)) == 0:
        return draw(st.booleans())
    if names and draw(st.integers(0, 5)) == 0:
        return {"$ref": flavour.ref(draw(st.sampled_from(names)))}
    kinds = ["string", "integer", "number", "boolean", "enum", "any"]
    if depth > 0:
        kinds += ["object", "array", "object", "combined", "not"]
    kind = draw(st.sampled_from(kinds))
    schema = {}
    sub = schemas(flavour, names, depth - 1)
    if kind == "string":
        schema["type"] = "string"
        if draw(st.booleans()):
            schema["minLength"] = draw(st.integers(0, 3))
        if draw(st.booleans()):
            schema["maxLength"] = draw(st.integers(0, 8))
        if draw(st.booleans()):
            schema["pattern"] = draw(st.sampled_from(PATTERNS))
        if draw(st.booleans()):
            schema["format"] = draw(st.sampled_from(FORMATS))
    elif kind in ("integer", "number"):
        schema["type"] = kind
        low = draw(st.integers(-100, 100))
        if draw(st.booleans()):
            schema["minimum"] = low
            if draw(st.booleans()):
                schema["exclusiveMinimum"] = True if not flavour.draft2020 else low
                if flavour.draft2020:
                    del schema["minimum"]
        if draw(st.booleans()):
            schema["maximum"] = low + draw(st.integers(0, 200))
            if draw(st.booleans()) and not flavour.draft2020:
                schema["exclusiveMaximum"] = True
        if draw(st.booleans()):
            schema["multipleOf"] = draw(st.sampled_from([1, 2, 0.5, 3]))
        if draw(st.booleans()):
            schema["format"] = draw(st.sampled_from(["int32", "int64", "float", "double"]))
    elif kind == "boolean":
        schema["type"] = "boolean"
    elif kind == "enum":
        values = draw(st.lists(st.one_of(st.integers(-3, 3), st.sampled_from(["a", "b", "1", "true", ""]),
                                         st.booleans(), st.none()), min_size=1, max_size=4, unique_by=json.dumps))
        if flavour.draft2020 and draw(st.booleans()):
            schema["const"] = values[0]
        else:
            schema["enum"] = values
    elif kind == "object":
        schema["type"] = "object"
        props = draw(st.dictionaries(st.sampled_from(["id", "name", "tag", "n", "a b", "ü"]), sub, max_size=3))
        if props:
            schema["properties"] = props
            if draw(st.booleans()):
                schema["required"] = draw(st.lists(st.sampled_from(sorted(props)), min_size=1, unique=True))
        choice = draw(st.integers(0, 3))
        if choice == 1:
            schema["additionalProperties"] = draw(st.booleans())
        elif choice == 2:
            schema["additionalProperties"] = draw(sub)
        if draw(st.integers(0, 3)) == 0:
            schema["minProperties" if draw(st.booleans()) else "maxProperties"] = draw(st.integers(0, 2))
        if draw(st.integers(0, 4)) == 0:
            schema["patternProperties"] = {draw(st.sampled_from(PATTERNS)): draw(sub)}
        if flavour.draft2020 and draw(st.integers(0, 4)) == 0:
            word = draw(st.sampled_from(["unevaluatedProperties", "propertyNames", "dependentRequired"]))
            schema[word] = {"dependentRequired": {"id": ["name"]}, "propertyNames": {"maxLength": 3}}.get(word, False)
    elif kind == "array":
        schema["type"] = "array"
        schema["items"] = draw(sub)
        if draw(st.booleans()):
            schema["minItems"] = draw(st.integers(0, 2))
        if draw(st.booleans()):
            schema["maxItems"] = draw(st.integers(1, 4))
        if draw(st.integers(0, 3)) == 0:
            schema["uniqueItems"] = True
        if flavour.draft2020 and draw(st.integers(0, 4)) == 0:
            if draw(st.booleans()):
                schema["prefixItems"] = [draw(sub)]
            else:
                schema["contains"] = draw(sub)
    elif kind == "combined":
        schema[draw(st.sampled_from(["allOf", "anyOf", "oneOf"]))] = draw(st.lists(sub, min_size=1, max_size=3))
    elif kind == "not":
        schema["not"] = draw(sub)
        if flavour.draft2020 and draw(st.booleans()):
            schema.update({"if": draw(sub), "then": draw(sub), "else": draw(sub)})
    # Draft-specific words.
    if flavour.version == "3.0" and draw(st.integers(0, 4)) == 0:
        schema["nullable"] = True
    if flavour.draft2020 and "type" in schema and draw(st.integers(0, 4)) == 0:
        schema["type"] = [schema["type"], "null"]
    if draw(st.integers(0, 6)) == 0:
        schema["default" if draw(st.booleans()) else "example"] = draw(json_values(1))
    return schema


def resolve(doc, schema, hops=10):
    """The schema a local `$ref` chain leads to (an empty schema when it leads nowhere)."""
    for _ in range(hops):
        if not (isinstance(schema, dict) and isinstance(schema.get("$ref"), str)):
            return schema
        target = doc
        for part in schema["$ref"].lstrip("#/").split("/"):
            target = target.get(part, {}) if isinstance(target, dict) else {}
        schema = target
    return {}


@st.composite
def instances(draw, doc, schema, depth=3):
    """A value shaped after the schema (mostly accepted by it; not guaranteed, which the
    tests do not need), or any JSON value now and then."""
    schema = resolve(doc, schema)
    if depth <= 0 or not isinstance(schema, dict) or draw(st.integers(0, 7)) == 0:
        return draw(json_values(1))
    if "enum" in schema and isinstance(schema["enum"], list) and schema["enum"]:
        return draw(st.sampled_from(schema["enum"]))
    if "const" in schema:
        return schema["const"]
    for word in ("allOf", "anyOf", "oneOf"):
        if isinstance(schema.get(word), list) and schema[word]:
            return draw(instances(doc, draw(st.sampled_from(schema[word])), depth - 1))
    kind = schema.get("type")
    if isinstance(kind, list):
        kind = draw(st.sampled_from(kind))
    if kind == "string":
        low, high = schema.get("minLength", 0), schema.get("maxLength", 10)
        return draw(st.one_of(st.text(min_size=min(low, high), max_size=max(high, 0)),
                              st.sampled_from(["abc", "2024-01-02", "a@b.com", "1.2.3.4", "ab", "x y"])))
    if kind in ("integer", "number"):
        low, high = schema.get("minimum", -50), schema.get("maximum", 50)
        if not isinstance(low, (int, float)) or isinstance(low, bool):
            low = -50
        if not isinstance(high, (int, float)) or isinstance(high, bool) or high < low:
            high = low + 50
        value = draw(st.integers(int(low), int(high)))
        return value if kind == "integer" or draw(st.booleans()) else value + 0.5
    if kind == "boolean":
        return draw(st.booleans())
    if kind == "null":
        return None
    if kind == "array" or "items" in schema:
        return draw(st.lists(instances(doc, schema.get("items", {}), depth - 1), max_size=3))
    if kind == "object" or "properties" in schema:
        props = schema.get("properties", {})
        out = {}
        for name, sub in props.items():
            if name in schema.get("required", []) or draw(st.booleans()):
                out[name] = draw(instances(doc, sub, depth - 1))
        return out
    return draw(json_values(1))


# ---------------------------------------------------------------- descriptions


@dataclass
class Operation:
    """The test's own view of one operation: enough to build requests and to know, without
    the module's router, which operation a request reaches."""

    template: str  # the key in "paths"
    method: str  # upper case
    segments: list  # ("lit", text) or ("param", name) after the leading "/t<i>"
    parameters: list = field(default_factory=list)  # resolved parameter objects
    bodies: list = field(default_factory=list)  # (media type, schema or None)
    statuses: list = field(default_factory=list)  # documented status keys


@dataclass
class Api:
    version: str
    doc: dict
    base_path: object  # the from_dict argument (None or text)
    prefix: str  # what requests put before a template: the effective base path
    operations: list
    methods: dict  # template -> set of upper-case methods it has

    def full(self, template):
        return self.prefix + template


@st.composite
def parameter_objects(draw, flavour, names, location, name):
    """One parameter object of a location, with every style (or collection format) and
    explode setting; now and then one the loader refuses."""
    if flavour.version == "2.0":
        param = {"name": name, "in": location}
        if location == "body":
            param["schema"] = draw(schemas(flavour, names))
            return param
        kind = draw(st.sampled_from(SCALAR_TYPES + ["array"]))
        param["type"] = kind
        if kind == "array":
            param["items"] = {"type": draw(st.sampled_from(SCALAR_TYPES))}
            formats = ["csv", "ssv", "tsv", "pipes"] + (["multi"] if location in ("query", "formData") else [])
            if draw(st.integers(0, 9)):
                param["collectionFormat"] = draw(st.sampled_from(formats))
            else:
                param["collectionFormat"] = draw(st.sampled_from(["multi", "CSV", "bad"]))
        elif kind in ("integer", "number") and draw(st.booleans()):
            param["minimum"] = draw(st.integers(-5, 5))
            param["maximum"] = param["minimum"] + draw(st.integers(0, 10))
        elif kind == "string":
            if draw(st.booleans()):
                param["enum"] = draw(st.lists(st.sampled_from(["a", "b", "1"]), min_size=1, unique=True))
            if draw(st.booleans()):
                param["format"] = draw(st.sampled_from(FORMATS))
            if draw(st.booleans()):
                param["pattern"] = draw(st.sampled_from(PATTERNS))
        if location == "path":
            param["required"] = True
        return param
    param = {"name": name, "in": location, "schema": draw(schemas(flavour, names))}
    if draw(st.integers(0, 15)) == 0:
        # A parameter described by "content" has no schema to check values against.
        param["content"] = {"application/json": {"schema": param.pop("schema")}}
    styles = {"path": ["simple", "label", "matrix"],
              "query": ["form", "spaceDelimited", "pipeDelimited", "deepObject"],
              "header": ["simple"], "cookie": ["form"]}[location]
    roll = draw(st.integers(0, 9))
    if roll < 6:
        param["style"] = draw(st.sampled_from(styles))
    elif roll == 6:
        param["style"] = draw(st.sampled_from(["form", "matrix", "deepobject", "simple"]))
    if draw(st.booleans()):
        param["explode"] = draw(st.booleans()) if draw(st.integers(0, 9)) else "yes"
    if location == "path":
        param["required"] = True
    elif draw(st.booleans()):
        param["required"] = draw(st.booleans())
    return param


@st.composite
def apis(draw, versions=("2.0", "3.0", "3.1")):
    """A description and its model: 1 to 4 templates, each with a literal first segment of
    its own ("/t<i>") so that exactly one template can match a request, then literal and
    parameter segments; 1 to 3 methods each; parameters of every location, bodies of
    several media types and responses; components referred to by `$ref`."""
    version = draw(st.sampled_from(versions))
    flavour = Flavour(version)
    names = [f"S{i}" for i in range(draw(st.integers(0, 3)))]
    components = {}
    for name in names:
        components[name] = draw(schemas(flavour, names))
    doc = {"info": {"title": draw(st.sampled_from(["t", "<b>API</b> | x", "ü`x`"])), "version": "1"}}
    if version == "2.0":
        doc = {"swagger": "2.0", **doc}
    else:
        doc = {"openapi": "3.1.0" if version == "3.1" else draw(st.sampled_from(["3.0.0", "3.0.3"])), **doc}

    # Base path: none, the document's own, or the caller's.
    source = draw(st.sampled_from(["none", "document", "argument"]))
    base = draw(st.sampled_from(["/api", "/v1/x", "/"]))
    base_path, prefix = None, ""
    if source == "document":
        if version == "2.0":
            doc["basePath"] = base
        else:
            doc["servers"] = [{"url": "http://localhost" + base}]
        prefix = base.rstrip("/")
    elif source == "argument":
        base_path, prefix = base, base.rstrip("/")

    shared_params = {}
    paths, operations, methods = {}, [], {}
    for i in range(draw(st.integers(1, 4))):
        segments = []
        for j in range(draw(st.integers(0, 3))):
            if draw(st.booleans()):
                segments.append(("param", f"p{j}"))
            else:
                segments.append(("lit", draw(st.sampled_from(LITERALS))))
        template = f"/t{i}" + "".join("/" + (f"{{{t}}}" if k == "param" else t) for k, t in segments)
        item = {}
        path_names = [t for k, t in segments if k == "param"]
        # Path parameters declared on the path item (most of the time) or left implicit.
        declared = [draw(parameter_objects(flavour, names, "path", n)) for n in path_names if draw(st.integers(0, 4))]
        if declared:
            item["parameters"] = declared
        item_methods = draw(st.lists(st.sampled_from(METHODS), min_size=1, max_size=3, unique=True))
        methods[template] = {m.upper() for m in item_methods}
        for method in item_methods:
            op = Operation(template, method.upper(), segments, parameters=list(declared))
            body = {}
            locations = ["query", "header"] + (["formData"] if version == "2.0" else ["cookie"])
            params = []
            for k in range(draw(st.integers(0, 3))):
                location = draw(st.sampled_from(locations))
                pname = {"query": f"q{k}", "header": f"X-H{k}", "cookie": f"c{k}", "formData": f"f{k}"}[location]
                param = draw(parameter_objects(flavour, names, location, pname))
                op.parameters.append(param)
                if draw(st.integers(0, 4)) == 0:
                    # The same object through a $ref to the shared parameters.
                    key = f"P{len(shared_params)}"
                    shared_params[key] = param
                    params.append({"$ref": ("#/parameters/" if version == "2.0" else "#/components/parameters/") + key})
                else:
                    params.append(param)
            if version == "2.0" and draw(st.booleans()) and not any(p["in"] == "formData" for p in op.parameters):
                param = draw(parameter_objects(flavour, names, "body", "body"))
                params.append(param)
                op.parameters.append(param)
                body["consumes"] = draw(st.lists(st.sampled_from(MEDIA_TYPES), min_size=1, max_size=2, unique=True))
                op.bodies = [(mt, param["schema"]) for mt in body["consumes"]]
            if version == "2.0" and any(p["in"] == "formData" for p in op.parameters):
                body["consumes"] = [draw(st.sampled_from(["application/x-www-form-urlencoded", "multipart/form-data"]))]
                op.bodies = [(body["consumes"][0], None)]
            if params:
                body["parameters"] = params
            if version != "2.0" and draw(st.booleans()):
                content = {}
                for mt in draw(st.lists(st.sampled_from(MEDIA_TYPES), min_size=1, max_size=2, unique=True)):
                    content[mt] = {"schema": draw(schemas(flavour, names))} if draw(st.integers(0, 5)) else {}
                    op.bodies.append((mt, content[mt].get("schema")))
                body["requestBody"] = {"content": content, "required": draw(st.booleans())}
            responses = {}
            for status in draw(st.lists(st.sampled_from(STATUS_KEYS), min_size=1, max_size=3, unique=True)):
                response = {"description": "r"}
                if draw(st.booleans()):
                    if version == "2.0":
                        response["schema"] = draw(schemas(flavour, names))
                    else:
                        mts = draw(st.lists(st.sampled_from(MEDIA_TYPES[:5]), min_size=1, max_size=2, unique=True))
                        response["content"] = {mt: {"schema": draw(schemas(flavour, names))} for mt in mts}
                responses[status] = response
            body["responses"] = responses
            op.statuses = list(responses)
            if draw(st.integers(0, 4)) == 0:
                body["deprecated"] = True
            if draw(st.integers(0, 3)) == 0:
                body["tags"] = draw(st.lists(st.sampled_from(["pets", "a|b", "<i>x</i>"]), max_size=2))
            if draw(st.integers(0, 3)) == 0:
                body["operationId"] = f"op{i}{method}"
            item[method] = body
            operations.append(op)
        paths[template] = item
    # A few templates that no request reaches, with texts awkward for reports. Without
    # braces they take no request of another template, and without "#" they leave the
    # fragments of request URLs out of routing. No lone surrogates: a description cannot
    # hold them, and from_dict refuses them with the UnicodeEncodeError its own tests expect.
    awkward = st.characters(exclude_characters="{}#", exclude_categories=("Cs",))
    for text in draw(st.lists(st.text(awkward, max_size=6), max_size=2)):
        paths.setdefault("/x" + text, {"get": {"responses": {"200": {"description": "never"}}}})
    doc["paths"] = paths
    if version == "2.0":
        if components:
            doc["definitions"] = components
        if shared_params:
            doc["parameters"] = shared_params
        if draw(st.booleans()):
            doc["produces"] = ["application/json"]
    else:
        doc["components"] = {"schemas": components, "parameters": shared_params}
    return Api(version, doc, base_path, prefix, operations, methods)


# ---------------------------------------------------------------- serialised values


def _text(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if value is None:
        return ""
    if isinstance(value, (dict, list)):
        return json.dumps(value)
    return str(value)


def _parts(value, explode, pairs_sep="="):
    """The pieces of a value as the styles lay them out: a scalar is one piece, an array
    its items, an object its keys and values (or key=value pieces when exploded)."""
    if isinstance(value, list):
        return [_text(v) for v in value]
    if isinstance(value, dict):
        if explode:
            return [f"{k}{pairs_sep}{_text(v)}" for k, v in value.items()]
        return [x for k, v in value.items() for x in (k, _text(v))]
    return [_text(value)]


def path_segment(param, value):
    """A path segment for the value, percent-encoded, never empty and never a dot segment
    (which the URL parser would remove)."""
    style, explode = param.get("style", "simple"), param.get("explode") is True
    if "collectionFormat" in param:
        sep = {"ssv": " ", "tsv": "\t", "pipes": "|"}.get(param["collectionFormat"], ",")
        text = quote(sep.join(_parts(value, False)), safe="")
    elif style == "label":
        text = "." + (".".join if explode else ",".join)(quote(p, safe="") for p in _parts(value, explode))
    elif style == "matrix":
        name = param["name"]
        if explode and isinstance(value, list):
            text = "".join(f";{name}={quote(p, safe='')}" for p in _parts(value, True))
        elif explode and isinstance(value, dict):
            text = "".join(f";{quote(p, safe='=')}" for p in _parts(value, True))
        else:
            text = f";{name}=" + ",".join(quote(p, safe="") for p in _parts(value, False))
    else:
        text = ",".join(quote(p, safe="=") for p in _parts(value, explode))
    if text.lower().replace("%2e", ".") in ("", ".", ".."):
        text += "0"
    return text


def query_pairs(param, value):
    """The (key, value) pairs of a query or formData parameter, unencoded."""
    name, style = param["name"], param.get("style", "form")
    explode = param.get("explode", style == "form") is True
    if "collectionFormat" in param:
        if param["collectionFormat"] == "multi":
            return [(name, p) for p in _parts(value, False)]
        sep = {"ssv": " ", "tsv": "\t", "pipes": "|"}.get(param["collectionFormat"], ",")
        return [(name, sep.join(_parts(value, False)))]
    if style == "deepObject" and isinstance(value, dict):
        return [(f"{name}[{k}]", _text(v)) for k, v in value.items()]
    if explode and isinstance(value, dict):
        return [(k, _text(v)) for k, v in value.items()]
    if explode and isinstance(value, list):
        return [(name, p) for p in _parts(value, False)]
    sep = {"spaceDelimited": " ", "pipeDelimited": "|"}.get(style, ",")
    return [(name, sep.join(_parts(value, False)))]


def _multipart(fields, boundary="vo-b0undary"):
    out = []
    for name, value in fields.items():
        out.append(f"--{boundary}\r\nContent-Disposition: form-data; name=\"{name}\"\r\n\r\n{_text(value)}\r\n")
    out.append(f"--{boundary}--\r\n")
    return "".join(out).encode(), f"multipart/form-data; boundary={boundary}"


def _xml(value, tag="root", depth=0):
    if isinstance(value, dict) and depth < 4:
        inner = "".join(_xml(v, k if k.isidentifier() else "f", depth + 1) for k, v in value.items())
    elif isinstance(value, list) and depth < 4:
        inner = "".join(_xml(v, "item", depth + 1) for v in value)
    else:
        inner = _text(value).replace("&", "&amp;").replace("<", "&lt;")
    return f"<{tag}>{inner}</{tag}>"


@st.composite
def bodies(draw, doc, media_type, schema):
    """Body bytes and the Content-Type header for a media type: an encoding of a value
    shaped after the schema, or bytes that no decoder accepts."""
    value = draw(instances(doc, schema or {}))
    if draw(st.integers(0, 6)) == 0:
        return draw(st.one_of(st.binary(max_size=20), st.just(b""), TEXTS)), media_type
    if media_type.endswith("json"):
        return json.dumps(value).encode(), media_type + draw(st.sampled_from(["", "; charset=utf-8"]))
    if media_type == "application/x-www-form-urlencoded":
        fields = value if isinstance(value, dict) else {"value": value}
        return urlencode({k: _text(v) for k, v in fields.items()}).encode(), media_type
    if media_type == "multipart/form-data":
        return _multipart(value if isinstance(value, dict) else {"value": value})
    if media_type == "application/xml":
        return _xml(value).encode(), media_type
    return _text(value).encode(), media_type


# ---------------------------------------------------------------- exchanges

HOSTS = ["http://localhost", "https://example.com:8443", "HTTP://Example.COM", "http://127.0.0.1:5000"]


@st.composite
def responses(draw, api, op):
    if draw(st.integers(0, 5)) == 0:
        return None
    statuses = [s for s in (op.statuses if op else []) if s.isdigit()]
    status = draw(st.sampled_from(statuses)) if statuses and draw(st.integers(0, 3)) else draw(
        st.sampled_from([200, 201, 204, 301, 404, 418, 500, 599, 0, 99, 600, 1000, 65535]))
    headers, body = {}, None
    roll = draw(st.integers(0, 4))
    if roll < 3:
        value = draw(json_values(2))
        body = json.dumps(value).encode()
        headers["Content-Type"] = draw(st.sampled_from(["application/json", "application/json; charset=utf-8",
                                                        "text/plain", "application/xml"]))
    elif roll == 3:
        body = draw(st.binary(max_size=16))
        headers["content-type"] = draw(st.sampled_from(["application/json", "text/html", "bad//type"]))
    return SimpleNamespace(status_code=int(status), elapsed=draw(st.sampled_from([0.0, 0.01, 0.5, 3.25])),
                           body=body, headers=headers)


@st.composite
def routed_request(draw, api, op):
    """A request to the operation: its path with each parameter value serialised by the
    parameter's style, query, headers and cookies for some of the other parameters, and
    a body of one of its media types (or of none)."""
    doc = api.doc
    by_name = {p["name"]: p for p in op.parameters if isinstance(p, dict) and p.get("in") == "path"}
    segs = [op.template.split("/")[1]]
    for kind, text in op.segments:
        if kind == "lit":
            segs.append(text)
        else:
            param = by_name.get(text, {"name": text, "in": "path"})
            segment = path_segment(param, draw(instances(doc, param.get("schema", param))))
            if draw(st.integers(0, 15)) == 0:
                # Percent-decodes to bytes that are not UTF-8.
                segment = "%FF" + segment
            segs.append(segment)
    path = api.prefix + "/" + "/".join(segs)
    if draw(st.integers(0, 5)) == 0:
        path += "/"
    pairs, headers, cookies = [], {}, []
    form = []
    for param in op.parameters:
        if not isinstance(param, dict) or param.get("in") in ("path", "body") or not draw(st.integers(0, 3)):
            continue
        value = draw(instances(doc, param.get("schema", param)))
        where = param["in"]
        if where == "query":
            pairs += query_pairs(param, value)
        elif where == "formData":
            form += query_pairs(param, value)
        elif where == "header":
            headers[param["name"]] = ",".join(_parts(value, param.get("explode") is True))
        elif where == "cookie":
            cookies.append(f"{param['name']}={quote(_text(value), safe='')}")
    if draw(st.integers(0, 6)) == 0:
        pairs.append((draw(st.sampled_from(["q0", "zz", "q1[a]"])), draw(TEXTS)))
    if cookies:
        headers["Cookie"] = "; ".join(cookies)
    if draw(st.integers(0, 5)) == 0:
        headers[draw(st.sampled_from(["X-H0", "x-h1", "Accept", "X-Other"]))] = draw(TEXTS)
    body = None
    if form and op.bodies and op.bodies[0][0] == "multipart/form-data" and draw(st.booleans()):
        body, headers["Content-Type"] = _multipart(dict(form))
    elif form:
        body = urlencode(form).encode()
        headers["Content-Type"] = "application/x-www-form-urlencoded"
    elif op.bodies and draw(st.integers(0, 4)):
        media_type, schema = draw(st.sampled_from(op.bodies))
        body, content_type = draw(bodies(doc, media_type, schema))
        if draw(st.integers(0, 7)):
            headers["Content-Type"] = content_type
    elif draw(st.integers(0, 5)) == 0:
        body = draw(st.one_of(st.binary(max_size=12), TEXTS))
    query = ("?" + urlencode(pairs, quote_via=quote)) if pairs else draw(st.sampled_from(["", "", "?", "?&="]))
    fragment = draw(st.sampled_from(["", "", "", "#frag"]))
    return draw(st.sampled_from(HOSTS)) + path + query + fragment, headers, body


@st.composite
def exchanges(draw, api, timestamps=True):
    """One call on the map, as a tuple the tests play: ("record", request, response,
    timestamp), ("batch", method, label, items) or ("error", method, path, message); and
    the operation that it must count a hit on (as (method, template, count)) or None."""
    kind = draw(st.integers(0, 19))
    op = draw(st.sampled_from(api.operations))
    stamp = draw(st.floats(1.6e9, 1.8e9)) if timestamps else draw(st.one_of(st.none(), st.floats(0, 2e9)))
    if kind == 0:
        method = draw(st.sampled_from(ALL_METHODS))
        path = draw(st.sampled_from([op.template, "/nowhere"]))
        return ("error", method if draw(st.booleans()) else method.lower(), path, draw(TEXTS)), None
    if kind <= 2:
        # A batch of the testing tool against an explicit operation (or a label nobody has).
        label = api.full(op.template) if draw(st.integers(0, 4)) else "/nowhere"
        items = []
        for _ in range(draw(st.integers(1, 3))):
            url, headers, body = draw(routed_request(api, op))
            items.append(SimpleNamespace(request=SimpleNamespace(url=url, body=body, headers=headers),
                                         response=draw(responses(api, op)),
                                         timestamp=1.7e9 if stamp is None else stamp))
        target = (op.method, op.template, len(items)) if label != "/nowhere" else None
        return ("batch", op.method, label, items), target
    url, headers, body = draw(routed_request(api, op))
    method, target = op.method, (op.method, op.template, 1)
    if kind == 3:
        # A method the path item lacks.
        others = [m for m in ALL_METHODS if m not in api.methods[op.template]]
        method, target = draw(st.sampled_from(others)), None
    elif kind == 4:
        # A path no template matches: unknown first segment, one segment too many, or the
        # base path left out.
        host, _, rest = url.partition("://")
        authority, _, path = rest.partition("/")
        path = "/" + path.split("?")[0].split("#")[0].rstrip("/")
        way = draw(st.sampled_from(["unknown", "longer"] + (["no base"] if api.prefix else [])))
        if way == "unknown":
            path = "/zz" + path
        elif way == "longer":
            path = path + "/extra"
        else:
            path = path[len(api.prefix):] or "/"
        url, target = f"{host}://{authority}{path}", None
    if draw(st.integers(0, 4)) == 0:
        method = method.lower()
    request = SimpleNamespace(method=method, url=url, headers=headers, body=body)
    return ("record", request, draw(responses(api, op)), stamp), target


def play(coverage, calls):
    """Makes the calls on the map; returns the scenario results of its batches."""
    results = []
    for call, _ in calls:
        kind, *args = call
        if kind == "record":
            coverage.record(*args)
        elif kind == "batch":
            results.append(coverage.record_strandvex_interactions(*args))
        else:
            coverage.record_error(*args)
    return results


def expected_hits(api, calls):
    """Hits per (method, full template) that the calls must leave, decided from the model."""
    hits = {(op.method, api.full(op.template)): 0 for op in api.operations}
    for _, target in calls:
        if target is not None:
            method, template, count = target
            hits[(method, api.full(template))] += count
    return hits


# ---------------------------------------------------------------- hostile input

# Templates the router refuses or takes in odd ways: two parameters in a segment, unclosed
# braces, repeated names, conflicts with each other and with the generated ones, "#".
ODD_TEMPLATES = ["/{a}{b}", "/t0/{", "/}{", "/{x}/{x}", "/{a}", "/{b}", "/t0/{p0}x", "/a#b", "/a%23b/{c}",
                 "", "no-slash", "/t1/{p0}/{p1}/{p2}/{p3}", "/{a}.{b}", "//", "/t0/", "/{ä}"]
ODD_URLS = ["http://u:p@[::1]:0/t0?%zz#%", "https://xn--nxasmq6b.example/t0/%", "http://h/t0/%2e%2E/t1",
            "http://h/a%23b", "http://h/a#b", "http://h//", "http://h/t0?" + "&".join(["a=1"] * 300),
            "http://h/" + "a/" * 200, "http://h/t0/;x=1", "http://h:65535/\u00e4/\U0001f600", "file:///t0",
            "http://h/t0?a[b][c]=1&a[=2&]=3", "http://h/t0\t/t1"]


@st.composite
def hostile_calls(draw, api):
    """A record call with awkward texts (lone surrogates included) and the error it may
    raise: ValueError when a text that must become UTF-8 holds a lone surrogate (Python's
    UnicodeEncodeError is one), else none."""
    op = draw(st.sampled_from(api.operations))
    url, headers, body = draw(routed_request(api, op))
    if draw(st.booleans()):
        url = draw(st.sampled_from(ODD_URLS))
    if draw(st.integers(0, 3)) == 0:
        url += draw(st.text(max_size=8))
    if draw(st.booleans()):
        headers = dict(headers)
        headers.update(draw(st.dictionaries(st.text(max_size=6), st.text(max_size=12), max_size=4)))
    body = draw(st.one_of(st.just(body), st.binary(max_size=40), st.text(max_size=12), st.booleans(),
                          st.integers(), st.none()))
    response = draw(responses(api, op))
    if response is not None and draw(st.booleans()):
        response.elapsed = draw(st.one_of(st.floats(), st.integers(-2**63, 2**63)))
        response.body = draw(st.one_of(st.binary(max_size=40), st.text(max_size=12), st.none()))
        response.headers = draw(st.dictionaries(st.text(max_size=14), st.text(max_size=30), max_size=3))
    method = draw(st.sampled_from(ALL_METHODS + [m.lower() for m in ALL_METHODS]))

    def surrogate(text):
        return isinstance(text, str) and any("\ud800" <= ch <= "\udfff" for ch in text)

    may_raise = surrogate(url) or surrogate(body) or (response is not None and surrogate(response.body))
    request = SimpleNamespace(method=method, url=url, headers=headers, body=body)
    return ("record", request, response, draw(st.one_of(st.none(), st.floats(), st.integers(-2**63, 2**63)))), may_raise


# ---------------------------------------------------------------- values that arrive as text

# Texts that coercion may read as null, booleans, integers, numbers or split lists, and
# texts that stay strings.
ARRIVING_TEXTS = ["true", "false", "1", "0", "null", "NaN", "inf", "1.5", "-7", "1700000000", "now",
                  "one_off", "a", "", "a,b", "1,2", "true,x", "00", "x y", "a|b", "ab", "2"]
TEXT_TYPES = ["string", "integer", "number", "boolean"]


@st.composite
def text_schemas(draw, flavour, names, depth=2):
    """Schemas for values that a request sends as text: types and type lists, strings that
    turn some texts away, alternatives, conjunctions, arrays, references, and keywords that
    the "type" beside them rules out."""
    if names and draw(st.integers(0, 4)) == 0:
        return {"$ref": flavour.ref(draw(st.sampled_from(names)))}
    kinds = ["type", "type", "enum"] + (["anyOf", "oneOf", "allOf", "array"] if depth > 0 else [])
    kind = draw(st.sampled_from(kinds))
    sub = text_schemas(flavour, names, depth - 1)
    if kind in ("anyOf", "oneOf", "allOf"):
        schema = {kind: draw(st.lists(sub, min_size=1, max_size=3))}
    elif kind == "array":
        schema = {"type": "array", "items": draw(sub)}
        if draw(st.integers(0, 3)) == 0:
            schema["uniqueItems"] = True
    elif kind == "enum":
        schema = {"enum": draw(st.lists(st.sampled_from(["a", "now", "1", "", "true"]), min_size=1, max_size=3,
                                        unique=True))}
        if draw(st.booleans()):
            schema["type"] = "string"
    else:
        name = draw(st.sampled_from(TEXT_TYPES + (["null", "object"] if flavour.draft2020 else ["object"])))
        schema = {"type": name}
        if flavour.draft2020 and draw(st.integers(0, 3)) == 0:
            other = draw(st.sampled_from([t for t in TEXT_TYPES + ["null"] if t != name]))
            schema["type"] = [name, other]
        if name == "string" and draw(st.booleans()):
            key = draw(st.sampled_from(["maxLength", "pattern", "format", "enum"]))
            schema[key] = {"maxLength": 1, "pattern": "^[a-z]*$", "enum": ["a", "now"]}.get(
                key, draw(st.sampled_from(["password", "date", "int32"])))
        if draw(st.integers(0, 3)) == 0:
            # A keyword of another kind than "type" admits.
            schema.update(draw(st.sampled_from([{"minLength": 2}, {"uniqueItems": True}, {"minimum": 1},
                                                {"maxItems": 1}, {"required": ["a"]}])))
        if flavour.version == "3.0" and draw(st.integers(0, 4)) == 0:
            schema["nullable"] = draw(st.booleans())
    return schema


def _arriving_texts():
    return st.one_of(st.sampled_from(ARRIVING_TEXTS), st.text(alphabet="ab1,. ", max_size=4))


@st.composite
def text_value_shapes(draw, name):
    """The (key, text) pairs a request may send for one value: the plain key, repeated,
    numbered or appended brackets, or a bracketed member."""
    texts = draw(st.lists(_arriving_texts(), min_size=1, max_size=2))
    shape = draw(st.sampled_from(["plain", "plain", "repeated", "numbered", "appended", "member"]))
    if shape == "plain":
        return [(name, texts[0])]
    if shape == "repeated":
        return [(name, t) for t in texts]
    if shape == "numbered":
        return [(f"{name}[{i}]", t) for i, t in enumerate(texts)]
    if shape == "appended":
        return [(f"{name}[]", t) for t in texts]
    return [(f"{name}[k]", texts[0])]


# Range keys and media types of the bodies each holds: texts no reader takes, JSON, forms,
# multipart, and documents left unread (XML beyond application/xml and text/xml, YAML).
RANGE_BODIES = {
    "*/*": ["application/json", "text/plain", "image/png", "application/x-www-form-urlencoded",
            "multipart/form-data", "application/problem+xml", "application/yaml"],
    "text/*": ["text/plain", "text/csv", "text/json", "text/yaml"],
    "image/*": ["image/png", "image/svg+xml"],
    "multipart/*": ["multipart/form-data", "multipart/mixed"],
    "application/*": ["application/zip", "application/problem+json", "application/x-www-form-urlencoded",
                      "application/atom+xml"],
    "application/*+xml": ["application/problem+xml", "application/atom+xml"],
}

# Documents no reader here parses: they are counted and never traced.
UNREAD_MEDIA_TYPES = {"application/problem+xml", "application/atom+xml", "image/svg+xml", "application/yaml",
                      "text/yaml"}

# Texts no reader takes: each is the one string it is.
ONE_STRING_MEDIA_TYPES = {"text/plain", "text/csv", "image/png", "application/zip", "application/octet-stream"}


def unread_document(value, media_type):
    """A document of `value` as an XML or YAML media type writes it (JSON is YAML too)."""
    return _xml(value) if "xml" in media_type else json.dumps(value)


@st.composite
def text_value_recordings(draw):
    """A description whose parameters, form fields and bodies share generated schemas, and
    requests that send texts to each of them (and any JSON value to its JSON body)."""
    version = draw(st.sampled_from(["2.0", "3.0", "3.1"]))
    flavour = Flavour(version)
    names = draw(st.lists(st.sampled_from(["A", "B"]), max_size=2, unique=True))
    definitions = {n: draw(text_schemas(flavour, names, 1)) for n in names}
    value = draw(text_schemas(flavour, names))
    other = draw(text_schemas(flavour, names))
    form = {"type": "object", "properties": {"v": value, "w": other}}
    ok = {"200": {"description": "ok"}}
    if version == "2.0":
        simple = draw(st.sampled_from(TEXT_TYPES))
        parameter = {"type": simple}
        if draw(st.booleans()):
            parameter = {"type": "array", "items": {"type": simple},
                         "collectionFormat": draw(st.sampled_from(["csv", "multi", "pipes"]))}
        if draw(st.integers(0, 2)) == 0:
            parameter.update(draw(st.sampled_from([{"minLength": 2}, {"uniqueItems": True}, {"minimum": 1}])))
        doc = {"swagger": "2.0", "info": {"title": "t", "version": "1"}, "definitions": definitions,
               "paths": {
                   "/q/{p}": {"get": {"parameters": [
                       dict(name="p", required=True, **{"in": "path", "type": simple}),
                       dict(name="v", **{"in": "query"}, **parameter),
                       dict(name="h", **{"in": "header"}, **parameter)], "responses": ok}},
                   "/f": {"post": {"consumes": ["application/x-www-form-urlencoded"], "parameters": [
                       dict(name="v", **{"in": "formData"}, **parameter),
                       dict(name="w", **{"in": "formData", "type": "string"})], "responses": ok}},
                   "/b": {"post": {"consumes": [draw(st.sampled_from(["text/plain", "application/json",
                                                                       "application/x-www-form-urlencoded"]))],
                                   "parameters": [{"name": "b", "in": "body", "schema": form if draw(
                                       st.booleans()) else value}], "responses": ok}}}}
        media_types = doc["paths"]["/b"]["post"]["consumes"]
    else:
        style = draw(st.sampled_from([{}, {"explode": False}, {"style": "pipeDelimited", "explode": False},
                                      {"style": "deepObject", "explode": True}]))
        content = {"application/x-www-form-urlencoded": {"schema": form},
                   "multipart/form-data": {"schema": form},
                   "text/plain": {"schema": value},
                   "application/json": {"schema": value}}
        doc = {"openapi": "3.1.0" if flavour.draft2020 else "3.0.3", "info": {"title": "t", "version": "1"},
               "components": {"schemas": definitions},
               "paths": {
                   "/q/{p}": {"get": {"parameters": [
                       {"name": "p", "in": "path", "required": True, "schema": value},
                       dict(name="v", schema=value, **{"in": "query"}, **style),
                       {"name": "h", "in": "header", "schema": value},
                       {"name": "c", "in": "cookie", "schema": other}], "responses": ok}},
                   "/b": {"post": {"requestBody": {"content": content}, "responses": ok}}}}
        media_types = sorted(content)
        # A range key, its request body and its response alike, takes the bodies it holds.
        range_key = draw(st.sampled_from(sorted(RANGE_BODIES)))
        range_content = {range_key: {"schema": form if range_key == "multipart/*" else draw(
            st.sampled_from([value, form]))}}
        doc["paths"]["/r"] = {"post": {"requestBody": {"content": range_content},
                                       "responses": {"200": {"description": "ok", "content": range_content}}}}
    calls = []
    for _ in range(draw(st.integers(1, 4))):
        where = draw(st.sampled_from(["query", "form", "body"] if version == "2.0" else ["query", "body", "range"]))
        if where == "query":
            pairs = draw(text_value_shapes("v"))
            segment = quote(draw(_arriving_texts()), safe="") or "x"
            header = draw(_arriving_texts())
            headers = {"h": header, "cookie": "c=" + quote(draw(_arriving_texts()), safe="")}
            calls.append(SimpleNamespace(method="GET", url=f"http://h/q/{segment}?{urlencode(pairs)}",
                                         headers=headers, body=None))
            continue
        path = "/f" if where == "form" else "/b"
        if where == "range":
            path, media_type = "/r", draw(st.sampled_from(RANGE_BODIES[range_key]))
        else:
            media_type = "application/x-www-form-urlencoded" if where == "form" else draw(st.sampled_from(media_types))
        pairs = draw(text_value_shapes("v")) + draw(text_value_shapes("w"))
        if media_type in ("application/json", "text/json", "application/problem+json"):
            body = json.dumps(draw(json_values(2))).encode()
        elif media_type in UNREAD_MEDIA_TYPES:
            body = unread_document(draw(json_values(2)), media_type).encode()
        elif media_type in ONE_STRING_MEDIA_TYPES:
            body = draw(_arriving_texts()).encode()
        elif media_type.startswith("multipart/"):
            boundary = "vo-b0undary"
            # A part may come as JSON, which writes any value where more than text is admitted.
            parts = []
            for k, t in pairs:
                head = f"--{boundary}\r\nContent-Disposition: form-data; name=\"{k}\"\r\n"
                if draw(st.booleans()):
                    parts.append(head + f"Content-Type: application/json\r\n\r\n{json.dumps(draw(json_values(2)))}\r\n")
                else:
                    parts.append(head + f"\r\n{t}\r\n")
            body = "".join(parts) + f"--{boundary}--\r\n"
            body, media_type = body.encode(), f"{media_type}; boundary={boundary}"
        else:
            body = urlencode(pairs).encode()
        call = SimpleNamespace(method="POST", url="http://h" + path, headers={"content-type": media_type},
                               body=body)
        # A response under the range: the same body sent back.
        call.response = SimpleNamespace(status_code=200, elapsed=0.1, body=body,
                                        headers={"content-type": media_type}) if where == "range" else None
        calls.append(call)
    return doc, calls


# A media type sent, and the range keys that take it when each stands alone.
RANGES_HOLDING = {
    "text/plain": ["text/*", "*/*"],
    "text/csv": ["text/*", "*/*"],
    "image/png": ["image/*", "*/*"],
    "application/octet-stream": ["application/*", "*/*"],
    "application/zip": ["application/*", "*/*"],
    "application/json": ["application/*", "*/*"],
    "application/problem+json": ["application/*+json", "application/*", "*/*"],
    "application/x-www-form-urlencoded": ["application/*", "*/*"],
    "multipart/form-data": ["multipart/*", "*/*"],
    "application/problem+xml": ["application/*+xml", "application/*", "*/*"],
    "application/atom+xml": ["application/*+xml", "application/*", "*/*"],
    "image/svg+xml": ["image/*", "*/*"],
    "application/yaml": ["application/*", "*/*"],
    "text/yaml": ["text/*", "*/*"],
}


@st.composite
def own_key_and_range_recordings(draw):
    """One request-body schema under a media type's own key and, in a second description,
    under a range key that takes that media type, with the same bodies sent to both."""
    version = draw(st.sampled_from(["3.0", "3.1"]))
    flavour = Flavour(version)
    media_type = draw(st.sampled_from(sorted(RANGES_HOLDING)))
    range_key = draw(st.sampled_from(RANGES_HOLDING[media_type]))
    value = draw(text_schemas(flavour, []))
    form = {"type": "object", "properties": {"v": value, "w": draw(text_schemas(flavour, []))}}
    schema = draw(st.sampled_from([value, form, {"type": "object"}, {"type": "string", "maxLength": 3}]))

    def doc(key):
        return {"openapi": "3.1.0" if flavour.draft2020 else "3.0.3", "info": {"title": "t", "version": "1"},
                "paths": {"/u": {"post": {"requestBody": {"content": {key: {"schema": schema}}},
                                          "responses": {"200": {"description": "ok"}}}}}}

    calls = []
    for _ in range(draw(st.integers(1, 3))):
        sent = media_type
        pairs = draw(text_value_shapes("v")) + draw(text_value_shapes("w"))
        if media_type in ("application/json", "application/problem+json"):
            body = json.dumps(draw(json_values(2)))
        elif media_type in UNREAD_MEDIA_TYPES:
            body = unread_document(draw(json_values(2)), media_type)
        elif media_type == "multipart/form-data":
            body = "".join(f"--vo-b0undary\r\nContent-Disposition: form-data; name=\"{k}\"\r\n\r\n{t}\r\n"
                           for k, t in pairs) + "--vo-b0undary--\r\n"
            sent = f"{media_type}; boundary=vo-b0undary"
        elif media_type == "application/x-www-form-urlencoded":
            body = urlencode(pairs)
        else:
            body = draw(_arriving_texts())
        calls.append(SimpleNamespace(method="POST", url="http://h/u", headers={"content-type": sent},
                                     body=body.encode()))
    return doc(media_type), doc(range_key), media_type, calls


# ---------------------------------------------------------------- bodies never read, answers never carried

# Request-body keys whose bodies no reader parses (exact keys and an XML range), beside
# keys that are read.
UNREAD_BODY_KEYS = ["application/atom+xml", "application/yaml", "application/problem+xml", "application/*+xml"]
READ_BODY_KEYS = ["application/json", "application/x-www-form-urlencoded", "text/plain"]
# Status keys whose content HTTP never carries, beside keys whose content it does (2XX holds 204).
BODILESS_STATUS_KEYS = ["204", "304", "1XX", "100", "103", "150", "199"]
CARRIED_STATUS_KEYS = ["200", "default", "2XX"]
# Response keys: ranges trace a text answer as a string, so an empty one can fail.
RESPONSE_MEDIA_KEYS = ["application/json", "text/plain", "*/*", "text/*"]
NON_EMPTY_TEXT = {"type": "string", "minLength": 1}
# Media types of documents sent to the unread keys (each held by application/*+xml or its own key).
UNREAD_SENT = ["application/atom+xml", "application/yaml", "application/problem+xml", "application/rss+xml"]
ANSWER_TYPES = ["application/json", "application/json; charset=utf-8", "text/plain", "text/plain; charset=utf-8",
                "application/problem+xml", None]
# Statuses a server can answer with (a 1xx is never a final answer on the wire), and the rest.
WIRE_STATUSES = [200, 201, 204, 304, 404, 500]
INTERIM_STATUSES = [100, 101, 103, 150, 199]


def is_bodiless_status_key(key):
    return key in ("204", "304") or key.upper().startswith("1")


def without_uncarried_content(doc):
    """The description without the response content HTTP never carries: that of 1xx, 204
    and 304 keys and of every response of a HEAD operation."""
    doc = json.loads(json.dumps(doc))
    for item in doc["paths"].values():
        for method, operation in item.items():
            for key, response in operation["responses"].items():
                if method == "head" or is_bodiless_status_key(key):
                    response.pop("content", None)
    return doc


@dataclass
class PlannedExchange:
    """A request a test makes (method, path with query, headers, body) and the answer
    planned for it."""

    method: str
    target: str
    headers: dict
    body: object  # None or bytes
    status: int
    response_headers: dict
    response_body: bytes

    def request(self):
        return SimpleNamespace(method=self.method, url="http://localhost" + self.target, headers=dict(self.headers),
                               body=self.body)

    def response(self):
        return SimpleNamespace(status_code=self.status, elapsed=0.01, body=self.response_body,
                               headers=dict(self.response_headers))


@st.composite
def _status_for(draw, key, on_the_wire):
    """A status the response key takes; None when it takes only interim statuses and the
    exchange must go over the wire."""
    if key == "default":
        return draw(st.sampled_from(WIRE_STATUSES + ([] if on_the_wire else INTERIM_STATUSES)))
    if key == "2XX":
        return draw(st.sampled_from([200, 204, 206]))
    if key == "1XX":
        return None if on_the_wire else draw(st.integers(100, 199))
    status = int(key)
    return None if on_the_wire and status < 200 else status


@st.composite
def planned_exchanges(draw, doc, on_the_wire):
    """An exchange with one operation of the description: an empty request body in every
    shape clients send (None or b"", a declared "Content-Length: 0" or none, a Content-Type
    or none), JSON that parses or not, unread documents, forms and text; an answer by one
    of its status keys or another status, empty or not, HEAD ones with the GET's
    Content-Type. `on_the_wire` keeps to what a server can answer."""
    path = draw(st.sampled_from(sorted(doc["paths"])))
    item = doc["paths"][path]
    method = draw(st.sampled_from(sorted(item)))
    operation = item[method]
    target = path
    if "parameters" in operation and draw(st.booleans()):
        target += "?n=" + draw(st.sampled_from(["1", "", "ab", "-3", "true"]))
    shape = draw(st.sampled_from(["none", "empty"] if method in ("get", "head") else
                                 ["none", "empty", "json", "bad json", "unread", "form", "text"]))
    headers = {}
    if shape in ("none", "empty"):
        body = None if shape == "none" else b""
        if draw(st.booleans()):
            headers["Content-Length"] = "0"
        content_type = draw(st.sampled_from([None, "application/json", "text/plain", "application/yaml",
                                             "application/atom+xml"]))
    elif shape == "json":
        body, content_type = json.dumps(draw(json_values(1))).encode(), "application/json"
    elif shape == "bad json":
        body, content_type = draw(st.sampled_from([b"{", b"not json", b"[1,"])), "application/json"
    elif shape == "unread":
        content_type = draw(st.sampled_from(UNREAD_SENT))
        body = unread_document(draw(json_values(1)), content_type).encode()
    elif shape == "form":
        body, content_type = urlencode({"a": draw(_arriving_texts())}).encode(), "application/x-www-form-urlencoded"
    else:
        body, content_type = draw(st.sampled_from([b"x", b"hello", b"1"])), "text/plain"
    if content_type is not None and (body is None or body == b"" or draw(st.integers(0, 4))):
        headers["Content-Type"] = content_type

    statuses = [s for s in (draw(_status_for(k, on_the_wire)) for k in operation["responses"]) if s is not None]
    others = WIRE_STATUSES + ([] if on_the_wire else INTERIM_STATUSES)
    status = draw(st.sampled_from(statuses)) if statuses and draw(st.integers(0, 3)) else draw(st.sampled_from(others))
    # A HEAD is answered as its GET would be: the same Content-Type, a body or none.
    sibling = item.get("get", operation) if method == "head" else operation
    declared = [m for r in sibling["responses"].values() for m in r.get("content", {}) if "*" not in m]
    answer_type = draw(st.sampled_from(declared if declared and draw(st.booleans()) else ANSWER_TYPES))
    answer = draw(st.one_of(st.just(b""), st.sampled_from([b"x", b"hello", b"{", b'""']),
                            json_values(1).map(lambda value: json.dumps(value).encode())))
    return PlannedExchange(method.upper(), target, headers, body, status,
                           {"Content-Type": answer_type} if answer_type else {}, answer)


@st.composite
def uncarried_body_recordings(draw, on_the_wire=False, max_calls=5):
    """An OpenAPI 3.x description with request-body keys whose bodies are never read beside
    keys that are read, response content HTTP never carries (1xx, 204 and 304 keys, HEAD
    operations, a HEAD listed beside its GET with the GET's responses) beside 200, 2XX and
    default content, a non-empty string schema so that empty texts matter; and exchanges
    with it."""
    flavour = Flavour(draw(st.sampled_from(["3.0", "3.1"])))
    schema = st.one_of(st.just(NON_EMPTY_TEXT), schemas(flavour, [], 1))
    paths = {}
    for i in range(draw(st.integers(1, 2))):
        item = {}
        for method in draw(st.lists(st.sampled_from(["get", "head", "post", "put", "delete"]), min_size=1,
                                    max_size=3, unique=True)):
            operation = {}
            if draw(st.booleans()):
                operation["parameters"] = [{"name": "n", "in": "query", "schema": draw(schema)}]
            if method not in ("get", "head") and draw(st.integers(0, 4)):
                keys = draw(st.lists(st.sampled_from(UNREAD_BODY_KEYS + READ_BODY_KEYS), min_size=1, max_size=3,
                                     unique=True))
                operation["requestBody"] = {"content": {key: {"schema": draw(schema)} for key in keys}}
            responses = {}
            keys = draw(st.lists(st.sampled_from(BODILESS_STATUS_KEYS), max_size=2, unique=True))
            keys += draw(st.lists(st.sampled_from(CARRIED_STATUS_KEYS), min_size=0 if keys else 1, max_size=2,
                                  unique=True))
            for key in draw(st.permutations(keys)):
                responses[key] = {"description": "r"}
                if draw(st.integers(0, 3)):
                    media = draw(st.lists(st.sampled_from(RESPONSE_MEDIA_KEYS), min_size=1, max_size=2, unique=True))
                    responses[key]["content"] = {m: {"schema": draw(schema)} for m in media}
            operation["responses"] = responses
            item[method] = operation
        if "head" in item and "get" in item and draw(st.booleans()):
            item["head"]["responses"] = json.loads(json.dumps(item["get"]["responses"]))
        paths[f"/e{i}"] = item
    doc = {"openapi": "3.1.0" if flavour.draft2020 else "3.0.3", "info": {"title": "t", "version": "1"},
           "paths": paths}
    return doc, draw(st.lists(planned_exchanges(doc, on_the_wire), min_size=1, max_size=max_calls))
