"""Python objects into the document and back: what is accepted, what comes back out of
get_schema, and the fixed refusal texts."""

import collections
import dataclasses
import math
import re
import sys
import types

import pytest

from conftest import NUMBER_KEY, number as N
from velmarra_orvane import CoverageMap


def short_id(value):
    try:
        # Without the address an object's text holds: pytest-xdist workers must all
        # collect the same ids.
        text = re.sub(r" at 0x[0-9a-fA-F]+", "", repr(value))
    except ValueError:  # ints beyond the interpreter's digit limit
        text = f"int-{value.bit_length()}-bits"
    return text if len(text) < 40 else text[:37] + "..."


def converts(value):
    """The value as the document holds it, handed back by get_schema."""
    return CoverageMap.from_dict({"value": value}, buffering=True).get_schema()["value"]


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


class Unordered(list):
    """Expected array whose order the source does not fix (sets)."""

    def __eq__(self, other):
        return sorted(map(repr, self)) == sorted(map(repr, other))


@pytest.mark.parametrize(
    "value, expected",
    [
        (None, None),
        (True, True),
        (False, False),
        (0, N("0")),
        (-1, N("-1")),
        (2**63, N("9223372036854775808")),
        (2**100, N("1267650600228229401496703205376")),
        (-(2**127), N("-170141183460469231731687303715884105728")),
        (2**128 - 1, N("340282366920938463463374607431768211455")),
        (Odd(7), N("7")),
        (1.0, N("1.0")),
        (-0.0, N("-0.0")),
        (0.5, N("0.5")),
        (1e300, N("1e300")),
        (5e-324, N("5e-324")),
        (math.nan, None),
        (math.inf, None),
        (-math.inf, None),
        ("text", "text"),
        ("ünïcödé \U0001f600", "ünïcödé \U0001f600"),
        ([], []),
        ([1, [2, [3]]], [N("1"), [N("2"), [N("3")]]]),
        ((1, 2), [N("1"), N("2")]),
        (set(), []),
        ({1, 2}, Unordered([N("1"), N("2")])),
        (frozenset({"x"}), ["x"]),
        (Seq(1, "a"), [N("1"), "a"]),
        (Map(a=1), {"a": N("1")}),
        (Point(1), {"x": N("1"), "y": N("0.5")}),
        (collections.OrderedDict(a=1), {"a": N("1")}),
        (types.MappingProxyType({"k": "v"}), {"k": "v"}),
        ({NUMBER_KEY: "1.50"}, N("1.50")),
        ({NUMBER_KEY: "-0", "ignored": object()}, N("-0")),
        ({NUMBER_KEY: "1e400"}, N("1e400")),
        ({"a": 1, NUMBER_KEY: "not a number"}, {NUMBER_KEY: "not a number", "a": N("1")}),
    ],
    ids=short_id,
)
def test_accepted(value, expected):
    assert converts(value) == expected


def test_true_is_never_the_number_one():
    assert converts([True, 1]) == [True, N("1")]
    assert type(converts(True)) is bool


def test_object_keys_come_back_sorted_bytewise():
    value = converts({"b": 1, "a": 2, "é": 3, "Z": 4, "$": 5})
    assert list(value) == ["$", "Z", "a", "b", "é"]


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
    if message is not None:
        assert str(info.value) == message


def test_refusal_is_not_wrapped_as_an_argument_error():
    with pytest.raises(TypeError) as info:
        CoverageMap.from_dict({"a": object()})
    assert str(info.value) == "unsupported type object"
    assert info.value.__cause__ is None


def test_a_number_key_at_the_top_is_still_a_dict_for_the_check():
    # The schema must be a dict; its content decides nothing about that. At the top the
    # number form is read as a number, so the document holds no description at all.
    assert CoverageMap.from_dict({NUMBER_KEY: "1"}, buffering=True).get_schema() == N("1")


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
    deepest = nest(256, {NUMBER_KEY: "1.0"})
    assert CoverageMap.from_dict(deepest, buffering=True).get_schema() == nest(256, N("1.0"))
    with pytest.raises(ValueError, match="nesting deeper than 256 levels"):
        CoverageMap.from_dict(nest(256, [1]))


def test_moderate_nesting_converts():
    nested = "leaf"
    for _ in range(120):
        nested = {"n": [nested]}
    nested = {"n": nested}
    assert CoverageMap.from_dict(nested, buffering=True).get_schema() == nested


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
    try:
        CoverageMap.from_dict(target)
    except RuntimeError:  # the interpreter's "dictionary changed size during iteration"
        pass

    grow = [1]

    class Grower(Seq):
        def __getitem__(self, i):
            grow.append(1)
            return super().__getitem__(i)

    grow.append(Grower(1, 2))
    schema = CoverageMap.from_dict({"grow": grow}, buffering=True).get_schema()
    assert schema["grow"][:2] == [N("1"), [N("1"), N("2")]]


def test_conversion_keeps_no_references():
    key, value, element = "k" * 30, 10**30, object()
    cases = [{key: value}, {"l": [value, (value,)], "s": {value}}, {"m": Map(a=value)},
             {key: [element]}]  # refused: leaves through the error path
    before = [sys.getrefcount(x) for x in (key, value, element)]
    for _ in range(100):
        for case in cases:
            try:
                CoverageMap.from_dict(case, buffering=True).get_schema()
            except TypeError:
                pass
    assert [sys.getrefcount(x) for x in (key, value, element)] == before
