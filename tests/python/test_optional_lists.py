"""pydantic's Optional[List[str]], as FastAPI describes it ("anyOf" an array of strings and
null), in a query, an urlencoded form and a multipart form: the array alternative's items
guide the coercion as a "type" list would, so texts that look like numbers, booleans or
null stay the strings the app receives."""

from typing import List, Optional

import pytest
from fastapi import FastAPI, Form, Query
from fastapi.testclient import TestClient
from pydantic import BaseModel

from velmarra_orvane import CoverageMap

app = FastAPI()


@app.get("/items")
def items(tags: Optional[List[str]] = Query(None)):
    return {"tags": tags}


@app.post("/form")
def form(tags: Optional[List[str]] = Form(None)):
    return {"tags": tags}


@app.post("/multipart")
def multipart(tags: Optional[List[str]] = Form(None, media_type="multipart/form-data")):
    return {"tags": tags}


class Count(BaseModel):
    n: Optional[int] = None


@app.get("/count", response_model=Count)
def count(n: Optional[int] = None):
    return Count(n=n)


def send(client, where, values):
    if where == "query":
        return client.get("/items", params={"tags": values})
    if where == "form":
        return client.post("/form", data={"tags": values})
    return client.post("/multipart", files=[("tags", (None, v)) for v in values])


# (method, path, parameter name or media type, where the list's schema lies in it)
OPERATIONS = {
    "query": ("GET", "/items", "tags", ""),
    "form": ("POST", "/form", "application/x-www-form-urlencoded",
             "/components/schemas/Body_form_form_post/properties/tags"),
    "multipart": ("POST", "/multipart", "multipart/form-data",
                  "/components/schemas/Body_multipart_multipart_post/properties/tags"),
}


@pytest.mark.parametrize("where", OPERATIONS)
@pytest.mark.parametrize("values", [["5"], ["true"], ["null"], ["5", "true", "null", "x"]])
def test_array_alternative_items_guide_the_coercion(where, values):
    coverage = CoverageMap.from_dict(app.openapi())
    with coverage.httpx.track_client(TestClient(app)) as client:
        answer = send(client, where, values)
    assert answer.status_code == 200
    assert answer.json() == {"tags": values}

    method, path, name, tags = OPERATIONS[where]
    [parameter] = [p for p in coverage.operation_report(method, path)["parameters"]
                   if name in (p.get("name"), p.get("media_type"))]
    assert parameter["hits"] == 1
    rows = {row["schema_path"]: (row.get("valid", 0), row.get("invalid", 0))
            for row in parameter["keywords"]}
    # Every item is a string, which covers the items' "type" (no row left); the array
    # alternative holds, and so does the "anyOf".
    assert f"{tags}/anyOf/0/items/type" not in rows
    assert rows[f"{tags}/anyOf/0/type"] == (1, 0)
    assert rows[f"{tags}/anyOf"] == (1, 0)
    # Only the alternative not taken counts a failure.
    assert [path for path, (_, invalid) in rows.items() if invalid] == [f"{tags}/anyOf/1/type"]


@pytest.mark.parametrize("query, violated", [("", "/anyOf/0/type"), ("?n=5", "/anyOf/1/type")])
def test_a_conforming_optional_field_shows_the_alternative_not_taken(query, violated):
    coverage = CoverageMap.from_dict(app.openapi())
    with coverage.httpx.track_client(TestClient(app)) as client:
        assert client.get("/count" + query).status_code == 200
    [response] = [r for r in coverage.operation_report("GET", "/count")["responses"]
                  if r["status"] == "200"]
    [body] = response["bodies"]
    assert body["coverage"]["violated"] == 1
    [row] = body["keywords"]
    assert (row["schema_path"], row["state"]) == (
        "/components/schemas/Count/properties/n" + violated, "violating")
