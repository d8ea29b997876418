"""Comparison counts, made with the counting item (the peers' CountingKey), which counts
every less-than asked of it whoever asks.

Two tables come out of it:
* ours beside the published averages for this construction (sift to a leaf, then climb
  back: Carlsson 1987, and the bottom-up heap-sort literature), at one large size;
* for every timed operation, the counts of our module, our module without the inline
  comparison, libstdc++ and the pure-Python model on the same workload: equal counts show
  that the libstdc++ peer keeps our tie rules, so its times are comparable.
"""
import math
import random
from collections import deque
from itertools import repeat

from harness import Cell, Inputs, prepare
from workloads import KINDS, Kind

COUNTED_KIND = "counted"


def register_counted_kind(peers):
    CountingKey = peers.CountingKey
    KINDS[COUNTED_KIND] = Kind(COUNTED_KIND, "CountingKey(int)",
                               lambda keys, first: [CountingKey(k) for k in keys], 10 ** 7,
                               lambda item: item.key)


def _counted(peers, run):
    peers.reset_comparison_count()
    run()
    return peers.comparison_count()


def literature(contenders, peers, n, pops=10000, seed=11):
    """Counts per item (or per pop) beside the published averages."""
    register_counted_kind(peers)
    CountingKey = peers.CountingKey
    keys = list(range(n))
    random.Random(seed).shuffle(keys)
    log2n = math.log2(n)
    heaps = [c for c in contenders if c.name in ("ours", "nofast", "std")]
    rows = []

    def row(what, published, per, measure):
        figures = {c.name: measure(c) / per for c in heaps}
        rows.append({"what": what, "published": published, "counts": figures})

    def heapify_random(c):
        heap = [CountingKey(k) for k in keys]
        return _counted(peers, lambda: c.functions["heapify"](heap))

    def heapify_sorted(c):
        heap = [CountingKey(k) for k in range(n)]
        return _counted(peers, lambda: c.functions["heapify"](heap))

    def pop_random(c):
        heap = [CountingKey(k) for k in keys]
        c.functions["heapify"](heap)
        pop = c.functions["heappop"]
        return _counted(peers, lambda: deque(map(pop, repeat(heap, pops)), 0))

    def heapsort(c):
        heap = [CountingKey(k) for k in keys]
        pop = c.functions["heappop"]

        def run():
            c.functions["heapify"](heap)
            deque(map(pop, repeat(heap, n)), 0)
        return _counted(peers, run)

    row("heapify, random distinct keys (per item)", 1.65, n, heapify_random)
    row("heapify, sorted input (per item; the worst case)", 2.0, n, heapify_sorted)
    row("heappop from a random heap of n (per pop, first %d pops)" % pops,
        round(log2n + 0.3, 2), pops, pop_random)
    row("heap-sort: heapify + n pops (total / n)", round(log2n + 0.37, 2), n, heapsort)
    return {"n": n, "log2_n": log2n, "rows": rows}


def equality(contenders, peers, ops, sizes, settings, keys):
    """Counts of every heap contender on each operation's own workload."""
    register_counted_kind(peers)
    ours = contenders[0].functions
    inputs = Inputs(keys, ours)
    table = []
    for n in sizes:
        for op in ops:
            cell = Cell(op, COUNTED_KIND, n)
            prepare(cell, inputs, settings, None, 1)
            counts = {}
            for contender in contenders:
                if contender.name in ("compare", "sorted") or not contender.same_ties:
                    continue
                if not contender.takes(op, COUNTED_KIND, n):
                    continue
                if op.shape == "steady":
                    cell.give_heaps([contender])
                counts[contender.name] = _counted(peers,
                                                  lambda: contender.sample(op, cell, 0))
            table.append({"op": op.name, "n": n, "counts": counts,
                          "equal": len(set(counts.values())) == 1})
    return table
