"""The objects a hostile world puts in its heap, and the answers its comparisons give.

An `Item` is ordered by its key; every comparison it takes part in goes through its
world, which counts it, logs it and may answer with a hostile action. It logs its own
destruction and may then run one more action (`on_death`). Plain objects (ints, floats,
strs, tuples) take the module's inline comparison; an item compares with the numeric
ones too, so that guarded and inline comparisons meet in one heap.
"""
import weakref


class Boom(Exception):
    """Raised on purpose by a comparison or by the truth test of its answer."""


def label_of(obj, plain_labels=None):
    """An item's own label; a plain object's from the world that made it (equal plain
    objects are still told apart); anything else by its type and value."""
    if isinstance(obj, Item):
        return obj.label
    if plain_labels is not None and id(obj) in plain_labels:
        return plain_labels[id(obj)]
    return f"{type(obj).__name__}:{obj!r}"


def _key_of(obj):
    if isinstance(obj, Item):
        return obj.key
    if type(obj) in (int, float):
        return obj
    return None


# Texts of the plain values, by key + 1: each is made afresh from its text. They span
# what the inline comparison tells apart: signs and lengths of ints, infinities, zeros
# and NaN, the three widths of str.
PLAIN_INTS = ("-1180591620717411303424", "-300", "1000000", "1000001", "1099511627776",
              "18446744073709551617", "1000000000000000000000000000000")
PLAIN_FLOATS = ("nan", "-inf", "-0.0", "0.5", "1.5", "2.5", "inf")
PLAIN_STRS = ("0", "\u0101", "a", "\U0001f600", "ab", "\u0101b", "b")


def make_plain(kind, key, serial):
    """A fresh plain object of `kind` ("int", "float", "str", "pair") ranked by key."""
    index = min(max(key, -1), 5) + 1
    if kind == "int":
        return int(PLAIN_INTS[index])
    if kind == "float":
        return float(PLAIN_FLOATS[index])
    if kind == "str":
        return "k" + PLAIN_STRS[index]
    if kind == "pair":
        inner = int(PLAIN_INTS[index])
        return (inner, "p" + str(serial)) if key % 2 else ((inner, "q"), str(serial))
    raise ValueError(kind)


class Verdict:
    """A comparison's answer that is not a bool; its truth test may raise. Its world
    keeps a weak reference, to see that no call keeps it past the comparison."""

    __slots__ = ("world", "value", "raises", "__weakref__")

    def __init__(self, world, value, raises):
        self.world, self.value, self.raises = world, value, raises
        world.verdicts.append(weakref.ref(self))

    def __bool__(self):
        self.world.log(("bool",))
        if self.raises:
            raise Boom("truth test")
        return self.value

    def __del__(self):
        self.world.log(("del", "verdict"))


class Item:
    __slots__ = ("key", "label", "world", "on_death", "partner", "__weakref__")

    def __init__(self, world, key, label):
        self.world, self.key, self.label = world, key, label
        self.on_death = None
        self.partner = None  # itself, while hostile code leaves it in a cycle

    def __lt__(self, other):
        key = _key_of(other)
        if key is None:
            return NotImplemented
        return self.world.compare(self, other, self.key < key)

    def __gt__(self, other):
        if isinstance(other, Item):
            # The reflection of an item's less-than that declined: decline too.
            return self._other_operator("gt", other)
        key = _key_of(other)
        if key is None:
            return NotImplemented
        # The reflection of `plain < item`.
        return self.world.compare(other, self, key < self.key)

    # No other operator may ever be asked; if one is, the log shows it. Each declines,
    # so that the host's own fallbacks (identity for equality, the reflected operation
    # after NotImplemented) behave as for an object that defines only less-than.
    def _other_operator(self, name, other):
        self.world.log((name, self.label, self.world.label(other)))
        return NotImplemented

    def __le__(self, other):
        return self._other_operator("le", other)

    def __ge__(self, other):
        return self._other_operator("ge", other)

    def __eq__(self, other):
        return self._other_operator("eq", other)

    def __ne__(self, other):
        return self._other_operator("ne", other)

    __hash__ = object.__hash__

    def __del__(self):
        world = self.world
        world.log(("del", self.label))
        if self.on_death is not None and world.armed:
            world.run_action((self.on_death,), None, None)

    def __repr__(self):
        return f"<{self.label}:{self.key}>"
