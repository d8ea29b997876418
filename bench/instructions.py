"""Instruction counts of every operation, ours against the libstdc++ peers, under callgrind.

Wall-clock figures on a shared machine move with whatever else it runs; the number of
instructions a call executes does not. This driver runs each operation of the benchmark
on each item kind, at one size, once for _cairn, once for the peer's std_* functions
(libstdc++'s heap algorithms with the host's less-than, unguarded) and, on ints and on
floats, strs and tuples, once more for the raw peers (raw_*, rawfloat_*, rawstr_* and
rawtuple_*: the same algorithms comparing the items read straight out of the objects, with
no test of their kinds), inside
valgrind's callgrind, and counts only what executes inside the module's entry function:
collection is switched on when the interpreter calls it and off when it returns, so the
Python loop that drives the calls (the same for all) is left out.

That also leaves out the interpreter's call machinery (map's step, the dispatch to the C
function, the argument vector): a push-all's gross ratio is therefore already net of the
call. What the call leaves inside the count is the body of the function called, which
for an empty two-argument C function is a handful of instructions; the peer's process
counts one (noop_two) n times through the same loop, and the push-all goal takes that
figure off both counts.

Each (kind, contender) pair runs in a process of its own, in parallel up to --jobs.
Inputs come from fixed seeds, the hash seed and the environment are fixed, the collector
is off and symbols are bound at load time, so a run repeats its counts exactly. Calls
that grow or shrink the list go through the C library's realloc, whose path depends on
everything the process allocated before (the length of the folder it runs in moved a
push-all by 4%): realloc is therefore left out of every count, ours and the peers' alike.
The driver checks that every operation was called as often as it should be, that
nothing but realloc was counted outside the entry functions,
and that ours and every peer end with the same objects in the same order and handed back
the same objects.

It prints the table (ours, the peer, ours / peer, the raw peer and ours / raw where
there is one, the baseline and the change), then the goals: for each goal row of the
benchmark (bench/goals.py), ours / the peer it is held to in every cell, the worst cell
and how many meet the limit, each beside the wall-clock ratio of the same cell in a full
run's results.json (nearest size), where there is one. A full run writes those rows to
bench/out/instructions_goals.json, which the goals table of results.md shows. The
baseline (bench/baseline.py) holds one section per toolchain, the interpreter's release
and the compiler: on a toolchain that has one, the run fails when a cell of ours is more
than --tolerance above it; on one that has none, it reports its counts and how to make
them a baseline, and passes. The peers are never judged. --update-baseline writes the
section of the running toolchain.
"""
import argparse
import ctypes
import gc
import json
import os
import subprocess
import sys
import tempfile
from collections import deque
from concurrent.futures import ThreadPoolExecutor
from itertools import chain, repeat

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)

from contenders import load_extension, load_source  # noqa: E402
from workloads import KINDS, OPS, Keys, reversed_keys  # noqa: E402

SIZE = 20000
SEED = 2024
DEFAULT_BASELINE = os.path.join(HERE, "instructions_baseline.json")
DEFAULT_TOLERANCE = 2.0  # percent


# The benchmark's operations that call one function each, with inputs of their own.
OPERATIONS = [op for op in OPS if op.counted]


def expected_calls(operation, n):
    """How often a run over n items calls the operation's function."""
    return 1 if operation.shape == "build" else n


KIND_NAMES = list(KINDS)
PEER_MODULE = "_cairn_bench_peers"
# contender: (module, prefix of its functions, or {kind: prefix} for a peer that takes only
# some kinds). The raw peers read an int's digit, a float's double, a str's characters or a
# tuple's two leading ints straight out of the object, so each takes one kind.
CONTENDERS = {
    "ours": ("_cairn", ""),
    "peer": (PEER_MODULE, "std_"),
    "raw": (PEER_MODULE, {"int": "raw_", "float": "rawfloat_", "str": "rawstr_",
                          "tuple": "rawtuple_"}),
    # The floor of a heap that cannot trust its list: the raw peers plus the test of both
    # operands' kinds before each straight comparison, and the unguarded peer plus the
    # guard of each comparison that may run code (the list kept whole, both references, size
    # test, fresh read).
    "floor": (PEER_MODULE, {"int": "checked_", "float": "checkedfloat_", "pyobj": "guarded_"}),
}

