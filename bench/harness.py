"""The interleaved timing loop.

A cell is one operation on one item kind at one size. Its contenders take turns: in
repetition r each runs one sample, in an order rotated by r, so slow drifts of a shared,
noisy machine fall on all of them alike. A ratio is taken per repetition, between two
samples that ran moments apart (A B A B ...), and the median of those paired ratios is
reported beside the ratio of the best samples.

The clock runs only around the operation itself: copies of the input are made, and the
cell's comparison count is measured, before it starts.

A sample that runs many copies of a one-shot operation (heapify, push-all, pop-all,
heap-sort of a small list) gives each copy an arrival order of its own: the same items,
shuffled afresh. Were every copy the same list, a processor's branch predictor would
learn the sequence of outcomes after a few copies, and a contender that branches on every
comparison would be timed on answers it had memorised, not on the comparisons it would
make in use: measured here, a branching libstdc++ heapify of 10**4 floats ran in 3.9 ns
an item on one list copied, and 14.1 ns on distinct ones. Every contender gets the same
orders, in the same sequence.

The contenders share the items, and those that break ties as ours does walk the same
objects in the same order. Left alone, each would start its sample with the caches that
its predecessor in the turn left: after a contender with the same paths, the very objects
it is about to compare; after one with other paths (or none), fewer of them. Rotating the
turn keeps every contender's predecessor the same, so that would favour some for good:
the raw peer follows the unguarded one, ours the pure-Python heap, and replaces of 10**5
ints took 1.44 times the raw peer's time that way, 1.07 times with ours moved to follow a
contender with its paths. So every sample starts right after an untimed run of ours over
the same work (a steady-state chunk on a copy of the heap as the repetition found it; a
one-shot sample on copies of its own, up to WARM_UP_LARGEST items, beyond which its
objects outgrow the caches and the run would only cost time): each contender meets the
objects as warm as every other one does.
"""
import operator
import random
import statistics
import sys
import time
from collections import deque
from itertools import repeat

from workloads import KINDS, below_every_key, reversed_keys


