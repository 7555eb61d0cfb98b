"""Deterministic exchanges made up from a description, recorded into a CoverageMap, and the
reports captured from it: what tests/goldens/generate.py stores and test_goldens.py compares."""

import json
import lzma
import pathlib
import re
import urllib.parse
from types import SimpleNamespace

from velmarra_orvane import CoverageMap

NUMBER_KEY = "$velmarra_orvane:number"
MAX_DEPTH = 6      # nesting of generated values and of "$ref" chains followed
FULL_DEPTH = 2     # below this depth objects get only their required properties
FIRST_TIME = 1_700_000_000.0
TEXT_WIDTH = 120
NOT_IN_ENUM = "zz-not-listed"


def plain(value, depth=0):
    """A value taken from the description (example, enum member) with its numbers as Python
    numbers instead of the number-key dicts that get_schema hands out."""
    if depth > MAX_DEPTH * 4:
        return None
    if isinstance(value, dict):
        if len(value) == 1 and NUMBER_KEY in value:
            text = value[NUMBER_KEY]
            return int(text) if re.fullmatch(r"-?\d+", text) else float(text)
        return {k: plain(v, depth + 1) for k, v in value.items()}
    if isinstance(value, list):
        return [plain(v, depth + 1) for v in value]
    return value


class Generator:
    """Makes values for the schemas of one description; `document` is get_schema()'s result."""

    def __init__(self, document):
        self.document = document

    def resolve(self, node):
        for _ in range(MAX_DEPTH):
            if not (isinstance(node, dict) and isinstance(node.get("$ref"), str)):
                break
            ref = node["$ref"]
            if not ref.startswith("#/"):
                return {}
            node = self.document
            for part in ref[2:].split("/"):
                part = urllib.parse.unquote(part).replace("~1", "/").replace("~0", "~")
                node = node.get(part) if isinstance(node, dict) else None
            if node is None:
                return {}
        return node if isinstance(node, dict) else {}

    def valid(self, schema, depth=0):
        schema = self.resolve(schema)
        if depth > MAX_DEPTH:
            return None
        for key in ("const", "example"):
            if key in schema:
                return plain(schema[key])
        for key in ("enum", "examples"):
            if isinstance(schema.get(key), list) and schema[key]:
                return plain(schema[key][0])
        if isinstance(schema.get("allOf"), list) and schema["allOf"]:
            parts = [self.valid(s, depth + 1) for s in schema["allOf"]]
            if all(isinstance(p, dict) for p in parts):
                merged = {}
                for p in parts:
                    merged.update(p)
                return merged
            return parts[0]
        for key in ("oneOf", "anyOf"):
            if isinstance(schema.get(key), list) and schema[key]:
                return self.valid(schema[key][0], depth + 1)
        kind = type_of(schema)
        if kind == "object":
            properties = schema.get("properties") if isinstance(schema.get("properties"), dict) else {}
            required = schema.get("required") if isinstance(schema.get("required"), list) else []
            names = list(properties) if depth < FULL_DEPTH else [n for n in properties if n in required]
            return {n: self.valid(properties[n], depth + 1) for n in names}
        if kind == "array":
            count = min(max(number(schema.get("minItems"), 1), 1), 3)
            return [self.valid(schema.get("items", {}), depth + 1) for _ in range(count)]
        if kind == "integer":
            return int(bounded(schema, 1))
        if kind == "number":
            return bounded(schema, 1.5)
        if kind == "boolean":
            return True
        if kind == "null":
            return None
        return string_for(schema)

    def invalid(self, schema, depth=0):
        """A value the schema refuses where one is easy to make: a value outside an enum, a
        wrong type, or an object missing its first required property."""
        schema = self.resolve(schema)
        if isinstance(schema.get("enum"), list) and schema["enum"]:
            return NOT_IN_ENUM
        kind = type_of(schema)
        if kind == "object":
            value = self.valid(schema, depth)
            required = schema.get("required") if isinstance(schema.get("required"), list) else []
            if required and isinstance(value, dict):
                value.pop(required[0], None)
                return value
            return ["not", "an", "object"]
        if kind == "array":
            return {"not": "an array"}
        if kind in ("integer", "number"):
            return "not-a-number"
        if kind == "boolean":
            return "maybe"
        return 12345


