"""Loading and dropping the largest description many times does not grow the process, and
running out of memory during a load is a clean MemoryError."""

import os

import pytest

from conftest import DESCRIPTIONS, run_isolated

LARGEST = max(DESCRIPTIONS, key=lambda p: p.stat().st_size)

pytestmark = pytest.mark.skipif(not os.path.exists("/proc/self/statm"), reason="needs /proc")


def test_repeated_loads_do_not_leak():
    # A fresh interpreter, so that what other tests loaded does not hide the cost of one
    # load.
    one, grown_path, grown_dict = map(int, run_isolated("""
        path = sys.argv[1]
        start = resident()
        coverage = CoverageMap.from_path(path, buffering=True)
        one_load = resident() - start
        schema = coverage.get_schema()
        del coverage
        gc.collect()

        before = resident()
        for _ in range(20):
            CoverageMap.from_path(path)
        grown_path = resident() - before

        CoverageMap.from_dict(schema, buffering=True).get_schema()  # warm-up
        gc.collect()
        before = resident()
        for _ in range(5):
            CoverageMap.from_dict(schema, buffering=True).get_schema()
        gc.collect()
        grown_dict = resident() - before
        print(one_load, grown_path, grown_dict)
    """, LARGEST))
    assert one > 0
    assert grown_path < one, f"from_path: one load takes {one} bytes, 20 grew by {grown_path}"
    assert grown_dict < one, f"from_dict: one load takes {one} bytes, 5 grew by {grown_dict}"


@pytest.mark.parametrize("headroom", [2, 3, 5])
def test_running_out_of_memory_is_a_memory_error(headroom):
    # The limit is set just above what the interpreter already uses, so the load fails
    # part-way in C++ (reading, parsing or building); the process and later loads go on.
    # Where the first allocation fails depends on the limit, so a few limits are tried, each
    # in a process of its own: the first exception the C++ runtime throws there must not
    # need memory that is no longer to be had.
    outcome = run_isolated("""
        import pathlib
        small = pathlib.Path(sys.argv[2])
        text = pathlib.Path(sys.argv[1]).read_text()
        vm = int(open("/proc/self/statm").read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
        limit = vm + (len(text) * int(sys.argv[3]))
        resource.setrlimit(resource.RLIMIT_AS, (limit, 8 << 30))
        try:
            CoverageMap.from_path(sys.argv[1])
            first = "loaded"
        except MemoryError:
            first = "MemoryError"
        resource.setrlimit(resource.RLIMIT_AS, (8 << 30, 8 << 30))
        print(first, type(CoverageMap.from_path(small)).__name__)
    """, LARGEST, min(DESCRIPTIONS, key=lambda p: p.stat().st_size), headroom)
    assert outcome == ["MemoryError", "CoverageMap"]
