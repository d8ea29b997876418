"""Heap work on several cores at once, in interpreters with a GIL of their own.

A long random stream is cut into shards, and each shard is reduced to its k smallest
values by a worker of concurrent.futures.InterpreterPoolExecutor (Python 3.14 and newer):
every worker is an interpreter of its own, with its own GIL, so the shards really are
worked on side by side. A worker keeps the best k in a max-heap, whose top is the largest
value kept: a smaller newcomer replaces it with _heapreplace_max, anything else is passed
over at the cost of one comparison. The shards' answers are then merged here with a
heap, and checked against the same work done in this interpreter alone.

    python examples/interpreter_pool.py [--shards N] [--per-shard M] [-k K] [--workers W]

On Python 3.13 and older it says so and exits without error.
"""
import os
import random
import sys
import time
from typing import List, Optional, Sequence

from _cairn import _heapify_max, _heapreplace_max, heapify, heappop

import cli

if sys.version_info >= (3, 14):
    from concurrent.futures import InterpreterPoolExecutor


def smallest_of_shard(seed: int, shard: int, count: int, k: int) -> List[float]:
    """The k smallest of shard number `shard` of the stream, smallest first. The shard's
    values are drawn here, in the worker, so that only the answer travels."""
    values = random.Random(seed * 1_000_003 + shard)
    kept = [values.random() for _ in range(min(k, count))]
    _heapify_max(kept)
    for _ in range(count - len(kept)):
        value = values.random()
        if value < kept[0]:
            _heapreplace_max(kept, value)
    return sorted(kept)


def merge_smallest(answers: List[List[float]], k: int) -> List[float]:
    """The k smallest of all the shards' answers."""
    candidates = [value for answer in answers for value in answer]
    heapify(candidates)
    return [heappop(candidates) for _ in range(min(k, len(candidates)))]


def in_pool(seed: int, shards: int, count: int, k: int, workers: int) -> List[List[float]]:
    """Each shard's answer, worked out by a pool of own-GIL interpreters."""
    if sys.version_info >= (3, 14):
        with InterpreterPoolExecutor(workers) as pool:
            futures = [pool.submit(smallest_of_shard, seed, shard, count, k)
                       for shard in range(shards)]
            return [future.result() for future in futures]
    raise RuntimeError("InterpreterPoolExecutor needs Python 3.14 or newer")


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = cli.parser(__doc__)
    parser.add_argument("--shards", type=cli.positive_int, default=8,
                        help="how many shards")
    parser.add_argument("--per-shard", type=cli.positive_int, default=3_000_000,
                        help="values in each shard")
    parser.add_argument("-k", type=cli.positive_int, default=10,
                        help="how many of the smallest to find")
    parser.add_argument("--workers", type=cli.positive_int,
                        help="interpreters in the pool (default: one a shard, up to one a core)")
    parser.add_argument("--seed", type=int, default=1, help="random seed")
    options = parser.parse_args(argv)
    if sys.version_info < (3, 14):
        print("This example needs Python 3.14 or newer, whose concurrent.futures has "
              "InterpreterPoolExecutor; this is Python %d.%d." % sys.version_info[:2])
        return 0

    workers = options.workers or min(options.shards, os.cpu_count() or 1)
    arguments = (options.seed, options.shards, options.per_shard, options.k)
    started = time.perf_counter()
    answers = in_pool(*arguments, workers)
    pooled = time.perf_counter() - started
    started = time.perf_counter()
    alone = [smallest_of_shard(options.seed, shard, options.per_shard, options.k)
             for shard in range(options.shards)]
    serial = time.perf_counter() - started

    best = merge_smallest(answers, options.k)
    total = options.shards * options.per_shard
    print(f"the {options.k} smallest of {total:,} random values, in {options.shards} shards:")
    print("  " + " ".join(f"{value:.3e}" for value in best))
    print(f"{workers} interpreters with their own GIL: {pooled:.2f} s; "
          f"the same shards one after another in this one: {serial:.2f} s")
    same = answers == alone
    print("every shard's answer the same as this interpreter finds: " + ("yes" if same else "NO"))
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
