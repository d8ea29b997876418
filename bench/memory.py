"""Does an operation allocate anything? `python bench/memory.py BUILD_DIR OP KIND N`, a
fresh process per operation, prints one JSON line: tracemalloc's peak above the start
while the operation ran, the same for its driver with a function that does nothing, and
the growth of the peak resident set size (how to read them: bench/README.md).
"""
import json
import os
import resource
import sys
import tracemalloc
from collections import deque
from itertools import repeat

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from contenders import load_extension  # noqa: E402
from workloads import KINDS, Keys, reversed_keys  # noqa: E402

STEADY_OPERATIONS = 100000


def peak_rss_bytes():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def traced(function, *arguments):
    """(peak above the start, change of the current total) in bytes."""
    tracemalloc.reset_peak()
    start, _ = tracemalloc.get_traced_memory()
    function(*arguments)
    current, peak = tracemalloc.get_traced_memory()
    return peak - start, current - start


def do_nothing(*arguments):
    return None


def drive_one(function, heap, count):
    deque(map(function, repeat(heap, count)), 0)


def drive_two(function, heap, items):
    deque(map(function, repeat(heap, len(items)), items), 0)


def measure(build, op, kind, n):
    module = load_extension("_cairn", build)
    # Started before anything is made: a block allocated untraced and later reallocated
    # (a list's array, as the list shrinks) would otherwise count as new memory.
    tracemalloc.start()
    keys = Keys(5)
    make = KINDS[kind].make
    maximum = op.endswith("_max")
    base = reversed_keys(keys.distinct(n)) if maximum else keys.distinct(n)
    items = make(base, 0)
    fresh = make(reversed_keys(range(n, n + STEADY_OPERATIONS)) if maximum
                 else range(n, n + STEADY_OPERATIONS), n)
    heap = list(items)
    if op in ("heappop", "heappushpop", "heapreplace"):
        module.heapify(heap)
    elif op in ("_heappop_max", "_heapreplace_max"):
        module._heapify_max(heap)
    function = getattr(module, op)
    if op == "heappush":
        heap = []
    # A Python-level __lt__ makes its frame the first time C code calls it, and keeps
    # it for reuse: that happens here, not inside the measured run.
    module.heapify(items[:3])

    # Each driver runs first with a function that does nothing: that measures the driver,
    # and leaves its frame ready for reuse, so the real run allocates no frame either.
    result = {"op": op, "kind": kind, "n": n}
    if op in ("heapify", "_heapify_max"):
        result["driver_peak_bytes"], _ = traced(do_nothing, heap)
        run = (function, heap)
    elif op in ("heappop", "_heappop_max"):
        result["driver_peak_bytes"], _ = traced(drive_one, do_nothing, heap, n)
        run = (drive_one, function, heap, n)
        # Popping shrinks the list, which reallocates its array now and then; list.pop
        # on a list of the same size shows what that alone costs.
        same_size = list(heap)
        result["list_own_peak_bytes"], _ = traced(drive_one, list.pop, same_size, n)
    elif op == "heappush":
        result["driver_peak_bytes"], _ = traced(drive_two, do_nothing, heap, items)
        run = (drive_two, function, heap, items)
        grown = []
        result["list_own_peak_bytes"], _ = traced(deque, map(grown.append, items), 0)
    else:
        result["driver_peak_bytes"], _ = traced(drive_two, do_nothing, heap, fresh)
        run = (drive_two, function, heap, fresh)
    rss_before = peak_rss_bytes()
    result["traced_peak_bytes"], result["traced_change_bytes"] = traced(*run)
    result["peak_rss_growth_bytes"] = peak_rss_bytes() - rss_before
    tracemalloc.stop()
    return result


if __name__ == "__main__":
    build_dir, operation, item_kind, size = sys.argv[1:5]
    print(json.dumps(measure(build_dir, operation, item_kind, int(size))))
