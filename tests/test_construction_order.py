"""The order in which heap construction sifts the parent positions.

Up to model.POSTORDER_THRESHOLD items it is m-1 down to 0; above that, a post-order walk (right subtree before
left) generated from n alone. The order is arithmetic on n, checked here on the model,
and read back from the module: on a list already in heap order with distinct keys every
sift restores the list, so each sift's climb compares the item that started at the
sifted position, and the sequence of those items spells out the order.
"""
import random

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import _cairn
import model
import tuning_table
from hostile_judge import Case, comparisons, run


def parent_positions_below(p, m):
    """The parent positions in the subtree rooted at p, p excluded."""
    pending, found = [2 * p + 1, 2 * p + 2], []
    while pending:
        q = pending.pop()
        if q < m:
            found.append(q)
            pending += [2 * q + 1, 2 * q + 2]
    return found


@given(st.integers(min_value=0, max_value=20000))
def test_every_parent_is_sifted_once_after_its_subtree(n):
    order = model.construction_order(n)
    m = n >> 1
    assert sorted(order) == list(range(m))
    when = {position: step for step, position in enumerate(order)}
    for p in random.Random(n).sample(range(m), min(m, 40)):
        assert all(when[q] < when[p] for q in parent_positions_below(p, m))
    if n > model.POSTORDER_THRESHOLD:
        for step, position in enumerate(order[:-1]):
            if position & 1 and position >> 1 < m:
                assert order[step + 1] == position >> 1  # parent right after left child
        assert order[-1] == 0
    else:
        assert order == list(range(m - 1, -1, -1))


@pytest.mark.parametrize("value,expected", [
    (1, 1), (2, 2), (3, 2), (4, 4), (1251, 1024), (2047, 1024), (2048, 2048), (4095, 2048),
])
def test_top_bit_of(value, expected):
    assert model.top_bit_of(value) == expected


def ascents(order):
    """Split a post-order into its ascents: each ends at an even position (or 0)."""
    runs, current = [], []
    for position in order:
        current.append(position)
        if position & 1 == 0:
            runs.append(current)
            current = []
    assert current == []
    return runs


def climb_from(position):
    """The ascent that starts at an odd position and climbs to the root."""
    ascent = [position]
    while position:
        position >>= 1
        ascent.append(position)
    return ascent


# Worked by hand from n: m = n >> 1 parents, q = n >> 2, f = top_bit_of(m + 1) - 1. The
# first pass starts ascents at f-1 down to q, the second at m-1 down to f; each ascent
# climbs while its position is odd.
@pytest.mark.parametrize("n,first_pass,second_pass,first_ascents,second_ascents,last_ascent", [
    (3000, range(1022, 749, -1), range(1499, 1022, -1),
     [[1022], [1021, 510], [1020], [1019, 509, 254], [1018], [1017, 508]],
     [[1499, 749, 374], [1498], [1497, 748], [1496]], climb_from(1023)),
    (2501, range(1022, 624, -1), range(1249, 1022, -1),
     [[1022], [1021, 510], [1020], [1019, 509, 254]],
     [[1249, 624], [1248], [1247, 623, 311, 155, 77, 38]], climb_from(1023)),
    # m + 1 a power of two: the second pass is empty.
    (4094, range(2046, 1022, -1), range(0), [[2046], [2045, 1022], [2044], [2043, 1021, 510]],
     [], climb_from(1023)),
    (4095, range(2046, 1022, -1), range(0), [[2046], [2045, 1022]], [], climb_from(1023)),
    # q == f: the first pass is empty.
    (8188, range(0), range(4093, 2046, -1), [], [[4093, 2046], [4092], [4091, 2045, 1022]],
     climb_from(2047)),
    (8189, range(0), range(4093, 2046, -1), [], [[4093, 2046], [4092]], climb_from(2047)),
])
def test_worked_examples(n, first_pass, second_pass, first_ascents, second_ascents,
                         last_ascent):
    runs = ascents(model.construction_order(n))
    assert [run[0] for run in runs] == list(first_pass) + list(second_pass)
    assert runs[:len(first_ascents)] == first_ascents
    second = runs[len(first_pass):]
    assert second[:len(second_ascents)] == second_ascents
    assert runs[-1] == last_ascent
    assert sum(map(len, runs)) == n >> 1


@pytest.mark.parametrize("n", tuning_table.construction_sizes())
@pytest.mark.parametrize("function", ["heapify", "_heapify_max"])
def test_module_sifts_in_that_order(function, n):
    keys = tuple(range(n)) if function == "heapify" else tuple(range(n, 0, -1))
    outcome = run(_cairn, Case(function, keys))
    assert outcome.final == outcome.before
    # The climb of the sift at p compares the item that started at p with items below it;
    # a child choice compares two siblings. Its operand order differs between the orders.
    sifted = []
    for first, second in comparisons(outcome):
        a, b = int(first[1:]), int(second[1:])
        if function == "_heapify_max":
            a, b = b, a  # the max-heap asks "parent < moving?", "right < left?"
        if a & 1 and b == a + 1:
            continue  # siblings: a child choice
        if not sifted or sifted[-1] != a:
            sifted.append(a)
    assert sifted == model.construction_order(n)


@pytest.mark.parametrize("function,first", [("heapify", ("i2045", "i2046")),
                                            ("_heapify_max", ("i2046", "i2045"))])
def test_first_comparison_for_2501_is_at_the_first_ascent(function, first):
    outcome = run(_cairn, Case(function, tuple(random.Random(1).choices(range(9), k=2501))))
    assert comparisons(outcome)[0] == first


@settings(max_examples=8)
@given(st.integers(min_value=2501, max_value=6000), st.sampled_from(["heapify", "_heapify_max"]),
       st.integers(min_value=0))
def test_post_order_equals_simple_order_without_side_effects(n, function, seed):
    generator = random.Random(seed)
    keys = tuple(generator.randrange(n // 4) for _ in range(n))
    module_outcome = run(_cairn, Case(function, keys))
    sift = model.sift_down_via_leaf if function == "heapify" else model.sift_down_via_leaf_max

    class SimpleOrder:
        """The model's functions, but always building in the simple order."""

    def build_simply(heap):
        model.heapify_simple_order(heap, len(heap), sift)

    setattr(SimpleOrder, function, staticmethod(build_simply))
    simple_outcome = run(SimpleOrder, Case(function, keys))
    assert sorted(comparisons(module_outcome)) == sorted(comparisons(simple_outcome))
    assert comparisons(module_outcome) != comparisons(simple_outcome)
    assert module_outcome.final == simple_outcome.final
