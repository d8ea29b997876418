"""What a user of the module relies on, case by case.

Where a case is about which comparisons are made, or which object ends where, it runs
through the recording harness: the module and the model must agree, and then the module's
outcome is checked against the expectation written here.
"""
import functools
import random

import pytest
from hypothesis import given
from hypothesis import strategies as st

import _cairn
from hostile_judge import Case, assert_same, comparisons
from hostile_world import MAX_HEAP

# --- ordering, as a priority queue is used -------------------------------------------


@functools.total_ordering
class Wrapped:
    """Orderable by a key, but not a built-in type: every comparison takes the guarded
    path rather than the inline one."""

    __slots__ = ("key",)

    def __init__(self, key):
        self.key = key

    def __lt__(self, other):
        return self.key < other.key

    def __eq__(self, other):
        return self.key == other.key

    def __repr__(self):
        return f"W({self.key})"


KINDS = {
    "int": st.integers(min_value=-5, max_value=5),
    "big int": st.integers(min_value=-2**70, max_value=2**70),
    "float": st.floats(allow_nan=False, min_value=-4, max_value=4),
    "str": st.text(alphabet="ab\u00e9\u4e2d", max_size=3),
    "tuple": st.tuples(st.integers(0, 2), st.text(alphabet="ab", max_size=1)),
    "wrapped": st.integers(min_value=-5, max_value=5).map(Wrapped),
}


def values(kind):
    return st.lists(KINDS[kind], max_size=60)


def is_min_heap(heap):
    return not any(heap[child] < heap[(child - 1) >> 1] for child in range(1, len(heap)))


def is_max_heap(heap):
    return not any(heap[(child - 1) >> 1] < heap[child] for child in range(1, len(heap)))


@pytest.mark.parametrize("kind", KINDS)
@given(data=st.data())
def test_pops_after_pushes_come_out_ascending(kind, data):
    items = data.draw(values(kind))
    heap = []
    for item in items:
        _cairn.heappush(heap, item)
        assert is_min_heap(heap)
    popped = [_cairn.heappop(heap) for _ in items]
    assert popped == sorted(items)
    assert heap == []


@pytest.mark.parametrize("kind", KINDS)
@given(data=st.data())
def test_pops_after_heapify_come_out_ascending(kind, data):
    items = data.draw(values(kind))
    heap = list(items)
    random.Random(len(items)).shuffle(heap)
    _cairn.heapify(heap)
    assert is_min_heap(heap)
    assert [_cairn.heappop(heap) for _ in items] == sorted(items)


@pytest.mark.parametrize("kind", KINDS)
@given(data=st.data())
def test_max_pops_after_max_heapify_come_out_descending(kind, data):
    items = data.draw(values(kind))
    heap = list(items)
    _cairn._heapify_max(heap)
    assert is_max_heap(heap)
    popped = []
    while heap:
        popped.append(_cairn._heappop_max(heap))
        assert is_max_heap(heap)
    assert popped == sorted(items, reverse=True)


@given(st.lists(st.integers(-20, 20), min_size=1, max_size=80), st.integers(1, 10))
def test_heapreplace_and_heappushpop_keep_the_largest(items, keep):
    # The classic uses: a bounded heap that holds the `keep` largest items seen.
    by_replace = items[:keep]
    by_pushpop = list(by_replace)
    _cairn.heapify(by_replace)
    _cairn.heapify(by_pushpop)
    for item in items[keep:]:
        if item > by_replace[0]:
            _cairn.heapreplace(by_replace, item)
        _cairn.heappushpop(by_pushpop, item)
        assert is_min_heap(by_replace) and is_min_heap(by_pushpop)
    largest = sorted(items, reverse=True)[:keep]
    assert sorted(by_replace, reverse=True) == largest
    assert sorted(by_pushpop, reverse=True) == largest


@given(st.lists(st.integers(-9, 9), max_size=40), st.integers(-9, 9))
def test_max_replace_keeps_max_heap_order(items, item):
    heap = list(items)
    _cairn._heapify_max(heap)
    if not heap:
        return
    assert _cairn._heapreplace_max(heap, item) == max(items)
    assert is_max_heap(heap)
    remaining = sorted(items)[:-1] + [item]
    assert sorted(heap) == sorted(remaining)


# --- results, by identity ---------------------------------------------------------------