# The empty two-argument C function whose counted body is what a push-all pays for the call
# itself inside the counted region (see CALL_NOTE).
EMPTY_CALL = "noop_two"


def family(contender, kind_name):
    """(module, prefix) of the functions the contender runs on items of the kind.
    Precondition: the contender takes the kind (takes_kind)."""
    module_name, prefix = CONTENDERS[contender]
    return module_name, prefix if isinstance(prefix, str) else prefix[kind_name]


def takes_kind(contender, kind_name):
    """Whether the contender has functions for items of the kind."""
    prefix = CONTENDERS[contender][1]
    return isinstance(prefix, str) or kind_name in prefix


def contenders_for(kind_name):
    return [contender for contender in CONTENDERS if takes_kind(contender, kind_name)]


def families():
    """Every (module, prefix) that some contender runs, once each."""
    found = []
    for contender, (module_name, prefix) in CONTENDERS.items():
        for one in ([prefix] if isinstance(prefix, str) else prefix.values()):
            if (module_name, one) not in found:
                found.append((module_name, one))
    return found


def interpreter_version():
    return "%d.%d" % sys.version_info[:2]


# --- inputs (made outside valgrind, from the keys alone) -----------------------------------

def make_keys(n, seed):
    """The integer keys of every input. The hold-model steps are taken by the project's
    model, so neither contender has a hand in its own inputs."""
    model = load_source("cairn_model", os.path.join(ROOT, "tests", "model.py"))
    keys = Keys(seed)
    hold = {}
    for operation in ("pushpop", "replace"):
        functions = {"heapify": model.heapify, "heappushpop": model.heappushpop,
                     "heapreplace": model.heapreplace}
        hold[operation] = keys.hold(n, operation, n, functions)
    return {"n": n, "distinct": list(keys.distinct(n)), "hold": hold}


# --- the measured process -------------------------------------------------------------------

class IdentityIndex:
    """Numbers objects by the position of their first appearance, so that two processes
    that made the same objects in the same order can compare lists of them object by
    object. Built and read without a Python-level loop: under valgrind, one would cost
    more than the counted calls."""

    def __init__(self, *lists):
        self.keep = lists
        identities = list(map(id, chain.from_iterable(lists)))
        # Walked from the back, so the first appearance of an object is the one that stays.
        self.index = dict(zip(reversed(identities), range(len(identities) - 1, -1, -1)))

    def __call__(self, objects):
        return list(map(self.index.__getitem__, map(id, objects)))


def run_operations(build, contender, kind_name, keys):
    """Precondition: runs under callgrind with the contender's entry functions toggled
    (or not at all, for a dry run). Returns each operation's outcome as identity indexes."""
    module_name, prefix = family(contender, kind_name)
    module = load_extension(module_name, build)
    peers = load_extension(PEER_MODULE, build)
    # Inputs are arranged with the peer's counting functions: the same algorithm, but
    # entry points of their own, so the arranging is never counted.
    arrange = {False: peers.counted_heapify, True: peers.counted__heapify_max}
    make = KINDS[kind_name].make
    n = keys["n"]
    outcomes = {}
    for operation in OPERATIONS:
        function = getattr(module, prefix + operation.functions[0])
        reverse = operation.reverse
        if operation.shape == "steady":
            base = "replace" if "replace" in operation.name else "pushpop"
            initial_keys, new_keys = keys["hold"][base]
        else:
            initial_keys, new_keys = keys["distinct"], []
        if reverse:
            initial_keys, new_keys = reversed_keys(initial_keys), reversed_keys(new_keys)
        items = make(initial_keys, 0)
        new_items = make(new_keys, n)
        identity = IdentityIndex(items, new_items)
        if operation.shape == "build":
            heap = list(items)
            function(heap)
            outcomes[operation.name] = {"final": identity(heap)}
        elif operation.shape == "push":
            heap = []
            deque(map(function, repeat(heap, n), items), 0)
            outcomes[operation.name] = {"final": identity(heap)}
        elif operation.shape == "drain":
            heap = list(items)
            arrange[reverse](heap)
            popped = list(map(function, repeat(heap, n)))
            outcomes[operation.name] = {"returned": identity(popped), "final": identity(heap)}
        else:
            heap = list(items)
            arrange[reverse](heap)
            returned = list(map(function, repeat(heap, n), new_items))
            outcomes[operation.name] = {"returned": identity(returned),
                                        "final": identity(heap)}
    if contender == "peer":
        # The push-all loop once more, calling the empty function instead.
        heap = []
        deque(map(getattr(peers, EMPTY_CALL), repeat(heap, n), make(keys["distinct"], 0)), 0)
    return outcomes


