"""The module's tuning, read from heap/tuning.h: the tests, the model and the fuzzers take
their sizes from here, so that they follow the table when a row of it changes.

Each table lists tiers from the widest span down, one row a line:
`{from_shift, FetchAhead::..., ChildChoice::...},`; a descent from the top of an n-item
list takes the first tier with n >> from_shift > 0. `sizes(table)` gives one list size
per tier that a descent from the top takes that tier at, named after the tier.
"""
import os
import re

HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "heap", "tuning.h")

_TABLE = re.compile(r"inline constexpr Tier (\w+)\[\] = \{(.*?)\n\};", re.S)
_ROW = re.compile(r"\{(\d+), FetchAhead::(\w+), ChildChoice::(\w+)\},")
_THRESHOLD = re.compile(r"inline constexpr ptrdiff_t postorder_threshold = (\d+);")
_UNSCANNED = re.compile(r"inline constexpr ptrdiff_t unscanned_construction_from = "
                        r"ptrdiff_t\{1\} << (\d+);")
_LAYOUT = re.compile(r"inline constexpr (?:int|ptrdiff_t) (layout_\w+|list_order_bytes_per_item) "
                     r"= (\d+);")

_FETCHES = {"nothing": None, "objects": "fetching objects",
            "objects_and_slots": "fetching objects and slots",
            "objects_slots_and_characters": "fetching objects, slots and characters",
            "elements_objects_and_slots": "fetching elements, objects and slots"}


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


def _read():
    with open(HEADER) as header:
        text = header.read()
    tables = {}
    for name, body in _TABLE.findall(text):
        rows = [Tier(int(shift), fetch, choice) for shift, fetch, choice in _ROW.findall(body)]
        if len(rows) != body.count("{"):
            raise ValueError("heap/tuning.h: a row of %s is not in the form %s"
                             % (name, _ROW.pattern))
        tables[name] = rows
    return (tables, int(_THRESHOLD.search(text).group(1)),
            2 ** int(_UNSCANNED.search(text).group(1)),
            {name: int(value) for name, value in _LAYOUT.findall(text)})


# The tables, the size above which construction walks in post-order, the size from which
# it scans no kinds and asks for its sifts' items ahead, and how it judges a long list's
# layout (layout_samples, layout_samples_in_order, layout_stride,
# list_order_bytes_per_item).
TABLES, POSTORDER_THRESHOLD, UNSCANNED_FROM, LAYOUT = _read()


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
    # The sizes of the tables named, for the benchmark's --sizes (bench/TUNING.md).
    import sys

    names = sys.argv[1:] or sorted(TABLES)
    print(" ".join(str(size) for name in names for size in sizes(name).values()))
