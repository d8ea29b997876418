"""A world of items whose comparisons fight back, shared by the stateful suite, the
thread and leak tests and the fuzz target.

A `World` owns one heap (a list or a subclass of list), every item made for it, and a
*plan*: which comparison, counted from the start of the current call, runs which hostile
action. The same world type runs against the module or against the executable model, so
two twin worlds fed the same calls must tell the same story; `perform` runs one call and
returns an `Outcome` that holds everything observable about it.

Everything hostile code does to the heap goes through `list`'s own functions, never the
heap object's methods, and through `World.tracked`, which books what entered and what left
the list. With that book, the module's promise can be judged on its own: the list changes
by exactly what hostile code did, the call's argument, and the one item the call takes
out (returned on success, released on a failed pop, replace or push-pop).
"""
import collections
import dataclasses
import gc
import re
import sys
import time
import weakref
from typing import Optional, Tuple

import model
from support import ARRAY_MOVES

FUNCTIONS = model.FUNCTION_NAMES
ONE_ARGUMENT = ("heappop", "heapify", "_heappop_max", "_heapify_max")
TAKES_ONE_OUT = ("heappop", "_heappop_max", "heapreplace", "_heapreplace_max", "heappushpop")


class Boom(Exception):
    """Raised on purpose by a comparison or by the truth test of its answer."""


# --- what may come out of a call ---------------------------------------------------------

_OWN = {
    ("TypeError", model.HEAP_MUST_BE_LIST),
    ("IndexError", model.INDEX_OUT_OF_RANGE),
    ("RuntimeError", model.LIST_CHANGED_SIZE),
}
_HOST = [
    ("TypeError", re.compile(r"\w+ expected 2 arguments?, got \d+")),
    ("TypeError", re.compile(r"_cairn\.\w+\(\) takes exactly one argument \(\d+ given\)")),
    ("TypeError", re.compile(r"[\w.]+\(\) takes no keyword arguments")),
    # Unordered operands: the host's own answer to a comparison nobody implements.
    ("TypeError", re.compile(r"'<' not supported between instances of '\w+' and '\w+'")),
]


def is_allowed(error):
    """Is (type name, text) one of the failures a call may end in?"""
    if error is None or error in _OWN or error[0] == "Boom":
        return True
    return any(error[0] == kind and pattern.fullmatch(error[1]) for kind, pattern in _HOST)


# --- items --------------------------------------------------------------------------------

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


# Texts of the plain values, by key + 1: each is made afresh from its text.
PLAIN_INTS = ("-1180591620717411303424", "-300", "1000000", "1000001", "1099511627776",
              "18446744073709551617", "1000000000000000000000000000000")
PLAIN_FLOATS = ("nan", "-inf", "-0.0", "0.5", "1.5", "2.5", "inf")
PLAIN_STRS = ("0", "\u0101", "a", "\U0001f600", "ab", "\u0101b", "b")


class Verdict:
    """A comparison's answer that is not a bool; its truth test may raise."""

    __slots__ = ("world", "value", "raises", "__weakref__")

    def __init__(self, world, value, raises):
        self.world, self.value, self.raises = world, value, raises
        world.verdicts.append(weakref.ref(self))

    def __bool__(self):
        self.world.log(("bool",))
        if self.raises:
            raise Boom("truth test")
        return self.value


class Item:
    """Ordered by key; every comparison goes through its world, which counts it, logs it
    and may answer with a hostile action. Logs its own destruction, and may then run one
    more list change (`on_death`)."""

    __slots__ = ("key", "label", "world", "on_death", "partner", "__weakref__")

    def __init__(self, world, key, label):
        self.world, self.key, self.label = world, key, label
        self.on_death = None
        self.partner = None

    def __lt__(self, other):
        key = _key_of(other)
        if key is None:
            return NotImplemented
        return self.world.compare(self, other, self.key < key)

    def __gt__(self, other):
        # Reached as the reflection of `plain < item`.
        key = _key_of(other)
        if key is None:
            return NotImplemented
        return self.world.compare(other, self, key < self.key)

    def __del__(self):
        world = self.world
        world.log(("del", self.label))
        if self.on_death is not None:
            world.run_action((self.on_death,), None, None)

    def __repr__(self):
        return f"<{self.label}:{self.key}>"


