"""The judge: one call run in twin worlds, the module's and the model's, with every
check that either world must pass on its own, and then agreement on everything observed.

`Twins` keeps two worlds over many calls (the stateful suite, the fuzz target); a `Case`
is one call on freshly built twins, written as plain data (the functional tests).
"""
import collections
import dataclasses
import gc
import re
import sys
from typing import Optional, Tuple

import _cairn
import model
from heap_types import HEAP_TYPES, methods_called
from hostile_world import ONE_ARGUMENT, World

FUNCTIONS = model.FUNCTION_NAMES
TAKES_ONE_OUT = ("heappop", "_heappop_max", "heapreplace", "_heapreplace_max", "heappushpop")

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


# --- the promise, judged from one outcome ------------------------------------------------

def signed_difference(plus, minus):
    difference = collections.Counter(plus)
    difference.subtract(minus)
    return {label: count for label, count in difference.items() if count}


# How a sift fails: the comparison's exception, the host's for unordered operands, or
# the size test.
SIFT_FAILURES = ("Boom", "TypeError", "RuntimeError")


def broken_promises(outcome):
    """The module's promise, judged from one outcome alone. Returns a list of complaints.

    The list may differ from its state before the call only by what hostile code added
    and removed, the call's argument (entered or not), and the one item that a pop,
    replace or push-pop takes out: returned on success, released on a failed sift.
    """
    complaints = []
    if not is_allowed(outcome.error):
        complaints.append(f"unexpected failure {outcome.error}")
    for inner in outcome.inner_errors:
        if not is_allowed(inner):
            complaints.append(f"unexpected failure of a re-entered call {inner}")
    if outcome.unaccounted:
        complaints.append(f"counts not explained {outcome.unaccounted}")
    if outcome.methods_called:
        complaints.append(f"called {outcome.methods_called}")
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
        elif taken is not None and taken not in outcome.stash \
                and outcome.refcount_deltas.get(taken, "dead") != "dead":
            # Out of the list and not returned: released at once. (Plain objects stay in
            # the world's register; their counts are checked all the same.)
            complaints.append(f"{function} kept {taken} alive after {outcome.error}")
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
    for field in dataclasses.fields(mine):
        a, b = getattr(mine, field.name), getattr(theirs, field.name)
        if a == b:
            continue
        if isinstance(a, list) and isinstance(b, list):
            first = next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))
            a, b = a[max(0, first - 3):first + 3], b[max(0, first - 3):first + 3]
            lines.append(f"  {field.name}: first difference at {first}")
        lines.append(f"  {field.name}: module {a!r}")
        lines.append(f"  {' ' * len(field.name)}  model  {b!r}")
    return "\n".join(lines)


class Twins:
    """A world worked on by the module and its twin worked on by the model."""

    def __init__(self, heap_type, recipes, module=_cairn):
        self.worlds = [World(module, heap_type), World(model, heap_type)]
        for world in self.worlds:
            world.fill(recipes)

    def size(self):
        return list.__len__(self.worlds[0].heap)

    def dismantle(self, collect=True):
        for world in self.worlds:
            world.dismantle()
        if collect:
            gc.collect()

    def fill(self, recipes):
        for world in self.worlds:
            world.fill(recipes)

    def call(self, function, argument=None, plan=()):
        """One call in both worlds, with every check; returns the module's outcome."""
        outcomes = []
        for world in self.worlds:
            name = world.implementation.__name__
            heap_count = sys.getrefcount(world.heap)
            outcome = world.perform(function, argument, plan)
            complaints = broken_promises(outcome)
            if complaints:
                raise AssertionError(f"{name}: {complaints}\n{outcome}")
            world.settle()
            counts = world.unexplained_counts()
            if counts:
                raise AssertionError(f"{name}: counts not explained once released {counts}")
            if any(ref() is not None for ref in world.verdicts):
                raise AssertionError(f"{name}: an answer object outlived its comparison")
            if sys.getrefcount(world.heap) != heap_count:
                raise AssertionError(f"{name}: the heap's own count changed")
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
            if methods_called(world.heap):
                raise AssertionError(f"{misuse} call of {function}: "
                                     f"called {methods_called(world.heap)}")
        if errors[0] is None or not is_allowed(errors[0]) or errors[0] != errors[1]:
            raise AssertionError(f"{misuse} call of {function}: {errors}")
        return errors[0]


# --- one call on fresh twins, as plain data ----------------------------------------------

@dataclasses.dataclass(frozen=True)
class Case:
    """Items i0, i1, ... with `keys`, in that order, and (for the functions that take
    one) an item x with `item_key`; `plan` is ((comparison number, action), ...)."""
    function: str
    keys: Tuple[int, ...]
    item_key: Optional[int] = None
    heap_type: str = "list"  # a name in heap_types.HEAP_TYPES
    plan: Tuple = ()

    def recipes(self):
        return [("item", key, f"i{index}") for index, key in enumerate(self.keys)]

    def argument(self):
        return None if self.item_key is None else ("item", self.item_key, "x")


def assert_same(case):
    """The case through the judge: returns the module's outcome."""
    # The collections that a plan runs, or that collect the cycles it leaves, then see
    # only the case's own objects: everything made before is far more and takes longer.
    gc.freeze()
    twins = Twins(HEAP_TYPES[case.heap_type], case.recipes())
    try:
        return twins.call(case.function, case.argument(), case.plan)
    finally:
        twins.dismantle(collect=False)
        gc.unfreeze()


def run(implementation, case):
    """The case on one implementation (the model, the module, or a variant of either),
    with no check: the outcome alone."""
    world = World(implementation, HEAP_TYPES[case.heap_type])
    world.fill(case.recipes())
    try:
        return world.perform(case.function, case.argument(), case.plan)
    finally:
        world.dismantle()


def comparisons(outcome):
    return [event[1:] for event in outcome.events if event[0] == "lt"]
