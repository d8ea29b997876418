"""Shared fixtures of the functional tests: labelled items that record every comparison
and their own destruction, comparison plans that turn hostile at a chosen comparison,
and a runner that puts one case through an implementation (the module or the model) and
captures everything observable about it.

A case is plain data (`Case`), so it can be run twice on freshly built, identical
objects: once through `_cairn` and once through `model`, and the two `Outcome`s compared.

Hostile code always changes the list through `list`'s own methods (`list.append(heap,
x)` ...), never through the heap object's, so that a recording subclass of list sees
only calls made by the implementation under test.
"""
import collections
import dataclasses
import sys
import weakref
from typing import Optional, Tuple

import _cairn
import model

IMPLEMENTATIONS = {"module": _cairn, "model": model}

ONE_ARGUMENT = ("heappop", "heapify", "_heappop_max", "_heapify_max")
TWO_ARGUMENTS = ("heappush", "heappushpop", "heapreplace", "_heapreplace_max")
POP_LIKE = ("heappop", "_heappop_max")
REPLACE_LIKE = ("heapreplace", "_heapreplace_max")
MAX_HEAP = ("_heappop_max", "_heapify_max", "_heapreplace_max")


class Boom(Exception):
    """Raised by a comparison (or its verdict) on purpose."""


def contents(heap):
    """A plain copy of the list, made without calling any of the heap object's methods."""
    return list.copy(heap)


def label_of(obj):
    return getattr(obj, "label", None) if isinstance(obj, Item) else repr(obj)


def labels(heap):
    return [label_of(x) for x in contents(heap)]


class RecordingList(list):
    """A subclass of list that records every call of an overridden method. Neither the
    module nor the model may make any."""

    def __getattribute__(self, name):
        if name != "calls":
            object.__getattribute__(self, "calls").append("getattr " + name)
        return object.__getattribute__(self, name)


def _recording(name):
    inherited = getattr(list, name)

    def method(self, *arguments, **keywords):
        object.__getattribute__(self, "calls").append(name)
        return inherited(self, *arguments, **keywords)

    method.__name__ = name
    return method


for _name in (
    "__len__", "__getitem__", "__setitem__", "__delitem__", "__iter__", "__reversed__",
    "__contains__", "__eq__", "__ne__", "__lt__", "__le__", "__gt__", "__ge__", "__add__",
    "__iadd__", "__mul__", "__imul__", "__rmul__", "__repr__", "__sizeof__", "append",
    "extend", "insert", "pop", "remove", "clear", "copy", "count", "index", "reverse",
    "sort",
):
    setattr(RecordingList, _name, _recording(_name))
RecordingList.__bool__ = lambda self: (object.__getattribute__(self, "calls").append("__bool__"), True)[1]


def make_heap(heap_type, items):
    if heap_type == "list":
        return list(items)
    heap = RecordingList(items)
    object.__setattr__(heap, "calls", [])
    return heap


def subclass_calls(heap):
    return list(object.__getattribute__(heap, "calls")) if isinstance(heap, RecordingList) else []


# --- hostile plans --------------------------------------------------------------------
# An action is a tuple: its kind, then its parameters.
#   ("raise",)                       the comparison raises Boom
#   ("append",) / ("drop_last",)     grow / shrink the list by one
#   ("stash_last",)                  remove the last item but keep it alive elsewhere
#   ("clear",)                       empty the list
#   ("replace", which, verdict)      which in first/second/both: put fresh items in the
#                                    operands' slots, so the caller's hold is their last;
#                                    with verdict true, answer through a Verdict, whose
#                                    __bool__ runs between the comparison's return and the
#                                    caller's releases (an operand that the caller did not
#                                    hold would already be gone by then)
#   ("replace_dying", which, death, verdict)
#                                    as replace, and the replaced operand runs `death`
#                                    (one of the list-changing kinds) when destroyed
#   ("move_slice",) ("move_refill",) ("move_grow",)
#                                    move the item array, keeping the size: h[:] = copy;
#                                    clear and re-extend; grow a lot, then shrink back
#   ("reverse",)                     rearrange in place, same size
#   ("flip",)                        answer the opposite
#   ("verdict", value)               answer with a non-bool whose __bool__ gives value
#   ("verdict_raises",)              answer with a non-bool whose __bool__ raises
#   ("truthy", obj)                  answer with a plain non-bool object (2, 0, "", [0])
#   ("unordered",)                   return NotImplemented (the host then raises)

def _move_by_slice(heap):
    list.__setitem__(heap, slice(None), list.copy(heap))


def _move_by_refill(heap):
    saved = list.copy(heap)
    list.clear(heap)
    list.extend(heap, saved)


def _move_by_growing(heap):
    size = list.__len__(heap)
    list.extend(heap, [None] * (size * 4 + 64))
    list.__delitem__(heap, slice(size, None))


# Changes that make the list move its item array while keeping its contents and size.
ARRAY_MOVES = {"move_slice": _move_by_slice, "move_refill": _move_by_refill,
               "move_grow": _move_by_growing}

