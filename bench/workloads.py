"""What the benchmark feeds the heaps: item kinds, inputs, and the operations timed.

Every input is made from seeded integer keys below 2**30, so that a run repeats, the
raw-int peer (one digit) takes the ints as they are, and the floats (key + 0.5) are exact
and never NaN, as the raw-float peer assumes.
"""
import random

KEY_LIMIT = 2 ** 30
# Max-heap workloads use the reversed keys MAX_KEY - k: a max-heap of reversed keys makes
# exactly the comparisons that a min-heap of the keys makes.
MAX_KEY = KEY_LIMIT - 1


class Item:
    """A user's own item: ordered by a less-than written in Python."""

    __slots__ = ("key",)

    def __init__(self, key):
        self.key = key

    def __lt__(self, other):
        return self.key < other.key

    def __repr__(self):
        return "Item(%r)" % (self.key,)


# Every kind makes fresh objects in list order, as a program that creates its items as
# they arrive would: the int keys themselves were made in key order, and a list of them
# would walk memory at random where the other kinds walk it in order.
def _ints(keys, first_sequence):
    return [key + 0 for key in keys]


def _floats(keys, first_sequence):
    return [key + 0.5 for key in keys]


def _strs(keys, first_sequence):
    # Fixed width keeps the text order equal to the key order.
    return ["%010d" % key for key in keys]


def _tuples(keys, first_sequence):
    # (priority, sequence number, payload): sixteen keys share a priority, the sequence
    # number settles ties and the payload is never compared.
    return [(key >> 4, first_sequence + index, object()) for index, key in enumerate(keys)]


def _items(keys, first_sequence):
    return [Item(key) for key in keys]


class Kind:
    """value(item) is what equal-ranking items share; a sorted list and a heap that
    took the same steps hold the same values, though not always the same objects."""

    def __init__(self, name, label, make, largest, value=None):
        self.name, self.label, self.make, self.largest = name, label, make, largest
        self.value = value or (lambda item: item)


KINDS = {
    "int": Kind("int", "int", _ints, 10 ** 7),
    "float": Kind("float", "float", _floats, 10 ** 7),
    "str": Kind("str", "str (10 chars)", _strs, 10 ** 7),
    "tuple": Kind("tuple", "(int, int, payload)", _tuples, 10 ** 7, lambda item: item[:2]),
    "pyobj": Kind("pyobj", "Python-level __lt__", _items, 10 ** 6, lambda item: item.key),
}


class Op:
    """One timed operation. shape: "build" (a list arranged in place), "push" (onto an
    empty list), "drain" (every item popped), "steady" (on a full heap, which keeps its
    size), "sort" (build, then drain). counted: scripts/instructions.sh counts it too."""

    def __init__(self, name, label, shape, functions, unit, reverse=False, largest=10 ** 7,
                 largest_by_kind=None, counted=True):
        self.name, self.label, self.shape, self.counted = name, label, shape, counted
        self.functions = functions  # the module functions the operation calls
        self.unit = unit  # what the figures are per: "item" or "op"
        self.reverse = reverse  # a max-heap workload, on reversed keys
        self.largest, self.largest_by_kind = largest, largest_by_kind or {}

    def largest_for(self, kind):
        return self.largest_by_kind.get(kind, self.largest)


OPS = [
    Op("heapify", "heapify", "build", ("heapify",), "item"),
    Op("push_all", "push all (heappush n items onto [])", "push", ("heappush",), "item"),
    Op("pop_all", "pop all (heappop until empty)", "drain", ("heappop",), "item"),
    Op("pushpop", "heappushpop on a full heap (the item goes in)", "steady", ("heappushpop",), "op"),
    Op("pushpop_small", "heappushpop of an item below the top (handed straight back)",
       "steady", ("heappushpop",), "op", counted=False),
    Op("replace", "heapreplace on a full heap", "steady", ("heapreplace",), "op"),
    Op("heapify_max", "_heapify_max", "build", ("_heapify_max",), "item", reverse=True),
    Op("pop_all_max", "pop all (_heappop_max until empty)", "drain", ("_heappop_max",),
       "item", reverse=True, largest=10 ** 5,
       # The floors of ints and floats are held at every size; elsewhere the max-heap
       # drain, the min-heap's sift in the other order, stops at 10**5 to save time.
       largest_by_kind={"int": 10 ** 7, "float": 10 ** 7}),
    Op("replace_max", "_heapreplace_max on a full heap", "steady", ("_heapreplace_max",),
       "op", reverse=True),
    Op("heapsort", "heap-sort (heapify, then pop all)", "sort", ("heapify", "heappop"),
       "item", largest=10 ** 6, counted=False),
]
OPS_BY_NAME = {op.name: op for op in OPS}


class Keys:
    """The integer keys behind the inputs, made once per size and shared by every kind."""

    def __init__(self, seed):
        self.seed = seed
        self._size = None
        self._cache = {}

    def _cached(self, n, key, make):
        if n != self._size:  # one size at a time: 10**7 keys are large
            self._size = n
            self._cache = {}
        if key not in self._cache:
            self._cache[key] = make()
        return self._cache[key]

    def distinct(self, n):
        """A random permutation of range(n)."""
        def make():
            keys = list(range(n))
            random.Random(self.seed * 1000003 + n).shuffle(keys)
            return keys
        return self._cached(n, "distinct", make)

    def hold(self, n, operation, count, sift):
        """Keys for a steady-state run (the hold model of event simulation): a heap of n
        random event times, then count new times, each the time just taken out plus a
        random delay of 1 to 2n. Returns (initial keys, new keys).

        The new keys depend on what each step takes out, so they are found by running the
        steps once on the int keys with the module under test (ordinary ints: its answer
        is the host's). operation is "pushpop" or "replace".
        """
        def make():
            rng = random.Random(self.seed * 7919 + n)
            initial = [rng.randrange(2 * n) for _ in range(n)]
            heap = list(initial)
            sift["heapify"](heap)
            new_keys = []
            if operation == "pushpop":
                pushpop = sift["heappushpop"]
                taken = heap[0]
                for _ in range(count):
                    key = taken + rng.randrange(1, 2 * n + 1)
                    new_keys.append(key)
                    taken = pushpop(heap, key)
            else:
                replace = sift["heapreplace"]
                for _ in range(count):
                    key = heap[0] + rng.randrange(1, 2 * n + 1)
                    new_keys.append(key)
                    replace(heap, key)
            if max(new_keys) >= KEY_LIMIT:
                raise ValueError("hold-model keys outgrew the raw-int peer's range")
            return initial, new_keys
        return self._cached(n, ("hold", operation, count), make)


def below_every_key(count):
    """Keys below every heap key: push-pop hands such an item straight back."""
    return [-1 - index % 1000 for index in range(count)]


def reversed_keys(keys):
    return [MAX_KEY - key for key in keys]