class Settings:
    def __init__(self, sizes, repetitions, sample_seconds, steady_ops, max_batch,
                 verify_limit, seed=2024, kinds=None, runs=None):
        self.sizes = sizes
        # runs(contender, op, n): False leaves a contender out of a costly cell.
        self.runs = runs or (lambda contender, op, n: True)
        self.repetitions = repetitions  # function (op, kind, n) -> count
        self.sample_seconds = sample_seconds
        self.steady_ops = steady_ops  # function n -> operations per steady-state sample
        self.max_batch = max_batch
        self.verify_limit = verify_limit  # drain orders are checked up to this size
        self.seed = seed
        self.kinds = kinds

    def arrivals(self, n):
        """How many arrival orders a one-shot cell of n items gets: one per copy a sample
        can run, within a budget of references (a sample of 10**5 items runs one)."""
        return max(1, min(self.max_batch, ARRIVAL_BUDGET // n))


ARRIVAL_BUDGET = 2 * 10 ** 6  # references held by one cell's arrival orders


class Cell:
    """One operation on one kind of item at one size: its input (data for the one-shot
    shapes; initial heap and one chunk of new items per repetition for the steady state),
    each contender's batch, and the comparison count that peer (c) repeats."""

    def __init__(self, op, kind, n):
        self.op = op
        self.kind = kind
        self.n = n
        self.data = None
        self.arrivals = None  # one-shot shapes: data, then the same items in other orders
        self.initial = None
        self.chunks = None
        self.batch = 1
        self.comparisons = None
        self.comparisons_per_rep = None
        self._heaps = {}

    def own_heap(self, name):
        return self._heaps[name]

    def give_heaps(self, contenders):
        self._heaps = {c.name: c.initial_state(self.initial) for c in contenders}

    def inputs(self):
        """The input of each copy a sample runs, one arrival order each (reused in turn
        when the batch has more copies than there are orders); the first is data."""
        arrivals = self.arrivals
        return [arrivals[index % len(arrivals)] for index in range(self.batch)]

    def copies(self):
        """Fresh lists of the inputs, for the operations that work in place."""
        return [list(data) for data in self.inputs()]

    def units_per_sample(self, rep):
        if self.op.shape == "steady":
            return len(self.chunks[rep])
        return self.n * self.batch


class Inputs:
    """Item lists for the current size and kind, made once and shared by every op."""

    def __init__(self, keys, ours):
        self.keys = keys
        self.ours = ours
        self._cache = {}
        self._current = None

    def _cached(self, key, make):
        if key[:2] != self._current:
            self._cache = {}
            self._current = key[:2]
        if key not in self._cache:
            self._cache[key] = make()
        return self._cache[key]

    def items(self, kind, n, reverse):
        def make():
            keys = self.keys.distinct(n)
            return KINDS[kind].make(reversed_keys(keys) if reverse else keys, 0)
        return self._cached((n, kind, "items", reverse), make)

    def heap(self, kind, n, reverse):
        return self.heaps(kind, n, reverse, 1)[0]

    def item_arrivals(self, kind, n, reverse, count):
        """count orders of the same items: the first as items() gives them, the rest
        shuffled, from a seed of their own."""
        def make():
            first = self.items(kind, n, reverse)
            shuffler = random.Random(self.keys.seed + n)
            orders = [first]
            for _ in range(count - 1):
                order = list(first)
                shuffler.shuffle(order)
                orders.append(order)
            return orders
        return self._cached((n, kind, "arrivals", reverse, count), make)

    def heaps(self, kind, n, reverse, count):
        """The heaps our heapify makes of count arrival orders of the same items."""
        def make():
            heaps = [list(order) for order in self.item_arrivals(kind, n, reverse, count)]
            for heap in heaps:
                self.ours["_heapify_max" if reverse else "heapify"](heap)
            return heaps
        return self._cached((n, kind, "heaps", reverse, count), make)


def prepare(cell, inputs, settings, peers, repetitions):
    op, kind, n = cell.op, cell.kind, cell.n
    if op.shape in ("build", "push", "sort"):
        cell.arrivals = inputs.item_arrivals(kind, n, op.reverse, settings.arrivals(n))
        cell.data = cell.arrivals[0]
    elif op.shape == "drain":
        cell.arrivals = inputs.heaps(kind, n, op.reverse, settings.arrivals(n))
        cell.data = cell.arrivals[0]
    else:
        count = settings.steady_ops(n)
        base = "replace" if "replace" in op.name else "pushpop"
        initial_keys, new_keys = inputs.keys.hold(n, base, count * repetitions, inputs.ours)
        if op.name == "pushpop_small":
            new_keys = below_every_key(count * repetitions)
        if op.reverse:
            initial_keys, new_keys = reversed_keys(initial_keys), reversed_keys(new_keys)
        make = KINDS[kind].make
        cell.initial = make(initial_keys, 0)
        inputs.ours["_heapify_max" if op.reverse else "heapify"](cell.initial)
        cell.chunks = [make(new_keys[r * count:(r + 1) * count], n + r * count)
                       for r in range(repetitions)]
    if peers is not None:
        count_comparisons(cell, peers)


def count_comparisons(cell, peers):
    """How many comparisons the cell's workload makes (the same for every contender
    that keeps our tie rules), measured with the counting libstdc++ peer."""
    op = cell.op
    counted = {name: getattr(peers, "counted_" + name) for name in op.functions}
    peers.reset_comparison_count()
    if op.shape == "build":
        counted[op.functions[0]](list(cell.data))
    elif op.shape == "push":
        deque(map(counted[op.functions[0]], repeat([], len(cell.data)), cell.data), 0)
    elif op.shape == "drain":
        deque(map(counted[op.functions[0]], repeat(list(cell.data), len(cell.data))), 0)
    elif op.shape == "sort":
        heap = list(cell.data)
        counted[op.functions[0]](heap)
        deque(map(counted[op.functions[1]], repeat(heap, len(heap))), 0)
    else:
        heap = list(cell.initial)
        per_rep = []
        for chunk in cell.chunks:
            peers.reset_comparison_count()
            deque(map(counted[op.functions[0]], repeat(heap, len(chunk)), chunk), 0)
            per_rep.append(peers.comparison_count())
        cell.comparisons_per_rep = per_rep
        cell.comparisons = sum(per_rep)
        return
    cell.comparisons = peers.comparison_count()


def calibrate(cell, contenders, settings):
    """Chooses, for each contender, how many copies one of its samples runs, so that a
    sample lasts long enough for the clock whatever the contender's speed (figures are
    per item, so the counts need not match). Steady-state samples are sized by their
    operation count instead."""
    batches = {}
    for contender in contenders:
        if cell.op.shape == "steady" or cell.n >= 50000:
            batches[contender.name] = 1  # a single run is long enough already
            continue
        cell.batch = 1
        elapsed, _ = contender.sample(cell.op, cell, 0)
        wanted = settings.sample_seconds * 1e9
        batches[contender.name] = max(1, min(settings.max_batch, int(wanted / max(elapsed, 1))))
    return batches


WARM_UP_LARGEST = 10 ** 5


def warm_up(cell, ours, rep, found):
    """Untimed: the work of the sample about to run, done by ours, so that it leaves the
    caches as a predecessor with the same paths would. found: for the steady state, ours'
    heap as repetition rep found it."""
    op = cell.op
    if op.shape == "steady":
        step = ours.functions_for(cell.kind)[op.functions[0]]
        heap = list(found)
        chunk = cell.chunks[rep]
        deque(map(step, repeat(heap, len(chunk)), chunk), 0)
    elif cell.n <= WARM_UP_LARGEST:
        ours.sample(op, cell, rep)


def same_objects(a, b):
    return len(a) == len(b) and all(map(operator.is_, a, b))


def is_heap(values, reverse):
    """Whether no item of the list is above its children (in the max order if reverse)."""
    for child in range(1, len(values)):
        parent, below = values[(child - 1) >> 1], values[child]
        if (parent < below) if reverse else (below < parent):
            return False
    return True


def verify(cell, contenders, states, settings):
    """Every contender must end where ours does. Heap contenders that keep our tie rules
    hold the very same objects in the very same slots; the others must hold the same
    values (a heap of them still a heap) and pop them in the same order."""
    op = cell.op
    value = KINDS[cell.kind].value
    verdict = {}
    reference = states.get("ours")
    for contender in contenders:
        name = contender.name
        if name in ("ours", "compare", "sorted"):
            continue
        if op.shape in ("build", "push", "steady"):
            state = states.get(name)
            if contender.same_ties:
                verdict[name] = same_objects(reference, state)
                continue
            values = [value(x) for x in state]
            expected = sorted(value(x) for x in reference)
            if type(state) is list and name != "bisect":  # a heap, not a sorted list
                verdict[name] = sorted(values) == expected and is_heap(values, op.reverse)
            else:
                verdict[name] = values == expected
        elif op.shape == "drain" and cell.n <= settings.verify_limit:
            expected = contenders[0].drain_order(op, cell.kind, cell.data)
            got = contender.drain_order(op, cell.kind, cell.data)
            if contender.same_ties:
                verdict[name] = same_objects(expected, got)
            else:
                verdict[name] = [value(x) for x in expected] == [value(x) for x in got]
    return verdict


def summarise(samples):
    return {"ns": samples, "best": min(samples), "median": statistics.median(samples)}


def paired_ratios(ours, peer):
    ratios = [a / b for a, b in zip(ours, peer)]
    return {"median": statistics.median(ratios), "best": min(ours) / min(peer)}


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
    samples = {c.name: [] for c in taking}
    states = {}
    ours = next(c for c in taking if c.name == "ours")
    for rep in range(repetitions):
        shift = rep % len(taking)
        found = list(cell.own_heap("ours")) if op.shape == "steady" else None
        for contender in taking[shift:] + taking[:shift]:
            cell.batch = batches[contender.name]
            warm_up(cell, ours, rep, found)
            elapsed, state = contender.sample(op, cell, rep)
            samples[contender.name].append(elapsed / cell.units_per_sample(rep))
            if state is not None and (rep == 0 or op.shape == "steady"):
                states[contender.name] = state
    verdict = verify(cell, taking, states, settings)
    result = {
        "op": op.name,
        "kind": cell.kind,
        "n": cell.n,
        "unit": op.unit,
        "repetitions": repetitions,
        "batches": batches,
        "ops_per_sample": len(cell.chunks[0]) if op.shape == "steady" else None,
        "comparisons": cell.comparisons,
        "contenders": {name: summarise(values) for name, values in samples.items()},
        "ratios": {name: paired_ratios(samples["ours"], values)
                   for name, values in samples.items() if name != "ours"},
        "verified": verdict,
        "seconds": round(time.perf_counter() - started, 2),
    }
    cell._heaps = {}
    parts = ["%-13s %-6s %8d  ours %8.1f ns/%s" % (op.name, cell.kind, cell.n,
                                                   result["contenders"]["ours"]["median"],
                                                   op.unit)]
    for name, ratio in result["ratios"].items():
        parts.append("%s %.2fx" % (name, ratio["median"]))
    bad = [name for name, ok in verdict.items() if not ok]
    if bad:
        parts.append("MISMATCH: " + ",".join(bad))
    log("  ".join(parts) + "  (%.1fs)" % result["seconds"])
    return result


def run_all(contenders, inputs, settings, peers, ops, log=lambda text: print(text, file=sys.stderr)):
    results = []
    for n in settings.sizes:
        for kind in settings.kinds or KINDS:
            if n > KINDS[kind].largest:
                continue
            for op in ops:
                if n > op.largest_for(kind):
                    continue
                results.append(run_cell(Cell(op, kind, n), contenders, inputs, settings,
                                        peers, log))
    return results


def call_overhead(peers, n=200000, repetitions=7):
    """What calling a function through map() costs per call: every per-operation figure
    includes it, for our module and for the C peers alike."""
    heap = [0]
    one, two = [], []
    items = [0] * n
    for _ in range(repetitions):
        start = time.perf_counter_ns()
        deque(map(peers.noop_one, repeat(heap, n)), 0)
        one.append((time.perf_counter_ns() - start) / n)
        start = time.perf_counter_ns()
        deque(map(peers.noop_two, repeat(heap, n), items), 0)
        two.append((time.perf_counter_ns() - start) / n)
    return {"one_argument_ns": statistics.median(one), "two_arguments_ns": statistics.median(two)}
