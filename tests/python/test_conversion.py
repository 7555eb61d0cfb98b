"""Python objects into the document: what is accepted and the fixed refusal texts.

A conversion that succeeds reaches the step that builds the map, which is not
available yet; reaching it (NotImplementedError) shows that the document converted."""

import collections
import dataclasses
import math
import sys
import types

import pytest

from velmarra_orvane import CoverageMap

NUMBER_KEY = "$velmarra_orvane:number"


def short_id(value):
    try:
        text = repr(value)
    except ValueError:  # ints beyond the interpreter's digit limit
        text = f"int-{value.bit_length()}-bits"
    return text if len(text) < 40 else text[:37] + "..."


def converts(value):
    with pytest.raises(NotImplementedError, match="loading descriptions is not available yet"):
        CoverageMap.from_dict({"value": value})


class Seq(collections.abc.Sequence):
    def __init__(self, *items):
        self._items = items

    def __len__(self):
        return len(self._items)

    def __getitem__(self, i):
        return self._items[i]


class Map(collections.abc.Mapping):
    def __init__(self, **items):
        self._items = items

    def __len__(self):
        return len(self._items)

    def __iter__(self):
        return iter(self._items)

    def __getitem__(self, key):
        return self._items[key]


@dataclasses.dataclass
class Point:
    x: int
    y: float = 0.5


class Odd(int):
    def __repr__(self):
        return "not a number"

    __str__ = __repr__


@pytest.mark.parametrize(
    "value",
    [None, True, False, 0, -1, 2**63, 2**100, -(2**127), 2**128 - 1, Odd(7), 1.0, -0.0, 1e300,
     math.nan, math.inf, -math.inf, 5e-324, "text", "ünïcödé \U0001f600", [], [1, [2, [3]]],
     (1, 2), {"b": 1, "a": 2}, set(), {1, 2}, frozenset({"x"}), Seq(1, "a"), Map(a=1),
     Point(1), collections.OrderedDict(a=1), types.MappingProxyType({"k": "v"}),
     {NUMBER_KEY: "1.50"}, {NUMBER_KEY: "-0", "ignored": object()}, {NUMBER_KEY: "1e400"},
     {"a": 1, NUMBER_KEY: "not a number"}],
    ids=short_id,
)
def test_accepted(value):
    converts(value)


@pytest.mark.parametrize(
    "value, exception, message",
    [
        (b"bytes", Exception, "invalid type: byte array, expected any valid JSON value"),
        (bytearray(b"x"), Exception, "invalid type: byte array, expected any valid JSON value"),
        (object(), TypeError, "unsupported type object"),
        (Point, AttributeError, None),  # the dataclass itself: no value for x
        (1j, TypeError, "unsupported type complex"),
        (Seq, TypeError, "unsupported type ABCMeta"),
        ({1: "a"}, TypeError, "unexpected type: 'int' object is not an instance of 'str'"),
        ({None: "a"}, TypeError, "unexpected type: 'None' is not an instance of 'str'"),
        ({("a",): 1}, TypeError, "unexpected type: 'tuple' object is not an instance of 'str'"),
        (2**128, OverflowError, "int too big to convert"),
        (-(2**127) - 1, OverflowError, "int too big to convert"),
        (10**5000, OverflowError, "int too big to convert"),
        ("\udcff", UnicodeEncodeError, None),
        ({"\ud800": 1}, UnicodeEncodeError, None),
        ({NUMBER_KEY: 1.5}, Exception, None),
        ({NUMBER_KEY: "1.5x"}, Exception, None),
        ({NUMBER_KEY: "01"}, Exception, None),
        ({NUMBER_KEY: ""}, Exception, None),
    ],
    ids=short_id,
)
def test_refused(value, exception, message):
    with pytest.raises(exception) as info:
        CoverageMap.from_dict({"value": value})
    assert not isinstance(info.value, NotImplementedError)
    if message is not None:
        assert str(info.value) == message


def test_refusal_is_not_wrapped_as_an_argument_error():
    with pytest.raises(TypeError) as info:
        CoverageMap.from_dict({"a": object()})
    assert str(info.value) == "unsupported type object"
    assert info.value.__cause__ is None


def test_a_number_key_at_the_top_is_still_a_dict_for_the_check():
    # The schema must be a dict; its content decides nothing about that.
    with pytest.raises(NotImplementedError):
        CoverageMap.from_dict({NUMBER_KEY: "1"})


def test_self_containing_objects_raise_cleanly():
    d = {}
    d["self"] = d
    lst = []
    lst.append(lst)
    m = Map()
    m._items["me"] = m
    for value in (d, lst, m):
        with pytest.raises((RecursionError, ValueError)):
            CoverageMap.from_dict({"value": value})


def test_deep_nesting_is_refused_not_a_crash():
    deep = []
    for _ in range(100_000):
        deep = [deep]
    with pytest.raises((RecursionError, ValueError)):
        CoverageMap.from_dict({"deep": deep})
    old = sys.getrecursionlimit()
    sys.setrecursionlimit(1_000_000)
    try:
        with pytest.raises((RecursionError, ValueError)):
            CoverageMap.from_dict({"deep": deep})
    finally:
        sys.setrecursionlimit(old)


def test_nesting_limit():
    def nest(levels, leaf):
        value = leaf
        for _ in range(levels - 1):
            value = [value]
        return {"v": value}

    # 256 containers in all, with a number dict at the bottom: the number counts as a
    # value, not as a level.
    with pytest.raises(NotImplementedError):
        CoverageMap.from_dict(nest(256, {NUMBER_KEY: "1.0"}))
    with pytest.raises(ValueError, match="nesting deeper than 256 levels"):
        CoverageMap.from_dict(nest(256, [1]))


def test_moderate_nesting_converts():
    nested = "leaf"
    for _ in range(120):
        nested = {"n": [nested]}
    nested = {"n": nested}
    with pytest.raises(NotImplementedError):
        CoverageMap.from_dict(nested)


def test_values_that_change_the_container_while_it_is_read():
    target = {"a": 1, "b": 2}

    @dataclasses.dataclass
    class Mutator:
        x: int = 0

        def __getattribute__(self, name):
            if name == "x":
                target.clear()
                target.update({str(i): i for i in range(100)})
            return object.__getattribute__(self, name)

    target["c"] = Mutator()
    with pytest.raises((NotImplementedError, RuntimeError)):
        CoverageMap.from_dict(target)

    grow = [1]

    class Grower(Seq):
        def __getitem__(self, i):
            grow.append(1)
            return super().__getitem__(i)

    grow.append(Grower(1, 2))
    with pytest.raises(NotImplementedError):
        CoverageMap.from_dict({"grow": grow})


def test_conversion_keeps_no_references():
    key, value, element = "k" * 30, 10**30, object()
    cases = [{key: value}, {"l": [value, (value,)], "s": {value}}, {"m": Map(a=value)},
             {key: [element]}]  # refused: leaves through the error path
    before = [sys.getrefcount(x) for x in (key, value, element)]
    for _ in range(100):
        for case in cases:
            with pytest.raises((NotImplementedError, TypeError)):
                CoverageMap.from_dict(case)
    assert [sys.getrefcount(x) for x in (key, value, element)] == before