# --- hostile actions -------------------------------------------------------------------
# An action is a tuple: its kind, then its parameters.

# What the comparison answers: raise Boom; return NotImplemented (the host then raises its
# TypeError); the opposite; an object whose truth test says yes, no, or raises; a plain
# non-bool object with the true answer, or with the opposite one.
ANSWERS = ("raise", "unordered", "flip", "verdict_true", "verdict_false", "verdict_raises",
           "plain_answer", "plain_flip")
# Changes of the list's size: one fresh item or three; drop the last item or keep it in
# the stash; remove the first operand; clear; move everything into the stash.
SIZE_CHANGES = ("append", "extend", "drop_last", "stash_last", "remove_operand", "clear",
                "stash_all")
# Changes that keep the size: reorder; make the item array move (grow far and shrink
# back, assign a copy to the whole slice, clear and refill); put a fresh item in the middle.
SAME_SIZE_CHANGES = ("reverse", "rotate", "move_grow", "move_slice", "move_refill",
                     "swap_in_fresh")
LIST_CHANGES = SIZE_CHANGES + SAME_SIZE_CHANGES
# (kind, death): put a fresh item in the first, second or both operands' slots, so that the
# call's own hold is the operand's last; or leave the operand in a cycle, for the next
# collection. `death` is a list change its finaliser makes.
REPLACEMENTS = ("replace_first", "replace_second", "replace_both", "cycle_first",
                "cycle_second")
# Run a full collection; let other threads run.
OTHERS = ("gc", "sleep")
# The kinds that need no parameter. One more takes two: ("reenter", function, key), the
# comparison calling a function of the same implementation on the same heap.
SIMPLE_KINDS = ANSWERS + LIST_CHANGES + REPLACEMENTS + OTHERS


@dataclasses.dataclass
class Outcome:
    function: str
    result: Optional[str]
    error: Optional[Tuple[str, str]]
    before: list
    final: list
    added: dict
    removed: dict
    argument: Optional[str]
    events: list
    inner_errors: list
    fired: int


