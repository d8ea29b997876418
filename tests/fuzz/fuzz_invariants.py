"""Fast fuzz target for the module: invariants only, no model (atheris on libFuzzer).

Each input decodes into a short program: a heap (a list or a subclass of list) of items
of one family (numbers, with instances of a Python class among them, or strs and tuples),
then calls of the eight functions, each with a plan of what some comparisons do: raise,
lie, change the list, put a fresh item in an operand's slot (so that the module's hold
is its last), or call the module again on the same list. Nothing runs on a model; after
every call these must hold, or the target raises and the fuzzer reports it:

* the list holds exactly the items it should: those before the call, plus what the
  plan's code put in and less what it took out, plus the call's own effect. A failed
  pop, replace or push-pop takes out exactly one item, the former top;
* every instance of the Python class still alive is referenced by the list (and the
  plan's stash) and by nothing else: the module has given back every reference it took;
* on success, if the list was in the function's order before and no comparison lied or
  rearranged it, the list is in that order afterwards;
* an error is one of the module's own three, the host's argument errors of a misuse,
  or one raised by a comparison (Boom, or the host's TypeError for unorderable types).

Usage:
    scripts/fuzz.sh --fast [SECONDS]                fuzz (see there)
    python tests/fuzz/fuzz_invariants.py FILE...    replay inputs without the fuzzer
"""
import operator
import os
import sys
import time
import weakref
from collections import Counter
from itertools import compress, filterfalse

sys.path[:0] = [os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir)]

import _cairn  # noqa: E402  (after the path is set)
from hostile_items import Boom  # noqa: E402
from fuzz_input import Reader  # noqa: E402
from counted import GETREFCOUNT_OVERHEAD  # noqa: E402
import tuning_table  # noqa: E402

FUNCTIONS = ("heappush", "heappushpop", "heappop", "heapreplace", "heapify", "_heappop_max",
             "_heapify_max", "_heapreplace_max")
ONE_ARGUMENT = frozenset(("heappop", "heapify", "_heappop_max", "_heapify_max"))
MAX_ORDER = frozenset(("_heappop_max", "_heapify_max", "_heapreplace_max"))
CONSTRUCTION = frozenset(("heapify", "_heapify_max"))
POPS = frozenset(("heappop", "_heappop_max"))
ADDS_ITEM = frozenset(("heappush", "heappushpop", "heapreplace", "_heapreplace_max"))

OWN_ERRORS = {("TypeError", "heap argument must be a list"),
              ("IndexError", "index out of range"),
              ("RuntimeError", "list changed size during iteration")}
UNORDERABLE = "'<' not supported between instances of "


class InvariantBroken(AssertionError):
    """The module broke one of the invariants above."""


class Program:
    """The state of one fuzz program, reached by the items through the module global
    PROGRAM; not the hostile harness's World, which keeps traces for the model: this one
    keeps only what the invariants need, for speed."""

    def __init__(self, heap):
        self.heap = heap
        self.plan = {}          # comparison number -> action
        self.comparisons = 0
        self.changes = {}       # id -> count put in by the plan's code, less taken out
        self.disturbed = False  # a comparison lied, or rearranged the list
        self.stash = []         # items the plan took out and keeps alive
        self.in_order = None    # True or False: known to be in max or min order
        self.counts = None      # the list's identity counts, kept up to date between calls
        self.instances = []     # weak references to every Item made
        self.module = _cairn

    def note(self, obj, change):
        key = id(obj)
        self.changes[key] = self.changes.get(key, 0) + change


PROGRAM = None
CHECKING = False  # the oracle is comparing: no plan runs, nothing is counted


def key_of(obj):
    return obj.key if type(obj) is Item else obj


class Verdict:
    """A comparison's answer whose truth test raises."""

    def __bool__(self):
        raise Boom("verdict")


class Item:
    """A number-keyed item compared by Python code; its plan may turn hostile."""

    __slots__ = ("key", "__weakref__")

    def __init__(self, key):
        self.key = key
        PROGRAM.instances.append(weakref.ref(self))

    def __lt__(self, other):
        return compare(self, other, self.key < key_of(other))

    def __gt__(self, other):  # asked when a built-in number is the left operand
        return compare(self, other, key_of(other) < self.key)