def type_of(schema):
    kind = schema.get("type")
    if isinstance(kind, list):
        kind = next((k for k in kind if k != "null"), "null")
    if kind is None:
        if "properties" in schema:
            return "object"
        if "items" in schema:
            return "array"
    return kind


def number(value, default):
    value = plain(value)
    return value if isinstance(value, (int, float)) and not isinstance(value, bool) else default


def bounded(schema, value):
    low, high = number(schema.get("minimum"), None), number(schema.get("maximum"), None)
    if low is not None and value < low:
        value = low + (1 if schema.get("exclusiveMinimum") is True else 0)
    if high is not None and value > high:
        value = high - (1 if schema.get("exclusiveMaximum") is True else 0)
    return value


FORMATS = {
    "date-time": "2024-01-02T03:04:05Z", "date": "2024-01-02", "time": "03:04:05Z",
    "email": "a@example.com", "uuid": "123e4567-e89b-12d3-a456-426614174000",
    "uri": "https://example.com/a", "url": "https://example.com/a", "hostname": "example.com",
    "ipv4": "192.0.2.1", "ipv6": "2001:db8::1", "byte": "YWJj", "int32": "1", "int64": "1",
}


def string_for(schema):
    text = FORMATS.get(schema.get("format"), "a")
    length = number(schema.get("minLength"), 0)
    return text + "a" * max(0, min(length, 64) - len(text))


