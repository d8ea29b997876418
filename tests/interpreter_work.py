"""The work that one interpreter does for tests/test_subinterpreters.py: a batch of calls
through the judge (module against model, every check of hostile_judge), and a summary of
what it saw that any other interpreter given the same seed must see too.

It needs only the standard library, the module and the tests' own helpers, so it runs
in an interpreter with a GIL of its own as in the main one (hypothesis is not imported
there: the cases are drawn from a seeded generator instead).
"""
import random

import _cairn
import model
from heap_types import HEAP_TYPES
from hostile_judge import MISUSES, Case, Twins, assert_same, comparisons, run
from hostile_world import EVERY_ACTION, MAX_HEAP, ONE_ARGUMENT


def cases(seed, count):
    """`count` cases from `seed`: every other one with a hostile plan aimed at the
    comparisons that its peaceful run makes."""
    generator = random.Random(seed)
    for number in range(count):
        function = generator.choice(model.FUNCTION_NAMES)
        keys = [generator.randrange(5) for _ in range(generator.randrange(25))]
        if generator.random() < 0.6:
            keys.sort(reverse=function in MAX_HEAP)
        item_key = None if function in ONE_ARGUMENT else generator.randrange(-1, 6)
        heap_type = generator.choice(sorted(HEAP_TYPES))
        case = Case(function, tuple(keys), item_key, heap_type)
        if number % 2:
            made = max(1, len(comparisons(run(model, case))))
            plan = tuple((generator.randint(1, made), generator.choice(EVERY_ACTION))
                         for _ in range(generator.randint(1, 2)))
            case = Case(function, tuple(keys), item_key, heap_type, plan)
        yield case


def surface():
    """The module as Python code sees it: names, signatures, texts."""
    functions = sorted((name, value.__doc__, value.__text_signature__)
                       for name, value in vars(_cairn).items() if callable(value))
    return repr((functions, _cairn.__doc__, _cairn.__about__, _cairn.__name__))


def report(seed, count):
    """Runs the batch; raises on the first broken promise or disagreement. Returns what
    was seen, as plain data that crosses between interpreters. (Nothing here needs an
    extension module besides _cairn: 3.12.1's hashlib, for one, crashes an interpreter
    with its own GIL.)"""
    outcomes = [repr((case, assert_same(case))) for case in cases(seed, count)]
    refusals = []
    for function in model.FUNCTION_NAMES:
        for misuse in MISUSES:
            twins = Twins(list, [("item", key, f"i{key}") for key in range(3)])
            try:
                refusals.append((function, misuse, twins.misuse(function, misuse)))
            finally:
                twins.dismantle()
    return {
        "module": _cairn.__file__,
        "cases": count,
        "outcomes": outcomes,
        "refusals": repr(refusals),
        "surface": surface(),
    }


def heap_work(values):
    """Every function once on a copy of `values`; returns what each gave."""
    heap = list(values)
    _cairn.heapify(heap)
    _cairn.heappush(heap, -1)
    results = [_cairn.heappop(heap), _cairn.heapreplace(heap, 7), _cairn.heappushpop(heap, 3)]
    low = sorted(heap)
    _cairn._heapify_max(heap)
    results += [_cairn._heappop_max(heap), _cairn._heapreplace_max(heap, 0)]
    return results, low, sorted(heap)
