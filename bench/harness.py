"""The interleaved, paired timing loop (why it is built so: bench/README.md).

A cell is one operation on one item kind at one size. In repetition r every contender
runs one sample, in an order rotated by r, right after an untimed run of ours over the
same work; a ratio is taken per repetition between samples that ran moments apart.
"""
import operator
import random
import statistics
import time
from collections import deque
from itertools import repeat

from contenders import PEERS, Contender
from workloads import KINDS, OneAtATime, reversed_keys

ARRIVAL_BUDGET = 2 * 10 ** 6  # references held by one cell's arrival orders
WARM_UP_LARGEST = 10 ** 5  # beyond this a one-shot sample's objects outgrow the caches


class Settings:
    def __init__(self, sizes, repetitions, sample_seconds, steady_ops, max_batch,
                 verify_limit, kinds=None, runs=None, seed=2024):
        self.sizes, self.kinds, self.seed = sizes, kinds, seed
        self.repetitions = repetitions  # (op, kind, n) -> count
        self.runs = runs or (lambda name, op, n: True)  # False: sits out a costly cell
        self.sample_seconds, self.max_batch = sample_seconds, max_batch
        self.steady_ops = steady_ops  # n -> operations per steady-state sample
        self.verify_limit = verify_limit  # drain orders are checked up to this size

    def arrivals(self, n):
        """Arrival orders of a one-shot cell: one per copy a sample can run."""
        return max(1, min(self.max_batch, ARRIVAL_BUDGET // n))


class Cell:
    """One operation on one kind at one size: its input (data and its other arrival
    orders; or a full heap and one chunk of new items per repetition), each contender's
    heap and batch, and the comparisons its workload makes."""

    def __init__(self, op, kind, n):
        self.op, self.kind, self.n = op, kind, n
        self.data = self.arrivals = self.initial = self.chunks = None
        self.comparisons, self.batch, self.heaps = None, 1, {}

    def give_heaps(self, contenders):
        self.heaps = {c.name: list(self.initial) for c in contenders}

    def inputs(self):
        """One arrival order per copy a sample runs (in turn); the first is data."""
        return [self.arrivals[index % len(self.arrivals)] for index in range(self.batch)]

    def copies(self):
        return [list(data) for data in self.inputs()]

    def units(self, rep):
        return len(self.chunks[rep]) if self.op.shape == "steady" else self.n * self.batch


class Inputs:
    """Item lists of the current size and kind, made once and shared by every operation."""

    def __init__(self, keys, ours):
        self.keys, self.ours, self._cache = keys, ours, OneAtATime()

    def _cached(self, key, make):
        return self._cache.get(key[:2], key, make)

    def item_arrivals(self, kind, n, reverse, count):
        """count orders of the same items: the first in key order, the rest shuffled."""
        def make():
            keys = self.keys.distinct(n)
            first = KINDS[kind].make(reversed_keys(keys) if reverse else keys, 0)
            shuffler = random.Random(self.keys.seed + n)
            orders = [first] + [list(first) for _ in range(count - 1)]
            for order in orders[1:]:
                shuffler.shuffle(order)
            return orders
        return self._cached((n, kind, "arrivals", reverse, count), make)

    def heaps(self, kind, n, reverse, count):
        """The heaps that our heapify makes of those orders."""
        def make():
            heaps = [list(order) for order in self.item_arrivals(kind, n, reverse, count)]
            for heap in heaps:
                self.ours["_heapify_max" if reverse else "heapify"](heap)
            return heaps
        return self._cached((n, kind, "heaps", reverse, count), make)


def prepare(cell, inputs, settings, peers, repetitions):
    op, kind, n = cell.op, cell.kind, cell.n
    if op.shape != "steady":
        source = inputs.heaps if op.shape == "drain" else inputs.item_arrivals
        cell.arrivals = source(kind, n, op.reverse, settings.arrivals(n))
        cell.data = cell.arrivals[0]
    else:
        count = settings.steady_ops(n)
        base = "replace" if "replace" in op.name else "pushpop"
        initial_keys, new_keys = inputs.keys.hold(n, base, count * repetitions, inputs.ours)
        if op.name == "pushpop_small":  # keys below every heap key, handed straight back
            new_keys = [-1 - index % 1000 for index in range(count * repetitions)]
        if op.reverse:
            initial_keys, new_keys = reversed_keys(initial_keys), reversed_keys(new_keys)
        make = KINDS[kind].make
        cell.initial = make(initial_keys, 0)
        inputs.ours["_heapify_max" if op.reverse else "heapify"](cell.initial)
        cell.chunks = [make(new_keys[r * count:(r + 1) * count], n + r * count)
                       for r in range(repetitions)]
    if peers is not None:
        count_comparisons(cell, peers)


COUNTING = Contender("counting", "libstdc++ counting its comparisons", (PEERS, "counted_"))


def count_comparisons(cell, peers):
    """The comparisons the cell's workload makes (the same for every contender that keeps
    our tie rules), counted by the peers' counting libstdc++ functions on its input: per
    repetition on a full heap, which each repetition takes on."""
    counting, cell.batch = COUNTING.bind(peers), 1
    cell.give_heaps([counting] if cell.op.shape == "steady" else [])
    peers.reset_comparison_count()
    for rep in range(len(cell.chunks) if cell.op.shape == "steady" else 1):
        counting.sample(cell.op, cell, rep)
    cell.comparisons = peers.comparison_count()


def calibrate(cell, contenders, settings):
    """How many copies one sample of each contender runs, so that a sample lasts long
    enough for the clock whatever its speed (figures are per item)."""
    batches = dict.fromkeys((contender.name for contender in contenders), 1)
    for contender in contenders if cell.op.shape != "steady" and cell.n < 50000 else ():
        cell.batch = 1
        wanted = int(settings.sample_seconds * 1e9 / max(contender.sample(cell.op, cell, 0)[0], 1))
        batches[contender.name] = max(1, min(settings.max_batch, wanted))
    return batches


def warm_up(cell, ours, rep, found):
    """Untimed: ours does the work of the sample about to run (on found, a copy of its
    heap as repetition rep found it, for the steady state)."""
    op = cell.op
    if op.shape == "steady":
        step = ours.functions_for(cell.kind)[op.functions[0]]
        heap, chunk = list(found), cell.chunks[rep]
        deque(map(step, repeat(heap, len(chunk)), chunk), 0)
    elif cell.n <= WARM_UP_LARGEST:
        ours.sample(op, cell, rep)


def verify(cell, contenders, states, settings):
    """Whether each contender ended where ours did: the very objects in the very slots."""
    op, ours, verdict = cell.op, contenders[0], {}
    for contender in contenders[1:]:
        if op.shape == "drain" and cell.n <= settings.verify_limit:
            state, reference = (c.drain_order(op, cell.kind, cell.data) for c in (contender, ours))
        elif op.shape in ("build", "push", "steady"):
            state, reference = states[contender.name], states["ours"]
        else:
            continue
        verdict[contender.name] = (len(state) == len(reference) and
                                   all(map(operator.is_, state, reference)))
    return verdict


def run_cell(cell, contenders, inputs, settings, peers, log):
    started = time.perf_counter()
    op = cell.op
    repetitions = settings.repetitions(op, cell.kind, cell.n)
    prepare(cell, inputs, settings, peers, repetitions)
    taking = [c for c in contenders
              if c.takes(op, cell.kind, cell.n) and settings.runs(c.name, op, cell.n)]
    if op.shape == "steady":
        cell.give_heaps(taking)
    batches = calibrate(cell, taking, settings)
    samples, states, ours = {c.name: [] for c in taking}, {}, taking[0]
    for rep in range(repetitions):
        shift = rep % len(taking)
        found = list(cell.heaps["ours"]) if op.shape == "steady" else None
        for contender in taking[shift:] + taking[:shift]:
            cell.batch = batches[contender.name]
            warm_up(cell, ours, rep, found)
            elapsed, state = contender.sample(op, cell, rep)
            samples[contender.name].append(elapsed / cell.units(rep))
            if state is not None and (rep == 0 or op.shape == "steady"):
                states[contender.name] = state
    verdict = verify(cell, taking, states, settings)
    cell.heaps = {}
    units = cell.n if op.unit == "item" else sum(map(len, cell.chunks))
    result = {"op": op.name, "kind": cell.kind, "n": cell.n, "samples": samples,
              "compares": cell.comparisons / units if cell.comparisons else None,
              "verified": verdict}
    ratios = ["%s %.2fx" % (name, paired_ratio(result, name)) for name in samples][1:]
    bad = [name for name, ok in verdict.items() if not ok]
    log("%-13s %-15s %8d  ours %8.1f ns/%s  %s%s  (%.1fs)" % (
        op.name, cell.kind, cell.n, statistics.median(samples["ours"]), op.unit,
        "  ".join(ratios), "  MISMATCH: " + ",".join(bad) if bad else "",
        time.perf_counter() - started))
    return result


def paired(cell, name):
    """ours / name of each pair of samples taken in the same repetition."""
    return [a / b for a, b in zip(cell["samples"]["ours"], cell["samples"][name])]


def paired_ratio(cell, name):
    return statistics.median(paired(cell, name))


def run_all(contenders, inputs, settings, peers, ops, log):
    return [run_cell(Cell(op, kind, n), contenders, inputs, settings, peers, log)
            for n in settings.sizes for kind in settings.kinds or KINDS
            if n <= KINDS[kind].largest for op in ops
            if n <= op.largest_for(kind) and KINDS[kind].runs(op)]


def call_overhead(peers, n=200000, repetitions=7):
    """ns per call of an empty C function through map(), with one and with two arguments:
    part of every per-operation figure, for ours and the C peers alike."""
    heap, items = [0], [0] * n

    def per_call(function, *arguments):
        start = time.perf_counter_ns()
        deque(map(function, repeat(heap, n), *arguments), 0)
        return (time.perf_counter_ns() - start) / n
    times = [(per_call(peers.noop_one), per_call(peers.noop_two, items))
             for _ in range(repetitions)]
    return dict(zip(("one", "two"), map(statistics.median, zip(*times))))
