"""The registry of contenders, which the timing, the counts, the report, the plots and
the instruction driver all read, and how each contender runs each shape of operation.

Every contender runs in one process, so that the samples of a cell interleave; the build
with the inline comparison off, whose import name is the same, is loaded from its own
folder without entering sys.modules, each shared object with its own PyInit__cairn.
"""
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
    a peer of some kinds only). counted: the instruction driver counts it too. largest: the
    biggest n, set per run. Every contender keeps our tie rules, so it must end each
    workload with the very objects of ours in the very same slots."""

    def __init__(self, name, label, family, counted=False):
        self.name, self.label, self.family, self.counted = name, label, family, counted
        self.largest, self.by_kind = None, {}
        self.prefixes = family[1] if isinstance(family[1], dict) else {None: family[1]}

    def covers(self, kind):
        return None in self.prefixes or kind in self.prefixes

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
        # A pop-all's copies are of a heap; a heap-sort's ("sort") are built first.
        functions = self.functions_for(cell.kind)
        build = functions[op.functions[0]] if op.shape == "sort" else None
        pop, n, copies = functions[op.functions[-1]], len(cell.data), cell.copies()
        start = perf_counter_ns()
        for heap in copies:
            if build is not None:
                build(heap)
            deque(map(pop, repeat(heap, n)), 0)
        return perf_counter_ns() - start, None

    _sample_sort = _sample_drain

    def _sample_steady(self, op, cell, rep):
        # Each contender keeps its own heap through the repetitions; repetition r applies
        # chunk r of the new items, so every contender goes through the same states.
        step = self.functions_for(cell.kind)[op.functions[0]]
        heap = cell.heaps[self.name]
        chunk = cell.chunks[rep]
        start = perf_counter_ns()
        deque(map(step, repeat(heap, len(chunk)), chunk), 0)
        return perf_counter_ns() - start, heap

    def drain_order(self, op, kind, data):
        """Untimed: the items in the order that popping a copy of the heap data gives."""
        pop = self.functions_for(kind)[op.functions[0]]
        heap = list(data)
        return list(map(pop, repeat(heap, len(heap))))


RAW = {"int": "raw_", "float": "rawfloat_", "str": "rawstr_", "tuple": "rawtuple_",
       "int_scattered": "raw_", "float_scattered": "rawfloat_"}
# The one list of contenders, in the order of the tables. What each is and why it is
# there: bench/README.md.
REGISTRY = [
    Contender("ours", "ours (_cairn)", ("_cairn", ""), counted=True),
    Contender("nofast", "ours, fast compare off", ("nofast", "")),
    Contender("std", "(a) libstdc++", (PEERS, "std_"), counted=True),
    Contender("raw", "(b) raw, compared straight", (PEERS, RAW), counted=True),
    Contender("best", "(g) best prefetching", (PEERS, "best_")),
    # Its pops with every child picked without a branch; the goals of the large pops of
    # numbers are judged against the faster of the two.
    Contender("bestbf", "(g) best prefetching, branch-free", (PEERS, dict.fromkeys(
        ("int", "float", "int_scattered", "float_scattered"), "bestbf_"))),
    Contender("model", "(d) Python model", ("model", "")),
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
               "model": lambda: load_source("cairn_model", model_path)}
    loaded, contenders, notes = {}, [], []
    for contender in (c for c in REGISTRY if largest.get(c.name, 1) != 0):
        source = contender.family[0]
        if source not in loaded:
            try:
                loaded[source] = modules[source]()
            except (ImportError, OSError, TypeError) as missing:
                loaded[source] = None
                notes.append("%s sits out: %s" % (contender.label, missing))
        if loaded[source] is not None:
            contender.largest = largest.get(contender.name)
            contenders.append(contender.bind(loaded[source]))
    return contenders, loaded.get(PEERS), notes
