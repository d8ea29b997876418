"""Replacement selection: the run-forming phase of an external sort, measured.

An external sort cuts input too large for memory into sorted runs and then merges them.
With room for m items, sorting one memory load at a time makes runs of exactly m.
Replacement selection does better: it keeps a heap of m items, writes out the smallest,
and puts the next input item in its place. An item no smaller than the one just written
can still join the current run; a smaller one is tagged for the next run. Tagging is
the (run number, key) tuple: the heap orders by run first, so the next run's items sink
below everything still due in this one, and a new run begins exactly when the top's
run number changes.

For input in random order the runs average twice the memory size, and the first run,
which starts from a heap holding no next-run items yet, about e - 1 = 1.718 times it.
This script measures both. Sorted input gives a single run; reversed input, runs of
exactly m.

    python examples/replacement_selection.py [--memory M] [--count N] [--order random|sorted|reversed]
"""
import itertools
import math
import random
import sys
from dataclasses import dataclass
from typing import Iterable, Iterator, List, Optional, Sequence, Tuple, TypeVar

from _cairn import heapify, heappop, heapreplace

import cli
from progress import Progress

K = TypeVar("K", int, float, str)


def replacement_selection(values: Iterable[K], memory: int) -> Iterator[Tuple[int, K]]:
    """Yields (run number, key) for every input item, run by run, each run in order.

    At most `memory` items are held at any time.
    """
    if memory <= 0:
        raise ValueError("memory must hold at least one item")
    stream = iter(values)
    heap = [(0, key) for key in itertools.islice(stream, memory)]
    heapify(heap)
    for key in stream:
        run, smallest = heap[0]
        yield run, smallest
        heapreplace(heap, (run if key >= smallest else run + 1, key))
    while heap:
        yield heappop(heap)


@dataclass
class RunStatistics:
    items: int
    memory: int
    lengths: List[int]
    every_run_sorted: bool

    @property
    def first_ratio(self) -> float:
        return self.lengths[0] / self.memory

    @property
    def middle_ratio(self) -> float:
        """Mean length over memory of the runs after the first and before the last,
        which is cut short by the end of the input. NaN when there are none."""
        middle = self.lengths[1:-1]
        return sum(middle) / len(middle) / self.memory if middle else math.nan

    @property
    def overall_ratio(self) -> float:
        return self.items / len(self.lengths) / self.memory


def measure(values: Iterable[K], memory: int, total: int = 0) -> RunStatistics:
    lengths: List[int] = []
    items = 0
    every_run_sorted = True
    current_run = -1
    previous: Optional[K] = None
    with Progress("items", total) as progress:
        for run, key in replacement_selection(values, memory):
            if run != current_run:
                current_run = run
                lengths.append(0)
            elif previous is not None and key < previous:
                every_run_sorted = False
            lengths[-1] += 1
            previous = key
            items += 1
            progress.update(items)
    return RunStatistics(items, memory, lengths, every_run_sorted)


def make_input(order: str, count: int, seed: int) -> Iterator[float]:
    if order == "sorted":
        return (float(value) for value in range(count))
    if order == "reversed":
        return (float(value) for value in range(count, 0, -1))
    rng = random.Random(seed)
    return (rng.random() for _ in range(count))


def report(statistics: RunStatistics, order: str) -> str:
    runs = len(statistics.lengths)
    rows = [("first run", statistics.first_ratio, f"e - 1 = {math.e - 1:.3f} for random input")]
    if runs > 2:
        rows.append((f"runs 2 to {runs - 1:,}", statistics.middle_ratio, "2 for random input"))
    rows.append(("all runs", statistics.overall_ratio, "the last, cut short, included"))
    lines = [f"{statistics.items:,} items in {order} order, memory for {statistics.memory:,}: "
             f"{runs:,} run{'s' if runs != 1 else ''}, each one sorted: "
             f"{'yes' if statistics.every_run_sorted else 'NO'}"]
    lines += [f"  {label:18}{ratio:8.3f} x memory   ({note})" for label, ratio, note in rows]
    return "\n".join(lines)


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = cli.parser(__doc__)
    parser.add_argument("--memory", type=cli.positive_int, default=10_000,
                        help="items the heap may hold")
    parser.add_argument("--count", type=cli.positive_int, default=2_000_000,
                        help="items to sort")
    parser.add_argument("--order", choices=("random", "sorted", "reversed"), default="random",
                        help="the order the items come in")
    parser.add_argument("--seed", type=int, default=1, help="random seed")
    options = parser.parse_args(argv)
    statistics = measure(make_input(options.order, options.count, options.seed),
                         options.memory, options.count)
    print(report(statistics, options.order))
    return 0 if statistics.every_run_sorted else 1


if __name__ == "__main__":
    sys.exit(main())