def as_text(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if value is None:
        return ""
    if isinstance(value, list):
        return ",".join(as_text(v) for v in value)
    if isinstance(value, dict):
        return ",".join(f"{k},{as_text(v)}" for k, v in value.items())
    return str(value)


def form_pairs(value, prefix=""):
    """A form body's fields, nested objects and lists written with brackets."""
    if isinstance(value, dict):
        items = [(f"{prefix}[{k}]" if prefix else str(k), v) for k, v in value.items()]
    elif isinstance(value, list) and prefix:
        items = [(f"{prefix}[{i}]", v) for i, v in enumerate(value)]
    else:
        return [(prefix or "value", as_text(value))]
    pairs = []
    for key, item in items:
        pairs.extend(form_pairs(item, key) if isinstance(item, (dict, list)) else [(key, as_text(item))])
    return pairs


def encode_body(media_type, value):
    if "json" in media_type:
        return json.dumps(value).encode()
    if "x-www-form-urlencoded" in media_type:
        return urllib.parse.urlencode(form_pairs(value)).encode()
    return as_text(value).encode()


def pick_media_type(media_types, prefer_form=False):
    order = ("x-www-form-urlencoded", "json") if prefer_form else ("json", "x-www-form-urlencoded")
    for wanted in order:
        for media_type in media_types:
            if wanted in media_type:
                return media_type
    return media_types[0] if media_types else None


def status_code(key):
    """The status sent for a documented response key: "2XX" gives 200, "default" 500."""
    if key == "default":
        return 500
    key = key.upper()
    return int(key.replace("X", "0")) if re.fullmatch(r"[1-5][0-9X]{2}", key) else None


class Operation:
    """The parts of one operation of the description that the exchanges fill."""

    def __init__(self, gen, method, path, path_item, operation, swagger):
        self.gen, self.method, self.path, self.swagger = gen, method, path, swagger
        merged = {}
        for raw in list(path_item.get("parameters", [])) + list(operation.get("parameters", [])):
            parameter = gen.resolve(raw)
            if isinstance(parameter.get("name"), str):
                merged[(parameter["name"], parameter.get("in"))] = parameter
        self.parameters = list(merged.values())
        self.bodies = {}   # media type -> schema
        if swagger:
            consumes = operation.get("consumes") or gen.document.get("consumes") or ["application/json"]
            produces = operation.get("produces") or gen.document.get("produces") or ["application/json"]
            for parameter in self.parameters:
                if parameter.get("in") == "body":
                    for media_type in consumes:
                        self.bodies[media_type] = parameter.get("schema", {})
            form = [p for p in self.parameters if p.get("in") == "formData"]
            if form:
                schema = {"type": "object", "properties": {p["name"]: p for p in form},
                          "required": [p["name"] for p in form if p.get("required")]}
                for media_type in consumes:
                    if "form" in media_type:
                        self.bodies[media_type] = schema
        else:
            body = gen.resolve(operation.get("requestBody", {}))
            for media_type, entry in (body.get("content") or {}).items():
                self.bodies[media_type] = gen.resolve(entry).get("schema", {})
        self.responses = []   # (status, media type or None, schema or None)
        for key, raw in (operation.get("responses") or {}).items():
            status, answer = status_code(str(key)), gen.resolve(raw)
            if status is None:
                continue
            if swagger:
                schema = answer.get("schema")
                media_type = pick_media_type(produces) if schema is not None else None
            else:
                content = answer.get("content") or {}
                media_type = pick_media_type(list(content))
                schema = gen.resolve(content[media_type]).get("schema", {}) if media_type else None
            self.responses.append((status, media_type, schema))

    def schema_of(self, parameter):
        if "schema" in parameter:
            return parameter["schema"]
        if isinstance(parameter.get("content"), dict) and parameter["content"]:
            return self.gen.resolve(next(iter(parameter["content"].values()))).get("schema", {})
        return parameter   # Swagger 2.0: the parameter carries its schema keywords itself

    def exchange(self, variant, elapsed):
        """variant 0: everything filled and accepted; 1: every value refused where possible;
        2: required parameters only, the form body when there is one, another status."""
        gen = self.gen
        make = gen.invalid if variant == 1 else gen.valid
        path, query, headers, cookies = self.path, [], {}, []
        for parameter in self.parameters:
            where = parameter.get("in")
            if where in ("body", "formData") or (variant == 2 and not parameter.get("required")
                                                 and where != "path"):
                continue
            value = make(self.schema_of(parameter))
            text = as_text(value)
            if where == "path":
                path = path.replace("{" + parameter["name"] + "}", urllib.parse.quote(text, safe="") or "x")
            elif where == "query":
                if self.swagger:
                    explode = parameter.get("collectionFormat") == "multi"
                else:
                    explode = parameter.get("explode", parameter.get("style", "form") == "form")
                if isinstance(value, list) and explode:
                    query.extend((parameter["name"], as_text(v)) for v in value)
                else:
                    query.append((parameter["name"], text))
            elif where == "header":
                headers[parameter["name"]] = text
            elif where == "cookie":
                cookies.append(f"{parameter['name']}={text}")
        if cookies:
            headers["Cookie"] = "; ".join(cookies)
        body = None
        media_type = pick_media_type(list(self.bodies), prefer_form=variant == 2)
        if media_type is not None:
            schema = self.bodies[media_type]
            value = gen.invalid(schema) if variant == 1 else gen.valid(schema, FULL_DEPTH if variant == 2 else 0)
            body = encode_body(media_type, value)
            headers["Content-Type"] = media_type
            # Declared as every client declares it, so an empty form is an empty body.
            headers["Content-Length"] = str(len(body))
        url = "http://localhost" + re.sub(r"\{[^}]*\}", "1", path)
        if query:
            url += "?" + urllib.parse.urlencode(query)
        request = SimpleNamespace(method=self.method, url=url, headers=headers, body=body)
        if self.responses:
            status, answer_type, schema = self.responses[1 if variant == 2 and len(self.responses) > 1 else 0]
        else:
            status, answer_type, schema = 200, None, None
        if variant == 2 and len(self.responses) < 2:
            status = 418
        answer_headers, answer_body = {}, b""
        if answer_type is not None:
            answer_headers["content-type"] = answer_type
            answer_body = encode_body(answer_type, gen.invalid(schema) if variant == 1 else gen.valid(schema))
        response = SimpleNamespace(status_code=status, elapsed=elapsed, body=answer_body, headers=answer_headers)
        return request, response


def operations(coverage, document):
    """The description's operations in the order of the map's reports."""
    gen = Generator(document)
    swagger = "swagger" in document
    paths = document.get("paths") or {}
    if swagger:
        base = document.get("basePath") or ""
    else:
        server = (document.get("servers") or [{}])[0]
        url = str(server.get("url", ""))
        for name, variable in (server.get("variables") or {}).items():
            url = url.replace("{" + name + "}", str(variable.get("default", "")))
        base = urllib.parse.urlsplit(url).path
    base = base.rstrip("/")
    found = []
    for report in coverage.operation_reports():
        template = report["path"]
        if template not in paths and base and template.startswith(base):
            template = template[len(base):] or "/"
        path_item = gen.resolve(paths.get(template, {}))
        operation = path_item.get(report["method"].lower(), {})
        found.append(Operation(gen, report["method"], report["path"], path_item, operation, swagger))
    return found


def record_exchanges(coverage, document):
    """Records three exchanges per operation with fixed timestamps; returns their count."""
    count = 0
    for operation in operations(coverage, document):
        for variant in range(3):
            request, response = operation.exchange(variant, 0.125 * (1 + count % 3))
            coverage.record(request, response, timestamp=FIRST_TIME + count * 0.25)
            count += 1
    return count


GENERATED_ISO = re.compile(r'data-iso="[^"]*"')
GENERATED_ABS = re.compile(r'<span class="abs">[^<]*</span>')
# The page lists the examples of one parameter in an order that may change from run to run
# (only the groups are sorted); each run of examples under one group head is sorted here.
EXAMPLE = r'<div class="op-example[^"]*"><span class="dot"></span>.*?</div>'
EXAMPLE_RUN = re.compile(f"(?:{EXAMPLE})+")


def capture(coverage):
    """Every report of the map as {name: text}; dicts and lists as indented JSON in their own
    key order, the generation time blanked."""
    report = coverage.build_json_report()
    report["generated_at"] = ""
    listed = coverage.operation_reports()
    looked_up = [coverage.operation_report(op["method"], op["path"]) for op in listed]
    html = coverage.generate_html_report()
    html = GENERATED_ABS.sub('<span class="abs"></span>', GENERATED_ISO.sub('data-iso=""', html, count=1), count=1)
    html = EXAMPLE_RUN.sub(lambda run: "".join(sorted(re.findall(EXAMPLE, run.group()))), html)
    return {
        "build_json_report": as_json(report),
        "operation_reports": as_json(listed),
        "operation_report": as_json(looked_up),
        "statistic": as_json(coverage.statistic()),
        "markdown": coverage.generate_markdown_report(),
        "text": coverage.generate_text_report(width=TEXT_WIDTH, colored=False),
        "text_colored": coverage.generate_text_report(width=TEXT_WIDTH, colored=True),
        "html": html,
    }


def as_json(value):
    return json.dumps(value, indent=1, ensure_ascii=False)


# Golden files: one xz-compressed JSON object per description, {section: text}.
GOLDEN_DIR = pathlib.Path(__file__).resolve().parents[1] / "goldens"


def golden_path(description):
    return GOLDEN_DIR / (description.stem + ".golden.json.xz")


def capture_description(description):
    """Loads the description, records the exchanges and returns the captured sections, the
    description's directory removed from every text so that the files do not depend on it."""
    coverage = CoverageMap.from_path(description, buffering=True)
    record_exchanges(coverage, coverage.get_schema())
    directory = str(description.parent) + "/"
    return {name: text.replace(directory, "") for name, text in capture(coverage).items()}


def write_golden(description, sections):
    data = json.dumps(sections, indent=0).encode("ascii")
    golden_path(description).write_bytes(lzma.compress(data, preset=9))


def read_golden(description):
    return json.loads(lzma.decompress(golden_path(description).read_bytes()).decode("ascii"))


def descriptions():
    """The shared descriptions, beside the repository."""
    directory = pathlib.Path(__file__).resolve().parents[2].parent / "shared" / "data" / "openapi"
    return sorted(p for p in directory.iterdir() if p.suffix in (".json", ".yaml", ".yml"))
