"""The module's outer shape: what `import velmarra_orvane` gives a user."""

import gc
import inspect

import pytest

import velmarra_orvane
from velmarra_orvane import CoverageMap


def test_module_exports_only_the_class():
    assert velmarra_orvane.__all__ == ["CoverageMap"]
    assert velmarra_orvane.__doc__ == ""
    public = {name for name in vars(velmarra_orvane) if not name.startswith("__")}
    assert public == {"CoverageMap"}


def test_class_has_no_constructor():
    with pytest.raises(TypeError):
        CoverageMap()
    with pytest.raises(TypeError):
        CoverageMap.__new__(CoverageMap)


def test_class_shape():
    assert CoverageMap.__module__ == "builtins"
    assert CoverageMap.__name__ == "CoverageMap"
    assert CoverageMap.__qualname__ == "CoverageMap"
    assert "__dict__" not in dir(CoverageMap)
    assert "__weakref__" not in dir(CoverageMap)
    assert not CoverageMap.__flags__ & (1 << 14)  # Py_TPFLAGS_HAVE_GC
    with pytest.raises(TypeError):
        type("Sub", (CoverageMap,), {})
    assert gc.is_tracked(CoverageMap)  # heap type itself is tracked; instances are not
    # No comparison, hashing or representation of its own.
    for slot in ("__eq__", "__hash__", "__repr__", "__iter__", "__getattribute__"):
        assert slot not in vars(CoverageMap)


def test_the_class_is_made_once_per_process():
    import importlib.util

    spec = importlib.util.find_spec("velmarra_orvane")
    again = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(again)
    assert again.CoverageMap is CoverageMap
    assert again.__all__ == ["CoverageMap"]


def test_class_docstring():
    doc = CoverageMap.__doc__
    first, _, rest = doc.partition("\n")
    assert "coverage" in first and "`OpenAPI`" in first
    assert "Example:" in rest
    example = rest.split("```python\n", 1)[1].split("```", 1)[0]
    assert "from_path(\"openapi.json\")" in example
    assert "requests.track_session(requests.Session())" in example
    assert 'save_report(output_file="coverage.html")' in example
    assert CoverageMap.__text_signature__ is None


def test_members_come_in_table_order():
    table = ["from_dict", "from_path", "from_url", "requests", "httpx", "django", "flask",
             "record_error", "record_strandvex_interactions", "record", "statistic",
             "uncovered_keywords", "build_json_report", "operation_report", "operation_reports",
             "coverage_gaps", "check_thresholds", "generate_text_report",
             "generate_markdown_report", "generate_report", "save_report",
             "generate_html_report", "generate_json_report", "save_html_report",
             "save_json_report", "save_markdown_report", "drain_interactions", "drain_errors",
             "get_options", "get_schema"]
    members = [name for name in vars(CoverageMap) if not name.startswith("__")]
    assert set(members) <= set(table)
    assert members == sorted(members, key=table.index)
    assert {"from_dict", "from_path", "from_url", "get_options", "get_schema"} <= set(members)


@pytest.mark.parametrize(
    "name, signature, first_line",
    [
        ("from_dict", "($cls, schema, *, base_path=None, location=None, buffering=None)",
         "Create a coverage map from a parsed OpenAPI specification."),
        ("from_path", "($cls, path, *, base_path=None, buffering=None)", None),
        ("from_url", "($cls, url, *, base_path=None, buffering=None)",
         "Create a coverage map from an OpenAPI specification URL."),
        ("get_options", "($self)",
         "Return the arguments this map was built with, as a dict with keys `base_path`"),
        ("get_schema", "($self)",
         "Return the stored `OpenAPI` schema dict, or None if buffering is not enabled."),
    ],
)
def test_text_signatures_and_docstrings(name, signature, first_line):
    member = getattr(CoverageMap, name)
    assert member.__text_signature__ == signature
    if first_line is None:
        assert member.__doc__ is None
    else:
        assert member.__doc__.split("\n")[0] == first_line
    inspect.signature(member)  # parses


def test_constructor_docstrings_in_full():
    assert CoverageMap.from_dict.__doc__ == (
        "Create a coverage map from a parsed OpenAPI specification.\n"
        "\n"
        "Args:\n"
        "    schema: The OpenAPI specification as a dictionary.\n"
        "    base_path: Base path prefix for all operations.\n"
        "    location: Location hint for error messages.\n"
        "    buffering: Enable interaction buffering (default: auto-detect via env var).\n"
        "\n"
        "Returns:\n"
        "    A new `CoverageMap` instance."
    )
    assert CoverageMap.from_url.__doc__ == (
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
        "    A new `CoverageMap` instance."
    )
    assert CoverageMap.get_options.__doc__ == (
        "Return the arguments this map was built with, as a dict with keys `base_path`\n"
        "and location (both str | None). Empty values if buffering is not enabled.\n"
        "\n"
        "Used by xdist workers so the controller can rebuild an equivalent map."
    )
    assert CoverageMap.get_schema.__doc__ == (
        "Return the stored `OpenAPI` schema dict, or None if buffering is not enabled.\n"
        "\n"
        "Used by xdist workers to send the schema to the controller process."
    )


def test_methods_check_self():
    # Called through the class with something that is not a map, the interpreter's own
    # descriptor check refuses before any of our code runs.
    for name in ("get_options", "get_schema"):
        with pytest.raises(TypeError):
            getattr(CoverageMap, name)(object())