def fresh(key):
    return Item(key)


def compare(this, other, answer):
    if CHECKING:
        return answer
    program = PROGRAM
    program.comparisons += 1
    action = program.plan.pop(program.comparisons, None)
    if action is None:
        return answer
    heap = program.heap
    if action == "raise":
        raise Boom("comparison")
    if action == "verdict_raises":
        return Verdict()
    if action == "flip":
        program.disturbed = True
        return not answer
    if action == "append":
        # Only a push-pop's comparison with the top can grow the list and still succeed
        # (it tests no size); the item at the end need not be in order there.
        program.disturbed = True
        item = fresh(program.comparisons % 7)
        list.append(heap, item)
        program.note(item, 1)
    elif action == "drop_last":
        if list.__len__(heap):
            program.note(list.pop(heap), -1)
    elif action == "stash_last":
        if list.__len__(heap):
            item = list.pop(heap)
            program.note(item, -1)
            program.stash.append(item)
    elif action == "clear":
        for item in list.copy(heap):
            program.note(item, -1)
        list.clear(heap)
    elif action == "reverse":
        program.disturbed = True
        list.reverse(heap)
    elif action == "move_array":
        list.__setitem__(heap, slice(None), list.copy(heap))
    elif action == "replace_operand":
        # The module's hold on `this` becomes its last one.
        program.disturbed = True
        for position in range(list.__len__(heap)):
            if list.__getitem__(heap, position) is this:
                item = fresh(this.key)
                program.note(this, -1)
                program.note(item, 1)
                list.__setitem__(heap, position, item)
                break
    elif action == "reenter":
        program.disturbed = True
        item = fresh(program.comparisons % 5)
        program.note(item, 1)  # a push puts the item in before its first comparison
        try:
            program.module.heappush(heap, item)
        except Exception as error:  # noqa: B902 -- judged like any other error
            judge_error(error, "heappush")
    return answer


ACTIONS = ("raise", "verdict_raises", "flip", "append", "drop_last", "stash_last", "clear",
           "reverse", "move_array", "replace_operand", "reenter", "raise")

# --- items from bytes -------------------------------------------------------------------

NUMBER_KINDS = 8
POISON = 31