def child_main(arguments):
    gc.disable()  # a collection inside a measured call would move its count
    with open(arguments.keys) as stream:
        keys = json.load(stream)
    outcomes = run_operations(arguments.build, arguments.contender, arguments.kind, keys)
    # dumps, not dump: dump encodes in Python, which under valgrind took as long as all the
    # rest of the process did.
    with open(arguments.outcome, "w") as stream:
        stream.write(json.dumps(outcomes))


# --- entry-function symbols ------------------------------------------------------------------

def load_base(path):
    """Where the shared object at path is mapped in this process."""
    real = os.path.realpath(path)
    with open("/proc/self/maps") as maps:
        for line in maps:
            fields = line.split()
            if len(fields) >= 6 and fields[5] == real and int(fields[2], 16) == 0:
                return int(fields[0].split("-")[0], 16)
    raise RuntimeError("%s is not mapped" % path)


def method_address(function):
    """The C function behind a built-in function object: PyCFunctionObject holds, after
    the object header, its PyMethodDef, whose second field is the C function."""
    header = ctypes.sizeof(ctypes.c_ssize_t) + ctypes.sizeof(ctypes.c_void_p)
    method_def = ctypes.c_void_p.from_address(id(function) + header).value
    return ctypes.c_void_p.from_address(method_def + ctypes.sizeof(ctypes.c_void_p)).value


def function_symbols(path):
    """{address in the file: [names]} of the functions in the object's symbol table."""
    listing = subprocess.run(["nm", "--defined-only", path], check=True,
                             stdout=subprocess.PIPE, universal_newlines=True).stdout
    symbols = {}
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] in "tTwW":
            symbols.setdefault(int(fields[0], 16), []).append(fields[2])
    return symbols


def symbol_of(module, function_name, symbols, base):
    """The symbol of the module's function. Precondition: symbols is function_symbols of
    the module's file, mapped at base in this process."""
    address = method_address(getattr(module, function_name)) - base
    names = symbols.get(address)
    if not names:
        raise RuntimeError("no symbol at 0x%x in %s (stripped?)" % (address, module.__file__))
    return sorted(names)[0]


def entry_symbols(build):
    """({(module, prefix): {operation name: mangled symbol}}, the empty call's symbol),
    found from each module's method table, so that renaming an entry function needs no
    change here."""
    found = {}
    empty_call = None
    for module_name, prefix in families():
        module = load_extension(module_name, build)
        path = module.__file__
        base = load_base(path)
        symbols = function_symbols(path)
        found[(module_name, prefix)] = {
            operation.name: symbol_of(module, prefix + operation.functions[0], symbols, base)
            for operation in OPERATIONS}
        if module_name == PEER_MODULE:
            empty_call = symbol_of(module, EMPTY_CALL, symbols, base)
    for (module_name, prefix), table in found.items():
        if len(set(table.values())) != len(table):
            raise RuntimeError("%s %s*: two operations share one entry function"
                               % (module_name, prefix))
    return found, empty_call


# --- callgrind's output ---------------------------------------------------------------------

