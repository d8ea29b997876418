"""The bounded-exhaustive walk: every path of scripted behaviours, on every small list.

For one *shape* (a function, a list layout, a heap type) the walk runs the call on twin
scripted worlds, module and model, once per leaf of the tree of choices, depth first: each
run replays a prefix of choices and takes the first choice beyond it, and the next prefix
is the run's own choices up to the deepest one with a sibling left, moved to that sibling.
Every leaf goes through the judge (`hostile_judge.Twins.call`).

The bound. Every comparison may answer false or true, raise, or answer with an object
whose truth test raises. One comparison of a path, any one, may instead change the list
or re-enter (`scripted_world.CHANGING`); a re-entered call's comparisons all answer
false. After the change, the comparisons of lists of up to FULL_TAIL items still take
any of the four answers; on longer lists (the constructions of 8 and 9 items) they
answer false, which keeps those trees to tens of thousands of paths rather than
hundreds of thousands. So every behaviour is taken at every comparison of every path
that has not changed anything yet.

Run as a script it walks the whole table and prints the figures:
    python tests/exhaustive_walk.py [--longest N] [--jobs N]
"""
import argparse
import concurrent.futures
import dataclasses
import multiprocessing
import os
import sys
import time
from typing import Optional

import model
from heap_types import HEAP_TYPES
from hostile_world import MAX_HEAP, ONE_ARGUMENT
from scripted_world import ANSWERS, FALSE_ONLY, FULL_MENU, ScriptedTwins

CONSTRUCTION = ("heapify", "_heapify_max")
PLAIN = {"i": "int", "f": "float"}
FULL_TAIL = 7
BUDGET = 1


@dataclasses.dataclass(frozen=True)
class Shape:
    """A list of one letter a slot ("s" a scripted item, "i" a plain int, "f" a plain
    float) and, for the functions that take one, an argument of the same letters."""
    function: str
    layout: str
    argument: Optional[str] = None
    heap_type: str = "list"

    def recipes(self):
        # The ints are in the function's order, so that the module's inline comparison
        # answers the way the walk needs to reach the scripted items below them.
        descending = self.function in MAX_HEAP
        recipes = []
        for index, letter in enumerate(self.layout):
            if letter == "s":
                recipes.append(("item", 0, f"i{index}"))
            else:
                key = len(self.layout) - index if descending else index
                recipes.append((PLAIN[letter], key))
        return recipes

    def argument_recipe(self):
        if self.argument is None:
            return None
        return ("item", 0, "x") if self.argument == "s" else (PLAIN[self.argument], 3)

    def tail(self):
        return ANSWERS if len(self.layout) <= FULL_TAIL else FALSE_ONLY


# Ints and floats where the inline comparison decides, scripted items where it hands over
# to the host: below the plain ones, so that a sift starts inline and meets a scripted
# item mid-way.
MIXED = (
    ("heappop", "iiissss", None),
    ("heappop", "iiiiiis", None),
    ("_heappop_max", "iiissss", None),
    ("heapify", "iiiisssss", None),
    ("_heapify_max", "iiiisssss", None),
    ("heappush", "iiiiiii", "s"),
    ("heappush", "siiiiii", "i"),
    ("heapreplace", "iisssss", "i"),
    ("_heapreplace_max", "iiiiiii", "s"),
    ("heappushpop", "iiiiiii", "s"),
    ("heappushpop", "siiisss", "i"),
    ("heappop", "fffssss", None),
    ("_heapify_max", "ffffsssss", None),
    ("heappushpop", "fffffff", "s"),
)


def shapes(longest=7, longest_construction=None, longest_mixed=9):
    """Every function on scripted lists of every length up to the bound (construction's
    two more, unless given), on a list and on a subclass, then the mixed lists."""
    if longest_construction is None:
        longest_construction = longest + 2
    for function in model.FUNCTION_NAMES:
        top = longest_construction if function in CONSTRUCTION else longest
        argument = None if function in ONE_ARGUMENT else "s"
        for heap_type in ("list", "watched"):
            for size in range(top + 1):
                yield Shape(function, "s" * size, argument, heap_type)
    for function, layout, argument in MIXED:
        if len(layout) <= longest_mixed:
            yield Shape(function, layout, argument)


