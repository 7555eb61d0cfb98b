"""Tests of the form, multipart and XML bodies, partly through a real HTTP server."""

import io

import pytest


@pytest.mark.parametrize("form, status", [({"rating": "5", "comment": "A classic."}, 201),
                                          ({"rating": "4"}, 201),
                                          ({"rating": "9"}, 400)])
def test_review_book(client, form, status):
    assert client.post("/books/1/reviews", data=form).status_code == status


def test_upload_cover(client):
    image = (io.BytesIO(b"\x89PNG\r\n\x1a\n" + b"\0" * 64), "cover.png", "image/png")
    response = client.put("/books/1/cover", data={"image": image, "caption": "First edition"},
                          content_type="multipart/form-data")
    assert response.status_code == 201
    assert response.get_json()["size"] == 72


def test_import_catalog_over_http(server, session):
    catalog = "<catalog><book><title>Dune</title><year>1965</year></book><book><title>Emma</title></book></catalog>"
    response = session.post(f"{server}/catalog", data=catalog, headers={"Content-Type": "application/xml"})
    assert response.status_code == 200
    assert response.json() == {"imported": 2}


def test_list_books_over_http(server, session):
    response = session.get(f"{server}/books", params={"limit": 1})
    assert response.status_code == 200
    assert len(response.json()) == 1
