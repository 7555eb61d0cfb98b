"""The bookshelf example API: a Flask app whose description is openapi.yaml beside it."""

import xml.etree.ElementTree as ElementTree

import flask


def create_app():
    app = flask.Flask("bookshelf")
    books = {1: {"id": 1, "title": "Dune", "author": "Frank Herbert", "year": 1965, "tags": []}}

    def error(message, status):
        return flask.jsonify({"message": message}), status

    @app.get("/books")
    def list_books():
        limit = flask.request.args.get("limit", "10")
        if not limit.isdigit() or not 1 <= int(limit) <= 50:
            return error("limit must be between 1 and 50", 400)
        genre = flask.request.args.get("genre")
        if genre not in (None, "fiction", "science", "history"):
            return error("unknown genre", 400)
        return flask.jsonify(list(books.values())[: int(limit)])

    @app.post("/books")
    def add_book():
        data = flask.request.get_json(silent=True)
        if not isinstance(data, dict) or not data.get("title") or "author" not in data:
            return error("title and author are required", 422)
        if data.get("year", 1450) < 1450:
            return error("books printed before 1450 are not catalogued", 422)
        book = {"id": max(books) + 1, **data}
        books[book["id"]] = book
        return flask.jsonify(book), 201

    @app.get("/books/<int:book_id>")
    def get_book(book_id):
        if book_id not in books:
            return error("no such book", 404)
        return flask.jsonify(books[book_id])

    @app.delete("/books/<int:book_id>")
    def delete_book(book_id):
        if flask.request.headers.get("X-Api-Key") != "secret":
            return "", 401
        if books.pop(book_id, None) is None:
            return "", 404
        return "", 204

    @app.post("/books/<int:book_id>/reviews")
    def review_book(book_id):
        rating = flask.request.form.get("rating", "")
        if not rating.isdigit() or not 1 <= int(rating) <= 5:
            return error("rating must be between 1 and 5", 400)
        review = {"book": book_id, "rating": int(rating)}
        if "comment" in flask.request.form:
            review["comment"] = flask.request.form["comment"]
        return flask.jsonify(review), 201

    @app.put("/books/<int:book_id>/cover")
    def upload_cover(book_id):
        image = flask.request.files.get("image")
        if image is None:
            return error("image is required", 400)
        data = image.read()
        if len(data) > 1024:
            return "", 413
        return flask.jsonify({"size": len(data), "caption": flask.request.form.get("caption", "")}), 201

    @app.post("/catalog")
    def import_catalog():
        try:
            root = ElementTree.fromstring(flask.request.get_data())
        except ElementTree.ParseError:
            return "", 400
        return flask.jsonify({"imported": len(root.findall("book"))})

    @app.get("/stats")
    def stats():
        return flask.jsonify({"books": len(books), "reviews": 0})

    return app
