"""Less-than between built-in items answers exactly as the host's own `<` does.

Exact ints, floats, strs and tuples of them may be compared without asking the host;
these tables pin the values where such a shortcut is easiest to get wrong. Every pair
is put through each site that compares two items and checked against `a < b` itself,
including the exception a failing comparison raises.
"""
import math
import random

import pytest
from hypothesis import given
from hypothesis import strategies as st

import _cairn
import model
from counted import FIRST_UNCACHED_INT
import tuning_table


def fresh_int(value):
    # Separate objects, so that no answer can come from identity.
    return int(str(value))


def fresh_float(value):
    return float(repr(value))


def fresh_str(value):
    return "".join(list(value)) if value else str()


# Where an int's layout changes: zero (no digit), one digit below 2**30, two from 2**30
# (on 3.12 and later, the end of the "compact" ints), three from 2**60, and beyond a
# machine word; each with its neighbours and its negative, and big ints that share their
# top digit or their digit count. FIRST_UNCACHED_INT is a one-digit int that no version
# caches, so that equal ints of one digit meet as two objects on every version.
BIG = [0, 1, -1, 2, -2, FIRST_UNCACHED_INT, -FIRST_UNCACHED_INT, -(2**30 - 1), 2**30 - 1, 2**30, -(2**30), 2**30 + 1, -(2**30 + 1),
       2**31, 2**60 - 1, -(2**60 - 1), 2**60, -(2**60), 2**60 + 1, 2**62, 2**63 - 1, 2**63, -(2**63),
       -(2**63) - 1, 2**64, 2**64 + 1, -(2**64), 2**90 + 5, 2**90 + 2**60, 10**40, -(10**40), 10**40 + 1]

INT_PAIRS = [(fresh_int(a), fresh_int(b)) for a in BIG for b in BIG]

FLOATS = [0.0, -0.0, 1.5, -1.5, math.inf, -math.inf, math.nan, 1e308, 5e-324, -5e-324]
FLOAT_PAIRS = [(fresh_float(a), fresh_float(b)) for a in FLOATS for b in FLOATS]

STRS = ["", "a", "ab", "abc", "ab\x00", "b", "\xe9", "a\xe9", "a\xff", "\u20ac", "a\u20ac",
        "\U0001f600", "a\U0001f600", "ab\u20ac", "ab\U0001f600", "\x7f", "\x80",
        # Longer than a machine word, differing just before, at and after its end, and in
        # bytes with the top bit set (compared unsigned).
        "abcdefgh", "abcdefgi", "abcdefg\xff", "abcdefghi", "abcdefghij", "abcdefgh\x80",
        "abcdefgh\x7f", "abcdefghijklmnop", "abcdefghijklmnoq", "abcdefghijklmnopq",
        "\xffbcdefgh", "\x01bcdefgh"]
STR_PAIRS = [(fresh_str(a), fresh_str(b)) for a in STRS for b in STRS]

# Subclasses, which the inline comparison must leave to the host.
class Int(int):
    pass


class Str(str):
    pass


NAN = float("nan")

TUPLE_PAIRS = [
    ((), ()), ((), (1,)), ((1,), ()), ((1,), (1, 2)), ((1, 2), (1,)), ((1, 2, 3), (1, 2, 4)),
    ((1, "a"), (1, "b")), ((1, "b", 0), (1, "a", 9)), ((2**70, 1), (2**70, 2)),
    (((1, 2), 3), ((1, 2), 4)), (((1,),), ((1, 2),)), (((1, 2), 3), ((1, 3), 0)),
    ((1.0, 2), (1.0, 3)), ((-0.0, 2), (0.0, 1)), ((fresh_float(NAN), 1), (fresh_float(NAN), 2)),
    ((NAN, 1), (NAN, 2)),  # the same NaN object: identity makes the first pair equal
    ((1, 2.0), (1, 2)), ((1, True), (1, 1)), ((True, 1), (1, 2)),  # mixed kinds
    ((1, "a"), (1, 2)), (("a",), (1,)),  # unorderable mixtures raise
    ((0,) * 30, (0,) * 29 + (1,)),
    # Leading ints of every layout, deciding or tied; what follows a tie must be walked.
    ((0, "b"), (0, "a")), ((-1, 9), (0, 0)), ((0, 0), (-1, 9)), ((-5, 1), (-3, 0)),
    ((2**30 - 1, 0), (2**30, 0)), ((-(2**30), 0), (-(2**30) + 1, 0)), ((2**30, 1), (2**30, 0)),
    ((2**64, 0), (-(2**64), 1)), ((3, 2**70), (3, 2**70 + 1)), ((7,), (7, 0)), ((7, 0), (7,)),
    ((True, 0), (1, 1)), ((1, 0), (True, 1)), ((1.5, 0), (1, 1)), ((Int(1), 0), (2, 0)),
    # Tied leading ints, the second ints deciding, tied, or of another kind or layout.
    ((3, -1), (3, 0)), ((3, 0), (3, -1)), ((3, 5, "b"), (3, 5, "a")), ((3, 2**40), (3, 5)),
    ((3, 0.5), (3, 1)), ((3, True), (3, 0)),
    # Leading floats deciding, tied, NaN on either side, of another kind beside them.
    ((1.5, "b"), (2.5, "a")), ((2.5, 0), (1.5, 9)), ((fresh_float(NAN), 0), (1.0, 0)),
    ((1.0, 0), (fresh_float(NAN), 0)), ((math.inf, 0), (1e308, 1)), ((1.5,), (2.5,)),
    ((2.5, 0), (Int(1), 0)),
]

