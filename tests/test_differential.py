"""The module against the model, comparison by comparison.

Each case runs through `_cairn` and through `model` on freshly built, identical items
that log every less-than (first and second operand, by label) and their own destruction.
Both runs must agree on that whole log, the result (by identity), the exception type and
text, the final list, and every item's change of reference count. Keys come from a tiny
range, so ties are everywhere.
"""
import random

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import model
import tuning_table
from hostile_judge import Case, assert_same, comparisons
from hostile_world import MAX_HEAP, ONE_ARGUMENT

KEYS = st.integers(min_value=0, max_value=4)


@st.composite
def cases(draw):
    function = draw(st.sampled_from(model.FUNCTION_NAMES))
    keys = draw(st.lists(KEYS, max_size=40))
    # Most real calls get a heap in the order the function keeps; some get anything.
    arrangement = draw(st.sampled_from(["as drawn", "heap order", "heap order"]))
    if arrangement == "heap order":
        keys.sort(reverse=function in MAX_HEAP)
    item_key = None if function in ONE_ARGUMENT else draw(st.integers(min_value=-1, max_value=5))
    heap_type = draw(st.sampled_from(["list", "watched"]))
    return Case(function, tuple(keys), item_key, heap_type)


@given(cases())
def test_module_matches_model(case):
    assert_same(case)


def _keys(size, seed):
    generator = random.Random(seed)
    return tuple(generator.randrange(size // 3 + 1) for _ in range(size))


# Across the heapify threshold, and where a construction pass is empty.
BIG_SIZES = tuning_table.construction_sizes()


@pytest.mark.parametrize("size", BIG_SIZES)
@pytest.mark.parametrize("function", ["heapify", "_heapify_max"])
def test_construction_of_big_lists_matches_model(function, size):
    outcome = assert_same(Case(function, _keys(size, size), heap_type="watched"))
    assert len(comparisons(outcome)) > size  # a real run, not a trivial one


@pytest.mark.parametrize("size", [BIG_SIZES[1], BIG_SIZES[-1]])
@pytest.mark.parametrize("function", ["heappush", "heappushpop", "heappop", "heapreplace",
                                      "_heappop_max", "_heapreplace_max"])
def test_operations_on_big_heaps_match_model(function, size):
    keys = sorted(_keys(size, size), reverse=function in MAX_HEAP)
    item_key = None if function in ("heappop", "_heappop_max") else size // 6
    assert_same(Case(function, tuple(keys), item_key))


@settings(max_examples=10)
@given(st.integers(min_value=model.POSTORDER_THRESHOLD + 1,
                   max_value=2 * model.POSTORDER_THRESHOLD),
       st.sampled_from(["heapify", "_heapify_max"]))
def test_construction_above_threshold_matches_model(size, function):
    assert_same(Case(function, _keys(size, size)))
