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


class Kind:
    """make(keys, first sequence number): fresh items in list order, as a program that
    creates its items as they arrive would (the int keys themselves were made in key order,
    and a list of them would walk memory at random). ops: the names of the operations it
    is timed in, or None for every one."""

    def __init__(self, name, label, make, largest, ops=None):
        self.name, self.label, self.make, self.largest, self.ops = name, label, make, largest, ops

    def runs(self, op):
        return self.ops is None or op.name in self.ops


def made_in_key_order(make_one):
    """make for items created in the order of their keys, as a list of numbers made in
    order and then shuffled holds them: each slot points at a random address."""
    def make(keys, first):
        items = [None] * len(keys)
        for position in sorted(range(len(keys)), key=keys.__getitem__):
            items[position] = make_one(keys[position])
        return items
    return make


KINDS = {kind.name: kind for kind in [
    Kind("int", "int", lambda keys, first: [key + 0 for key in keys], 10 ** 7),
    Kind("float", "float", lambda keys, first: [key + 0.5 for key in keys], 10 ** 7),
    # Fixed width keeps the text order equal to the key order.
    Kind("str", "str (10 chars)", lambda keys, first: ["%010d" % key for key in keys], 10 ** 7),
    # (priority, sequence number, payload): sixteen keys share a priority, the sequence
    # number settles ties and the payload is never compared.
    Kind("tuple", "(int, int, payload)", lambda keys, first: [
        (key >> 4, first + index, object()) for index, key in enumerate(keys)], 10 ** 7),
    Kind("pyobj", "Python-level __lt__", lambda keys, first: [Item(key) for key in keys],
         10 ** 6),
    # Where the items lie decides what a large heapify or pop must fetch, and how
    # construction walks a long list (bench/README.md, "The physical floor").
    Kind("int_scattered", "int, at random addresses", made_in_key_order(lambda key: key + 0),
         10 ** 7, ops=("heapify", "pop_all")),
    Kind("float_scattered", "float, at random addresses",
         made_in_key_order(lambda key: key + 0.5), 10 ** 7, ops=("heapify", "pop_all")),
]}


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


class OneAtATime:
    """Values made once and kept while their group (a size, or a size and kind) is the one
    in use: 10**7 items are large."""

    def __init__(self):
        self._group, self._values = None, {}

    def get(self, group, key, make):
        if group != self._group:
            self._group, self._values = group, {}
        if key not in self._values:
            self._values[key] = make()
        return self._values[key]


class Keys:
    """The integer keys behind the inputs, made once per size and shared by every kind."""

    def __init__(self, seed):
        self.seed, self._cache = seed, OneAtATime()

    def distinct(self, n):
        """A random permutation of range(n)."""
        def make():
            keys = list(range(n))
            random.Random(self.seed * 1000003 + n).shuffle(keys)
            return keys
        return self._cache.get(n, "distinct", make)

    def hold(self, n, operation, count, sift):
        """Keys for a steady-state run (the hold model of event simulation): a heap of n
        random event times, then count new times, each the time taken out (by a push-pop;
        about to be, by a replace) plus a random delay of 1 to 2n. Returns (initial keys,
        new keys). The new keys depend on what each step takes out, so they are found by
        running the steps once on the int keys with sift's functions; operation is
        "pushpop" or "replace"."""
        def make():
            rng = random.Random(self.seed * 7919 + n)
            initial = [rng.randrange(2 * n) for _ in range(n)]
            heap, new_keys = list(initial), []
            sift["heapify"](heap)
            step, taken = sift["heappushpop" if operation == "pushpop" else "heapreplace"], heap[0]
            for _ in range(count):
                new_keys.append((taken if operation == "pushpop" else heap[0]) +
                                rng.randrange(1, 2 * n + 1))
                taken = step(heap, new_keys[-1])
            if max(new_keys) >= KEY_LIMIT:
                raise ValueError("hold-model keys outgrew the raw-int peer's range")
            return initial, new_keys
        return self._cache.get(n, ("hold", operation, count), make)


def reversed_keys(keys):
    return [MAX_KEY - key for key in keys]