def leaf(shape, prefix):
    """Runs one path through the judge. Returns the choices taken and the complaint, or
    None when module and model agree on everything."""
    twins = ScriptedTwins(HEAP_TYPES[shape.heap_type], shape.recipes(), prefix, BUDGET,
                          shape.tail())
    try:
        twins.call(shape.function, shape.argument_recipe())
        complaint = None
    except AssertionError as failure:
        complaint = str(failure)
    taken = twins.taken()
    twins.dismantle(collect=False)
    if complaint is None and [choice for choice, _ in taken[:len(prefix)]] != list(prefix):
        complaint = f"the run did not replay its prefix: took {taken}"
    return taken, complaint


def walk(shape, root=()):
    """Yields (path, complaint) for every leaf of the shape's tree below the choices
    `root`, depth first."""
    prefix = root
    while True:
        taken, complaint = leaf(shape, prefix)
        yield tuple(choice for choice, _ in taken), complaint
        depth = len(taken)
        while depth > len(root) and taken[depth - 1][0] + 1 >= taken[depth - 1][1]:
            depth -= 1
        if depth <= len(root):
            return
        prefix = tuple(choice for choice, _ in taken[:depth - 1]) + (taken[depth - 1][0] + 1,)


def subtrees(shape):
    """The shape's tree in parts for the workers: the longest lists' trees, whose first
    comparison always has the whole menu, by its first choice."""
    if len(shape.layout) <= FULL_TAIL:
        return [(shape, ())]
    return [(shape, (choice,)) for choice in range(len(FULL_MENU))]


def explore(part):
    """One part of a shape's tree: (paths, paths that agree, the first complaint or None)."""
    shape, root = part
    paths = agreed = 0
    first = None
    for path, complaint in walk(shape, root):
        paths += 1
        if complaint is None:
            agreed += 1
        elif first is None:
            first = f"{shape}, path {list(path)}:\n{complaint}"
    return paths, agreed, first


def main(arguments=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--longest", type=int, default=7,
                        help="longest list (construction: two more); default 7")
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    options = parser.parse_args(arguments)
    started = time.monotonic()
    explored = dict.fromkeys(model.FUNCTION_NAMES, 0)
    agreed = dict.fromkeys(model.FUNCTION_NAMES, 0)
    # The longest lists first, so that the workers finish together.
    table = [part for shape in sorted(shapes(options.longest), key=lambda shape: -len(shape.layout))
             for part in subtrees(shape)]
    try:
        # Forked, the workers are this process's own children, so that the processor time
        # they take is counted with the walk's (a forkserver's workers, the default from
        # 3.14, are not); this process starts no thread that a fork could break.
        with concurrent.futures.ProcessPoolExecutor(
                options.jobs, mp_context=multiprocessing.get_context("fork")) as pool:
            for (shape, _), (paths, good, complaint) in zip(table, pool.map(explore, table)):
                explored[shape.function] += paths
                agreed[shape.function] += good
                if complaint is not None:
                    print(complaint, file=sys.stderr)
    except concurrent.futures.process.BrokenProcessPool:
        # The module crashed a worker (or a sanitizer stopped it, its report above).
        print("exhaustive: a worker process died", file=sys.stderr)
        return 2
    for function in model.FUNCTION_NAMES:
        print(f"{function:17} {explored[function]:7} paths, {agreed[function]:7} agree")
    print(f"longest list {options.longest} (construction {options.longest + 2}), "
          f"{options.jobs} jobs, {time.monotonic() - started:.0f} s")
    total, good = sum(explored.values()), sum(agreed.values())
    print(f"exhaustive: {total} paths, {good} agree")
    return 0 if total == good else 1


if __name__ == "__main__":
    sys.exit(main())
