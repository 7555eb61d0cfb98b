"""XML bodies whose array is written without a wrapper element, as the example app's
catalogue is: every element of the array is one item, typed by the items' schema, so a
title that looks like a number stays the string it is declared to be."""

from pathlib import Path

import pytest

from exchanges import record
from velmarra_orvane import CoverageMap

DESCRIPTION = Path(__file__).resolve().parents[2] / "examples" / "openapi.yaml"
ITEMS = "/properties/book/items"
KEYWORDS = ["/properties", f"{ITEMS}/properties", f"{ITEMS}/properties/title/type",
            f"{ITEMS}/properties/year/type", f"{ITEMS}/required", f"{ITEMS}/type",
            "/properties/book/type", "/required", "/type"]


def catalog(*books):
    """A catalogue of the app's shape from (title, year) pairs; None leaves an element out."""
    inner = "".join(
        "<book>" + ("" if title is None else f"<title>{title}</title>")
        + ("" if year is None else f"<year>{year}</year>") + "</book>"
        for title, year in books)
    return f"<catalog>{inner}</catalog>".encode()


def import_catalogs(*bodies):
    """(hits, keyword rows by schema path) of the catalogue body after posting `bodies`."""
    coverage = CoverageMap.from_path(DESCRIPTION)
    for body in bodies:
        record(coverage, method="POST", url="http://localhost/catalog", body=body,
               headers={"Content-Type": "application/xml"}, status_code=None)
    [parameter] = coverage.operation_report("POST", "/catalog")["parameters"]
    assert parameter["media_type"] == "application/xml"
    return parameter["hits"], {row["schema_path"]: row for row in parameter.get("keywords", [])}


def test_valid_catalogues_count_no_violation():
    bodies = [
        catalog(("0", None)),
        catalog(("1984", 1949), ("1", None), ("007", 1962)),
        catalog(("true", None), ("2.5", 2001), ("-3", None)),
        catalog(("Dune", 1965), ("Emma", None)),
        catalog(*[(str(n), 1450 + n) for n in range(5)]),
    ]
    hits, rows = import_catalogs(*bodies)
    assert hits == len(bodies)
    # A keyword that met a violation as well would be full and have no row: every keyword of
    # the body keeps its row, counting conforming values only.
    assert sorted(rows) == KEYWORDS
    assert [path for path, row in rows.items() if (row["state"], row["invalid"]) != ("partial", 0)] == []
    assert rows[f"{ITEMS}/properties/title/type"]["valid"] == 1 + 3 + 3 + 2 + 5
    # Years are typed as integers by the same items' hints.
    assert rows[f"{ITEMS}/properties/year/type"]["valid"] == 2 + 1 + 1 + 5


# The applicators above a failing keyword fail with it; nothing else counts a violation.
YEAR = ["/properties", f"{ITEMS}/properties", f"{ITEMS}/properties/year/type"]


@pytest.mark.parametrize("body, violated", [
    (catalog(("A", "x")), YEAR),
    (catalog(("A", "19.5")), YEAR),
    (catalog((None, 1965)), ["/properties", f"{ITEMS}/required"]),
    (catalog(("<x>1</x>", None)), ["/properties", f"{ITEMS}/properties", f"{ITEMS}/properties/title/type"]),
])
def test_an_invalid_item_counts_only_where_it_breaks(body, violated):
    hits, rows = import_catalogs(body)
    assert hits == 1
    assert sorted(path for path, row in rows.items() if row.get("invalid", 0) != 0) == violated


# The XML form the OpenAPI documentation gives for an unwrapped array whose items carry
# their own name: the elements are named by the items, not by the property.
ZOO = {
    "openapi": "3.0.3",
    "info": {"title": "zoo", "version": "1"},
    "paths": {"/zoo": {"post": {
        "requestBody": {"content": {"application/xml": {"schema": {
            "type": "object", "xml": {"name": "zoo"}, "required": ["animals"],
            "properties": {"animals": {"type": "array", "minItems": 2,
                                       "items": {"type": "integer", "xml": {"name": "animal"}}}},
        }}}},
        "responses": {"200": {"description": "ok"}}}}},
}


@pytest.mark.parametrize("body, violated", [
    (b"<zoo><animal>1</animal><animal>2</animal></zoo>", []),
    (b"<zoo><animal>x</animal><animal>y</animal></zoo>",
     ["/properties", "/properties/animals/items/type"]),
    (b"<zoo><animal>1</animal></zoo>", ["/properties", "/properties/animals/minItems"]),
])
def test_unwrapped_items_named_by_their_own_xml_name(body, violated):
    coverage = CoverageMap.from_dict(ZOO)
    record(coverage, method="POST", url="http://localhost/zoo", body=body,
           headers={"Content-Type": "application/xml"}, status_code=None)
    [parameter] = coverage.operation_report("POST", "/zoo")["parameters"]
    rows = {row["schema_path"]: row for row in parameter["keywords"]}
    # The property's keywords are reached; "required" holds, as the animals are there.
    assert rows["/required"]["valid"] == 1
    assert rows["/properties/animals/type"]["valid"] == 1
    assert sorted(path for path, row in rows.items() if row.get("invalid", 0)) == violated