def inclusive_counts(path):
    """({function: instructions inside its calls}, {function: calls}, total collected).

    Reads the uncompressed format: every call arc "cfn=F / calls=C ... / <position> <cost>"
    carries the cost of those C calls to F including everything they called."""
    inclusive, calls, total = {}, {}, None
    callee, pending = None, False
    with open(path) as stream:
        for line in stream:
            if line.startswith("cfn="):
                callee = line[4:].strip()
            elif line.startswith("calls="):
                calls[callee] = calls.get(callee, 0) + int(line[6:].split()[0])
                pending = True
            elif pending:
                fields = line.split()
                cost = int(fields[1]) if len(fields) > 1 else 0
                inclusive[callee] = inclusive.get(callee, 0) + cost
                pending = False
            elif line.startswith("totals:") or line.startswith("summary:"):
                total = int(line.split()[1])
    return inclusive, calls, total


# Functions left out of every count (see measure).
UNCOUNTED = ("realloc",)


def measure(build, keys_path, n, kind_name, contender, symbols, empty_call, work):
    """Runs one (kind, contender) process under callgrind; returns its counts, the
    outcomes of its operations and what its n calls of the empty function counted (None
    where it makes none: empty_call is None)."""
    name = "%s.%s" % (kind_name, contender)
    prefix = os.path.join(work, name)
    command = ["valgrind", "--tool=callgrind", "--collect-atstart=no", "--demangle=no",
               "--compress-strings=no", "--compress-pos=no",
               "--callgrind-out-file=%s.callgrind" % name]
    command += ["--toggle-collect=%s" % symbol for symbol in symbols.values()]
    if empty_call is not None:
        command.append("--toggle-collect=%s" % empty_call)
    # The C library's realloc, through which a list grows or shrinks, is not counted: what
    # it costs depends on where the allocator's other blocks happen to lie, which moves
    # with everything the process did before (even with the length of the folder it runs
    # in), and it is the same call for ours and for the peer. Toggling on its entry and
    # exit leaves it out inside the entry functions; outside them it toggles collection
    # on for its own span only, which the check below takes off again.
    command += ["--toggle-collect=%s" % name for name in UNCOUNTED]
    # Names relative to the work folder: every byte the process allocates before the
    # measured calls is then the same from run to run, and so is the state of the
    # allocator that a list's shrinking goes through.
    command += [sys.executable, os.path.abspath(__file__), "--child", "--build", build,
                "--keys", os.path.basename(keys_path), "--kind", kind_name,
                "--contender", contender, "--outcome", name + ".outcome.json"]
    # A fixed, small environment for the same reason (the interpreter copies it into
    # os.environ); symbols bound at load time keep the dynamic linker out of first calls.
    environment = {"PYTHONHASHSEED": "0", "LD_BIND_NOW": "1", "LC_ALL": "C"}
    for name in ("LD_LIBRARY_PATH", "PYTHONHOME"):
        if name in os.environ:
            environment[name] = os.environ[name]
    result = subprocess.run(command, env=environment, cwd=work, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, universal_newlines=True)
    if result.returncode != 0:
        raise RuntimeError("%s on %s failed:\n%s" % (contender, kind_name, result.stdout))
    inclusive, calls, total = inclusive_counts(prefix + ".callgrind")
    with open(prefix + ".outcome.json") as stream:
        outcomes = json.load(stream)
    counts = {}
    for operation in OPERATIONS:
        symbol = symbols[operation.name]
        made = calls.get(symbol, 0)
        if made != expected_calls(operation, n):
            raise RuntimeError("%s %s on %s: %d calls counted, %d expected" % (
                contender, operation.name, kind_name, made, expected_calls(operation, n)))
        counts[operation.name] = inclusive[symbol]
    call = None
    if empty_call is not None:
        if calls.get(empty_call, 0) != n:
            raise RuntimeError("%s on %s: %d empty calls counted, %d expected" % (
                contender, kind_name, calls.get(empty_call, 0), n))
        call = inclusive[empty_call]
    outside = sum(inclusive.get(name, 0) for name in UNCOUNTED)
    inside = sum(counts.values()) + (call or 0)
    if total != inside + outside:
        raise RuntimeError("%s on %s: %s instructions collected, %d inside the entry "
                           "functions" % (contender, kind_name, total, inside))
    return counts, outcomes, call