class Key:
    """A plain orderable object: its identity matters, its value decides the order."""

    def __init__(self, key):
        self.key = key

    def __lt__(self, other):
        return self.key < other.key

    def __repr__(self):
        return f"Key({self.key})"


@pytest.mark.parametrize("item_key", [-1, 0])
def test_heappushpop_of_an_item_not_above_the_top_returns_it_untouched(item_key):
    heap = [Key(0), Key(1), Key(2)]
    before = list(heap)
    item = Key(item_key)
    assert _cairn.heappushpop(heap, item) is item
    assert all(a is b for a, b in zip(heap, before)) and len(heap) == 3


def test_heappushpop_of_a_larger_item_returns_the_top_and_keeps_the_length():
    heap = [Key(0), Key(1), Key(2)]
    top = heap[0]
    item = Key(5)
    assert _cairn.heappushpop(heap, item) is top
    assert len(heap) == 3 and item in heap and is_min_heap(heap)


@pytest.mark.parametrize("function,item_key,expect_new_on_top", [
    ("heapreplace", 9, False),       # larger than the top: the top is still returned
    ("heapreplace", -9, True),
    ("_heapreplace_max", 9, True),
    ("_heapreplace_max", -9, False),  # smaller than a max-heap's top: likewise
])
def test_replace_returns_the_former_top_whatever_the_item(function, item_key, expect_new_on_top):
    keys = [0, 1, 2, 3, 4]
    heap = [Key(k) for k in (keys if function == "heapreplace" else keys[::-1])]
    top = heap[0]
    item = Key(item_key)
    assert getattr(_cairn, function)(heap, item) is top
    assert (heap[0] is item) == expect_new_on_top
    assert len(heap) == 5 and top not in heap


@pytest.mark.parametrize("function", ["heappop", "_heappop_max"])
def test_pop_of_one_incomparable_item(function):
    lone = object()
    heap = [lone]
    assert getattr(_cairn, function)(heap) is lone
    assert heap == []


@pytest.mark.parametrize("function", ["heappush", "heappushpop"])
def test_empty_list_needs_no_comparison(function):
    heap = []
    item = object()  # no ordering at all
    result = getattr(_cairn, function)(heap, item)
    if function == "heappush":
        assert result is None and heap == [item]
    else:
        assert result is item and heap == []


@pytest.mark.parametrize("function", ["heapreplace", "_heapreplace_max"])
def test_replace_on_one_item_makes_no_comparison(function):
    lone, item = object(), object()
    heap = [lone]
    assert getattr(_cairn, function)(heap, item) is lone
    assert heap == [item]


@pytest.mark.parametrize("function", ["heappop", "_heappop_max", "heapreplace",
                                      "_heapreplace_max"])
def test_emptiness_errors(function):
    heap = []
    arguments = (heap,) if "pop" in function else (heap, 1)
    with pytest.raises(IndexError, match="^index out of range$"):
        getattr(_cairn, function)(*arguments)
    assert heap == []  # the item was not added


# --- which comparisons, and where things end up -----------------------------------------
# Keys are small numbers; labels iN name the item that started at position N, x the item
# argument.

