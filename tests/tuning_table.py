"""The tuning the module under test was compiled with: the tests, the model and the
fuzzers take their sizes from here, so that they follow the tuning when a value of it
changes, and a test build's scaled-down tiers (-DCAIRN_TUNING=small) as well as the
release ones.

Configure writes the values of its build beside the module (cairn_tuning.json, by
cmake/tuning.py from heap/tuning.json); an installed module has no such file beside it,
and was built with the release values of heap/tuning.json, read here through the same
generator. Nothing is imported to find the module: the benchmark loads the model, and
with it this file, by path.

Each table lists tiers from the widest span down, [from_shift, fetch, choice]; a descent
from the top of an n-item list takes the first tier with n >> from_shift > 0.
`sizes(table)` gives one list size per tier that a descent from the top takes that tier
at, named after the tier.
"""
import importlib.machinery
import importlib.util
import json
import os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir)
DATA = os.path.join(ROOT, "heap", "tuning.json")
BUILD_VALUES = "cairn_tuning.json"

_FETCHES = {"nothing": None, "objects": "fetching objects",
            "objects_and_slots": "fetching objects and slots",
            "objects_slots_and_characters": "fetching objects, slots and characters",
            "elements_objects_and_slots": "fetching elements, objects and slots",
            "later_objects_and_slots": "fetching later objects and slots"}


class Tier:
    def __init__(self, from_shift, fetch, choice):
        self.from_shift, self.fetch, self.branching = from_shift, fetch, choice == "branching"

    @property
    def name(self):
        """What the descent does there, as the test ids show it."""
        words = [_FETCHES[self.fetch]] if _FETCHES[self.fetch] else []
        if self.branching:
            words.append("branching")
        return ", ".join(words) or "plain"


def generator():
    """cmake/tuning.py, the one reader of heap/tuning.json, loaded by its path."""
    path = os.path.join(ROOT, "cmake", "tuning.py")
    loader = importlib.machinery.SourceFileLoader("cairn_tuning_generator", path)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)
    return module


def data():
    with open(DATA) as source:
        return json.load(source)


def values_file():
    """The values file beside the module that `import _cairn` would load, or None."""
    found = importlib.util.find_spec("_cairn")
    if found is None or not found.origin:
        return None
    path = os.path.join(os.path.dirname(os.path.abspath(found.origin)), BUILD_VALUES)
    return path if os.path.exists(path) else None


def _read():
    path = values_file()
    if path is None:
        return generator().effective(data(), "release")
    with open(path) as source:
        return json.load(source)


VALUES = _read()
# The tuning's name ("release" or "small"), the tables, and the constants by their names in
# the C++ code.
TUNING = VALUES["tuning"]
TABLES = {name: [Tier(*row) for row in rows] for name, rows in VALUES["tables"].items()}
CONSTANTS = VALUES["constants"]
# The size above which construction walks in post-order, the size from which it scans no
# kinds and asks for its sifts' items ahead, and how it judges a long list's layout.
POSTORDER_THRESHOLD = CONSTANTS["postorder_threshold"]
UNSCANNED_FROM = CONSTANTS["unscanned_construction_from"]
LAYOUT = {name: CONSTANTS[name] for name in ("layout_samples", "layout_samples_in_order",
                                             "layout_stride", "list_order_bytes_per_item")}


def sizes(table):
    """{tier name: list size}, narrowest tier first: an even size (so that the last
    parent has a single child) at which a descent from the top takes that tier, just past
    its span's start, or for the last tier just below the next one's."""
    tiers = TABLES[table]
    found = {}
    for row in reversed(range(len(tiers))):
        tier = tiers[row]
        if tier.from_shift > 0:
            size = 2 ** tier.from_shift + 6
        elif row > 0:
            size = 2 ** tiers[row - 1].from_shift - 2
        else:
            size = 2 ** 11 + 6
        found[tier.name] = size
    return found


def construction_sizes():
    """Sizes around construction's change of walk: the threshold and one past it, one a
    fifth past it, and the sizes past it where either pass of the post-order walk is
    empty (n = 2**k - 2 or - 1 for the second pass, 2**(k+1) - 4 or - 3 for the first)."""
    threshold = POSTORDER_THRESHOLD
    top = threshold.bit_length()
    return [threshold, threshold + 1, threshold + threshold // 5,
            2 ** top - 2, 2 ** top - 1, 2 ** (top + 1) - 4, 2 ** (top + 1) - 3]


if __name__ == "__main__":
    # The sizes of the tables named, for the benchmark's --sizes (bench/TUNING.md): the
    # release tuning's, unless a build's values are on the import path.
    import sys

    names = sys.argv[1:] or sorted(TABLES)
    print(" ".join(str(size) for name in names for size in sizes(name).values()))
