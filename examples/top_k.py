"""The k largest values of a stream too long to keep, in memory for k items.

A min-heap holds the best k seen so far, its weakest at the top. Each new value goes
through heappushpop: a value no larger than the weakest comes straight back without the
heap being touched, and a larger one displaces the weakest in one sift. In a stream in
random order later values rarely make the cut, so after the first k the heap changes
only about k * ln(n / k) times in n values; the count is printed beside that estimate.

    python examples/top_k.py [-k K] [--count N] [--seed S]      a random stream
    python examples/top_k.py -k K --file PATH                    numbers in a file, - for stdin
"""
import math
import random
import sys
from typing import Iterable, Iterator, List, Optional, Sequence, TextIO, Tuple

from _cairn import heapify, heappop, heappushpop

import cli
from progress import Progress

# A value with the position it came in at: positions are unique, so equal values are
# ranked by arrival (the earlier one wins) and the order of the pairs is total.
Entry = Tuple[float, int]


def top_k(values: Iterable[float], k: int, total: int = 0) -> Tuple[List[Entry], int]:
    """Returns the k largest (value, -position) pairs, largest first, and how many
    times the heap had to change to find them."""
    if k <= 0:
        raise ValueError("k must be positive")
    best: List[Entry] = []
    changes = 0
    stream = iter(values)
    for position, value in zip(range(k), stream):
        best.append((value, -position))
    heapify(best)
    with Progress("values", total) as progress:
        for position, value in enumerate(stream, start=len(best)):
            entry = (value, -position)
            if heappushpop(best, entry) is not entry:
                changes += 1
            progress.update(position)
    ranked = [heappop(best) for _ in range(len(best))]
    ranked.reverse()
    return ranked, changes


def expected_changes(count: int, k: int) -> float:
    """Mean number of heap changes for a stream in random order: the i-th value
    (i > k) is among the best k so far with probability k / i."""
    if count <= k:
        return 0.0
    harmonic = math.log(count / k) + (1 / (2 * count) - 1 / (2 * k))
    return k * harmonic


def random_stream(count: int, seed: int) -> Iterator[float]:
    rng = random.Random(seed)
    return (rng.random() for _ in range(count))


def numbers_in(stream: TextIO) -> Iterator[float]:
    for line in stream:
        for word in line.split():
            yield float(word)


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = cli.parser(__doc__)
    parser.add_argument("-k", type=cli.positive_int, default=10,
                        help="how many of the largest to keep")
    parser.add_argument("--count", type=cli.positive_int, default=2_000_000,
                        help="length of the random stream")
    parser.add_argument("--seed", type=int, default=1, help="random seed")
    parser.add_argument("--file", type=cli.readable_file,
                        help="read whitespace-separated numbers from PATH (- = stdin)")
    options = parser.parse_args(argv)

    if options.file is None:
        ranked, changes = top_k(random_stream(options.count, options.seed), options.k,
                                options.count)
        print(f"the {options.k} largest of {options.count:,} random values:")
        for value, negated_position in ranked:
            print(f"  {value:.9f}  (value number {-negated_position:,})")
        print(f"the heap changed {changes:,} times; about "
              f"{expected_changes(options.count, options.k):,.0f} expected for random order")
        return 0

    try:
        if options.file == "-":
            ranked, changes = top_k(numbers_in(sys.stdin), options.k)
        else:
            with open(options.file) as stream:
                ranked, changes = top_k(numbers_in(stream), options.k)
    except ValueError as error:  # a word that is not a number
        parser.exit(1, "%s: error: %s\n" % (parser.prog, error))
    for value, negated_position in ranked:
        print(f"{value:g}\t{-negated_position}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