@pytest.mark.parametrize("case,expected_comparisons,expected_final", [
    pytest.param(Case("heapify", (3, 2, 1)), [("i1", "i2"), ("i0", "i2")],
                 ["i2", "i1", "i0"], id="heapify 3 2 1"),
    pytest.param(Case("_heapify_max", (1, 2, 3)), [("i2", "i1"), ("i2", "i0")],
                 ["i2", "i1", "i0"], id="max-heapify 1 2 3"),
    pytest.param(Case("heapify", (1, 2)), [("i0", "i1")], ["i0", "i1"], id="heapify two, ordered"),
    pytest.param(Case("heapify", (2, 1)), [("i0", "i1")], ["i1", "i0"], id="heapify two, reversed"),
    pytest.param(Case("heapify", (1, 1)), [("i0", "i1")], ["i1", "i0"], id="heapify two, equal"),
    pytest.param(Case("_heapify_max", (2, 1)), [("i1", "i0")], ["i0", "i1"],
                 id="max-heapify two, ordered"),
    pytest.param(Case("_heapify_max", (1, 1)), [("i1", "i0")], ["i1", "i0"],
                 id="max-heapify two, equal"),
    # Neither child less than the other: the right child moves up, at every level; a
    # lone child moves up uncompared; every climb stops at once. Five comparisons.
    pytest.param(Case("heapify", (7,) * 6),
                 [("i2", "i5"), ("i3", "i4"), ("i1", "i4"), ("i4", "i5"), ("i0", "i2")],
                 ["i5", "i4", "i2", "i3", "i1", "i0"], id="heapify six equal"),
    pytest.param(Case("_heapify_max", (7,) * 6),
                 [("i5", "i2"), ("i4", "i3"), ("i4", "i1"), ("i5", "i4"), ("i2", "i0")],
                 ["i5", "i4", "i2", "i3", "i1", "i0"], id="max-heapify six equal"),
    # 0, a, b with a == b > 0: the right child b rises.
    pytest.param(Case("_heapify_max", (0, 5, 5)), [("i2", "i1"), ("i2", "i0")],
                 ["i2", "i1", "i0"], id="max tie goes right"),
    # An item equal to its parent stops below it.
    pytest.param(Case("heappush", (1, 2, 3), 2), [("x", "i1")], ["i0", "i1", "i2", "x"],
                 id="push equal to parent"),
    pytest.param(Case("heappush", (1, 2, 3), 1), [("x", "i1"), ("x", "i0")],
                 ["i0", "x", "i2", "i1"], id="push equal to root"),
    # A lone left child moves up without a comparison; only the climb back compares.
    pytest.param(Case("heappop", (0, 1, 2)), [("i2", "i1")], ["i1", "i2"], id="pop three"),
    pytest.param(Case("heappop", (0, 1)), [], ["i1"], id="pop two: no comparison"),
    pytest.param(Case("heappop", (0, 1, 2, 3)), [("i1", "i2"), ("i3", "i1")],
                 ["i1", "i3", "i2"], id="pop four"),
    # Two equal items: swapped, and one comparison of the former first against the new one.
    pytest.param(Case("heapreplace", (4, 4), 4), [("x", "i1")], ["i1", "x"],
                 id="replace among equals"),
    pytest.param(Case("heappushpop", (4, 4), 4), [("i0", "x")], ["i0", "i1"],
                 id="pushpop equal to top"),
    pytest.param(Case("heappushpop", (1, 2, 3), 9), [("i0", "x"), ("i1", "i2"), ("x", "i1")],
                 ["i1", "x", "i2"], id="pushpop larger"),
])
def test_comparisons_and_arrangement(case, expected_comparisons, expected_final):
    outcome = assert_same(case)
    assert comparisons(outcome) == expected_comparisons
    assert outcome.final == expected_final


@pytest.mark.parametrize("function,keys", [
    ("heapify", tuple(range(40))),
    ("_heapify_max", tuple(range(40, 0, -1))),
    ("heapify", tuple(range(3000))),
])
def test_already_ordered_distinct_items_come_back_unchanged(function, keys):
    outcome = assert_same(Case(function, keys))
    assert outcome.final == outcome.before
    # Every parent was still carried down and climbed back: each is the moving operand
    # of its climb (the first of less-than on a min-heap, the second on a max-heap), and
    # no other item climbs.
    pairs = comparisons(outcome)
    if function in MAX_HEAP:
        pairs = [(second, first) for first, second in pairs]
    climbing = {moving for moving, other in pairs
                if not (int(moving[1:]) & 1 and int(other[1:]) == int(moving[1:]) + 1)}
    assert climbing == {f"i{position}" for position in range(len(keys) // 2)}


@pytest.mark.parametrize("function", ["heappush", "heapify", "heappop", "heappushpop"])
@pytest.mark.parametrize("heap_type", ["watched", "slotted", "with_dict"])
def test_subclass_of_list_works_as_a_list(function, heap_type):
    keys = (5, 3, 8, 1, 9, 2)
    item_key = 4 if function.startswith("heappush") else None
    plain = assert_same(Case(function, keys, item_key))
    assert assert_same(Case(function, keys, item_key, heap_type=heap_type)) == plain


def test_subclass_keeps_its_type_through_heapify():
    class Heap(list):
        pass

    heap = Heap([3, 1, 2])
    _cairn.heapify(heap)
    assert type(heap) is Heap and heap == [1, 3, 2]
