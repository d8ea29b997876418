"""Leaks over time: a long run of mixed calls, many of them failing, must leave every
surviving object's reference count where it started and the traced memory where it was.

The calls draw their operands from a fixed pool (objects of the inline comparison's
types, and items whose comparisons raise or grow the list now and then), and the heap is
kept to a bounded size, so that after the run the pool is all that is left and each pool
object's count is explained by the pool and the heap alone. Memory is traced over the
second part of the run only, after the interpreter's own caches have warmed up.

The default run makes 200,000 calls (20,000 in a checked build); HYPOTHESIS_PROFILE=soak
(or CAIRN_LEAK_CALLS=N) makes 1,000,000.
"""
import collections
import gc
import os
import sys
import tracemalloc

import _cairn
from profiles import sized
from hostile_items import Boom
from hostile_judge import is_allowed
from statistics_book import BOOK

CALLS = int(os.environ.get("CAIRN_LEAK_CALLS", sized(200_000, 20_000, soak=1_000_000)))
if os.environ.get("CAIRN_UNDER_VALGRIND"):
    CALLS = min(CALLS, 20_000)
HEAP_LIMIT = 64
ALLOWED_GROWTH_BYTES = 32 * 1024


class Touchy:
    """Ordered by key against its own kind and ints; every so often a comparison raises,
    and every so often it appends to the heap being sifted (a change of size)."""

    __slots__ = ("key",)
    comparisons = 0
    heap = None

    def __init__(self, key):
        self.key = key

    def _hostile(self):
        cls = Touchy
        cls.comparisons += 1
        if cls.comparisons % 97 == 0:
            raise Boom("refused")
        if cls.comparisons % 89 == 0 and cls.heap is not None:
            list.append(cls.heap, POOL[cls.comparisons % len(POOL)])

    def __lt__(self, other):
        if type(other) is Touchy:
            other = other.key
        elif type(other) not in (int, float):
            return NotImplemented
        self._hostile()
        return self.key < other

    def __gt__(self, other):  # reached as the reflection of `number < touchy`
        if type(other) not in (int, float):
            return NotImplemented
        self._hostile()
        return other < self.key


def _make_pool():
    pool = []
    for index in range(40):
        pool.append(10 ** 9 + index * 7919 % 101)  # big ints, each its own object
        pool.append(float(index * 31 % 53) + 0.25)
        pool.append(Touchy(10 ** 9 + index * 13 % 97))
        pool.append(Touchy(10 ** 9 + index * 17 % 89))
    return pool


POOL = _make_pool()
TEXTS = ["t%03d" % (index * 37 % 100) for index in range(40)]
PAIRS = [(index % 7, "p%d" % index) for index in range(40)]


def excess_counts(heap, *pools):
    """Each pool object's count less the slots of the heap and the pools that hold it."""
    held = collections.Counter(map(id, list.copy(heap)))
    for pool in pools:
        held.update(map(id, pool))
    return [sys.getrefcount(obj) - held[id(obj)] for pool in pools for obj in pool]


def run_calls(heap, calls, seed, tally):
    """`calls` pseudo-random calls on heap, every failure checked and counted."""
    state = seed
    pool = POOL
    size = len(pool)
    for _ in range(calls):
        state = (state * 6364136223846793005 + 1442695040888963407) & (2 ** 64 - 1)
        choice = state >> 58  # 0..63
        operand = pool[(state >> 20) % size]
        try:
            if choice < 14:
                _cairn.heappush(heap, operand)
            elif choice < 22:
                _cairn.heappop(heap)
            elif choice < 30:
                _cairn.heappushpop(heap, operand)
            elif choice < 36:
                _cairn.heapreplace(heap, operand)
            elif choice < 40:
                _cairn._heapreplace_max(heap, operand)
            elif choice < 44:
                _cairn._heappop_max(heap)
            elif choice < 46:
                _cairn.heapify(heap)
            elif choice < 48:
                _cairn._heapify_max(heap)
            elif choice < 50:
                _cairn.heappop([])  # empty
            elif choice < 52:
                _cairn.heappush(tuple(heap), operand)  # not a list
            elif choice < 54:
                _cairn.heapreplace(heap)  # wrong count
            elif choice < 56:
                text_heap = list(TEXTS[:8])
                _cairn.heapify(text_heap)
                _cairn.heappushpop(text_heap, TEXTS[(state >> 30) % len(TEXTS)])
            elif choice < 58:
                pair_heap = list(PAIRS[:8])
                _cairn.heapify(pair_heap)
                _cairn.heapreplace(pair_heap, PAIRS[(state >> 30) % len(PAIRS)])
            elif choice < 60:
                _cairn.heappushpop(heap, float(state >> 40))  # a fresh object each time
            else:
                _cairn.heappush(heap[:4], "text")  # unorderable against the numbers
        except Exception as exc:
            error = (type(exc).__name__, str(exc))
            if not is_allowed(error) and not isinstance(exc, Boom):
                raise
            tally[error[0]] += 1
        if len(heap) > HEAP_LIMIT:
            del heap[HEAP_LIMIT // 2:]
    return state


def test_long_mixed_run_leaks_no_reference_and_no_memory():
    heap = []
    Touchy.heap = heap
    tally = collections.Counter()
    baseline = excess_counts(heap, POOL, TEXTS, PAIRS)
    warm_up = max(CALLS // 10, 1000)
    run_calls(heap, warm_up, 12345, tally)
    del heap[:]
    gc.collect()
    tracemalloc.start()
    try:
        before = tracemalloc.take_snapshot()
        traced_before = tracemalloc.get_traced_memory()[0]
        run_calls(heap, CALLS - warm_up, 67890, tally)
        del heap[:]
        gc.collect()
        traced_after = tracemalloc.get_traced_memory()[0]
        growth = traced_after - traced_before
        if growth > ALLOWED_GROWTH_BYTES:
            top = tracemalloc.take_snapshot().compare_to(before, "lineno")[:5]
            raise AssertionError(f"traced memory grew by {growth} bytes: {top}")
    finally:
        tracemalloc.stop()
        Touchy.heap = None
    assert excess_counts(heap, POOL, TEXTS, PAIRS) == baseline
    assert tally["Boom"] and tally["RuntimeError"] and tally["TypeError"] and tally["IndexError"]
    BOOK.count(leak_run_calls=CALLS, leak_run_failed_calls=sum(tally.values()))
