"""The one Django configuration every Django test module of this process shares: an
in-memory database without tables, no installed apps, and a REST framework that asks for
no user. Each module serves its own views with the `urls` fixture it builds from `serve_urls`."""

import django
import pytest
from django.conf import settings

if not settings.configured:
    settings.configure(
        DEBUG=True, SECRET_KEY="tests", ALLOWED_HOSTS=["testserver"], ROOT_URLCONF=None,
        MIDDLEWARE=[], INSTALLED_APPS=[], USE_TZ=True,
        # TestCase wraps every test in a transaction; nothing creates a table.
        DATABASES={"default": {"ENGINE": "django.db.backends.sqlite3", "NAME": ":memory:"}},
        REST_FRAMEWORK={
            "DEFAULT_AUTHENTICATION_CLASSES": [], "DEFAULT_PERMISSION_CLASSES": [],
            "UNAUTHENTICATED_USER": None,
            "DEFAULT_RENDERER_CLASSES": ["rest_framework.renderers.JSONRenderer"],
        },
    )
    django.setup()


def serve_urls(module_name):
    """An autouse fixture that routes requests to the urlpatterns of `module_name`."""
    from django.test import override_settings

    @pytest.fixture(autouse=True)
    def urls():
        with override_settings(ROOT_URLCONF=module_name):
            yield

    return urls
