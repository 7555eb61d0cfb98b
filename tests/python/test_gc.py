"""Tracked test clients are freed once dropped: a client holds its method wrappers, each
wrapper holds the client's bound method, which holds the client, and only the cyclic
garbage collector can free that loop."""

import asyncio
import gc
import tracemalloc
import weakref

import pytest

import test_flask_plugin
from django_project import serve_urls
from django.test import AsyncClient, Client
from velmarra_orvane import CoverageMap

urls = serve_urls("test_django_plugin")

CLIENTS = {
    "flask": lambda coverage: coverage.flask.track_client(test_flask_plugin.make_app().test_client()),
    "django": lambda coverage: coverage.django.track_client(Client()),
    "django-async": lambda coverage: coverage.django.track_client(AsyncClient()),
}


@pytest.fixture
def coverage():
    return CoverageMap.from_dict(test_flask_plugin.DOC)


@pytest.mark.parametrize("kind", CLIENTS)
def test_a_dropped_tracked_client_is_collected(coverage, kind):
    client = CLIENTS[kind](coverage)
    alive = weakref.ref(client)
    del client
    gc.collect()
    assert alive() is None


def test_an_awaitable_in_a_cycle_with_its_coroutine_is_collected(coverage):
    class Holder:
        """A coroutine stand-in that holds the awaitable made around it."""

        def send(self, value):
            return None

        def throw(self, exc):
            raise exc

    coroutine = Holder()
    coroutine.awaitable = make_awaitable(coverage, coroutine)
    alive = weakref.ref(coroutine)
    del coroutine
    gc.collect()
    assert alive() is None


def make_awaitable(coverage, coroutine):
    client = AsyncClient()
    client.get = lambda *args, **kwargs: coroutine
    coverage.django.track_client(client)
    return client.get("/")


@pytest.mark.parametrize("kind", CLIENTS)
def test_memory_stays_flat_over_1000_tracked_and_dropped_clients(coverage, kind):
    def churn(count):
        for _ in range(count):
            CLIENTS[kind](coverage)
        gc.collect()

    churn(50)
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        churn(1000)
        after = tracemalloc.get_traced_memory()[0]
    finally:
        tracemalloc.stop()
    # A leaked client with its eight wrappers costs kilobytes; 1,000 of them megabytes.
    assert after - before < 256 * 1024


def test_awaited_calls_leave_no_cycle_behind(coverage):
    async def calls():
        client = coverage.django.track_client(AsyncClient())
        await asyncio.gather(*(client.get("/items/1") for _ in range(3)))
        return weakref.ref(client)

    alive = asyncio.run(calls())
    gc.collect()
    assert alive() is None
