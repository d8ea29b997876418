"""A tour of the _cairn heap at work: `make demo` runs it.

Five short jobs, each a few lines of output: a to-do list kept as a priority queue, the
agenda of a discrete-event simulation, the top values of a long stream, a merge of
sorted files, and the run formation and merge of an external sort. The examples it
borrows from are in this folder, each runnable on its own at a larger size.

    python examples/demo.py [--scale F]     F multiplies every size (default 1)
"""
import itertools
import random
import sys
import time
from typing import List, Optional, Sequence, Tuple

import _cairn
from _cairn import _heapify_max, _heappop_max, heappop, heappush, heappushpop, heapreplace

import cli
import event_simulation
import kway_merge
import replacement_selection
import top_k


def section(title: str) -> None:
    print()
    print(title)
    print("-" * len(title))


def to_do_list() -> None:
    section("1. A to-do list: the smallest priority is always at position 0")
    tasks: List[Tuple[int, str]] = []
    for task in [(3, "write the report"), (1, "fix the outage"), (4, "lunch"),
                 (2, "answer the customer"), (5, "tidy the desk")]:
        heappush(tasks, task)
    print(f"after five pushes the list is {tasks}")
    print(f"heappop         -> {heappop(tasks)}")
    print(f"heapreplace     -> {heapreplace(tasks, (2, 'review the fix'))}"
          "   (the top comes out, (2, 'review the fix') goes in)")
    print(f"heappushpop     -> {heappushpop(tasks, (9, 'someday'))}"
          "   (the top comes out, (9, 'someday') goes in)")
    print(f"heappushpop     -> {heappushpop(tasks, (0, 'right now'))}"
          "   (smaller than the top: back at once, the list untouched)")
    print("the rest, in order: " + ", ".join(name for _, name in
                                              (heappop(tasks) for _ in range(len(tasks)))))
    scores = [31, 7, 54, 12, 40]
    _heapify_max(scores)
    print(f"max-heap of {sorted(scores)}: largest first -> "
          f"{[_heappop_max(scores) for _ in range(len(scores))]}")


def simulation(scale: float) -> None:
    calls = max(2_000, int(100_000 * scale))
    section(f"2. Discrete-event simulation: a call centre taking {calls:,} calls")
    measured, predicted = event_simulation.simulate(calls, agents=20, load=0.85, seed=1)
    print(event_simulation.report(measured, predicted, agents=20))
    print("(waits settle slowly, as busy spells are long: at this size expect the mean\n"
          " wait within about 10% of the formula, the other figures closer)")


def largest_of_a_stream(scale: float) -> None:
    count = max(10_000, int(1_000_000 * scale))
    k = 5
    section(f"3. The {k} largest of a stream of {count:,} values, holding only {k}")
    ranked, changes = top_k.top_k(top_k.random_stream(count, seed=3), k, count)
    print("  " + "  ".join(f"{value:.7f}" for value, _ in ranked))
    print(f"the heap changed {changes} times (about "
          f"{top_k.expected_changes(count, k):.0f} expected): most values were turned "
          "away after one comparison")


def merge_of_files(scale: float) -> None:
    files, lines = 16, max(500, int(20_000 * scale))
    section(f"4. A k-way merge of {files} sorted files")
    print(kway_merge.demonstrate(files, lines, seed=5))


def external_sort(scale: float) -> bool:
    memory = max(200, int(5_000 * scale))
    count = 100 * memory
    section(f"5. An external sort of {count:,} items with memory for {memory:,}")
    rng = random.Random(11)
    values = [rng.random() for _ in range(count)]
    statistics = replacement_selection.measure(values, memory, count)
    print(replacement_selection.report(statistics, "random"))
    runs = [[key for _, key in group] for _, group in itertools.groupby(
        replacement_selection.replacement_selection(values, memory), key=lambda pair: pair[0])]
    merged = list(kway_merge.merge(runs, key=float))
    correct = merged == sorted(values)
    verdict = "the same as sorted() gives" if correct else "NOT what sorted() gives"
    print(f"merging the {len(runs)} runs yields {len(merged):,} items, {verdict}")
    return correct and statistics.every_run_sorted


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = cli.parser(__doc__)
    parser.add_argument("--scale", type=cli.positive_number, default=1.0,
                        help="multiplies every size")
    options = parser.parse_args(argv)
    started = time.perf_counter()
    print(f"_cairn from {_cairn.__file__}")
    to_do_list()
    simulation(options.scale)
    largest_of_a_stream(options.scale)
    merge_of_files(options.scale)
    correct = external_sort(options.scale)
    print(f"\n(done in {time.perf_counter() - started:.1f} s)")
    return 0 if correct else 1


if __name__ == "__main__":
    sys.exit(main())
