"""Heaps of strs, where the sifts compare compact ASCII strs by words of eight characters.

A pair of such strs is decided by its first eight characters and its last eight of the
shorter length when both have 8 to 16, by the first eight alone when they differ and
the strs are longer, and character by character otherwise; any other pair (a str of
wider characters, a subclass, another type) falls back to the full comparison or the
host. These cases put keys on every side of those borders into every operation and
check the list, the results and any exception against the model.
"""
import random

import pytest
from hypothesis import given
from hypothesis import strategies as st

import _cairn
import model


def fresh(text):
    # A new object each time: no answer may come from identity, nor from interning.
    return "".join(list(text)) if text else str()


class Str(str):
    pass


# Pairs whose order only the characters at a border decide: the lengths around 8 and 16
# where the words start and stop covering the shorter str, one str a prefix of the other,
# differences in the first word, in the overlap of the two words, in the second word
# only, and bytes with the top bit set (compared unsigned, as code points).
BORDER_PAIRS = [
    ("abcdefg", "abcdefh"), ("abcdefg", "abcdefgh"), ("abcdefgh", "abcdefg"),
    ("abcdefgh", "abcdefgi"), ("abcdefgh", "abcdefgh\x00"), ("abcdefgh\x00", "abcdefgh"),
    ("abcdefghi", "abcdefghj"), ("abcdefghi", "abcdefgzi"), ("abcdefghij", "abcdefghi"),
    ("0000000123", "0000000124"), ("0000000123", "0000000133"), ("0000000123", "0000001123"),
    ("abcdefghijklmno", "abcdefghijklmnp"), ("abcdefghijklmnop", "abcdefghijklmnoq"),
    ("abcdefghijklmnop", "abcdefghijklmnopq"), ("abcdefghijklmnopq", "abcdefghijklmnop"),
    ("abcdefghijklmnopq", "abcdefghijklmnopr"), ("abcdefghijklmnopq", "abcdefgiijklmnopq"),
    ("abcdefghXjklmnopqrs", "abcdefghYjklmnopqr"), ("abcdefgh" * 3, "abcdefgh" * 3 + "a"),
    ("abcdefg\x7f", "abcdefg\x01"), ("\x7fbcdefghij", "\x01bcdefghij"), ("", "abcdefgh"),
    # One side not ASCII: Latin-1, two and four bytes a character, against ASCII.
    ("abcdefgh\xe9", "abcdefghi"), ("abcdefghi", "abcdefgh\xe9"), ("\xe9bcdefghij", "abcdefghij"),
    ("abcdefgh\u20ac", "abcdefghij"), ("abcdefghij", "abcdefgh\U0001f600"),
    ("abcdefgh\u20acx", "abcdefgh\u20acy"), ("abcdefgh", "abcdefgh\u20ac"),
]


def host_order(a, b):
    return a < b, b < a


@pytest.mark.parametrize("a, b", BORDER_PAIRS, ids=lambda value: repr(value)[:24])
def test_every_site_orders_a_border_pair_as_the_host(a, b):
    a, b = fresh(a), fresh(b)
    less, greater = host_order(a, b)
    # Construction, both orders: one comparison of position 1 against position 0.
    pair = [b, a]
    _cairn.heapify(pair)
    assert (pair[0] is a) == less
    pair = [a, b]
    _cairn._heapify_max(pair)
    assert (pair[0] is b) == less
    # A push climbs above its parent only when less.
    heap = [b]
    _cairn.heappush(heap, a)
    assert (heap[0] is a) == less
    # A pop's descent asks left < right of the two children, then climbs.
    # The last item moved to the top sinks to a leaf and stays there: it is greater (in
    # the max-heap, less) than every key. On a tie the right child (a) is taken.
    heap = [fresh(""), b, a, "\U0010ffff"]
    _cairn.heappop(heap)
    assert heap[0] is (b if greater else a)
    heap = ["\U0010ffff", b, a, fresh("")]
    _cairn._heappop_max(heap)
    assert heap[0] is (b if less else a)


# Alphabet and lengths chosen so that drawn keys share long prefixes and cross every
# border: ASCII mostly, with characters of every width and a NUL among them.
ALPHABET = st.sampled_from("ab\x00\x7f") | st.sampled_from(["\xe9", "\u20ac", "\U0001f600"])
STEMS = ["", "abab", "abababa", "abababab", "ababababab", "abababababababa", "abababababababab"]


