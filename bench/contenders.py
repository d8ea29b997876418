"""The registry of contenders, which the timing, the counts, the report, the plots and
the instruction driver all read, and how each contender runs each shape of operation.

Every contender runs in one process, so that the samples of a cell interleave; the build
with the inline comparison off, whose import name is the same, is loaded from its own
folder without entering sys.modules, each shared object with its own PyInit__cairn.
"""
import bisect
import importlib.machinery
import importlib.util
import os
from collections import deque
from itertools import repeat
from time import perf_counter_ns

PEERS = "_cairn_bench_peers"
HEAP_FUNCTIONS = ("heappush", "heappushpop", "heappop", "heapreplace", "heapify",
                  "_heappop_max", "_heapify_max", "_heapreplace_max")


def load_extension(name, folder):
    """The extension `name` from folder, loaded without touching sys.modules."""
    for path in (os.path.join(folder, name + suffix)
                 for suffix in importlib.machinery.EXTENSION_SUFFIXES):
        if os.path.exists(path):
            return load_source(name, path)
    raise ImportError("no %s extension in %s" % (name, folder))


def load_source(name, path):
    module_spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(module)
    return module


class Contender:
    """One registry row. family: (module, prefix of its functions, or {kind: prefix} for
    a peer of some kinds only), or None. shapes: the shapes it runs (None: all).
    same_ties: it breaks ties as ours does, so it must end with the very objects of ours
    in the very same slots (else the same values). checked: its outcome is compared.
    counted: the instruction driver counts it too. largest: the biggest n, set per run."""

    def __init__(self, name, label, family, shapes=None, same_ties=True, counted=False,
                 checked=True):
        self.name, self.label, self.family, self.shapes = name, label, family, shapes
        self.same_ties, self.counted, self.checked = same_ties, counted, checked
        self.largest, self.by_kind = None, {}
        prefix = family[1] if family else None
        self.prefixes = prefix if isinstance(prefix, dict) else {None: prefix}  # by kind

    def kinds(self):
        """The item kinds it covers (None: every kind)."""
        return None if None in self.prefixes else sorted(self.prefixes)

    def prefix(self, kind):
        return self.prefixes.get(kind, self.prefixes.get(None))

    def bind(self, module):
        """Takes its functions from the module of its family."""
        for kind, prefix in self.prefixes.items():
            self.by_kind[kind] = {name: getattr(module, prefix + name) for name in HEAP_FUNCTIONS
                                  if hasattr(module, prefix + name)}
        return self

    def functions_for(self, kind):
        return self.by_kind.get(kind) or self.by_kind.get(None, {})

    def takes(self, op, kind, n):
        return ((self.largest is None or n <= self.largest) and
                (self.shapes is None or op.shape in self.shapes) and
                all(name in self.functions_for(kind) for name in op.functions))

    # Each sample returns (elapsed ns, the state to check); everything but the timed lines
    # is preparation, done before the clock starts.
    def sample(self, op, cell, rep):
        return getattr(self, "_sample_" + op.shape)(op, cell, rep)

    def _sample_build(self, op, cell, rep):
        build = self.functions_for(cell.kind)[op.functions[0]]
        copies = cell.copies()
        start = perf_counter_ns()
        for heap in copies:
            build(heap)
        return perf_counter_ns() - start, copies[0]

    def _sample_push(self, op, cell, rep):
        push = self.functions_for(cell.kind)[op.functions[0]]
        inputs = cell.inputs()
        heaps = [[] for _ in inputs]
        start = perf_counter_ns()
        for heap, data in zip(heaps, inputs):
            deque(map(push, repeat(heap, len(data)), data), 0)
        return perf_counter_ns() - start, heaps[0]

    def _sample_drain(self, op, cell, rep):
        pop = self.functions_for(cell.kind)[op.functions[0]]
        n = len(cell.data)
        copies = cell.copies()
        start = perf_counter_ns()
        for heap in copies:
            deque(map(pop, repeat(heap, n)), 0)
        return perf_counter_ns() - start, None

    def _sample_sort(self, op, cell, rep):
        build, pop = (self.functions_for(cell.kind)[name] for name in op.functions)
        n = len(cell.data)
        copies = cell.copies()
        start = perf_counter_ns()
        for heap in copies:
            build(heap)
            deque(map(pop, repeat(heap, n)), 0)
        return perf_counter_ns() - start, None

    def _sample_steady(self, op, cell, rep):
        # Each contender keeps its own heap through the repetitions; repetition r applies
        # chunk r of the new items, so every contender goes through the same states.
        step = self.functions_for(cell.kind)[op.functions[0]]
        heap = cell.own_heap(self.name)
        chunk = cell.chunks[rep]
        start = perf_counter_ns()
        deque(map(step, repeat(heap, len(chunk)), chunk), 0)
        return perf_counter_ns() - start, heap

    def initial_state(self, heap):  # its own copy of a full heap, for the steady state
        return list(heap)

    def drain_order(self, op, kind, data):
        """Untimed: the items in the order that popping a copy of the heap data gives."""
        pop = self.functions_for(kind)[op.functions[0]]
        heap = list(data)
        return list(map(pop, repeat(heap, len(heap))))


