"""The contenders of the benchmark, and how each one runs each kind of operation.

Everything runs in this one process, so that the samples of a cell can be interleaved.
The module built with the inline comparison switched off has the same import name as the
ordinary build (an extension's init function is named after it), so it is loaded from its
own build folder under that name without entering sys.modules: both shared objects are
then mapped side by side, each with its own PyInit__cairn.
"""
import bisect
import importlib.machinery
import importlib.util
import os
from collections import deque
from itertools import repeat
from time import perf_counter_ns

HEAP_FUNCTIONS = ("heappush", "heappushpop", "heappop", "heapreplace", "heapify",
                  "_heappop_max", "_heapify_max", "_heapreplace_max")


def load_extension(name, folder):
    """Loads the extension `name` from folder, without touching sys.modules."""
    suffixes = importlib.machinery.EXTENSION_SUFFIXES
    for suffix in suffixes:
        path = os.path.join(folder, name + suffix)
        if os.path.exists(path):
            module_spec = importlib.util.spec_from_file_location(name, path)
            module = importlib.util.module_from_spec(module_spec)
            module_spec.loader.exec_module(module)
            return module
    raise ImportError("no %s extension in %s" % (name, folder))


def load_source(name, path):
    module_spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(module)
    return module


def timed_makes(make, copies):
    """(ns taken by make(copy) for every copy, what it made of the first): the sample of
    a contender that builds a new object from each input instead of arranging it."""
    made = []
    keep = made.append
    start = perf_counter_ns()
    for data in copies:
        keep(make(data))
    elapsed = perf_counter_ns() - start
    return elapsed, made[0]


class Contender:
    """A heap implementation with the module's eight functions (or some of them).

    largest: the biggest n it is run at; kinds: the item kinds it takes (None: all).
    same_ties: it breaks ties as ours does, so it must end every workload with the very
    objects of ours in the very same slots, and make the very same comparisons; one that
    does not is held only to the same values.
    """

    def __init__(self, name, label, functions, largest=None, kinds=None, same_ties=True):
        self.name = name
        self.label = label
        self.functions = functions
        self.largest = largest
        self.kinds = kinds
        self.same_ties = same_ties

    def functions_for(self, kind):
        """The functions that run on items of this kind."""
        return self.functions

    def takes(self, op, kind, n):
        if self.largest is not None and n > self.largest:
            return False
        if self.kinds is not None and kind not in self.kinds:
            return False
        functions = self.functions_for(kind)
        return all(name in functions for name in op.functions)

    # Each sample(...) returns (elapsed ns, state to check). Everything but the timed
    # lines is preparation, done before the clock starts.

    def sample(self, op, cell, rep):
        return getattr(self, "_sample_" + op.shape)(op, cell, rep)

    def _sample_build(self, op, cell, rep):
        build = self.functions_for(cell.kind)[op.functions[0]]
        copies = cell.copies()
        start = perf_counter_ns()
        for heap in copies:
            build(heap)
        elapsed = perf_counter_ns() - start
        return elapsed, copies[0]

    def _sample_push(self, op, cell, rep):
        push = self.functions_for(cell.kind)[op.functions[0]]
        inputs = cell.inputs()
        heaps = [[] for _ in inputs]
        start = perf_counter_ns()
        for heap, data in zip(heaps, inputs):
            deque(map(push, repeat(heap, len(data)), data), 0)
        elapsed = perf_counter_ns() - start
        return elapsed, heaps[0]

    def _sample_drain(self, op, cell, rep):
        pop = self.functions_for(cell.kind)[op.functions[0]]
        n = len(cell.data)
        copies = cell.copies()
        start = perf_counter_ns()
        for heap in copies:
            deque(map(pop, repeat(heap, n)), 0)
        elapsed = perf_counter_ns() - start
        return elapsed, None

    def _sample_sort(self, op, cell, rep):
        build = self.functions_for(cell.kind)[op.functions[0]]
        pop = self.functions_for(cell.kind)[op.functions[1]]
        n = len(cell.data)
        copies = cell.copies()
        start = perf_counter_ns()
        for heap in copies:
            build(heap)
            deque(map(pop, repeat(heap, n)), 0)
        elapsed = perf_counter_ns() - start
        return elapsed, None

    def _sample_steady(self, op, cell, rep):
        # Each contender keeps its own heap through the repetitions; repetition r applies
        # chunk r of the new items, so every contender goes through the same states.
        step = self.functions_for(cell.kind)[op.functions[0]]
        heap = cell.own_heap(self.name)
        chunk = cell.chunks[rep]
        start = perf_counter_ns()
        deque(map(step, repeat(heap, len(chunk)), chunk), 0)
        elapsed = perf_counter_ns() - start
        return elapsed, heap

    def initial_state(self, heap):
        """The contender's own copy of a full heap, for the steady-state operations."""
        return list(heap)

    def drain_order(self, op, kind, data):
        """Untimed: the items in the order popping a copy of the heap data gives them."""
        pop = self.functions_for(kind)[op.functions[0]]
        heap = list(data)
        return list(map(pop, repeat(heap, len(heap))))