# Pairs the inline comparison must leave alone: bool, subclasses, mixed types.
MIXED_PAIRS = [(True, 2), (False, True), (True, False), (False, 0), (0, True), (1, 1.5), (2.5, 2),
               (Int(3), 2), (Int(2**40), 2**40), (-(2**40), Int(-(2**41))), (Str("b"), "a"),
               (1, "a"), (None, 1), (3, Int(5))]


def nest(value, depth):
    for _ in range(depth):
        value = (value,)
    return value


DEEP_PAIRS = [(nest(1, 20), nest(2, 20)), (nest(2, 20), nest(1, 20)), (nest("a", 40), nest("a", 40))]


def host_outcome(a, b):
    try:
        return ("value", bool(a < b))
    except Exception as error:  # noqa: BLE001 - the exception itself is the outcome
        return ("raised", type(error), str(error))


def module_outcomes(a, b):
    """Asks `a < b` at the comparison sites of the module, each in a form that shows the answer:
    push-pop's own question, the climb (construction of two items, a push) and the descent
    of a pop, in each order."""

    def observe(run):
        try:
            return ("value", run())
        except Exception as error:  # noqa: BLE001
            return ("raised", type(error), str(error))

    def heappushpop():
        return _cairn.heappushpop([a], b) is a  # the top comes back only when top < item

    def heapify():
        pair = [a, b]  # one comparison: the item from position 0 against the one from 1
        _cairn.heapify(pair)
        return pair[0] is a

    def heapify_max():
        pair = [b, a]  # the max-heap's one comparison asks position 1 < position 0
        _cairn._heapify_max(pair)
        return pair[0] is b

    def heappush():
        heap = [b]  # the pushed item climbs above its parent when it is less
        _cairn.heappush(heap, a)
        return heap[0] is a

    def heappop():
        # The last item (a) takes the top's place and goes down past the two children,
        # asking left < right on the way; if a won, it then meets itself, and stays.
        heap = [a, a, b, a]
        _cairn.heappop(heap)
        return heap[0] is a

    def heappop_max():
        # The max-heap's descent asks right < left; if b won, a climbs back toward it
        # and, b being the greater, stays below.
        heap = [a, b, a, a]
        _cairn._heappop_max(heap)
        return heap[0] is b

    return {name: observe(run) for name, run in
            [("heappushpop", heappushpop), ("heapify", heapify),
             ("_heapify_max", heapify_max), ("heappush", heappush),
             ("heappop", heappop), ("_heappop_max", heappop_max)]}


# A pair of one object (a cached small int, an interned str) cannot show which way the
# answer went, so only pairs of two objects are asked.
ALL_PAIRS = [(a, b) for a, b in
             INT_PAIRS + FLOAT_PAIRS + STR_PAIRS + TUPLE_PAIRS + MIXED_PAIRS + DEEP_PAIRS
             if a is not b]


@pytest.mark.parametrize("a, b", ALL_PAIRS, ids=lambda value: repr(value)[:40])
def test_every_comparison_site_answers_as_the_host(a, b):
    expected = host_outcome(a, b)
    for site, outcome in module_outcomes(a, b).items():
        assert outcome == expected, site


class Recording:
    """An element whose comparisons are seen: a tuple holding it must go to the host."""

    def __init__(self, key, log):
        self.key, self.log = key, log

    def __eq__(self, other):
        self.log.append(("eq", self.key, other.key))
        return self.key == other.key

    def __lt__(self, other):
        self.log.append(("lt", self.key, other.key))
        return self.key < other.key

    __hash__ = None