# --- the baseline and the table -------------------------------------------------------------

def baseline_rules():
    """bench/baseline.py. Imported by the parent alone: whatever the measured process
    imports moves what its allocator does in the counted calls, so it imports nothing it
    did not need before."""
    import baseline
    return baseline


def baseline_cells(results, contender):
    return {op.name: {kind: results[kind][contender][op.name] for kind in KIND_NAMES}
            for op in OPERATIONS}


def print_table(results, section, tolerance, kinds):
    """Prints the table, the change of ours against section's (None: no section);
    returns (cells above tolerance, cells with no figure in section)."""
    baseline_ours = (section or {}).get("ours", {})
    risen, missing = [], []
    header = "%-12s %-6s %12s %12s %7s %12s %7s %12s %8s" % (
        "operation", "kind", "ours", "peer", "/peer", "raw", "/raw", "baseline", "change")
    print(header)
    print("-" * len(header))
    for operation in OPERATIONS:
        for kind in kinds:
            ours = results[kind]["ours"][operation.name]
            peer = results[kind]["peer"][operation.name]
            raw = results[kind].get("raw", {}).get(operation.name)
            raw_text = ("%12d %7.3f" % (raw, ours / raw)) if raw else "%12s %7s" % ("", "")
            base = baseline_ours.get(operation.name, {}).get(kind)
            if base is None:
                missing.append((operation.name, kind))
                base_text, change_text = "missing", ""
            else:
                change = 100.0 * (ours - base) / base
                base_text, change_text = "%d" % base, "%+.2f%%" % change
                if change > tolerance:
                    risen.append((operation.name, kind, change))
                    change_text += " !"
            print("%-12s %-6s %12d %12d %7.3f %s %12s %8s" % (
                operation.name, kind, ours, peer, ours / peer, raw_text, base_text,
                change_text))
    return risen, missing


# --- the goals --------------------------------------------------------------------------------
# The rows, the limits and their evaluator are the wall-clock report's own (bench/goals.py),
# so that both judge the same cells against the same peers.

CONTENDER_OF_PEER = {"std": "peer", "raw": "raw"}


def report_rules():
    """bench/report.py, and through it bench/goals.py; imported by the parent alone, as
    baseline_rules."""
    import report
    return report
FLOOR_NOTE = (
    "floor: what safety costs each comparison at the least, as a ratio to the same peer: on "
    "ints and floats the raw peer plus the test of both operands' kinds before each "
    "straight comparison (checked_*, checkedfloat_*); on Python-class items the unguarded "
    "peer plus what the guard pays for each comparison: the carried item written back to "
    "its slot before it, so that the list is whole while foreign code runs, the two "
    "references held across it, then the test of the list's size, the fresh read of its "
    "item array and the read of the carried item's slot (guarded_*). "
    "Construction can "
    "go below it (one scan of the whole list settles every pair's kinds); a push, pop or "
    "replace, which compares a few pairs of a list too long to scan, cannot. On strs and "
    "tuples, held to the peer that asks the host, the floor is the raw peer itself "
    "(rawstr_*, rawtuple_*: the items compared straight, with no test of their kinds and "
    "no guard; push-all net of the call as the row is).")
CALL_NOTE = (
    "Push-all net of the call: collection is switched on when an entry function is entered "
    "and off when it returns, so the interpreter's call machinery (map's step, the "
    "dispatch to the C function, the argument vector) lies outside the count for ours and "
    "the peer alike, and the gross ratio is already net of it. What the call leaves inside "
    "the count is the empty function's own body: %s counted %d instructions over %d calls "
    "(%.2f a call), taken off both: (ours - call) / (peer - call).")


