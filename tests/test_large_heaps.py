"""Heaps large enough for every way the module runs a descent.

A sift chooses how to descend by the span of the subtree below its start, from the tiers
of its kind of key in heap/tuning.json (one-digit ints, floats, strs, instances of Python
classes, tuples, anything else), and construction from a table of its own. Each tier is
compiled once per order and per kind of key, so each case below is one tier x order x
kind, named after the tier, at a size whose descent from the top takes that tier
(tuning_table.sizes), built so that the descent runs to a chosen leaf (the last
position, whose parent may have no second child), checked against sorted order and
item identity. The failing cases plant a trap item beside that path, or where
construction's last sifts meet it, and check what the list keeps.
"""
import collections
import functools
import itertools
import operator
import random
import sys

import pytest

import _cairn
from counted import FIRST_UNCACHED_INT
import model
import tuning_table
from profiles import PROFILE, sized


class Key:
    """An item compared by Python code: the host is asked for every pair."""

    __slots__ = ("key",)

    def __init__(self, key):
        self.key = key

    def __lt__(self, other):
        if isinstance(other, Trap):
            return other > self
        return self.key < other.key


class Boom(Exception):
    pass


class Trap:
    """Stands for `value` in comparisons, and raises Boom when compared while it sits at
    position `at` of `heap` (anywhere, when `at` is None)."""

    def __init__(self, value, heap=None, at=None):
        self.value, self.heap, self.at = value, heap, at
        self.key = value.key if isinstance(value, Key) else value

    def _check(self):
        if self.at is None or list.__getitem__(self.heap, self.at) is self:
            raise Boom("trap")

    def __lt__(self, other):
        self._check()
        return self.value < (other.value if isinstance(other, Trap) else other)

    def __gt__(self, other):
        self._check()
        return (other.value if isinstance(other, Trap) else other) < self.value


class Grower(Trap):
    """Stands for `value`, and appends `extra` to `heap` the first time it is compared:
    the sift must then stop with the size error, whatever the comparison answered."""

    def __init__(self, value, heap, extra, at=None):
        super().__init__(value, heap, at)
        self.extra, self.grown = extra, False

    def _check(self):
        if not self.grown and (self.at is None or list.__getitem__(self.heap, self.at) is self):
            self.grown = True
            self.heap.append(self.extra)


LIMIT = 10 ** 6

# Each kind makes an item of a given rank; ranks order the items as their keys do. No
# kind makes the interpreter's cached small ints, whose counts move on their own. Each
# descends by the table of the keys its first compared item makes the sift expect.
TABLE_OF_KIND = {"ints": "int_float_and_instance_tiers",
                 "big ints": "int_float_and_instance_tiers",
                 "floats": "int_float_and_instance_tiers", "strs": "compact_ascii_str_tiers",
                 "long strs": "compact_ascii_str_tiers", "tuples": "tuple_tiers",
                 "int tuples": "tuple_tiers", "float tuples": "tuple_tiers",
                 "bytes": "other_key_tiers",
                 "class items": "int_float_and_instance_tiers",
                 "mixed": "int_float_and_instance_tiers",
                 "mixed, floats first": "int_float_and_instance_tiers"}