LIST_CHANGES = ("append", "drop_last", "stash_last", "clear", "move_slice", "move_refill",
                "move_grow", "reverse")


class Verdict:
    __slots__ = ("value", "raises", "world")

    def __init__(self, world, value, raises):
        self.world, self.value, self.raises = world, value, raises

    def __bool__(self):
        self.world.log(("bool",))
        if self.raises:
            raise Boom("verdict")
        return self.value

    def __del__(self):
        self.world.log(("del", "verdict"))


class Item:
    """An orderable object with a label; logs each comparison and its own destruction."""

    __slots__ = ("key", "label", "world", "on_death", "__weakref__")

    def __init__(self, world, key, label):
        self.world, self.key, self.label, self.on_death = world, key, label, None

    def __lt__(self, other):
        world = self.world
        world.comparisons += 1
        world.log(("lt", self.label, label_of(other)))
        answer = self.key < other.key
        action = world.plan.get(world.comparisons)
        if action is None:
            return answer
        return world.act(action, self, other, answer)

    # No other operator may ever be asked; if one is, the log shows it. Each declines,
    # so that the host's own fallbacks (the reflected operation after NotImplemented,
    # identity for equality) behave as for an object that defines only less-than.
    def _other_operator(self, name, other):
        self.world.log((name, self.label, label_of(other)))
        return NotImplemented

    def __gt__(self, other):
        return self._other_operator("gt", other)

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
        if self.on_death is not None and world.heap is not None:
            world.change_list(self.on_death)

    def __repr__(self):
        return f"Item({self.label}:{self.key})"


class World:
    """Everything a case's items share: the plan, the log, the heap under test."""

    def __init__(self, plan=()):
        self.plan = dict(plan)
        self.events = []
        self.recording = False
        self.comparisons = 0
        self.heap = None
        self.stash = []
        self.created = 0
        self.added = collections.Counter()
        self.removed = collections.Counter()
        self.refs = {}

    def log(self, event):
        if self.recording:
            self.events.append(event)

    def item(self, key, label=None):
        if label is None:
            label = f"n{self.created}"
            self.created += 1
        made = Item(self, key, label)
        self.refs[label] = weakref.ref(made)
        return made

    # Hostile code, run from a comparison or from a finaliser.

    def act(self, action, first, second, answer):
        kind = action[0]
        self.log(("act",) + action)
        if kind == "raise":
            raise Boom(f"comparison {self.comparisons}")
        if kind == "flip":
            return not answer
        if kind == "verdict":
            return Verdict(self, action[1], False)
        if kind == "verdict_raises":
            return Verdict(self, answer, True)
        if kind == "truthy":
            return action[1]
        if kind == "unordered":
            return NotImplemented
        if kind in ("replace", "replace_dying"):
            which = action[1]
            death = action[2] if kind == "replace_dying" else None
            victims = {"first": [first], "second": [second], "both": [first, second]}[which]
            for victim in victims:
                self.replace(victim, death)
            return Verdict(self, answer, False) if action[-1] else answer
        self.change_list(kind)
        return answer

    def replace(self, victim, death):
        position = self.position_of(victim)
        if position is None:
            return
        victim.on_death = death
        fresh = self.item(victim.key)
        self.tracked(lambda heap: list.__setitem__(heap, position, fresh))

    def position_of(self, target):
        for position, candidate in enumerate(contents(self.heap)):
            if candidate is target:
                return position
        return None

    def change_list(self, kind):
        key = 0
        if kind == "append":
            fresh = self.item(key)
            self.tracked(lambda heap: list.append(heap, fresh))
        elif kind == "drop_last":
            def drop_last(heap):
                if list.__len__(heap):
                    list.__delitem__(heap, -1)
            self.tracked(drop_last)
        elif kind == "stash_last":
            def stash_last(heap):
                if list.__len__(heap):
                    self.stash.append(list.pop(heap))
            self.tracked(stash_last)
        elif kind == "clear":
            self.tracked(list.clear)
        elif kind in ARRAY_MOVES:
            self.tracked(ARRAY_MOVES[kind])
        elif kind == "reverse":
            self.tracked(list.reverse)
        else:
            raise AssertionError(kind)

    def tracked(self, change):
        """Run a change of the heap, booking which labels it added and removed."""
        before = collections.Counter(labels(self.heap))
        change(self.heap)
        after = collections.Counter(labels(self.heap))
        self.added.update(after - before)
        self.removed.update(before - after)


# --- running a case -------------------------------------------------------------------

NO_RESULT = "<no result>"


@dataclasses.dataclass(frozen=True)
class Case:
    function: str
    keys: Tuple[int, ...]
    item_key: Optional[int] = None  # used by the two-argument functions
    heap_type: str = "list"  # "list" or "subclass"
    plan: Tuple = ()  # ((comparison number, action), ...)