class ComparisonsOnly(Contender):
    """Peer (c): as many host less-than calls as the cell's workload makes, on
    neighbouring pairs among the first 2048 items of its input (so the operands are in
    the cache), and nothing else: no call per operation, no moves, no cache misses."""

    def __init__(self, peers):
        super().__init__("compare", "(c) comparisons alone", {})
        self.compare_only = peers.compare_only

    def takes(self, op, kind, n):
        return True

    def sample(self, op, cell, rep):
        compare_only = self.compare_only
        data = cell.data if op.shape != "steady" else cell.initial
        count = cell.comparisons_per_rep[rep] if op.shape == "steady" else cell.comparisons
        batch = cell.batch if op.shape != "steady" else 1
        start = perf_counter_ns()
        for _ in range(batch):
            compare_only(data, count)
        elapsed = perf_counter_ns() - start
        return elapsed, None


def _sorted_list_pushpop(queue, item):
    bisect.insort(queue, item)
    return queue.pop(0)


def _sorted_list_replace(queue, item):
    top = queue.pop(0)
    bisect.insort(queue, item)
    return top


class InsortList(Contender):
    """Peer (e) for a priority queue: a list kept sorted with bisect.insort, the smallest
    item taken with pop(0)."""

    def __init__(self, largest):
        super().__init__("bisect", "(e) bisect.insort list", {
            "heappush": bisect.insort,
            "heappushpop": _sorted_list_pushpop,
            "heapreplace": _sorted_list_replace,
        }, largest=largest, same_ties=False)

    def takes(self, op, kind, n):
        return op.shape in ("push", "steady") and super().takes(op, kind, n)

    def initial_state(self, heap):
        return sorted(heap)


class Sorted(Contender):
    """Peer (e) for heap-sorting a batch: sorted()."""

    def __init__(self):
        super().__init__("sorted", "(e) sorted()", {})

    def takes(self, op, kind, n):
        return op.shape == "sort"

    def sample(self, op, cell, rep):
        return timed_makes(sorted, cell.copies())[0], None


class RawPeer(Contender):
    """Peer (b): libstdc++'s heap algorithms comparing the items read straight out of the
    objects (an int's digit, a float's double, a str's characters by our own straight
    comparison, a tuple's two leading ints), with no host call and no test of their kinds:
    the floor for a heap of such items. Each kind has its own family of peer functions."""

    def __init__(self, peers):
        super().__init__("raw", "(b) libstdc++, items read straight", {},
                         kinds=("int", "float", "str", "tuple"))
        self.by_kind = {"int": module_functions(peers, "raw_"),
                        "float": module_functions(peers, "rawfloat_"),
                        "str": module_functions(peers, "rawstr_"),
                        "tuple": module_functions(peers, "rawtuple_")}

    def functions_for(self, kind):
        return self.by_kind[kind]


class FloorPeer(Contender):
    """What safety costs each comparison at the least, on the kinds whose goals are set
    against a peer that pays none of it: the raw peers plus the test of both operands'
    kinds before each straight comparison (ints, floats), and the unguarded peer plus the
    guard of each comparison: the carried item written back to its slot before it, both
    references held across it, then the size test, the fresh read of the item array and
    the read of the carried item's slot (Python-class items). Run in every full run and
    on demand (--floors): it shows how far below such a floor a goal lies."""

    def __init__(self, peers):
        super().__init__("floor", "safe floor: raw + kind tests, or unguarded + guard",
                         {}, kinds=("int", "float", "pyobj"))
        self.by_kind = {"int": module_functions(peers, "checked_"),
                        "float": module_functions(peers, "checkedfloat_"),
                        "pyobj": module_functions(peers, "guarded_")}

    def functions_for(self, kind):
        return self.by_kind[kind]


# --- what a user might pick instead of _cairn ----------------------------------------------
# Neither keeps our tie rules, so each is held to the same values, not the same objects.