class World:
    """One heap, its items, and the implementation (module or model) that works on it."""

    def __init__(self, implementation, heap_type=list, sleepy=False):
        self.implementation = implementation
        self.heap = heap_type()
        self.sleepy = sleepy  # every comparison lets other threads run
        self.refs = {}  # label -> weakref of every Item made and not yet seen dead
        self.plain = []  # plain (non-Item) objects still in play, held for counting
        self.plain_labels = {}  # their labels by id; the register keeps each id theirs
        self.stash = []  # items that hostile code took out and keeps alive
        self.verdicts = []
        self.plan = {}
        self.comparisons = 0
        self.made = 0
        self.events = []
        self.recording = False
        self.added = collections.Counter()
        self.removed = collections.Counter()
        self.inner_errors = []
        self.tracking = 0
        self.fired = 0
        self.fired_total = 0
        self.cycles = 0  # operands left in cycles since the last collection

    # -- making items

    def make(self, recipe):
        """recipe: ("item", key) or a plain kind ("int", "float", "str", "pair") and key."""
        kind, key = recipe
        self.made += 1
        if kind == "item":
            label = f"w{self.made}"
            made = Item(self, key, label)
            self.refs[label] = weakref.ref(made)
            return made
        # Plain objects take the inline comparison; made at run time so that each is
        # its own object and its count can be checked. The values span what the inline
        # comparison tells apart: signs and lengths of ints, infinities, zeros and NaN,
        # the three widths of str, nested tuples.
        index = min(max(key, -1), 5) + 1
        if kind == "int":
            made = int(PLAIN_INTS[index])
        elif kind == "float":
            made = float(PLAIN_FLOATS[index])
        elif kind == "str":
            made = "k" + PLAIN_STRS[index]
        elif kind == "pair":
            inner = int(PLAIN_INTS[index])
            made = (inner, "p" + str(self.made)) if key % 2 else ((inner, "q"), str(self.made))
        else:
            raise ValueError(kind)
        self.plain.append(made)
        self.plain_labels[id(made)] = f"{type(made).__name__}:{made!r}#{self.made}"
        return made

    def label(self, obj):
        return obj.label if type(obj) is Item else label_of(obj, self.plain_labels)

    def labels(self):
        """The heap's labels in order (the checks call this often: kept lean)."""
        plain = self.plain_labels
        return [x.label if type(x) is Item else plain.get(id(x)) or label_of(x)
                for x in list.copy(self.heap)]

    def fill(self, recipes):
        list.extend(self.heap, [self.make(recipe) for recipe in recipes])

    def log(self, event):
        if self.recording:
            self.events.append(event)

    # -- the comparison hook

    def compare(self, first, second, answer):
        self.comparisons += 1
        self.log(("lt", self.label(first), self.label(second)))
        if self.sleepy:
            time.sleep(0)
        action = self.plan.pop(self.comparisons, None)
        if action is None:
            return answer
        return self.run_action(action, first, second, answer)

    def run_action(self, action, first, second, answer=False):
        self.fired += 1
        self.fired_total += 1
        self.log(("act",) + tuple(action))
        kind = action[0]
        if kind == "raise":
            raise Boom("comparison")
        if kind == "unordered":
            return NotImplemented
        if kind == "flip":
            return not answer
        if kind in ("verdict_true", "verdict_false"):
            return Verdict(self, kind == "verdict_true", False)
        if kind == "verdict_raises":
            return Verdict(self, answer, True)
        if kind == "plain_answer":  # the same answer, as an object that is not a bool
            return [0] if answer else ""
        if kind == "plain_flip":  # the opposite answer, likewise
            return 0 if answer else (1,)
        if kind == "gc":
            # Not counted as the collection of pending cycles: their victims may still be
            # held by the call under test.
            gc.collect()
            return answer
        if kind == "sleep":
            time.sleep(0)
            return answer
        if kind in REPLACEMENTS:
            victims = {"first": [first], "second": [second], "both": [first, second]}[
                kind.split("_")[1]]
            for victim in victims:
                self.replace_operand(victim, action[1] if len(action) > 1 else None,
                                     cycle=kind.startswith("cycle"))
            return answer
        if kind == "reenter":
            self.reenter(action[1], action[2])
            return answer
        if kind == "remove_operand":
            self.tracked(lambda heap: self._remove(heap, first))
            return answer
        self.change_list(kind)
        return answer

    # -- list changes, all booked

    def tracked(self, change):
        """Run a change of the heap, booking what it added and removed. Changes nested in
        one being booked (a finaliser it triggers, a re-entered call) are part of it."""
        if self.tracking:
            change(self.heap)
            return
        before = collections.Counter(self.labels())
        self.tracking += 1
        try:
            change(self.heap)
        finally:
            self.tracking -= 1
        after = collections.Counter(self.labels())
        self.added.update(after - before)
        self.removed.update(before - after)

    @staticmethod
    def _remove(heap, target):
        for position, candidate in enumerate(list.copy(heap)):
            if candidate is target:
                list.__delitem__(heap, position)
                return

    def change_list(self, kind):
        if kind == "append":
            fresh = self.make(("item", 0))
            self.tracked(lambda heap: list.append(heap, fresh))
        elif kind == "extend":
            fresh = [self.make(("item", key)) for key in (3, 1, 4)]
            self.tracked(lambda heap: list.extend(heap, fresh))
        elif kind == "drop_last":
            self.tracked(lambda heap: list.__len__(heap) and list.__delitem__(heap, -1))
        elif kind == "stash_last":
            self.tracked(lambda heap: list.__len__(heap) and self.stash.append(list.pop(heap)))
        elif kind == "clear":
            self.tracked(list.clear)
        elif kind == "stash_all":
            def stash_all(heap):
                self.stash.extend(list.copy(heap))
                list.clear(heap)
            self.tracked(stash_all)
        elif kind == "reverse":
            self.tracked(list.reverse)
        elif kind == "rotate":
            self.tracked(lambda heap: list.__setitem__(
                heap, slice(None), list.copy(heap)[1:] + list.copy(heap)[:1]))
        elif kind in ARRAY_MOVES:
            self.tracked(ARRAY_MOVES[kind])
        elif kind == "swap_in_fresh":
            fresh = self.make(("item", 2))
            def swap_in(heap):
                if list.__len__(heap):
                    list.__setitem__(heap, list.__len__(heap) // 2, fresh)
            self.tracked(swap_in)
        else:
            raise ValueError(kind)

    def replace_operand(self, victim, death, cycle):
        """Put a fresh item in the victim's slot, so that the hold of the call under test
        is the victim's last. A cycle keeps it until the next collection instead; `death`
        is one more list change that its finaliser runs. An operand that is not in the
        list (push-pop's argument) is left alone."""
        if not isinstance(victim, Item):
            return
        position = next((index for index, candidate in enumerate(list.copy(self.heap))
                         if candidate is victim), None)
        if position is None:
            return
        fresh = self.make(("item", victim.key))
        victim.on_death = death
        # One collection finalises its garbage in an order of its own, which twin worlds
        # need not share: so at most one operand waits in a cycle at a time.
        if cycle and not self.cycles:
            victim.partner = victim
            self.cycles += 1
        self.tracked(lambda heap: list.__setitem__(heap, position, fresh))

    def reenter(self, function, key):
        """The comparison calls a function of the same implementation on the same heap."""
        call = getattr(self.implementation, function)
        argument = self.make(("item", key))

        def inner(heap):
            try:
                result = call(heap) if function in ONE_ARGUMENT else call(heap, argument)
            except Exception as exc:  # judged like any other failure
                self.inner_errors.append((type(exc).__name__, str(exc)))
                return
            if result is not None:
                self.stash.append(result)
        self.tracked(inner)

    # -- one call under test

    def perform(self, function, argument=None, plan=(), arguments=None):
        """Run one call with the given plan. `arguments`, when given, replaces the usual
        (heap[, argument]) argument tuple, for calls that misuse the interface."""
        self.plan = dict(plan)
        self.comparisons = 0
        self.fired = 0
        self.events = []
        self.inner_errors = []
        self.added = collections.Counter()
        self.removed = collections.Counter()
        before = self.labels()
        argument_object = None if argument is None else self.make(argument)
        if arguments is None:
            arguments = (self.heap,) if function in ONE_ARGUMENT else (self.heap, argument_object)
        call = getattr(self.implementation, function)
        self.recording = True
        collecting = gc.isenabled()
        gc.disable()  # collections happen where a plan says, the same in twin worlds
        try:
            result = call(*arguments)
            error = None
        except Exception as exc:
            result = None
            error = (type(exc).__name__, str(exc))
        del arguments
        self.recording = False
        outcome = Outcome(
            function=function,
            result=None if error else self.label(result),
            error=error,
            before=before,
            final=self.labels(),
            added=dict(self.added),
            removed=dict(self.removed),
            argument=None if argument_object is None else self.label(argument_object),
            events=self.events,
            inner_errors=self.inner_errors,
            fired=self.fired,
        )
        self.plan = {}
        # Only now: a collection from here on may run a finaliser that changes the list,
        # which `settle` would have done anyway, but it must not reach this outcome.
        if collecting:
            gc.enable()
        return outcome, result, argument_object

    # -- what must hold once a call is over

    def settle(self):
        """Collect what hostile cycles left behind, with the log off. (A full collection
        costs milliseconds here, so only when there is something to collect.)"""
        if self.cycles:
            gc.collect()
            self.cycles = 0
        self.verdicts = [ref for ref in self.verdicts if ref() is not None]

    def unexplained_counts(self, held=()):
        """Items and plain objects whose reference count is not explained by the places
        known to hold them: the heap, the stash, the plain-object register, and the
        caller's list `held` (a list: arguments spread into a call would add counts)."""
        occurrences = collections.Counter(map(id, list.copy(self.heap)))
        occurrences.update(map(id, self.stash))
        occurrences.update(map(id, held))
        wrong = []
        alive = {}
        for label, ref in self.refs.items():
            obj = ref()
            if obj is None:
                continue
            alive[label] = ref
            expected = occurrences[id(obj)] + ITEM_OVERHEAD + (obj.partner is obj)
            if sys.getrefcount(obj) != expected:
                wrong.append((label, sys.getrefcount(obj) - expected))
            del obj
        self.refs = alive  # the dead stay dead: no need to look at them again
        kept = []
        for obj in self.plain:
            held_here = occurrences[id(obj)]
            expected = held_here + PLAIN_OVERHEAD
            miscounted = sys.getrefcount(obj) != expected
            if miscounted:
                wrong.append((self.label(obj), sys.getrefcount(obj) - expected))
            if held_here or miscounted:
                kept.append(obj)
            else:  # out of the game and correctly counted: let it go
                del self.plain_labels[id(obj)]
        self.plain = kept
        return wrong


def _overheads():
    world = World(None)
    holder = [world.make(("item", 0)), world.make(("float", 1))]
    occurrences = collections.Counter(map(id, holder))
    item = world.refs["w1"]()
    item_overhead = sys.getrefcount(item) - occurrences[id(item)]
    del item
    plain = world.plain[0]
    plain_overhead = sys.getrefcount(plain) - occurrences[id(plain)]  # with the register
    return item_overhead, plain_overhead


ITEM_OVERHEAD, PLAIN_OVERHEAD = _overheads()


def signed_difference(plus, minus):
    difference = collections.Counter(plus)
    difference.subtract(minus)
    return {label: count for label, count in difference.items() if count}


# How a sift fails: the comparison's exception, the host's for unordered operands, or
# the size test.
SIFT_FAILURES = ("Boom", "TypeError", "RuntimeError")


def judge(outcome):
    """The module's promise, judged from one outcome alone. Returns a list of complaints.

    The list may differ from its state before the call only by what hostile code added
    and removed, the call's argument (entered or not), and the one item that a pop,
    replace or push-pop takes out: returned on success, gone on a failed sift.
    """
    complaints = []
    if not is_allowed(outcome.error):
        complaints.append(f"unexpected failure {outcome.error}")
    for inner in outcome.inner_errors:
        if not is_allowed(inner):
            complaints.append(f"unexpected failure of a re-entered call {inner}")
    expected = collections.Counter(outcome.before)
    expected.update(outcome.added)
    expected.subtract(outcome.removed)
    # What the call's own steps put in (positive) and took out (negative).
    change = signed_difference(outcome.final, expected)
    entered = {label: count for label, count in change.items() if count > 0}
    left = {label: -count for label, count in change.items() if count < 0}
    function, argument = outcome.function, outcome.argument
    if entered and entered != {argument: 1}:
        complaints.append(f"items appeared from nowhere: {entered}")
    if any(count != 1 for count in left.values()) or len(left) > 1:
        complaints.append(f"more than one item left the list: {left}")
    if complaints:
        return complaints
    (taken,) = left or (None,)
    if function in ("heapify", "_heapify_max") and (entered or left):
        complaints.append(f"construction changed the contents: +{entered} -{left}")
    elif function == "heappush":
        # The item is appended first and stays, whatever happens to the sift.
        if left or entered != {argument: 1}:
            complaints.append(f"push: +{entered} -{left} with {outcome.error}")
    elif function in TAKES_ONE_OUT:
        sift_failed = outcome.error is not None and outcome.error[0] in SIFT_FAILURES
        if outcome.error is None:
            if function == "heappushpop" and outcome.result == argument:
                if entered or left:
                    complaints.append("push-pop handed the item back but changed the list")
            elif taken != outcome.result:
                complaints.append(f"{function} returned {outcome.result}, took out {taken}")
        elif taken is not None and not sift_failed:
            complaints.append(f"{function} lost {taken} on {outcome.error}")
        elif taken is None and sift_failed and function != "heappushpop":
            # (A push-pop whose own first comparison fails has taken nothing yet.)
            complaints.append(f"{function} kept its former top after {outcome.error}")
    return complaints


# --- twin worlds: one call, module and model, and every check ---------------------------

MISUSES = ("no arguments", "one too many", "one too few", "tuple", "dict", "None", "keyword")


def misuse_arguments(misuse, function, heap, argument):
    """Arguments (positional, keywords) that misuse `function`'s interface."""
    one = function in ONE_ARGUMENT
    if misuse == "no arguments":
        return (), {}
    if misuse == "one too many":
        return ((heap, argument) if one else (heap, argument, argument)), {}
    if misuse == "one too few":
        return (() if one else (heap,)), {}
    if misuse == "keyword":
        return (heap,), {"item": argument}
    stand_in = {"tuple": tuple(list.copy(heap)), "dict": {0: argument}, "None": None}[misuse]
    return ((stand_in,) if one else (stand_in, argument)), {}


def explain(mine, theirs):
    lines = ["module and model disagree:"]
    for field in vars(mine):
        if getattr(mine, field) != getattr(theirs, field):
            lines.append(f"  {field}: module {getattr(mine, field)!r}")
            lines.append(f"  {' ' * len(field)}  model  {getattr(theirs, field)!r}")
    return "\n".join(lines)


def methods_called(heap):
    calls = getattr(type(heap), "calls", None)
    return list(heap.calls) if calls is not None else []


class Twins:
    """A world worked on by the module and its twin worked on by the model."""

    def __init__(self, module, heap_type, recipes):
        self.worlds = [World(module, heap_type), World(model, heap_type)]
        for world in self.worlds:
            world.fill(recipes)

    def size(self):
        return list.__len__(self.worlds[0].heap)

    def dismantle(self):
        """Break the cycles between the worlds, their heaps and their items, so that
        nothing of them waits for a collection."""
        for world in self.worlds:
            world.plan = {}
            list.clear(world.heap)
            world.stash.clear()
        gc.collect()

    def fill(self, recipes):
        for world in self.worlds:
            world.fill(recipes)

    def call(self, function, argument, plan):
        """One call in both worlds, with every check; returns the module's outcome."""
        outcomes = []
        for world in self.worlds:
            name = world.implementation.__name__
            heap_count = sys.getrefcount(world.heap)
            outcome, result, argument_object = world.perform(function, argument, plan)
            complaints = judge(outcome)
            if complaints:
                raise AssertionError(f"{name}: {complaints}\n{outcome}")
            held = [result, argument_object]
            del result, argument_object
            counts = world.unexplained_counts(held)
            if counts:
                raise AssertionError(f"{name}: counts not explained {counts}\n{outcome}")
            del held
            world.settle()
            counts = world.unexplained_counts()
            if counts:
                raise AssertionError(f"{name}: counts not explained once released {counts}")
            if any(ref() is not None for ref in world.verdicts):
                raise AssertionError(f"{name}: an answer object outlived its comparison")
            if sys.getrefcount(world.heap) != heap_count:
                raise AssertionError(f"{name}: the heap's own count changed")
            if methods_called(world.heap):
                raise AssertionError(f"{name}: called {methods_called(world.heap)}")
            outcomes.append(outcome)
        if outcomes[0] != outcomes[1]:
            raise AssertionError(explain(*outcomes))
        return outcomes[0]

    def misuse(self, function, misuse):
        """A call that breaks the interface: both must refuse it alike, touching nothing."""
        errors = []
        for world in self.worlds:
            before = world.labels()
            argument = world.make(("item", 0))
            arguments, keywords = misuse_arguments(misuse, function, world.heap, argument)
            call = getattr(world.implementation, function)
            try:
                call(*arguments, **keywords)
                errors.append(None)
            except Exception as exc:
                errors.append((type(exc).__name__, str(exc)))
            del arguments, keywords, argument
            if world.labels() != before:
                raise AssertionError(f"{misuse} call of {function} changed the heap")
            world.settle()
            counts = world.unexplained_counts()
            if counts:
                raise AssertionError(f"counts not explained after a {misuse} call: {counts}")
        if errors[0] is None or not is_allowed(errors[0]) or errors[0] != errors[1]:
            raise AssertionError(f"{misuse} call of {function}: {errors}")
        return errors[0]