@dataclasses.dataclass
class Outcome:
    events: list
    result: object  # a label, NO_RESULT, or the repr of a non-item
    error: Optional[Tuple[str, str]]
    final: list
    refcount_deltas: dict  # label -> change of sys.getrefcount, or "dead"
    subclass_calls: list
    # Not compared between implementations, but checked on their own:
    unaccounted: list = dataclasses.field(compare=False, default_factory=list)
    initial: list = dataclasses.field(compare=False, default_factory=list)
    added: dict = dataclasses.field(compare=False, default_factory=dict)
    removed: dict = dataclasses.field(compare=False, default_factory=dict)
    stash: list = dataclasses.field(compare=False, default_factory=list)


def _count(ref):
    obj = ref()
    return None if obj is None else sys.getrefcount(obj)


def _excess(obj, occurrences):
    return sys.getrefcount(obj) - occurrences[id(obj)]


def _overhead():
    """What _excess reports for an item that exactly one list holds."""
    holder = [Item(World(), 0, "control")]
    ref = weakref.ref(holder[0])
    return _excess(ref(), collections.Counter([id(holder[0])]))


REFCOUNT_OVERHEAD = _overhead()


def _unaccounted(world, heap, held):
    """Labels of live items whose reference count is not explained by the places known
    to hold them: the heap, the stash, and the runner's own list `held`."""
    occurrences = collections.Counter(map(id, contents(heap)))
    occurrences.update(map(id, world.stash))
    occurrences.update(map(id, held))
    return [label for label, ref in world.refs.items()
            if ref() is not None and _excess(ref(), occurrences) != REFCOUNT_OVERHEAD]


def build(case):
    world = World(case.plan)
    items = [world.item(key, f"i{index}") for index, key in enumerate(case.keys)]
    heap = make_heap(case.heap_type, items)
    del items
    argument = None if case.item_key is None else world.item(case.item_key, "x")
    return world, heap, argument


def run(implementation, case):
    """Run one case through `implementation` (the module or the model) on freshly built
    objects and capture everything observable."""
    world, heap, argument = build(case)
    function = getattr(implementation, case.function)
    # Every reference the runner keeps to an item is in `held`, so that it can be
    # accounted for.
    held = [] if argument is None else [argument]
    del argument
    unaccounted = _unaccounted(world, heap, held)
    initial = labels(heap)
    baseline = {label: _count(ref) for label, ref in world.refs.items()}
    world.heap = heap
    world.recording = True
    try:
        if case.function in ONE_ARGUMENT:
            result = function(heap)
        else:
            result = function(heap, held[0])
        error = None
    except Exception as exc:
        result = NO_RESULT
        error = (type(exc).__name__, str(exc))
    # The exception (and the frames it held) is gone by here; so are any items it kept.
    world.recording = False
    world.heap = None
    result_label = result if result is NO_RESULT else label_of(result)
    returned_at = None
    if isinstance(result, Item):
        returned_at = len(held)
        held.append(result)
    del result
    unaccounted += _unaccounted(world, heap, held)
    deltas = {}
    for label, ref in world.refs.items():
        count = _count(ref)
        if count is None:
            deltas[label] = "dead"
        elif label in baseline:
            own = returned_at is not None and held[returned_at] is ref()
            deltas[label] = count - baseline[label] - own
    return Outcome(
        events=world.events,
        result=result_label,
        error=error,
        final=labels(heap),
        refcount_deltas=deltas,
        subclass_calls=subclass_calls(heap),
        unaccounted=sorted(set(unaccounted)),
        initial=initial,
        added=dict(world.added),
        removed=dict(world.removed),
        stash=[label_of(x) for x in world.stash],
    )


def run_both(case):
    """The module's and the model's outcome for one case, after the checks that each
    must pass on its own."""
    outcomes = {name: run(implementation, case) for name, implementation in IMPLEMENTATIONS.items()}
    for name, outcome in outcomes.items():
        assert outcome.unaccounted == [], (name, outcome.unaccounted)
        assert outcome.subclass_calls == [], (name, outcome.subclass_calls)
    return outcomes["module"], outcomes["model"]


def assert_same(case):
    module_outcome, model_outcome = run_both(case)
    if module_outcome != model_outcome:
        _explain(module_outcome, model_outcome)
    return module_outcome


def _explain(module_outcome, model_outcome):
    lines = []
    for field in dataclasses.fields(Outcome):
        if not field.compare:
            continue
        mine, theirs = getattr(module_outcome, field.name), getattr(model_outcome, field.name)
        if mine == theirs:
            continue
        if isinstance(mine, list) and isinstance(theirs, list):
            first = next((i for i, (a, b) in enumerate(zip(mine, theirs)) if a != b),
                         min(len(mine), len(theirs)))
            lines.append(f"{field.name}: first difference at {first}: "
                         f"module {mine[max(0, first - 3):first + 3]} "
                         f"model {theirs[max(0, first - 3):first + 3]} "
                         f"(lengths {len(mine)}, {len(theirs)})")
        else:
            lines.append(f"{field.name}: module {mine!r} model {theirs!r}")
    raise AssertionError("module and model disagree:\n  " + "\n  ".join(lines))


def comparisons(outcome):
    return [event[1:] for event in outcome.events if event[0] == "lt"]