@pytest.mark.parametrize("left, right, seen", [
    # The first elements already differ: the host never reaches the objects.
    ((1, "x"), (2, "y"), []),
    # Equal first elements: the host asks equality of the objects, then less-than.
    ((1, "x"), (1, "y"), [("eq", "x", "y"), ("lt", "x", "y")]),
    # Equal all the way: equality only, then the lengths decide.
    ((1, "x"), (1, "x", 0), [("eq", "x", "x")]),
])
def test_tuple_holding_a_python_object_is_compared_by_the_host(left, right, seen):
    log = []
    wrap = lambda t: tuple(Recording(e, log) if isinstance(e, str) else e for e in t)  # noqa: E731
    a, b = wrap(left), wrap(right)
    expected = bool(a < b)
    del log[:]
    assert (_cairn.heappushpop([a], b) is a) == expected
    assert log == seen


# Construction over a list of nothing but one-digit ints, or of nothing but exact floats,
# skips the guard altogether; one item of any other kind, wherever it stands, must send it
# back to the guarded path. Either way the arrangement must be the one the model builds
# with the host's comparisons: for floats that includes NaN (false both ways), -0.0 equal
# to 0.0, and ties among equal values, which only the objects' identities show.
ONE_DIGIT_LIMIT = 2**30


class Float(float):
    """Ordered backwards when it is the left operand: a construction that compared it
    without asking the host would arrange it differently."""

    def __lt__(self, other):
        return float(other) < float(self)


CONSTRUCTION_KINDS = {
    "int": (
        fresh_int,
        st.one_of(
            st.integers(-3, 3),
            st.integers(-(ONE_DIGIT_LIMIT - 1), ONE_DIGIT_LIMIT - 1),
            st.sampled_from([ONE_DIGIT_LIMIT - 1, -(ONE_DIGIT_LIMIT - 1), 0]),
        ),
        [True, ONE_DIGIT_LIMIT, -ONE_DIGIT_LIMIT, 2**61, -(2**64), 1.0, Int(2)],
    ),
    "float": (
        fresh_float,
        st.one_of(
            st.sampled_from([0.0, -0.0, 1.5, -1.5, math.inf, -math.inf, math.nan]),
            st.floats(-4, 4, allow_nan=False),
            st.floats(),
        ),
        [Float(1.5), Float(math.nan), 1, True, -(2**64), 2**1100],
    ),
}
INTRUDER_PLACES = ["start", "middle", "end"]


def with_intruder(items, intruder):
    if intruder is not None:
        value, place = intruder
        where = {"start": 0, "middle": len(items) // 2, "end": len(items)}[place]
        items.insert(where, value)
    return items


def assert_arranged_as_the_model(build, items):
    expected, actual = list(items), list(items)
    build(expected)
    getattr(_cairn, build.__name__)(actual)
    assert [id(item) for item in actual] == [id(item) for item in expected]


@pytest.mark.parametrize("kind", sorted(CONSTRUCTION_KINDS))
@pytest.mark.parametrize("build", [model.heapify, model._heapify_max], ids=["min", "max"])
@given(data=st.data())
def test_construction_over_one_kind_arranges_as_the_model(build, kind, data):
    fresh, keys, intruders = CONSTRUCTION_KINDS[kind]
    items = [fresh(key) for key in data.draw(st.lists(keys, max_size=80), label="keys")]
    intruder = data.draw(st.none() | st.tuples(st.sampled_from(intruders),
                                               st.sampled_from(INTRUDER_PLACES)), label="intruder")
    assert_arranged_as_the_model(build, with_intruder(items, intruder))


def large_keys(kind, rng, size):
    if kind == "int":
        return [fresh_int(rng.randrange(-(2**30) + 1, 2**30) // rng.choice([1, 2**20]))
                for _ in range(size)]
    # Few distinct values, so that ties are common, and NaNs scattered among them.
    return [fresh_float(rng.choice([math.nan, -0.0, 0.0, rng.randrange(50) / 4, rng.random()]))
            for _ in range(size)]


# Past model.POSTORDER_THRESHOLD items construction takes its post-order walk.
@pytest.mark.parametrize("kind", sorted(CONSTRUCTION_KINDS))
@pytest.mark.parametrize("intruder_place", [None] + INTRUDER_PLACES)
@pytest.mark.parametrize("size", tuning_table.construction_sizes()[:3])
@pytest.mark.parametrize("build", [model.heapify, model._heapify_max], ids=["min", "max"])
def test_large_construction_over_one_kind_arranges_as_the_model(build, size, intruder_place, kind):
    rng = random.Random(size)
    items = large_keys(kind, rng, size)
    intruder = None if intruder_place is None else (CONSTRUCTION_KINDS[kind][2][0], intruder_place)
    assert_arranged_as_the_model(build, with_intruder(items, intruder))
