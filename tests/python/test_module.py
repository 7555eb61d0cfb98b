"""The module's outer shape: what `import velmarra_orvane` gives a user."""

import gc

import pytest

import velmarra_orvane
from velmarra_orvane import CoverageMap


def test_module_exports_only_the_class():
    assert velmarra_orvane.__all__ == ["CoverageMap"]
    assert velmarra_orvane.__doc__ == ""


def test_class_has_no_constructor():
    with pytest.raises(TypeError):
        CoverageMap()


def test_class_shape():
    assert CoverageMap.__module__ == "builtins"
    assert CoverageMap.__name__ == "CoverageMap"
    assert "__dict__" not in dir(CoverageMap)
    assert not CoverageMap.__flags__ & (1 << 14)  # Py_TPFLAGS_HAVE_GC
    with pytest.raises(TypeError):
        type("Sub", (CoverageMap,), {})
    assert gc.is_tracked(CoverageMap)  # heap type itself is tracked; instances are not