def timed_makes(make, copies):  # (ns taken by make(copy) for each, the first made)
    made = []
    start = perf_counter_ns()
    for data in copies:
        made.append(make(data))
    return perf_counter_ns() - start, made[0]


class Sorted(Contender):
    def takes(self, op, kind, n):
        return op.shape == "sort"

    def sample(self, op, cell, rep):
        return timed_makes(sorted, cell.copies())[0], None


def _insort_pushpop(queue, item):
    bisect.insort(queue, item)
    return queue.pop(0)


def _insort_replace(queue, item):
    top = queue.pop(0)
    bisect.insort(queue, item)
    return top


class SortedQueue(Contender):
    """sortedcontainers.SortedList as a priority queue, each step a plain call in a loop."""

    def bind(self, module):
        self.by_kind[None] = {name: None for name in HEAP_FUNCTIONS}
        self.make = module.SortedList
        return self

    def _sample_build(self, op, cell, rep):
        return timed_makes(self.make, cell.copies())

    def _sample_push(self, op, cell, rep):
        inputs = cell.inputs()
        queues = [self.make() for _ in inputs]
        start = perf_counter_ns()
        for queue, data in zip(queues, inputs):
            deque(map(queue.add, data), 0)
        return perf_counter_ns() - start, queues[0]

    def _sample_drain(self, op, cell, rep):
        end = -1 if op.reverse else 0
        queues = [self.make(data) for data in cell.inputs()]
        start = perf_counter_ns()
        for queue in queues:
            deque(map(queue.pop, repeat(end, cell.n)), 0)
        return perf_counter_ns() - start, None

    def _sample_steady(self, op, cell, rep):
        queue = cell.own_heap(self.name)
        add, pop, end = queue.add, queue.pop, -1 if op.reverse else 0
        if "replace" in op.name:
            start = perf_counter_ns()
            for item in cell.chunks[rep]:
                pop(end)
                add(item)
        else:
            start = perf_counter_ns()
            for item in cell.chunks[rep]:
                add(item)
                pop(end)
        return perf_counter_ns() - start, queue

    def initial_state(self, heap):
        return self.make(heap)

    def drain_order(self, op, kind, data):
        queue = self.make(data)
        return [queue.pop(-1 if op.reverse else 0) for _ in range(len(data))]


class InsortList(Contender):

    def bind(self, module):
        self.by_kind[None] = {"heappush": bisect.insort, "heappushpop": _insort_pushpop,
                              "heapreplace": _insort_replace}
        return self

    def initial_state(self, heap):
        return sorted(heap)


RAW = {"int": "raw_", "float": "rawfloat_", "str": "rawstr_", "tuple": "rawtuple_"}
# The one list of contenders, in the order of the tables. What each is and why it is
# there: bench/README.md.
REGISTRY = [
    Contender("ours", "ours (_cairn)", ("_cairn", ""), counted=True),
    Contender("nofast", "ours, fast compare off", ("nofast", "")),
    Contender("std", "(a) libstdc++", (PEERS, "std_"), counted=True),
    Contender("raw", "(b) raw, compared straight", (PEERS, RAW), counted=True),
    Contender("best", "(g) best prefetching", (PEERS, "best_")),
    Contender("model", "(d) Python model", ("model", "")),
    Sorted("sorted", "(e) sorted()", None, checked=False),
    InsortList("bisect", "(e) bisect list", ("bisect", ""), shapes=("push", "steady"),
               same_ties=False),
    SortedQueue("sortedlist", "(f) SortedList", ("sortedcontainers", ""),
                shapes=("build", "push", "drain", "steady"), same_ties=False),
]
BY_NAME = {contender.name: contender for contender in REGISTRY}
LABELS = {contender.name: contender.label for contender in REGISTRY}


def load(build, nofast_build, model_path, largest):
    """The registry's contenders that are available, ours first, each bound to its module.
    largest: {name: the biggest n it runs at}. Returns (contenders, the peers module or
    None, notes on what is missing)."""
    modules = {"_cairn": lambda: load_extension("_cairn", build),
               "nofast": lambda: load_extension("_cairn", nofast_build),
               PEERS: lambda: load_extension(PEERS, build),
               "model": lambda: load_source("cairn_model", model_path),
               "bisect": lambda: bisect,
               "sortedcontainers": lambda: importlib.import_module("sortedcontainers")}
    loaded, contenders, notes = {}, [], []
    for contender in (c for c in REGISTRY if largest.get(c.name, 1) != 0):
        source = contender.family[0] if contender.family else None
        if source is not None and source not in loaded:
            try:
                loaded[source] = modules[source]()
            except (ImportError, OSError, TypeError) as missing:
                loaded[source] = None
                notes.append("%s sits out: %s" % (contender.label, missing))
        if source is None or loaded[source] is not None:
            contender.largest = largest.get(contender.name)
            contenders.append(contender.bind(loaded[source]) if source else contender)
    return contenders, loaded.get(PEERS), notes