def evaluate_goals(results, call, kinds):
    """Each goal row over the counted cells: ours / its peer, push-all on strs and tuples
    net of the empty call's count. Precondition: call is what n empty calls counted."""
    def measure(goal, cell):
        contender = CONTENDER_OF_PEER[goal["peer"]]
        if contender not in results[cell["kind"]]:
            return None
        ours = results[cell["kind"]]["ours"][cell["op"]]
        theirs = results[cell["kind"]][contender][cell["op"]]
        net = (ours - call) / (theirs - call) if cell["op"] in goal["net_ops"] else None
        # Each row names its floor's contender (the safe floor, or for strs and tuples the
        # raw peer, which pays for no test and no guard at all).
        floor = results[cell["kind"]].get(goal["floor_peer"], {}).get(cell["op"])
        floor_ratio = over_floor = None
        if floor and net is None:
            floor_ratio, over_floor = floor / theirs, ours / floor
        elif floor:
            floor_ratio = (floor - call) / (theirs - call)
            over_floor = (ours - call) / (floor - call)
        # floor: the floor / the peer, below which no safe heap's ratio can go; over_floor:
        # ours / the floor, what is ours beyond it
        return {"ours": ours, "peer": theirs, "gross": ours / theirs, "net": net,
                "floor": floor_ratio, "over_floor": over_floor}

    cells = [{"op": operation.name, "kind": kind} for operation in OPERATIONS for kind in kinds]
    return report_rules().goals.evaluate(cells, measure)


def shown_path(path):
    """path from the project's root when it lies inside it, else as it is."""
    relative = os.path.relpath(os.path.abspath(path), ROOT)
    return path if relative.startswith(os.pardir) else relative


def log_distance(a, b):
    """How far apart two sizes are on a log scale. Precondition: both positive."""
    import math  # the parent's alone, as report_rules
    return abs(math.log(a / b))


def load_wall_clock(path, n):
    """({(op, kind): the results.json cell nearest to n in size}, the call overhead), or
    (None, None) when there is no such file."""
    if not path or not os.path.exists(path):
        return None, None
    with open(path) as stream:
        document = json.load(stream)
    nearest = {}
    for cell in document.get("cells", []):
        key = (cell["op"], cell["kind"])
        distance = log_distance(cell["n"], n)
        if key not in nearest or distance < nearest[key][0]:
            nearest[key] = (distance, cell)
    return {key: cell for key, (distance, cell) in nearest.items()}, \
        document.get("call_overhead")


def wall_clock_text(cell, goal, wall_cells, overhead):
    """The wall-clock ratio of the same cell, judged as the instruction ratio is."""
    found = (wall_cells or {}).get((cell["op"], cell["kind"]))
    if found is None or goal["peer"] not in found.get("ratios", {}):
        return "no wall-clock figure"
    gross = found["ratios"][goal["peer"]]["median"]
    size = report_rules()._size(found["n"])
    if cell["net"] is not None:
        net = report_rules().net_of_call(found, goal["peer"], overhead)
        if net is not None:
            return "wall clock %.2fx net (%.2fx gross) at %s" % (net, gross, size)
    return "wall clock %.2fx at %s" % (gross, size)


def ratio_text(cell):
    """The judged ratio of a cell of evaluate_goals, with the gross beside a net one."""
    if cell["net"] is not None:
        return "%.3fx net (%.3fx gross)" % (cell["net"], cell["gross"])
    return "%.3fx" % cell["ratio"]


def print_goals(outcomes, call, n, wall_path, wall_cells, overhead):
    print("Goals, in instructions at n = %d (ours / the peer each row is held to); beside "
          "each, the wall-clock ratio of the same cell from %s" % (
              n, shown_path(wall_path) if wall_path else "no results.json"))
    for outcome in outcomes:
        print()
        worst = outcome["worst"]
        print("%s" % outcome["text"])
        if worst is None:
            print("  no cell counted")
            continue
        print("  worst %s, %s: %s; %d of %d cells at most %.2fx" % (
            worst["op"], worst["kind"], ratio_text(worst), outcome["met"],
            outcome["checked"], outcome["limit"]))
        missed, stopped = report_rules().goals.missed_and_stopped(outcome["cells"],
                                                                  outcome["limit"])
        if missed:
            print("  of the %d missed, %d have their floor above the limit" % (
                len(missed), len(stopped)))
        goal = report_rules().goals.GOALS_BY_NAME[outcome["name"]]
        for cell in outcome["cells"]:
            floor_text = ("floor %.3fx, ours / floor %.3fx" % (cell["floor"], cell["over_floor"])
                          if cell.get("floor") else "")
            print("    %-12s %-6s %-28s %-34s %s%s" % (
                cell["op"], cell["kind"], ratio_text(cell), floor_text,
                wall_clock_text(cell, goal, wall_cells, overhead),
                "" if cell["met"] else "  (missed)"))
    print()
    print(FLOOR_NOTE)
    print()
    print(CALL_NOTE % (EMPTY_CALL, call, n, call / n))