BASE = FIRST_UNCACHED_INT
KINDS = {
    "ints": lambda rank: rank + BASE,
    "big ints": lambda rank: rank + 2 ** 40,  # more than one digit: no shortcut
    "floats": float,
    "strs": lambda rank: f"{rank:07d}",  # shorter than a word: compared in full
    "long strs": lambda rank: f"{rank:012d}",  # compared by two words each
    "tuples": lambda rank: (rank // 4, f"{rank:07d}"),  # tied leads walked in full
    "int tuples": lambda rank: (rank // 4, rank + BASE),  # decided by the two ints
    "float tuples": lambda rank: (rank / 4, rank),  # decided by the floats
    "bytes": lambda rank: b"%07d" % rank,  # of no kind a sift expects
    "class items": Key,
    # The path's items are ints, the others floats: the descent starts on ints and
    # meets pairs that only the host can compare; then the other way round.
    "mixed": lambda rank: float(rank + BASE) if rank % 2 else rank + BASE,
    "mixed, floats first": lambda rank: rank + BASE if rank % 2 else float(rank + BASE),
}

assert set(TABLE_OF_KIND) == set(KINDS)

# Every size here follows the tuning the module under test was compiled with
# (tuning_table): the checked rounds build with the small tiers (-DCAIRN_TUNING=small),
# whose lists of a few thousand items take every tier. A checked run of a release build,
# and the everyday count, keep to lists of 2**15 + 6 items at most: each case runs, but a
# tier wider than that is not taken there. The full count takes every tier at its real
# size, as CI's suites on the oldest and the newest version's wheel do: the widest tiers'
# loops are the same on every version between.
LARGEST = 2 ** 15 + 6 if PROFILE in ("checked", "dev") else None


def capped(size):
    return size if LARGEST is None else min(size, LARGEST)


# {kind: {tier: size}}, and construction's {tier: size}.
SIZES = {kind: {tier: capped(size) for tier, size in tuning_table.sizes(table).items()}
         for kind, table in TABLE_OF_KIND.items()}
CONSTRUCTION_SIZES = tuning_table.sizes("construction_tiers")
# Past construction's widest tier: the size at which its top sift takes that tier, and
# one whose top few levels all do.
CONSTRUCTION_TOP = list(CONSTRUCTION_SIZES.values())[-1]
CONSTRUCTION_WIDEST = {"top sift": CONSTRUCTION_TOP + 1,
                       "top levels": capped(4 * (CONSTRUCTION_TOP - 6) + 6)}
# A push climbs, which takes no tier: deep enough for a trap five levels up.
PUSH_SIZE = 2 ** 11 + 6

ORDERS = {
    "min": {"pop": _cairn.heappop, "replace": _cairn.heapreplace, "heapify": _cairn.heapify},
    "max": {"pop": _cairn._heappop_max, "replace": _cairn._heapreplace_max,
            "heapify": _cairn._heapify_max},
}


def make(kind, order, rank):
    """The item of kind whose place in order is rank (rank 0 belongs at the top)."""
    return KINDS[kind](rank if order == "min" else LIMIT - rank)


def key_of(item):
    return item.key if isinstance(item, (Key, Trap)) else item


def assert_heap_order(heap, order):
    keys = [item.key if isinstance(item, (Key, Trap)) else item for item in heap]
    # keys[1::2] are the left children of keys[0], keys[1], ...; keys[2::2] the right.
    for children in (keys[1::2], keys[2::2]):
        if order == "min":
            assert not any(map(operator.lt, children, keys))
        else:
            assert not any(map(operator.lt, keys, children))


def path_to(position):
    path = set()
    while position > 0:
        path.add(position)
        position = (position - 1) >> 1
    return path | {0}


def depth_of(position):
    return (position + 1).bit_length() - 1


def heap_steering_to(kind, order, size, target):
    """A heap whose descent from the top follows the path to target: on each level the
    item on the path ranks just above its sibling and everything deeper."""
    return list(steering_items(kind, order, size, target))


@functools.lru_cache(maxsize=8)
def steering_items(kind, order, size, target):
    # The last few shapes are kept: each test changes only its own copy of the list.
    # The items of one level rank alike, one place below the level's item on the path.
    ranks = []
    for depth in range(size.bit_length()):
        ranks += [2 * depth + 1] * 2 ** depth
    del ranks[size:]
    for position in path_to(target):
        ranks[position] -= 1
    return tuple(make(kind, order, rank) for rank in ranks)


@functools.lru_cache(maxsize=None)
def shuffled(size):
    """range(size) in an order of its own, the same for every test that asks."""
    return tuple(random.Random(size).sample(range(size), size))


def same_objects(heap, expected):
    """Whether heap holds exactly the objects of expected, each as often, in any order.
    Only the positions where the two lists differ are counted, so that a sift, which
    moves a path's items, is checked against a list laid out as it leaves the rest."""
    if len(heap) != len(expected):
        return False
    differ = list(map(operator.is_not, heap, expected))
    return (collections.Counter(map(id, itertools.compress(heap, differ))) ==
            collections.Counter(map(id, itertools.compress(expected, differ))))


CASES = [(kind, order, tier) for kind in KINDS for order in ORDERS for tier in SIZES[kind]]


@pytest.mark.parametrize("kind, order, tier", CASES)
def test_replace_and_pop_descend_the_whole_path(kind, order, tier):
    size = SIZES[kind][tier]  # even: the last parent has a single child
    operations = ORDERS[order]

    heap = heap_steering_to(kind, order, size, size - 1)
    top, before = heap[0], list(heap)
    item = make(kind, order, LIMIT // 2)  # belongs below everything: it sinks to the leaf
    assert operations["replace"](heap, item) is top
    assert heap[size - 1] is item
    assert same_objects(heap, [item] + before[1:])
    assert_heap_order(heap, order)

    heap = heap_steering_to(kind, order, size + 1, size - 1)
    top, last, before = heap[0], heap[-1], list(heap)
    assert operations["pop"](heap) is top
    assert len(heap) == size
    assert same_objects(heap, [last] + before[1:-1])
    assert_heap_order(heap, order)
    assert last in heap


@pytest.mark.parametrize("kind, tier", [(kind, tier) for kind in KINDS for tier in SIZES[kind]])
def test_pushpop_descends_the_whole_path(kind, tier):
    size = SIZES[kind][tier]
    heap = heap_steering_to(kind, "min", size, size - 1)
    top, before = heap[0], list(heap)
    item = make(kind, "min", LIMIT // 2)
    assert _cairn.heappushpop(heap, item) is top
    assert heap[size - 1] is item
    assert same_objects(heap, [item] + before[1:])


@pytest.mark.parametrize("kind, order, reaching",
                         [(kind, order, reaching) for kind in KINDS for order in ORDERS
                          for reaching in CONSTRUCTION_WIDEST])
def test_construction_of_large_lists(kind, order, reaching):
    size = CONSTRUCTION_WIDEST[reaching]  # odd and even sizes both appear
    heap = [make(kind, order, rank % (size // 3)) for rank in shuffled(size)]
    before = list(heap)
    assert ORDERS[order]["heapify"](heap) is None
    assert same_objects(heap, before)
    assert_heap_order(heap, order)
    assert sorted(map(key_of, heap)) == sorted(map(key_of, before))


@pytest.mark.parametrize("kind, order", [(kind, order) for kind in KINDS for order in ORDERS])
def test_construction_descends_to_a_parent_with_one_child(kind, order):
    size = CONSTRUCTION_TOP  # even: the last parent has a single child
    heap = heap_steering_to(kind, order, size, size - 1)
    heap[0] = make(kind, order, LIMIT // 2)  # sinks from the top, along the path
    before = list(heap)
    assert ORDERS[order]["heapify"](heap) is None
    assert heap[size - 1] is before[0]
    assert same_objects(heap, before)
    assert_heap_order(heap, order)


def reference_counts(items):
    return [sys.getrefcount(item) for item in items]


def fail_pop_or_replace(heap, operation, kind, order, extra):
    """Pops heap, or replaces its top, where a comparison is planted to fail: to raise,
    or, with extra, to grow the list by extra. Checks what the failure leaves (the former
    top out of the list and released, not returned; the new item in it; every other item
    kept) and returns the list as it was before."""
    top, before = heap[0], list(heap)
    item = make(kind, order, LIMIT // 2)
    counts = reference_counts([top, item])
    expected, text = (Boom, "trap") if not extra else (RuntimeError, "list changed size")
    with pytest.raises(expected, match=text):
        if operation == "replace":
            ORDERS[order]["replace"](heap, item)
        else:
            ORDERS[order]["pop"](heap)
    in_list = 1 if operation == "replace" else 0
    assert reference_counts([top, item]) == [counts[0] - 1, counts[1] + in_list]
    # The new top, where the sift started, is the item given or the list's last.
    assert same_objects(heap, ([item] + before[1:] if in_list else before[-1:] + before[1:-1])
                        + extra)
    return before


@pytest.mark.parametrize("kind, order, tier", CASES)
@pytest.mark.parametrize("operation", ["replace", "pop"])
@pytest.mark.parametrize("failure", ["raises", "grows the list"])
def test_a_failing_comparison_deep_in_the_descent(failure, operation, kind, order, tier):
    size = SIZES[kind][tier]
    heap = heap_steering_to(kind, order, size + 1, size - 1)
    # Beside the path, ten levels down (or the lowest but one of a shallower heap): met
    # by the descent, not by the climb.
    path = sorted(path_to(size - 1), key=depth_of)
    on_path = path[min(10, len(path) - 2)]
    sibling = on_path + 1 if on_path % 2 else on_path - 1
    extra = [] if failure == "raises" else [Key(-1)]
    heap[sibling] = Trap(heap[sibling]) if not extra else Grower(heap[sibling], heap, extra[0])
    fail_pop_or_replace(heap, operation, kind, order, extra)


@pytest.mark.parametrize("kind, order", [(kind, order) for kind in KINDS for order in ORDERS])
def test_a_failing_comparison_in_construction_fetching_ahead(kind, order):
    size = CONSTRUCTION_WIDEST["top levels"]
    heap = [make(kind, order, rank + 1) for rank in shuffled(size - 1)] + [None]
    # Position 8 is sifted early, by the plain descent, where the trap (the best item of
    # its subtree) climbs back to 8; it raises when the sift from its parent, one of the
    # last ones, which fetch ahead, compares it there with its sibling. That sibling, at
    # 7, is of the kind, and so sets the kind of that descent.
    heap[-1] = heap[8]
    heap[8] = Trap(make(kind, order, 0), heap, 8)
    before = list(heap)
    with pytest.raises(Boom):
        ORDERS[order]["heapify"](heap)
    assert same_objects(heap, before)


# A list built in post-order, a fifth longer than the threshold (3001 items at the release
# tuning), whose walk takes both of its passes.
POSTORDER_SIZE = model.POSTORDER_THRESHOLD + model.POSTORDER_THRESHOLD // 5 + 1


def postorder_landmarks(size):
    """Positions whose comparison fails at each kind of step of construction's walk over
    a list built in post-order: the first parent it sifts (the last but one of the
    bottom parents' level), a child of the first of the second pass (the last parent),
    and one reached by climbing from a left child (the root's left child)."""
    parents = size >> 1
    level_start = 1
    while level_start * 2 <= parents + 1:
        level_start *= 2
    level_start -= 1
    return {"first sift": 2 * (level_start - 1) + 1, "second pass": size - 1,
            "an ascent": 1}


# Lists built in post-order: one that stays in the cache, with a second pass longer than
# the starting points the walk asks for ahead, and one too long to scan, its objects at
# random addresses, whose walk looks ahead.
STEP_SIZES = {"a fifth past the threshold": POSTORDER_SIZE,
              "in the cache": 3 * tuning_table.UNSCANNED_FROM // 4,
              "too long to scan": tuning_table.UNSCANNED_FROM + 6}


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("order", ORDERS)
@pytest.mark.parametrize("step", ["first sift", "second pass", "an ascent"])
@pytest.mark.parametrize("size", STEP_SIZES)
def test_a_failing_comparison_at_each_step_of_construction(size, step, order, kind):
    size = STEP_SIZES[size]
    heap = made_by_rank(shuffled(size), lambda rank: make(kind, order, rank % 50))
    position = postorder_landmarks(size)[step]
    heap[position] = Trap(heap[position])  # raises when first compared
    before = list(heap)
    with pytest.raises(Boom):
        ORDERS[order]["heapify"](heap)
    assert same_objects(heap, before)


@pytest.mark.parametrize("kind, order, tier", CASES)
@pytest.mark.parametrize("operation", ["replace", "pop"])
@pytest.mark.parametrize("failure", ["raises", "grows the list"])
def test_a_failing_comparison_in_the_climb(failure, operation, kind, order, tier):
    size = SIZES[kind][tier]
    heap = heap_steering_to(kind, order, size + 1, size - 1)
    # The last item of the path moves up one level in the descent, where it is harmless;
    # it fails there only when the climb from the leaf meets it.
    parent = (size - 2) >> 1
    extra = [] if failure == "raises" else [Key(-1)]
    heap[size - 1] = (Trap(heap[size - 1], heap, parent) if not extra
                      else Grower(heap[size - 1], heap, extra[0], parent))
    before = fail_pop_or_replace(heap, operation, kind, order, extra)
    assert heap[parent] is before[size - 1]


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("pushed", ["of the kind", "class item"])
@pytest.mark.parametrize("failure", ["raises", "grows the list"])
def test_a_failing_comparison_in_the_climb_of_a_push(failure, pushed, kind):
    size = PUSH_SIZE
    heap = heap_steering_to(kind, "min", size, size - 1)
    extra = [] if failure == "raises" else [Key(-1)]
    expected, text = (Boom, "trap") if not extra else (RuntimeError, "list changed size")
    # The pushed item belongs at the top. Of the kind, its climb meets a trap five levels
    # up; as an instance of a Python class (its climb asks the host from the start), it
    # is the trap itself.
    position = size
    for _ in range(5):
        position = (position - 1) >> 1
    best = make(kind, "min", -2)
    if pushed == "of the kind":
        item = best
        heap[position] = (Trap(heap[position]) if not extra
                          else Grower(heap[position], heap, extra[0]))
    else:
        item = Trap(best) if not extra else Grower(best, heap, extra[0])
    before = list(heap)
    with pytest.raises(expected, match=text):
        _cairn.heappush(heap, item)
    assert same_objects(heap, before + [item] + extra)


class Loose(Key):
    """An instance of a Python class that compares by its key with items of any kind,
    and lets a trap decide, as Key does."""

    __slots__ = ()

    def __lt__(self, other):
        if isinstance(other, Trap):
            return other > self
        return self.key < key_of(other)

    def __gt__(self, other):
        if isinstance(other, Trap):
            return other < self
        return key_of(other) < self.key


ONE_OFF_KINDS = {"int": lambda rank: rank + 1000, "float": lambda rank: float(rank + 1000),
                 "class item": lambda rank: Loose(rank + 1000)}


class Picky(Loose):
    """Raises Boom when compared with one given item, and only then."""

    __slots__ = ("partner",)

    def __init__(self, key, partner):
        super().__init__(key)
        self.partner = partner

    def __lt__(self, other):
        if other is self.partner:
            raise Boom("trap")
        return super().__lt__(other)

    def __gt__(self, other):
        if other is self.partner:
            raise Boom("trap")
        return super().__gt__(other)


@pytest.mark.parametrize("order", ORDERS)
@pytest.mark.parametrize("top", ONE_OFF_KINDS)
@pytest.mark.parametrize("first_child", ONE_OFF_KINDS)
@pytest.mark.parametrize("failure", [None, "in the last climb", "in the last descent"])
@pytest.mark.parametrize("size", [CONSTRUCTION_TOP, tuning_table.UNSCANNED_FROM + 6],
                         ids=["kinds scanned", "kinds not scanned"])
def test_construction_by_the_kinds_of_the_top_and_its_first_child(size, failure, first_child,
                                                                  top, order):
    # A list of ints whose last sift, from the top, takes construction's widest tier: the
    # top's kind chooses the keys of the whole construction (after a scan of the list, or
    # in a list too long to scan, for every pair), its first child's those of that sift.
    sign = 1 if order == "min" else -1
    heap = [sign * rank + 1000 for rank in shuffled(size)]
    # The best two items sit at 1 and 2, so only the last sift compares them together.
    heap[1] = ONE_OFF_KINDS[first_child](-2 * sign)
    if failure == "in the last descent":
        heap[2] = Picky(1000 - sign, heap[1])
    heap[0] = ONE_OFF_KINDS[top](sign * size)  # belongs at the bottom
    if failure == "in the last climb":
        heap[0] = Trap(heap[0])  # carried down whole, first compared in the climb back
    before = list(heap)
    if failure:
        with pytest.raises(Boom):
            ORDERS[order]["heapify"](heap)
    else:
        assert ORDERS[order]["heapify"](heap) is None
        assert_heap_order(heap, order)
        assert heap[0] is before[1]
    assert same_objects(heap, before)


def heapify_failing_at_a_leaf(heap, order, failure, extra_item):
    """Builds heap with, as failure says, nothing planted, or at a leaf whose sibling
    exists (so that its parent's descent compares the two) a trap that raises, or one
    that appends extra_item; checks that every item, and the appended one, stays."""
    leaf = len(heap) - 3
    extra = [] if failure != "grows the list" else [extra_item]
    if failure == "raises":
        heap[leaf] = Trap(heap[leaf])
    elif failure == "grows the list":
        heap[leaf] = Grower(heap[leaf], heap, extra_item)
    before = list(heap)
    if failure:
        expected, text = (Boom, "trap") if not extra else (RuntimeError, "list changed size")
        with pytest.raises(expected, match=text):
            ORDERS[order]["heapify"](heap)
    else:
        assert ORDERS[order]["heapify"](heap) is None
        assert_heap_order(heap, order)
    assert same_objects(heap, before + extra)


def made_in_turn(ranks, make_one):
    """Items made by rank, in the list in the order of the ranks given, one block after
    another: a filler first takes up the blocks that earlier tests left free among used
    ones, which would scatter the items over the heap."""
    filler = [make_one(0) for _ in range(1 << 19)]
    items = [make_one(rank) for rank in ranks]
    del filler
    return items


def made_one_after_another(ranks, make_one):
    """Items made by rank (made_in_turn), in the list in the order of their addresses."""
    return sorted(made_in_turn(ranks, make_one), key=id)


def made_by_rank(ranks, make_one):
    """Items made in the order of their ranks, in the list in the order of ranks: each
    slot points at a random address."""
    made = {rank: make_one(rank) for rank in sorted(ranks)}
    return [made[rank] for rank in ranks]


# Lists whose objects lie in memory in different orders: the walk of a long list of ints
# or floats looks ahead unless they follow its slots, forwards or backwards.
LAYOUTS = {
    "in list order": made_one_after_another,
    "in reversed list order": lambda ranks, make_one: made_one_after_another(
        ranks, make_one)[::-1],
    "at random addresses": made_by_rank,
}


def pairs_in_list_order(items):
    """How many of the pairs that construction samples for the layout lie as close as
    objects in list order do."""
    layout = tuning_table.LAYOUT
    stride, samples = layout["layout_stride"], layout["layout_samples"]
    spacing = (len(items) - stride) // samples
    most_apart = stride * layout["list_order_bytes_per_item"]
    return sum(abs(id(items[sample * spacing + stride]) - id(items[sample * spacing]))
               <= most_apart for sample in range(samples))


@pytest.mark.parametrize("order", ORDERS)
@pytest.mark.parametrize("first", ONE_OFF_KINDS)
@pytest.mark.parametrize("failure", [None, "raises", "grows the list"])
def test_construction_too_long_to_scan_meets_other_kinds_throughout(failure, first, order):
    # Too long to scan, the list is built with every pair tested for its first item's
    # kind, or for a class item's with every pair asked of the host. One item in four is
    # of one of the other two kinds, so that the sifts of every tier, not only the top's,
    # meet pairs that the keys first tried do not decide; a failing leaf fails in the
    # descent of its parent's sift, one of the narrowest tier. The items are made by
    # rank, at random addresses, so that the walk looks ahead (other tests build long
    # lists in list order).
    size = tuning_table.UNSCANNED_FROM + 6
    sign = 1 if order == "min" else -1
    others = [kind for kind in ONE_OFF_KINDS if kind != first]
    ranks = shuffled(size)
    kind_at = {rank: first if position % 4 != 3 else others[position % 8 // 4]
               for position, rank in enumerate(ranks)}
    heap = made_by_rank(ranks, lambda rank: ONE_OFF_KINDS[kind_at[rank]](sign * rank))
    heapify_failing_at_a_leaf(heap, order, failure, Loose(0))


# Where one item of another kind sits in a list of ints or floats too long to scan: a
# place for each way the walk meets an item first (heap/sift.h), as a position of
# a list whose size is a multiple of four, so that its first leaf is the right child of
# a parent met on an ascent, whose left child is a parent.
FIRST_MET = {
    "the first starting point": lambda size: model.top_bit_of(size // 2 + 1) - 2,
    "the last starting point": lambda size: size // 4,
    "a parent met on an ascent": lambda size: size // 4 - 1,
    "the top, met last": lambda size: 0,
    "the first leaf, beside a parent": lambda size: size // 2,
    "a left leaf": lambda size: size - 1,
    "a right leaf": lambda size: size - 2,
}
# The list's kind, and the item of another kind planted in it: for ints, one of no int
# type and one of two digits, which fail the kind's test at each of its two steps.
PLANTED = {("int", "float"): ONE_OFF_KINDS["float"],
           ("int", "two-digit int"): lambda rank: rank + 1000 + 2 ** 40,
           ("float", "int"): ONE_OFF_KINDS["int"]}
OTHER_KIND_CASES = [(place, kind, planted, order) for place in FIRST_MET
                    for kind, planted in PLANTED for order in ORDERS]


@pytest.mark.parametrize("place, kind, planted, order",
                         sized(OTHER_KIND_CASES, OTHER_KIND_CASES[::5]))
def test_construction_too_long_to_scan_meets_one_item_of_another_kind(place, kind, planted,
                                                                      order):
    # A list of one kind too long to scan is sifted unguarded while every item its walk
    # has met is of that kind, then with the keys that test each pair. One item of
    # another kind, ranked among the rest, sits where the walk meets it first: a sift that
    # compared it unguarded would read it as the wrong kind and arrange the list otherwise
    # than the model, which compares as the host does.
    size = tuning_table.UNSCANNED_FROM + 4
    sign = 1 if order == "min" else -1
    ranks = shuffled(size)
    heap = [ONE_OFF_KINDS[kind](sign * rank) for rank in ranks]
    position = FIRST_MET[place](size)
    heap[position] = PLANTED[kind, planted](sign * ranks[position])
    expected = list(heap)
    (model.heapify if order == "min" else model._heapify_max)(expected)
    assert ORDERS[order]["heapify"](heap) is None
    assert all(map(operator.is_, heap, expected))


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("kind", ["int", "float"])
@pytest.mark.parametrize("order", ORDERS)
def test_construction_too_long_to_scan_in_every_layout(layout, kind, order):
    # Where the objects lie decides only what the walk asks for ahead: in every layout it
    # makes the model's comparisons and leaves the model's arrangement. The top's left
    # child is of another kind, so that the walk sifts unguarded up to its last two
    # sifts, which then test their pairs.
    size = tuning_table.UNSCANNED_FROM + 4
    sign = 1 if order == "min" else -1
    heap = LAYOUTS[layout](shuffled(size), lambda rank: ONE_OFF_KINDS[kind](sign * rank))
    in_order = pairs_in_list_order(heap) >= tuning_table.LAYOUT["layout_samples_in_order"]
    if layout == "at random addresses":
        assert not in_order  # the fixture lies as it says
    elif not in_order:
        # The interpreter's allocator packs objects; the C library's, with a sanitizer's
        # or a checker's guard bytes around each (PYTHONMALLOC=malloc), spreads them out.
        pytest.skip("this allocator spaces objects further apart than list order")
    heap[1] = ONE_OFF_KINDS["float" if kind == "int" else "int"](sign * size)
    expected = list(heap)
    (model.heapify if order == "min" else model._heapify_max)(expected)
    assert ORDERS[order]["heapify"](heap) is None
    assert all(map(operator.is_, heap, expected))


@pytest.mark.parametrize("extra", [8, 9])
@pytest.mark.parametrize("small_depth", [0, 1])
@pytest.mark.parametrize("kind", ["int", "float"])
@pytest.mark.parametrize("order", ORDERS)
def test_construction_too_long_to_scan_stops_each_climb_at_its_start(extra, small_depth,
                                                                    kind, order):
    # Keys large and small by turns from one depth to the next, so that every item of a
    # small depth ranks above its parent and its children alike: a sift's climb that went
    # past its start would carry it into the part of the tree not yet sifted. Near the
    # end of the last level some sifts reach a leaf above the depth they could descend to,
    # the case where a climb bounded by depth alone would go too far. The objects are made
    # in list order, the layout whose walk climbs without branches.
    size = tuning_table.UNSCANNED_FROM + extra
    sign = 1 if order == "min" else -1
    ranks = [sign * (position + (0 if depth_of(position) % 2 == small_depth else size))
             for position in range(size)]
    heap = made_in_turn(ranks, ONE_OFF_KINDS[kind])  # the keys keep their places
    if pairs_in_list_order(heap) < tuning_table.LAYOUT["layout_samples_in_order"]:
        pytest.skip("this allocator spaces objects further apart than list order")
    expected = list(heap)
    (model.heapify if order == "min" else model._heapify_max)(expected)
    assert ORDERS[order]["heapify"](heap) is None
    assert all(map(operator.is_, heap, expected))


def fours_places(size):
    """Positions of a list too long to scan whose first pass (f - 1 down to size // 4,
    f the first position of the bottom parents' level) the walk in list order takes
    three starting points alone (f - 1 to f - 3), then four at a time from f - 4, which
    leaves 3 on division by 4, then the last few alone: a place for each visit."""
    f = model.top_bit_of(size // 2 + 1) - 1
    last = size // 4
    trailing = next(start for start in range(f - 4, last - 1, -4) if start - 3 < last)
    assert (f - 4) & 3 == 3 and trailing >= last and (trailing & 1) and ((f - 8) >> 2) & 1
    return {"a starting point alone": f - 1, "an ascent from one alone": (f - 2) >> 1,
            "the first of four": f - 4, "its parent": (f - 4) >> 1,
            "its grandparent": (f - 4) >> 2, "the ascent after four": (f - 8) >> 3,
            "the second of four": f - 5, "the third of four": f - 6,
            "the parent of the third and fourth": (f - 6) >> 1, "the fourth of four": f - 7,
            "a starting point after the fours": last,
            "an ascent from one after the fours": trailing >> 1}


def fours_places_and_leaves(size):
    """fours_places, and the two leaves of each starting point there: a starting point's
    sift meets them first."""
    places = fours_places(size)
    leaves = {f"the {side} leaf of {name[2:] if name.startswith('a ') else name}":
              2 * places[name] + offset
              for name in ("a starting point alone", "the first of four", "the second of four",
                           "the third of four", "the fourth of four",
                           "a starting point after the fours")
              for side, offset in (("left", 1), ("right", 2))}
    return {**places, **leaves}


FOURS_SIZE = tuning_table.UNSCANNED_FROM + 4


@pytest.mark.parametrize("place", fours_places_and_leaves(FOURS_SIZE))
@pytest.mark.parametrize("kind", ["int", "float"])
@pytest.mark.parametrize("order", ORDERS)
def test_a_failing_comparison_at_each_visit_of_the_walk_in_list_order(place, kind, order):
    # The walk of a long list whose objects lie in list order takes its starting points
    # four at a time, each visit a sift of its own; an instance of a Python class that
    # raises when first compared sits where one visit meets it first (a parent it sifts,
    # or a leaf below a starting point), so that its sift, guarded once the walk has met
    # an item of another kind, fails there, and the walk stops with every item kept.
    size = FOURS_SIZE
    sign = 1 if order == "min" else -1
    heap = made_one_after_another(shuffled(size), lambda rank: ONE_OFF_KINDS[kind](sign * rank))
    if pairs_in_list_order(heap) < tuning_table.LAYOUT["layout_samples_in_order"]:
        pytest.skip("this allocator spaces objects further apart than list order")
    position = fours_places_and_leaves(size)[place]
    heap[position] = Trap(heap[position])
    before = list(heap)
    with pytest.raises(Boom):
        ORDERS[order]["heapify"](heap)
    assert same_objects(heap, before)


TUPLE_SHAPES = [lambda rank: (rank // 4, rank, None),  # the commonest, led by two ints
                lambda rank: (rank / 4 + 0.125, rank),  # led by floats
                lambda rank: (rank // 4 + 2 ** 40, rank),  # led by ints of two digits
                lambda rank: (rank // 4,),  # too short for the straight comparison
                lambda rank: Loose((rank // 4, rank))]  # no tuple: the host compares it


@pytest.mark.parametrize("order", ORDERS)
@pytest.mark.parametrize("failure", [None, "raises", "grows the list"])
def test_construction_of_tuples_too_long_to_scan(failure, order):
    # A list led by a tuple, too long to scan, is built asking ahead for its tuples'
    # leading elements. One item in four is of a shape the straight comparison leaves to
    # the full one or the host, so that sifts of every tier meet such pairs and the
    # fetches ahead meet items that are no tuples; a failing leaf fails in the descent of
    # its parent's sift.
    size = tuning_table.UNSCANNED_FROM + 6
    sign = 1 if order == "min" else -1
    ranks = shuffled(size)
    heap = [TUPLE_SHAPES[0 if position % 4 != 3 else 1 + position % 16 // 4](sign * rank)
            for position, rank in enumerate(ranks)]
    heapify_failing_at_a_leaf(heap, order, failure, Loose((0,)))