def make_item(family, value):
    """One item of the family from one byte; a small share are unorderable against the
    family (the host raises TypeError)."""
    kind, key = value >> 5, value & 31
    if key == POISON and kind == 7:
        return "poison" if family == "numbers" else 0
    key %= 12
    if family == "numbers":
        if kind < 4:
            return Item(key)
        if kind == 4:
            return key
        if kind == 5:
            return (key - 6) * 2 ** 40  # several digits, either sign
        if kind == 6:
            return key + 0.5
        return True if key % 2 else key
    if kind < 4:
        return "k%02d" % key
    if kind == 4:
        return "\u0101%02d" % key  # two bytes a character
    if kind == 5:
        return ("k%d" % (key // 3), key)
    if kind == 6:
        return (("k%d" % (key // 4),), "x" * (key % 3))
    return "k%02d\U0001f600" % key


class Heap(list):
    pass


MAX_STEPS = 24
# Past the plain loop of one-digit ints: the narrowest tier above it.
LARGE = list(tuning_table.sizes("int_float_and_instance_tiers").values())[1]


# Thirteen shared objects repeated, so that the identity counts of a large list have few
# keys: copying, adjusting and comparing them costs little however long the list. No item
# of a program equals one of them (keys stop at 11; "k03+" sorts between "k03" and "k04"),
# so they can be counted by value, which allocates nothing, unlike id().
FILL_VALUES = {"numbers": list(range(12, 25)),
               "text": ["k%02d+" % index for index in range(13)]}
FILL_OBJECTS = {value: value for values in FILL_VALUES.values() for value in values}
IS_FILL = frozenset(FILL_OBJECTS).__contains__
LARGE_FILLS = {family: [values[index % 13] for index in range(LARGE + 255)]
               for family, values in FILL_VALUES.items()}


FILL_COUNTS = {}


def fill_counts(family, length):
    key = (family, length)
    if key not in FILL_COUNTS:
        FILL_COUNTS[key] = identity_counts(LARGE_FILLS[family][:length])
    return FILL_COUNTS[key]


def decode(data):
    """bytes -> (family, heap type, item bytes, steps). Any input decodes to something."""
    reader = Reader(data)
    head = reader.byte()
    family = "numbers" if head & 1 else "text"
    heap_type = Heap if head & 2 else list
    items = [reader.byte() for _ in range(reader.byte() % 33)]
    steps = []
    limit = MAX_STEPS
    while reader.more() and len(steps) < limit:
        selector = reader.byte()
        function = FUNCTIONS[selector & 7]
        mode = selector >> 3
        if mode < 28:
            argument = None if function in ONE_ARGUMENT else reader.byte()
            plan = {}
            for _ in range(mode & 3):
                plan[reader.byte() % 12 + 1] = ACTIONS[reader.byte() % len(ACTIONS)]
            steps.append(("call", function, argument, plan))
        elif mode < 30:
            steps.append(("misuse", function))
        elif mode == 30 or selector != 0xFF or limit < MAX_STEPS:
            steps.append(("grow", [reader.byte() for _ in range(reader.byte() % 9)]))
        else:
            # Rare, and only one call after it: every check costs time in proportion
            # to the size.
            steps.append(("grow large", reader.byte()))
            limit = len(steps) + 1
    return family, heap_type, items, steps


# --- the oracle ---------------------------------------------------------------------------

def identity_counts(items):
    return Counter(map(id, items))


def adjusted(counts, changes, in_place=False):
    """counts with changes (identity -> change) applied, keeping no zero entries, so
    that two of them compare equal exactly when they hold the same objects."""
    result = counts if in_place else dict(counts)
    for key, change in changes:
        value = result.get(key, 0) + change
        if value:
            result[key] = value
        else:
            result.pop(key, None)
    return result


def counts_after_moves(counts, snapshot, heap):
    """The list's identity counts now, from counts (its counts when snapshot, a copy of
    it, was taken) and the places where it no longer holds the same object; at C speed
    but for the few items a sift moves, where counting the whole list would be slow."""
    now = list.copy(heap)
    moved = list(map(operator.is_not, now, snapshot))
    came = list(compress(now, moved)) + now[len(snapshot):]
    gone = list(compress(snapshot, moved)) + snapshot[len(now):]
    result = adjusted(counts, moved_counts(came))
    return adjusted(result, [(key, -count) for key, count in moved_counts(gone)],
                    in_place=True)


def moved_counts(items):
    """(identity, count) pairs of items: the fill's shared objects counted by value, the
    rest by identity. An object equal to a fill value must be that very object."""
    fill = list(filter(IS_FILL, items))
    if not all(map(operator.is_, fill, map(FILL_OBJECTS.__getitem__, fill))):
        fail("the list holds a stranger equal to a fill value", "counting")
    pairs = [(id(value), count) for value, count in Counter(fill).items()]
    return pairs + list(identity_counts(filterfalse(IS_FILL, items)).items())


def differences(after, expected):
    """(missing, extra): identities short of and beyond the expected counts."""
    missing, extra = [], []
    for key in expected.keys() | after.keys():
        difference = after.get(key, 0) - expected.get(key, 0)
        if difference < 0:
            missing += [key] * -difference
        elif difference > 0:
            extra += [key] * difference
    return missing, extra


def fail(message, function):
    raise InvariantBroken(f"{function}: {message}")


def judge_error(error, function):
    name, text = type(error).__name__, str(error)
    if isinstance(error, InvariantBroken):
        raise error
    if isinstance(error, Boom):
        return
    if (name, text) in OWN_ERRORS:
        return
    if name == "TypeError" and text.startswith(UNORDERABLE):
        return
    fail(f"undocumented error {name}: {text}", function)


def in_order(heap, maximum):
    """Is the list in min (or max) order? Compares each child with its parent by
    less-than, as the module does, with every plan held off."""
    global CHECKING
    items = list.copy(heap)
    CHECKING = True
    try:
        # items[1::2] are the left children, whose parents are items[0], items[1], ...;
        # items[2::2] the right ones, with the same parents.
        if maximum:
            wrong = any(map(operator.lt, items, items[1::2])) or \
                any(map(operator.lt, items, items[2::2]))
        else:
            wrong = any(map(operator.lt, items[1::2], items)) or \
                any(map(operator.lt, items[2::2], items))
    except TypeError:  # an unorderable item: no order to speak of
        return False
    finally:
        CHECKING = False
    return not wrong


def check_references(program, function, occurrences):
    """Every live Item is held by the list and the stash, and by nothing else.
    occurrences: the list's identity counts, as it is now."""
    occurrences = dict(occurrences)
    for obj in program.stash:
        occurrences[id(obj)] = occurrences.get(id(obj), 0) + 1
    alive = []
    for reference in program.instances:
        obj = reference()
        if obj is None:
            continue
        alive.append(reference)
        # Here: `obj`, and what getrefcount adds for its own argument.
        held = sys.getrefcount(obj) - 1 - GETREFCOUNT_OVERHEAD
        if held != occurrences.get(id(obj), 0):
            fail(f"an item is referenced {held} times, the list and stash hold it "
                 f"{occurrences.get(id(obj), 0)} times", function)
        del obj
    program.instances = alive


def call_and_check(program, function, argument, plan):
    heap = program.heap
    module = program.module
    maximum = function in MAX_ORDER
    # Known from the last call rather than tested again: it was in order after a success
    # that the oracle checked.
    was_in_order = function in CONSTRUCTION or program.in_order == maximum
    program.in_order = None
    # Nothing changes the list between calls but the program's own growth steps, which
    # add what they put in; so the counts kept are the list's.
    before = program.counts
    # A large list is compared with a copy instead of counted whole. The copy holds every
    # item through the call, so there the module's hold is never an item's last; small
    # lists, counted whole, hold nothing but ids.
    snapshot = list.copy(heap) if list.__len__(heap) >= LARGE else None
    program.plan, program.comparisons, program.changes, program.disturbed = plan, 0, {}, False
    item = None if function in ONE_ARGUMENT else make_item(program.family, argument)
    arguments = (heap,) if item is None else (heap, item)
    error_name, result_id = None, None
    try:
        result = getattr(module, function)(*arguments)
        result_id = id(result)
        del result
    except Exception as error:  # noqa: B902 -- judged below
        judge_error(error, function)
        error_name = type(error).__name__
    del arguments
    comparisons_run = program.comparisons
    counted_whole = snapshot is None
    if not counted_whole:
        after = counts_after_moves(before, snapshot, heap)
    del snapshot  # before the references are checked
    # before is the program's own count, replaced by after below: adjusted in place.
    base = adjusted(before, program.changes.items(), in_place=True)
    item_id = id(item)
    del item
    if counted_whole:
        after = dict(identity_counts(list.copy(heap)))
    if error_name is None:
        effect = [(item_id, 1)] if function in ADDS_ITEM else []
        if function not in CONSTRUCTION and function != "heappush":
            effect.append((result_id, -1))
        if after != adjusted(base, effect, in_place=True):
            fail("after a success the list does not hold what it should", function)
        if was_in_order and not program.disturbed:
            if not in_order(heap, maximum):
                fail("the list is out of order after a success", function)
            program.in_order = maximum
    elif not any(holds(after, base, item_id if with_item else None, lose_one)
                 for with_item, lose_one in outcomes(function, error_name, comparisons_run)):
        fail(f"after {error_name} the list does not hold what the failure leaves", function)
    check_references(program, function, after)
    program.counts = after


def outcomes(function, error_name, comparisons_run):
    """What a failed call may leave, as (the argument is in, exactly one item is out):
    the argument goes in before the first comparison of a sift, and a failed sift of a
    pop, replace or push-pop has taken the former top out. Refused before any change:
    an empty list (IndexError), or a push-pop whose comparison with the top failed."""
    if function in CONSTRUCTION:
        return [(False, False)]
    if function == "heappush":
        return [(True, False)]
    untouched = error_name == "IndexError" or (
        function == "heappushpop" and error_name != "RuntimeError" and comparisons_run <= 1)
    lost_top = [(function in ADDS_ITEM, True)]
    return lost_top + [(False, False)] if untouched else lost_top


def holds(after, base, item_id, lose_one):
    expected = adjusted(base, [] if item_id is None else [(item_id, 1)])
    if not lose_one:
        return after == expected
    missing, extra = differences(after, expected)
    return not extra and len(missing) == 1


MISUSES = ((), ("one", "two", "three"), ("not a list",))


def misuse(program, function, number):
    heap = program.heap
    before = list.copy(heap)
    arguments = MISUSES[number % len(MISUSES)]
    if arguments == ("not a list",):
        arguments = ((1, 2),) if function in ONE_ARGUMENT else ((1, 2), 3)
    try:
        getattr(program.module, function)(*arguments)
        fail("a misuse was accepted", function)
    except TypeError:
        pass
    # Stricter than the counts, and cheaper: the same objects in the same places.
    if list.__len__(heap) != len(before) or not all(map(operator.is_, heap, before)):
        fail("a misuse changed the list", function)


TALLIES = {"programs": 0, "calls": 0}
STARTED = time.monotonic()
REPORTED = [STARTED]
REPORT_EVERY = 2.0  # seconds; the fuzzer's own exit skips anything printed at the end


def report(force=False):
    now = time.monotonic()
    if not force and now - REPORTED[0] < REPORT_EVERY:
        return
    REPORTED[0] = now
    elapsed = max(now - STARTED, 1e-9)
    print(f"fast fuzz: {TALLIES['programs']} programs, {TALLIES['calls']} module calls in "
          f"{elapsed:.0f} s: {TALLIES['programs'] / elapsed:.0f} programs/s, "
          f"{TALLIES['calls'] / elapsed:.0f} calls/s", file=sys.stderr, flush=True)


def run_program(data, module=_cairn):
    global PROGRAM
    family, heap_type, item_bytes, steps = decode(data)
    program = PROGRAM = Program(heap_type())
    program.family, program.module = family, module
    list.extend(program.heap, [make_item(family, value) for value in item_bytes])
    program.counts = identity_counts(list.copy(program.heap))
    for maximum in (False, True):
        if in_order(program.heap, maximum):
            program.in_order = maximum
            break
    for step in steps:
        if step[0] == "call":
            call_and_check(program, *step[1:])
            TALLIES["calls"] += 1
        elif step[0] == "misuse":
            misuse(program, step[1], len(steps))
            TALLIES["calls"] += 1
        elif step[0] == "grow":
            grown = [make_item(family, value) for value in step[1]]
            program.counts = adjusted(program.counts, identity_counts(grown).items(), in_place=True)
            list.extend(program.heap, grown)
            del grown
            program.in_order = None
        elif list.__len__(program.heap) < LARGE:
            # Plain small ints, or short strs: the oracle's cost grows with the size.
            fill = LARGE_FILLS[family][:LARGE + step[1]]
            # Counted once per length, not once per program.
            program.counts = adjusted(program.counts, fill_counts(family, len(fill)).items(),
                                    in_place=True)
            list.extend(program.heap, fill)
            program.in_order = None
    program.plan = {}
    PROGRAM = None
    TALLIES["programs"] += 1
    report()


def main(arguments):
    if arguments and not arguments[0].startswith("-"):
        for path in arguments:
            with open(path, "rb") as source:
                run_program(source.read())
        report(force=True)
        return
    import atheris  # only the fuzzing run needs it

    atheris.Setup([sys.argv[0]] + arguments, run_program)
    atheris.Fuzz()


if __name__ == "__main__":
    main(sys.argv[1:])