def write_goals(path, outcomes, call, n, chain):
    """This interpreter's section of the goals file that bench/report.py shows in the
    goals table of results.md. Nothing in it moves from run to run."""
    document = {}
    if os.path.exists(path):
        with open(path) as stream:
            document = json.load(stream)
    document["about"] = (
        "Ours / the peer of each goal row, in instructions inside the entry functions "
        "(callgrind Ir) at n = %d; written by every full run of scripts/instructions.sh, "
        "one section per interpreter version, and shown by bench/report.py in the goals "
        "table of results.md. Push-all on strs and tuples is net of the empty call's own "
        "count (the interpreter's call machinery is outside the count for both)." % n)
    document.setdefault("versions", {})[interpreter_version()] = dict(chain, **{
        "n": n, "empty_call": call,
        "goals": {outcome["name"]: {key: outcome[key] for key in
                                    ("limit", "checked", "met", "worst", "cells")}
                  for outcome in outcomes}})
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w") as stream:
        json.dump(document, stream, indent=1, sort_keys=True)
        stream.write("\n")


def parent_main(arguments):
    outputs = report_rules().outputs
    if arguments.wall_clock is None:
        arguments.wall_clock = os.path.join(outputs.FULL, "results.json")
    if arguments.goals_file is None:
        arguments.goals_file = outputs.INSTRUCTION_GOALS
    build = os.path.abspath(arguments.build)
    kinds = arguments.kinds.split(",") if arguments.kinds else KIND_NAMES
    unknown = [kind for kind in kinds if kind not in KINDS]
    if unknown:
        sys.exit("unknown kinds: %s" % ", ".join(unknown))
    symbols, empty_call = entry_symbols(build)
    work = arguments.keep or tempfile.mkdtemp(prefix="cairn-instructions-")
    os.makedirs(work, exist_ok=True)
    keys_path = os.path.join(work, "keys.json")
    with open(keys_path, "w") as stream:
        json.dump(make_keys(arguments.size, SEED), stream)
    # The Python-class kind takes longest; starting it first keeps two cores busy. The raw
    # peers, which call no Python code, are the cheapest and go last.
    jobs = [(kind, contender) for kind in sorted(kinds, key=lambda k: k != "pyobj")
            for contender in contenders_for(kind)]
    jobs.sort(key=lambda job: job[1] in ("raw", "floor") and job[0] != "pyobj")
    with ThreadPoolExecutor(max_workers=arguments.jobs) as pool:
        futures = {job: pool.submit(measure, build, keys_path, arguments.size, job[0], job[1],
                                    symbols[family(job[1], job[0])],
                                    empty_call if job[1] == "peer" else None, work)
                   for job in jobs}
        measured = {job: future.result() for job, future in futures.items()}
    results = {kind: {} for kind in kinds}
    for kind in kinds:
        ours = measured[(kind, "ours")][1]
        for contender in contenders_for(kind):
            results[kind][contender] = measured[(kind, contender)][0]
            theirs = measured[(kind, contender)][1]
            if theirs != ours:
                different = [op for op in ours if ours[op] != theirs[op]]
                sys.exit("ours and %s did not do the same work on %s: %s"
                         % (contender, kind, ", ".join(different)))
    # The empty function ignores its arguments, so every kind must count the same.
    call_counts = {measured[(kind, "peer")][2] for kind in kinds}
    if len(call_counts) != 1:
        sys.exit("the empty call counted differently from kind to kind: %s"
                 % sorted(call_counts))
    call = call_counts.pop()
    if not arguments.keep:
        for name in os.listdir(work):
            os.remove(os.path.join(work, name))
        os.rmdir(work)

    version = interpreter_version()
    rules = baseline_rules()
    chain = rules.toolchain(load_extension("_cairn", build).__file__)
    print("Instructions inside the entry functions (callgrind Ir), n = %d, %s"
          % (arguments.size, rules.key_of(chain)))
    print("ours = _cairn, peer = libstdc++ heap algorithms with the host's less-than, "
          "unguarded; raw = the same comparing the items read straight (an int's digit, a "
          "float's double, a str's characters, a tuple's two leading ints), with no test of "
          "their kinds; the same work on the same objects (checked)")
    print()
    if arguments.update_baseline:
        if arguments.size != SIZE or kinds != KIND_NAMES:
            sys.exit("the baseline is written only from a full run at n = %d" % SIZE)
        rules.write(arguments.baseline, chain, arguments.size, baseline_cells(results, "ours"),
                    baseline_cells(results, "peer"))
        print("baseline of %s written to %s" % (rules.key_of(chain), shown_path(arguments.baseline)))
    own, reference = rules.sections_for(rules.load(arguments.baseline), chain, arguments.size)
    risen, missing = print_table(results, own or reference, arguments.tolerance, kinds)
    print()
    status = rules.verdict(chain, own, reference, risen, missing, arguments.tolerance,
                           arguments.ci, arguments.baseline)
    print()
    outcomes = evaluate_goals(results, call, kinds)
    wall_cells, overhead = load_wall_clock(arguments.wall_clock, arguments.size)
    print_goals(outcomes, call, arguments.size, arguments.wall_clock if wall_cells else None,
                wall_cells, overhead)
    if arguments.goals_file and arguments.size == SIZE and kinds == KIND_NAMES:
        write_goals(arguments.goals_file, outcomes, call, arguments.size, chain)
        print()
        print("goals for Python %s written to %s" % (version, shown_path(arguments.goals_file)))
    return status


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True,
                        help="build folder with _cairn and _cairn_bench_peers")
    parser.add_argument("--baseline", default=DEFAULT_BASELINE)
    parser.add_argument("--update-baseline", action="store_true",
                        help="write the baseline file's section of this toolchain (the "
                             "interpreter's release and the compiler)")
    parser.add_argument("--ci", action="store_true",
                        help="a cell with no figure in this toolchain's baseline fails the "
                             "run too")
    parser.add_argument("--tolerance", type=float, default=DEFAULT_TOLERANCE,
                        help="percent a cell of ours may rise (default %(default)s)")
    parser.add_argument("--jobs", type=int, default=min(os.cpu_count() or 1, 10),
                        help="processes under valgrind at once")
    parser.add_argument("--size", type=int, default=SIZE)
    parser.add_argument("--wall-clock", metavar="RESULTS_JSON",
                        help="wall-clock results to set beside the goals, where there are "
                             "any (default bench/out/full/results.json, a full run's)")
    parser.add_argument("--goals-file", metavar="JSON",
                        help="where a full run at the default size writes the goal ratios "
                             "(default bench/out/instructions_goals.json; '' writes none)")
    parser.add_argument("--kinds", help="comma-separated subset of " + ",".join(KIND_NAMES))
    parser.add_argument("--keep", metavar="DIR",
                        help="keep the callgrind files and outcomes in DIR")
    # The measured process.
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--keys", help=argparse.SUPPRESS)
    parser.add_argument("--kind", help=argparse.SUPPRESS)
    parser.add_argument("--contender", help=argparse.SUPPRESS)
    parser.add_argument("--outcome", help=argparse.SUPPRESS)
    arguments = parser.parse_args()
    if arguments.child:
        child_main(arguments)
        return 0
    return parent_main(arguments)


if __name__ == "__main__":
    sys.exit(main())
