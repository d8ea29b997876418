"""Reference counts: whatever the sequence of calls and however they end, every item's
count is explained by where it is (in the heap, or held by the caller) once a call has
returned. (The hostile and differential runs check the same after each of their calls.)
"""
import collections
import sys

import pytest
from hypothesis import given
from hypothesis import strategies as st

import _cairn
import model
from hostile_items import Boom
from hostile_world import ONE_ARGUMENT


class Counted:
    """Orderable; optionally raises when compared, from a chosen comparison on."""

    fail_from = None
    comparisons = 0

    def __init__(self, key):
        self.key = key

    def __lt__(self, other):
        cls = type(self)
        cls.comparisons += 1
        if cls.fail_from is not None and cls.comparisons >= cls.fail_from:
            raise Boom("refused")
        return self.key < other.key


def counts(objects):
    return [sys.getrefcount(obj) for obj in objects]


def excess(objects, *holders):
    """Each object's reference count less the slots of `holders` that hold it: what the
    calls under test must leave as it was."""
    held = collections.Counter(id(obj) for holder in holders for obj in holder)
    return [count - held[id(obj)] for obj, count in zip(objects, counts(objects))]


OPERATIONS = st.lists(st.tuples(
    st.sampled_from(model.FUNCTION_NAMES + ("fail",)),
    st.integers(min_value=0, max_value=29),  # which pool item is the argument
), max_size=120)


@given(OPERATIONS)
def test_counts_follow_the_items_through_long_sequences(operations):
    pool = [Counted(key % 7) for key in range(30)]
    heap, returned = [], []
    baseline = excess(pool)
    Counted.fail_from = None
    for name, index in operations:
        if name == "fail":
            # The next comparison raises: the following call fails part way.
            Counted.comparisons, Counted.fail_from = 0, 1
            continue
        function = getattr(_cairn, name)
        try:
            if name in ONE_ARGUMENT:
                result = function(heap)
            else:
                result = function(heap, pool[index])
        except (Boom, IndexError):
            pass
        else:
            if result is not None:
                returned.append(result)
            del result
        Counted.fail_from = None
        assert excess(pool, heap, returned) == baseline
    heap.clear()
    returned.clear()
    assert excess(pool) == baseline


ERROR_CALLS = [
    ("heappush", lambda items: ((tuple(items), items[0]),)),
    ("heappushpop", lambda items: ((tuple(items), items[0]),)),
    ("heapreplace", lambda items: (([], items[0]),)),
    ("_heapreplace_max", lambda items: (([], items[0]),)),
    ("heappush", lambda items: ((items[0],),)),
    ("heapreplace", lambda items: ((items, items[0], items[1]),)),
]


@pytest.mark.parametrize("name,make_arguments", ERROR_CALLS)
def test_argument_errors_take_no_reference(name, make_arguments):
    pool = [Counted(key) for key in range(5)]
    heap_before = list(pool)
    baseline = counts(pool)
    (arguments,) = make_arguments(pool)
    with pytest.raises((TypeError, IndexError)):
        getattr(_cairn, name)(*arguments)
    del arguments
    assert counts(pool) == baseline
    assert pool == heap_before


def arranged(name, size):
    pool = [Counted(key % 5) for key in range(size)]
    heap = list(pool)
    if name.endswith("_max"):
        heap.sort(key=lambda obj: obj.key, reverse=True)
    elif name != "heapify":
        heap.sort(key=lambda obj: obj.key)
    item = Counted(-1 if name == "heappush" else 9)  # climbs / sinks all the way
    return pool, heap, item


def call_failing_at(implementation, name, heap, item, fail_at):
    Counted.comparisons, Counted.fail_from = 0, fail_at
    try:
        function = getattr(implementation, name)
        function(heap) if name in ONE_ARGUMENT else function(heap, item)
    except Boom:
        return "failed"
    finally:
        Counted.fail_from = None
    return "finished"


@pytest.mark.parametrize("name", model.FUNCTION_NAMES)
@pytest.mark.parametrize("fail_at", [1, 2, 3, 5])
@pytest.mark.parametrize("size", [3, 7, 40, 2600])
def test_comparison_errors_leave_counts_explained(name, fail_at, size):
    _, model_heap, model_item = arranged(name, size)
    expected = call_failing_at(model, name, model_heap, model_item, fail_at)
    pool, heap, item = arranged(name, size)
    everything = pool + [item, heap]
    baseline = excess(everything, heap)
    assert call_failing_at(_cairn, name, heap, item, fail_at) == expected
    assert excess(everything, heap) == baseline
