"""A world of items whose comparisons fight back: the one hostile harness of the suite.

A `World` owns one heap (a list or a subclass of list), every item made for it, and a
*plan*: which comparison, counted from the start of the current call, runs which hostile
action. The same world type runs against the module or against the executable model, so
two twin worlds fed the same calls must tell the same story; `perform` runs one call and
returns an `Outcome` that holds everything observable about it. (`hostile_judge` holds
the twins and the checks.)

Everything hostile code does to the heap goes through `list`'s own functions, never the
heap object's methods, and through `World.tracked`, which books what entered and what left
the list. With that book, the module's promise can be judged from one outcome alone.
"""
import collections
import dataclasses
import gc
import sys
import time
import weakref
from typing import Optional, Tuple

from heap_types import methods_called
from model import FUNCTION_NAMES
from hostile_items import Boom, Item, Verdict, label_of, make_plain

# The module's functions by shape.
ONE_ARGUMENT = ("heappop", "heapify", "_heappop_max", "_heapify_max")
TWO_ARGUMENTS = ("heappush", "heappushpop", "heapreplace", "_heapreplace_max")
POP_LIKE = ("heappop", "_heappop_max")
MAX_HEAP = ("_heappop_max", "_heapify_max", "_heapreplace_max")

# --- the vocabulary of hostile actions ------------------------------------------------
# An action is a tuple: its kind, then its parameters.
#
# What the comparison answers:
#   ("raise",)            raise Boom
#   ("unordered",)        return NotImplemented (the host then raises its TypeError)
#   ("flip",)             the opposite answer
#   ("verdict", value)    a non-bool whose truth test gives value
#   ("verdict_raises",)   a non-bool whose truth test raises
#   ("truthy", obj)       a plain non-bool object, whatever the true answer (2, 0, "", ...)
#   ("plain_answer",)     the true answer as a plain non-bool; ("plain_flip",) the opposite
ANSWERS = ("raise", "unordered", "flip", "verdict_raises", "plain_answer", "plain_flip")
TRUTHY_OBJECTS = (2, 0, -1, "", "yes", (), (0,))
# Changes of the list's size, answering truly: one fresh item or three; drop the last
# item, or keep it alive in the stash; remove the first operand; clear; stash everything.
SIZE_CHANGES = ("append", "extend", "drop_last", "stash_last", "remove_operand", "clear",
                "stash_all")
# Changes that keep the size: reorder; make the item array move (grow far and shrink
# back, assign a copy to the whole slice, clear and refill); put a fresh item in the middle.
SAME_SIZE_CHANGES = ("reverse", "rotate", "move_grow", "move_slice", "move_refill",
                     "swap_in_fresh")
LIST_CHANGES = SIZE_CHANGES + SAME_SIZE_CHANGES
# Operands whose last reference the call holds:
#   ("replace", which, death, verdict)
#       which in first/second/both: put fresh items in the operands' slots, so that the
#       call's own hold is their last. death: None, or a list change the replaced
#       operand's finaliser makes. verdict: answer through a Verdict, whose truth test
#       runs between the comparison's return and the call's releases (an operand the
#       call did not hold would already be gone by then).
#   ("cycle", which, death)
#       as replace, but the operand is left in a cycle, for the next collection.
WHICH = ("first", "second", "both")
# Anything else:
#   ("gc",)                     a full collection
#   ("sleep",)                  let other threads run
#   ("reenter", function, key)  call a function of the same implementation on the same
#                               heap (with a fresh item of that key, if it takes one)
OTHERS = ("gc", "sleep")
# The kinds whose action is the kind alone.
SIMPLE_KINDS = ANSWERS + LIST_CHANGES + OTHERS
DEATHS = (None,) + LIST_CHANGES
REENTRY_KEYS = range(6)
# The whole vocabulary, each parameter over its small domain, in a fixed order.
EVERY_ACTION = (
    [(kind,) for kind in SIMPLE_KINDS]
    + [("verdict", value) for value in (True, False)]
    + [("truthy", obj) for obj in TRUTHY_OBJECTS]
    + [("replace", which, death, verdict) for which in WHICH for death in DEATHS
       for verdict in (False, True)]
    + [("cycle", which, death) for which in WHICH for death in DEATHS]
    + [("reenter", function, key) for function in FUNCTION_NAMES for key in REENTRY_KEYS]
)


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


ARRAY_MOVES = {"move_slice": _move_by_slice, "move_refill": _move_by_refill,
               "move_grow": _move_by_growing}

NO_RESULT = "<no result>"


@dataclasses.dataclass
class Outcome:
    """Everything observable about one call. Twin worlds must agree on all of it."""
    function: str
    argument: Optional[str]  # the label of the item handed in
    result: str  # its label, or NO_RESULT when the call failed
    error: Optional[Tuple[str, str]]
    before: list  # labels of the heap, in order, before and after the call
    final: list
    added: dict  # labels that hostile code put in and took out, with their counts
    removed: dict
    stash: list  # labels of what hostile code took out and keeps alive
    events: list  # the log: ("lt", first, second), ("del", label), ("act", ...), ...
    inner_errors: list  # failures of calls that a comparison made on the same heap
    fired: int  # hostile actions run
    refcount_deltas: dict  # label -> change of the count across the call, or "dead"
    methods_called: list  # of a watched heap: always empty when all is well
    unaccounted: list  # (label, excess count) not explained by the known holders


