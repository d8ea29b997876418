"""Does an operation allocate anything? `python bench/memory.py BUILD_DIR OP KIND N`, in a
fresh process per operation, prints one JSON line: tracemalloc's peak above the start
while the operation ran, the same for its driver with a function that does nothing, what
the list's own append (for a push) or pop grows it by, and the growth of the peak resident
set size (how to read them: bench/README.md)."""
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

POPS = ("heappop", "_heappop_max")


def traced(function, heap, *items):
    """(peak above the start, change of the current total) in bytes, of function called
    through map() on heap (with items, if any) as the benchmark calls it."""
    tracemalloc.reset_peak()
    start, _ = tracemalloc.get_traced_memory()
    deque(map(function, repeat(heap, len(items[0]) if items else len(heap)), *items), 0)
    current, peak = tracemalloc.get_traced_memory()
    return peak - start, current - start


def measure(build, op, kind, n):
    module = load_extension("_cairn", build)
    # Started before anything is made: a block allocated untraced and later reallocated
    # (a list's array, as the list shrinks) would otherwise count as new memory.
    tracemalloc.start()
    maximum, make = op.endswith("_max"), KINDS[kind].make
    keys = Keys(5).distinct(n)
    items = make(reversed_keys(keys) if maximum else keys, 0)
    fresh = make(reversed_keys(range(n, 2 * n)) if maximum else range(n, 2 * n), n)
    heap = [] if op == "heappush" else list(items)
    if op not in ("heappush", "heapify", "_heapify_max"):
        (module._heapify_max if maximum else module.heapify)(heap)
    # A Python-level __lt__ makes its frame the first time C code calls it and keeps it
    # for reuse: that happens here, not inside the measured run.
    module.heapify(items[:3])
    if "heapify" in op:  # called once, on the list itself
        function, heap, arguments = (lambda _, f=getattr(module, op), h=heap: f(h)), [0], ()
    else:
        function = getattr(module, op)
        arguments = (items,) if op == "heappush" else () if op in POPS else (fresh,)
    # The driver first runs a function that does nothing: that measures the driver and
    # leaves its frame ready for reuse, so the real run allocates none either.
    result = {"op": op, "kind": kind, "n": n,
              "driver_peak_bytes": traced(lambda *_: None, list(heap), *arguments)[0]}
    if op == "heappush":
        result["list_own_peak_bytes"] = traced(list.append, [], items)[0]
    elif op in POPS:
        result["list_own_peak_bytes"] = traced(list.pop, list(heap))[0]
    rss_before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    result["traced_peak_bytes"], result["traced_change_bytes"] = traced(function, heap,
                                                                        *arguments)
    result["peak_rss_growth_bytes"] = 1024 * (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
                                              - rss_before)
    tracemalloc.stop()
    return result


if __name__ == "__main__":
    build_dir, operation, item_kind, size = sys.argv[1:5]
    print(json.dumps(measure(build_dir, operation, item_kind, int(size))))