@st.composite
def strs(draw):
    stem = draw(st.sampled_from(STEMS))
    tail = draw(st.lists(ALPHABET | st.just("a"), max_size=4))
    text = stem + "".join(tail)
    return Str(text) if draw(st.integers(0, 19)) == 0 else fresh(text)


OPERATIONS = ["heappush", "heappop", "heapreplace", "heappushpop", "_heappop_max",
              "_heapreplace_max"]


def run(module, items, steps):
    """Builds a heap of items with module, then runs the steps; returns what each call gave
    (by identity, or the exception) and the final list."""
    heap = list(items)
    outcomes = []
    max_heap = any(name.endswith("_max") for name, _ in steps)
    for name, argument in [("_heapify_max" if max_heap else "heapify", None)] + steps:
        function = getattr(module, name)
        try:
            result = function(heap) if argument is None else function(heap, argument)
            outcomes.append(("value", id(result)))
        except Exception as error:  # noqa: BLE001 - the exception itself is the outcome
            outcomes.append(("raised", type(error), str(error)))
    return outcomes, [id(item) for item in heap]


@given(items=st.lists(strs(), max_size=60), data=st.data())
def test_heaps_of_strs_run_as_the_model(items, data):
    max_heap = data.draw(st.booleans(), label="max heap")
    names = [name for name in OPERATIONS if name.endswith("_max") == max_heap]
    steps = data.draw(st.lists(st.tuples(st.sampled_from(names), strs()), max_size=30),
                      label="steps")
    steps = [(name, None if name in ("heappop", "_heappop_max") else item)
             for name, item in steps]
    assert run(_cairn, items, steps) == run(model, items, steps)


# Heaps of each kind with a shortcut, and items that kind cannot be compared with.
SHORTCUT_KINDS = {
    "strs": (lambda rank: fresh("%010d" % rank), [3, b"abcdefgh", None]),
    "ints": (lambda rank: rank + 1000, ["abcdefghij", None]),
    "floats": (lambda rank: rank + 0.5, ["abcdefghij", None]),
}


@pytest.mark.parametrize("kind, intruder",
                         [(kind, intruder) for kind, (_, intruders) in SHORTCUT_KINDS.items()
                          for intruder in intruders], ids=repr)
@pytest.mark.parametrize("name, place", [("heapify", 17), ("_heapify_max", 17), ("heappop", 2),
                                         ("_heappop_max", 2), ("heapreplace", 2),
                                         ("heappush", 20)])
def test_a_heap_meeting_another_type_fails_as_the_model(name, place, kind, intruder):
    # A sorted list is a heap (reversed, a max-heap); the intruder sits where the
    # operation's sift meets it: a child of the top for a pop or replace, on the pushed
    # item's path for a push, anywhere for a construction.
    make = SHORTCUT_KINDS[kind][0]
    generator = random.Random(7)
    items = sorted(make(generator.randrange(1, 10**6)) for _ in range(41))
    if name.endswith("_max"):
        items.reverse()
    items[place] = intruder
    argument = make(0)  # below every key: a pushed item climbs to the top
    outcomes = []
    for module in (_cairn, model):
        heap = list(items)
        try:
            if name in ("heappush", "heapreplace"):
                getattr(module, name)(heap, argument)
            else:
                getattr(module, name)(heap)
            outcome = ("value",)
        except Exception as error:  # noqa: BLE001
            outcome = ("raised", type(error), str(error))
        outcomes.append((outcome, [id(item) for item in heap]))
    assert outcomes[0] == outcomes[1]
    assert outcomes[0][0][0] == "raised"


# Large enough for the descents that fetch ahead; keys of one fixed width, as a program
# that formats its numbers would make, and keys whose first words mostly tie.
@pytest.mark.parametrize("size", [600, 5000, 40000])
@pytest.mark.parametrize("form", ["%010d", "%020d", "%05d", "key-%d"])
def test_large_heaps_of_strs_pop_in_sorted_order(size, form):
    generator = random.Random(size)
    items = [fresh(form % generator.randrange(size * 4)) for _ in range(size)]
    for build, pop, order in [(_cairn.heapify, _cairn.heappop, sorted(items)),
                              (_cairn._heapify_max, _cairn._heappop_max,
                               sorted(items, reverse=True))]:
        heap = list(items)
        build(heap)
        assert [pop(heap) for _ in range(size)] == order
    heap = []
    for item in items:
        _cairn.heappush(heap, item)
    assert [_cairn.heappop(heap) for _ in range(size)] == sorted(items)
