# Watches a response that the user's code owns until its body has been read to the end
# or the response is closed, then hands `finish` the body once: the whole body, or None
# when the response was closed (or failed) before its end. Nothing here reads a byte the
# user's code has not asked for, so a streamed response stays the user's: its first
# chunk arrives when it would without tracking, and an endless stream never blocks.
#
# The watch puts wrappers of the reading methods on the response object itself and takes
# them away again once the body is handed over, so a finished response is as it was.
# Compiled once per process by the extension; `finish` is the extension's own callable.

# A body longer than this is handed over as None instead of being kept twice in memory.
BODY_LIMIT = 64 << 20


class _Body:
    __slots__ = ("finish", "response", "names", "chunks", "size", "busy", "done")

    def __init__(self, finish, response, names):
        self.finish = finish
        self.response = response
        self.names = names
        self.chunks = []
        self.size = 0
        # Inside the response's own reading: a close from there is part of reading to
        # the end, not the user closing early.
        self.busy = 0
        self.done = False

    def add(self, chunk):
        if self.chunks is None:
            return
        if not isinstance(chunk, bytes):  # decoded to text on the user's request
            self.chunks = None
            return
        self.size += len(chunk)
        if self.size > BODY_LIMIT:
            self.chunks = None
        else:
            self.chunks.append(chunk)

    def end(self, body):
        if self.done:
            return
        self.done = True
        self.chunks = None
        response, self.response = self.response, None
        vars_ = getattr(response, "__dict__", {})
        for name, wrapper in self.names.items():
            if vars_.get(name) is wrapper:
                del vars_[name]
        self.finish(response, body)

    def end_with_chunks(self):
        self.end(None if self.chunks is None else b"".join(self.chunks))

    # The outcomes of one step of the response's own reading, which the watch wraps.
    def took(self, chunk):
        self.busy -= 1
        self.add(chunk)

    def read_whole(self, content):
        self.busy -= 1
        self.end(content if isinstance(content, bytes) else None)

    def broke(self):
        self.busy -= 1
        self.end(None)

    def failed(self, error):
        # The end of an iteration ends the body; any other error breaks it off.
        if isinstance(error, (StopIteration, StopAsyncIteration)):
            self.busy -= 1
            self.end_with_chunks()
        else:
            self.broke()


def _install(response, finish, wrappers):
    """Puts the wrappers on the response; False (nothing changed) when it takes no
    attributes of its own."""
    names = {}
    body = _Body(finish, response, names)
    try:
        made = {name: make(body, getattr(response, name)) for name, make in wrappers.items()}
        for name, wrapper in made.items():
            setattr(response, name, wrapper)
            names[name] = wrapper
    except (AttributeError, TypeError):
        for name in names:
            delattr(response, name)
        return False
    return True


# ---------------------------------------------------------------- iteration

class _Chunks:
    """The chunks of an inner iterator, counted into the body as they pass; the end of
    the inner iterator ends the body."""

    __slots__ = ("_body", "_inner", "__weakref__")

    def __init__(self, body, inner):
        self._body = body
        self._inner = inner

    def __iter__(self):
        return self

    def __next__(self):
        self._body.busy += 1
        try:
            chunk = next(self._inner)
        except BaseException as error:
            self._body.failed(error)
            raise
        self._body.took(chunk)
        return chunk

    def close(self):
        close = getattr(self._inner, "close", None)
        if close is not None:
            close()


class _AsyncChunks:
    __slots__ = ("_body", "_inner", "__weakref__")

    def __init__(self, body, inner):
        self._body = body
        self._inner = inner

    def __aiter__(self):
        return self

    async def __anext__(self):
        self._body.busy += 1
        try:
            chunk = await self._inner.__anext__()
        except BaseException as error:
            self._body.failed(error)
            raise
        self._body.took(chunk)
        return chunk

    async def aclose(self):
        aclose = getattr(self._inner, "aclose", None)
        if aclose is not None:
            await aclose()


def _iterating(body, method):
    def wrapper(*args, **kwargs):
        inner = method(*args, **kwargs)
        if body.done or body.busy:
            return inner
        return _Chunks(body, iter(inner))
    return wrapper


def _async_iterating(body, method):
    def wrapper(*args, **kwargs):
        inner = method(*args, **kwargs)
        if body.done or body.busy:
            return inner
        return _AsyncChunks(body, inner)
    return wrapper


def _closing(body, method):
    def wrapper(*args, **kwargs):
        result = method(*args, **kwargs)
        if not body.busy:
            body.end(None)
        return result
    return wrapper


def _async_closing(body, method):
    async def wrapper(*args, **kwargs):
        result = await method(*args, **kwargs)
        if not body.busy:
            body.end(None)
        return result
    return wrapper


# ---------------------------------------------------------------- reading whole

def _reading(body, method):
    def wrapper(*args, **kwargs):
        if body.done:
            return method(*args, **kwargs)
        body.busy += 1
        try:
            content = method(*args, **kwargs)
        except BaseException:
            body.broke()
            raise
        body.read_whole(content)
        return content
    return wrapper


def _async_reading(body, method):
    async def wrapper(*args, **kwargs):
        if body.done:
            return await method(*args, **kwargs)
        body.busy += 1
        try:
            content = await method(*args, **kwargs)
        except BaseException:
            body.broke()
            raise
        body.read_whole(content)
        return content
    return wrapper


# ---------------------------------------------------------------- the clients

def watch_httpx(response, finish):
    """An httpx response of a Client: read() (a plain get reads through it), the byte
    iterator under iter_text and iter_lines, and close (the end of a `stream` block)."""
    return _install(response, finish, {"read": _reading, "iter_bytes": _iterating, "close": _closing})


def watch_httpx_async(response, finish):
    return _install(response, finish,
                    {"aread": _async_reading, "aiter_bytes": _async_iterating, "aclose": _async_closing})


def watch_requests(response, finish):
    """A requests response sent with stream=True: `content`, `json()`, `text` and
    iter_lines all read through iter_content."""
    return _install(response, finish, {"iter_content": _iterating, "close": _closing})


def watch_wsgi(response, finish):
    """A werkzeug test response whose application iterator is still running: its
    iterable is put behind a counting one, which get_data, iter_encoded and close all go
    through. False when the body is already whole or declared finite: it is read now."""
    iterable = response.response
    if isinstance(iterable, (list, tuple)) or "Content-Length" in response.headers:
        return False
    if response.status_code in (204, 304) or 100 <= response.status_code < 200:
        return False
    request = getattr(response, "request", None)
    if getattr(request, "method", None) == "HEAD":
        return False
    body = _Body(finish, response, {})
    response.response = _WsgiChunks(body, iterable)
    return True


class _WsgiChunks(_Chunks):
    __slots__ = ("_close",)

    def __init__(self, body, iterable):
        super().__init__(body, iter(iterable))
        self._close = getattr(iterable, "close", None)

    def close(self):
        # The response's close, or get_data's close call once it holds the whole body.
        try:
            if self._close is not None:
                self._close()
        finally:
            if not self._body.busy:
                self._body.end(None)