class World:
    """One heap, its items, and the implementation (module or model) that works on it."""

    def __init__(self, implementation, heap_type=list, sleepy=False):
        self.implementation = implementation
        self.heap = heap_type()
        self.sleepy = sleepy  # every comparison lets other threads run
        self.armed = True  # finalisers may act; off once a world's story is over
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
        """recipe: (kind, key) or (kind, key, label); kind "item" or a plain kind ("int",
        "float", "str", "pair"). Without a label, an item is named n0, n1, ..."""
        kind, key = recipe[:2]
        if kind == "item":
            if len(recipe) > 2:
                label = recipe[2]
            else:
                label = f"n{self.made}"
                self.made += 1
            made = Item(self, key, label)
            self.refs[label] = weakref.ref(made)
            return made
        # Made at run time, so that each is its own object and its count can be checked.
        made = make_plain(kind, key, self.made)
        self.plain.append(made)
        self.plain_labels[id(made)] = f"{type(made).__name__}:{made!r}#{self.made}"
        self.made += 1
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
            raise Boom(f"comparison {self.comparisons}")
        if kind == "unordered":
            return NotImplemented
        if kind == "flip":
            return not answer
        if kind == "verdict":
            return Verdict(self, action[1], False)
        if kind == "verdict_raises":
            return Verdict(self, answer, True)
        if kind == "truthy":
            return action[1]
        if kind == "plain_answer":
            return [0] if answer else ""
        if kind == "plain_flip":
            return 0 if answer else (1,)
        if kind == "gc":
            # Not counted as the collection of pending cycles: their victims may still be
            # held by the call under test.
            gc.collect()
            return answer
        if kind == "sleep":
            time.sleep(0)
            return answer
        if kind in ("replace", "cycle"):
            victims = {"first": [first], "second": [second], "both": [first, second]}[action[1]]
            for victim in victims:
                self.replace_operand(victim, action[2], cycle=kind == "cycle")
            if kind == "replace" and action[3]:
                return Verdict(self, answer, False)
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
        elif kind == "remove_operand":
            pass  # a finaliser has no operand to remove
        else:
            raise ValueError(kind)

    def replace_operand(self, victim, death, cycle):
        """Put a fresh item in the victim's slot, so that the hold of the call under test
        is the victim's last. A cycle keeps it until the next collection instead; `death`
        is one more list change that its finaliser runs. An operand that is not in the
        list (push-pop's argument, push's climbing item) is left alone."""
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

    def perform(self, function, argument=None, plan=()):
        """Run one call (argument: a recipe, for the functions that take an item) with the
        given plan, and return its Outcome. Once it returns, nothing of the call is held
        but what the heap and the stash hold."""
        self.plan = dict(plan)
        self.comparisons = 0
        self.fired = 0
        self.events = []
        self.inner_errors = []
        self.added = collections.Counter()
        self.removed = collections.Counter()
        before = self.labels()
        # Every reference kept here to an object of the call is in `held`, so that the
        # counts can be explained.
        held = [] if argument is None else [self.make(argument)]
        argument_label = None if argument is None else self.label(held[0])
        unaccounted = self.unexplained_counts(held)
        baseline = {label: _count(ref) for label, ref in self.refs.items()}
        arguments = (self.heap,) if function in ONE_ARGUMENT else (self.heap, held[0])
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
        # The exception (and the frames it held) is gone by here; so are any items it kept.
        del arguments
        self.recording = False
        self.plan = {}
        held.append(result)
        del result
        deltas = {}
        for label, ref in self.refs.items():
            count = _count(ref)
            if count is None:
                deltas[label] = "dead"
            elif baseline.get(label) is not None:
                deltas[label] = count - baseline[label] - (held[-1] is ref())
        outcome = Outcome(
            function=function,
            argument=argument_label,
            result=NO_RESULT if error else self.label(held[-1]),
            error=error,
            before=before,
            final=self.labels(),
            added=dict(self.added),
            removed=dict(self.removed),
            stash=[self.label(x) for x in self.stash],
            events=self.events,
            inner_errors=self.inner_errors,
            fired=self.fired,
            refcount_deltas=deltas,
            methods_called=methods_called(self.heap),
            unaccounted=unaccounted + self.unexplained_counts(held),
        )
        del held
        # Only now: a collection from here on may run a finaliser that changes the list,
        # which `settle` would have done anyway, but it must not reach this outcome.
        if collecting:
            gc.enable()
        return outcome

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

    def dismantle(self):
        """Break the cycles between the world, its heap and its items, so that nothing of
        them waits for a collection."""
        self.armed = False
        self.plan = {}
        list.clear(self.heap)
        self.stash.clear()


def _count(ref):
    obj = ref()
    return None if obj is None else sys.getrefcount(obj)


def _overheads():
    world = World(None)
    holder = [world.make(("item", 0)), world.make(("float", 1))]
    occurrences = collections.Counter(map(id, holder))
    item = world.refs["n0"]()
    item_overhead = sys.getrefcount(item) - occurrences[id(item)]
    del item
    plain = world.plain[0]
    plain_overhead = sys.getrefcount(plain) - occurrences[id(plain)]  # with the register
    return item_overhead, plain_overhead


ITEM_OVERHEAD, PLAIN_OVERHEAD = _overheads()
