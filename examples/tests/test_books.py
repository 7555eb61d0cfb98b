"""Tests of the bookshelf API through Flask's test client; deleting a book and the
statistics are left untested on purpose, so the reports show uncovered rows."""

import pytest


@pytest.mark.parametrize("query", [{}, {"limit": 10}, {"genre": "science"}, {"limit": 3, "genre": "fiction"}])
def test_list_books(client, query):
    response = client.get("/books", query_string=query, headers={"X-Request-Id": "req-00001"})
    assert response.status_code == 200
    assert isinstance(response.get_json(), list)


@pytest.mark.parametrize("query", [{"limit": 0}, {"limit": 99}, {"limit": "ten"}, {"genre": "poetry"}])
def test_list_books_refuses_a_wrong_query(client, query):
    assert client.get("/books", query_string=query).status_code == 400


def test_list_books_with_a_short_request_id(client):
    assert client.get("/books", headers={"X-Request-Id": "r1"}).status_code == 200


def test_add_book(client):
    response = client.post("/books", json={"title": "Solaris", "author": "Stanisław Lem",
                                           "year": 1961, "tags": ["classic", "space"]})
    assert response.status_code == 201
    assert response.get_json()["id"] == 2


@pytest.mark.parametrize("book", [{"title": "Anonymous"}, {"title": "", "author": "Nobody"},
                                  {"title": "Early", "author": "Scribe", "year": 1200}])
def test_add_book_refuses_a_wrong_book(client, book):
    assert client.post("/books", json=book).status_code == 422


def test_get_book(client):
    client.set_cookie("session", "0badcafe")
    response = client.get("/books/1")
    assert response.status_code == 200
    assert response.get_json()["title"] == "Dune"


def test_get_missing_book(client):
    assert client.get("/books/42").status_code == 404