class SortedContainersQueue(Contender):
    """sortedcontainers.SortedList used as a priority queue: add() to push, pop(0) for the
    smallest (pop() for the largest, in the max forms), SortedList(data) to build. Each
    step is written as a user would write it, in a loop of plain calls to bound methods."""

    SHAPES = ("build", "push", "drain", "steady")

    def __init__(self, sorted_list_type, largest):
        super().__init__("sortedlist", "(f) sortedcontainers.SortedList", {},
                         largest=largest, same_ties=False)
        self.sorted_list_type = sorted_list_type

    def takes(self, op, kind, n):
        return op.shape in self.SHAPES and (self.largest is None or n <= self.largest)

    def _sample_build(self, op, cell, rep):
        return timed_makes(self.sorted_list_type, cell.copies())

    def _sample_push(self, op, cell, rep):
        inputs = cell.inputs()
        queues = [self.sorted_list_type() for _ in inputs]
        start = perf_counter_ns()
        for queue, data in zip(queues, inputs):
            deque(map(queue.add, data), 0)
        elapsed = perf_counter_ns() - start
        return elapsed, queues[0]

    def _sample_drain(self, op, cell, rep):
        n = len(cell.data)
        end = -1 if op.reverse else 0
        queues = [self.sorted_list_type(data) for data in cell.inputs()]
        start = perf_counter_ns()
        for queue in queues:
            deque(map(queue.pop, repeat(end, n)), 0)
        elapsed = perf_counter_ns() - start
        return elapsed, None

    def _sample_steady(self, op, cell, rep):
        queue = cell.own_heap(self.name)
        chunk = cell.chunks[rep]
        add = queue.add
        pop = queue.pop
        end = -1 if op.reverse else 0
        if "replace" in op.name:
            start = perf_counter_ns()
            for item in chunk:
                pop(end)
                add(item)
            elapsed = perf_counter_ns() - start
        else:
            start = perf_counter_ns()
            for item in chunk:
                add(item)
                pop(end)
            elapsed = perf_counter_ns() - start
        return elapsed, queue

    def initial_state(self, heap):
        return self.sorted_list_type(heap)

    def drain_order(self, op, kind, data):
        queue = self.sorted_list_type(data)
        end = -1 if op.reverse else 0
        return [queue.pop(end) for _ in range(len(data))]


def add_alternatives(contenders, largest):
    """Adds the priority queues a user might pick instead; returns notes on what is
    missing."""
    notes = []
    try:
        from sortedcontainers import SortedList
    except ImportError:
        notes.append("no sortedcontainers (requirements/bench.txt installs it): "
                     "SortedList sits out")
    else:
        contenders.append(SortedContainersQueue(SortedList, largest))
    pure_heap = load_source("cairn_bench_pure_python_heap",
                            os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                         "pure_python_heap.py"))
    contenders.append(Contender("purepy", "(g) plain pure-Python heap",
                                module_functions(pure_heap), largest=largest,
                                same_ties=False))
    return notes


def module_functions(module, prefix=""):
    return {name: getattr(module, prefix + name) for name in HEAP_FUNCTIONS
            if hasattr(module, prefix + name)}


def load_contenders(build, nofast_build, model_path, model_largest=10 ** 4,
                    bisect_largest=10 ** 5, alternatives_largest=10 ** 5, floors=False):
    """The module under test first, then every peer that is available. Returns
    (contenders, peers module or None, the module under test, notes on what is missing)."""
    notes = []
    ours_module = load_extension("_cairn", build)
    contenders = [Contender("ours", "_cairn", module_functions(ours_module))]
    if nofast_build and os.path.isdir(nofast_build):
        nofast = load_extension("_cairn", nofast_build)
        contenders.append(Contender("nofast", "_cairn, fast compare off",
                                    module_functions(nofast)))
    else:
        notes.append("no build with the fast comparison off")
    peers = None
    try:
        peers = load_extension("_cairn_bench_peers", build)
    except ImportError:
        notes.append("no _cairn_bench_peers in %s (configure with -DCAIRN_BUILD_BENCH=ON)"
                     % build)
    if peers is not None:
        contenders.append(Contender("std", "(a) libstdc++, host less-than",
                                    module_functions(peers, "std_")))
        contenders.append(RawPeer(peers))
        if floors:
            contenders.append(FloorPeer(peers))
        contenders.append(ComparisonsOnly(peers))
    if model_path and os.path.exists(model_path):
        model = load_source("cairn_model", model_path)
        contenders.append(Contender("model", "(d) pure-Python model",
                                    module_functions(model), largest=model_largest))
    else:
        notes.append("no pure-Python model at %s" % model_path)
    contenders.append(Sorted())
    contenders.append(InsortList(bisect_largest))
    notes += add_alternatives(contenders, alternatives_largest)
    return contenders, peers, ours_module, notes
