"""Instruction counts of every operation, ours against the libstdc++ peer, under callgrind.

Wall-clock figures on a shared machine move with whatever else it runs; the number of
instructions a call executes does not. This driver runs each operation of the benchmark
on each item kind, at one size, once for _cairn and once for the peer's std_* functions,
inside valgrind's callgrind, and counts only what executes inside the module's entry
function: collection is switched on when the interpreter calls it and off when it
returns, so the Python loop that drives the calls (the same for both) is left out.

Each (kind, contender) pair runs in a process of its own, in parallel up to --jobs.
Inputs come from fixed seeds, the hash seed and the environment are fixed, the collector
is off and symbols are bound at load time, so a run repeats its counts exactly. Calls
that grow or shrink the list go through the C library's realloc, whose path depends on
everything the process allocated before (the length of the folder it runs in moved a
push-all by 4%): realloc is therefore left out of every count, ours and the peer's alike.
The driver checks that every operation was called as often as it should be, that
nothing but realloc was counted outside the entry functions,
and that ours and the peer end with the same objects in the same order and handed back
the same objects.

It prints the table (ours, peer, ours / peer, the baseline and the change) and exits
non-zero when a cell of ours is more than --tolerance above its baseline. The baseline
file holds one section per interpreter version (major.minor); --update-baseline rewrites
the section of the running interpreter.
"""
import argparse
import ctypes
import datetime
import gc
import json
import os
import platform
import subprocess
import sys
import tempfile
from collections import deque
from concurrent.futures import ThreadPoolExecutor
from itertools import repeat

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)

from contenders import load_extension, load_source  # noqa: E402
from workloads import KINDS, Keys, reversed_keys  # noqa: E402

SIZE = 20000
SEED = 2024
DEFAULT_BASELINE = os.path.join(HERE, "instructions_baseline.json")
DEFAULT_TOLERANCE = 2.0  # percent


class Operation:
    """One measured operation: the module function it calls, how its input is made
    ("items", "heap" or "hold") and how many calls a run makes (1 or n)."""

    def __init__(self, name, label, function, input_shape, reverse=False):
        self.name = name
        self.label = label
        self.function = function
        self.input_shape = input_shape
        self.reverse = reverse

    def calls(self, n):
        return 1 if self.input_shape == "items" else n


OPERATIONS = [
    Operation("heapify", "heapify", "heapify", "items"),
    Operation("push_all", "push all (heappush x n onto [])", "heappush", "push"),
    Operation("pop_all", "pop all (heappop x n)", "heappop", "heap"),
    Operation("pushpop", "heappushpop x n on a full heap", "heappushpop", "hold"),
    Operation("replace", "heapreplace x n on a full heap", "heapreplace", "hold"),
    Operation("heapify_max", "_heapify_max", "_heapify_max", "items", reverse=True),
    Operation("pop_all_max", "pop all (_heappop_max x n)", "_heappop_max", "heap",
              reverse=True),
    Operation("replace_max", "_heapreplace_max x n on a full heap", "_heapreplace_max",
              "hold", reverse=True),
]
KIND_NAMES = ["int", "float", "str", "tuple", "pyobj"]
CONTENDERS = {"ours": ("_cairn", ""), "peer": ("_cairn_bench_peers", "std_")}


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
    """Numbers objects by their first appearance, so that two processes that made the
    same objects in the same order can compare lists of them object by object."""

    def __init__(self, *lists):
        self.index = {}
        self.keep = lists
        for objects in lists:
            for item in objects:
                self.index.setdefault(id(item), len(self.index))

    def __call__(self, objects):
        return [self.index[id(item)] for item in objects]


def run_operations(build, contender, kind_name, keys):
    """Precondition: runs under callgrind with the contender's entry functions toggled
    (or not at all, for a dry run). Returns each operation's outcome as identity indexes."""
    module_name, prefix = CONTENDERS[contender]
    module = load_extension(module_name, build)
    peers = load_extension("_cairn_bench_peers", build)
    # Inputs are arranged with the peer's counting functions: the same algorithm, but
    # entry points of their own, so the arranging is never counted.
    arrange = {False: peers.counted_heapify, True: peers.counted__heapify_max}
    make = KINDS[kind_name].make
    n = keys["n"]
    outcomes = {}
    for operation in OPERATIONS:
        function = getattr(module, prefix + operation.function)
        reverse = operation.reverse
        if operation.input_shape == "hold":
            base = "replace" if "replace" in operation.name else "pushpop"
            initial_keys, new_keys = keys["hold"][base]
        else:
            initial_keys, new_keys = keys["distinct"], []
        if reverse:
            initial_keys, new_keys = reversed_keys(initial_keys), reversed_keys(new_keys)
        items = make(initial_keys, 0)
        new_items = make(new_keys, n)
        identity = IdentityIndex(items, new_items)
        if operation.input_shape == "items":
            heap = list(items)
            function(heap)
            outcomes[operation.name] = {"final": identity(heap)}
        elif operation.input_shape == "push":
            heap = []
            deque(map(function, repeat(heap, n), items), 0)
            outcomes[operation.name] = {"final": identity(heap)}
        elif operation.input_shape == "heap":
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
    return outcomes


def child_main(arguments):
    gc.disable()  # a collection inside a measured call would move its count
    with open(arguments.keys) as stream:
        keys = json.load(stream)
    outcomes = run_operations(arguments.build, arguments.contender, arguments.kind, keys)
    with open(arguments.outcome, "w") as stream:
        json.dump(outcomes, stream)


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


def entry_symbols(build):
    """{contender: {operation name: mangled symbol}}, found from each module's method
    table, so that renaming an entry function needs no change here."""
    found = {}
    for contender, (module_name, prefix) in CONTENDERS.items():
        module = load_extension(module_name, build)
        path = module.__file__
        base = load_base(path)
        symbols = function_symbols(path)
        found[contender] = {}
        for operation in OPERATIONS:
            address = method_address(getattr(module, prefix + operation.function)) - base
            names = symbols.get(address)
            if not names:
                raise RuntimeError("no symbol at 0x%x in %s (stripped?)" % (address, path))
            found[contender][operation.name] = sorted(names)[0]
    for contender, table in found.items():
        if len(set(table.values())) != len(table):
            raise RuntimeError("%s: two operations share one entry function" % contender)
    return found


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


def measure(build, keys_path, n, kind_name, contender, symbols, work):
    """Runs one (kind, contender) process under callgrind; returns its counts and the
    outcomes of its operations."""
    name = "%s.%s" % (kind_name, contender)
    prefix = os.path.join(work, name)
    command = ["valgrind", "--tool=callgrind", "--collect-atstart=no", "--demangle=no",
               "--compress-strings=no", "--compress-pos=no",
               "--callgrind-out-file=%s.callgrind" % name]
    command += ["--toggle-collect=%s" % symbol for symbol in symbols.values()]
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
        if made != operation.calls(n):
            raise RuntimeError("%s %s on %s: %d calls counted, %d expected" % (
                contender, operation.name, kind_name, made, operation.calls(n)))
        counts[operation.name] = inclusive[symbol]
    outside = sum(inclusive.get(name, 0) for name in UNCOUNTED)
    if total != sum(counts.values()) + outside:
        raise RuntimeError("%s on %s: %s instructions collected, %d inside the entry "
                           "functions" % (contender, kind_name, total, sum(counts.values())))
    return counts, outcomes


# --- the baseline and the table -------------------------------------------------------------

def compiler_of(path):
    """The compiler named in the object's .comment section, or None."""
    try:
        listing = subprocess.run(["readelf", "-p", ".comment", path], check=True,
                                 stdout=subprocess.PIPE, universal_newlines=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return None
    names = sorted({line.split("]", 1)[1].strip() for line in listing.splitlines()
                    if "]" in line and line.strip().startswith("[")})
    return "; ".join(names) or None


def valgrind_version():
    return subprocess.run(["valgrind", "--version"], stdout=subprocess.PIPE,
                          universal_newlines=True).stdout.strip()


def load_baseline(path):
    if not os.path.exists(path):
        return {}
    with open(path) as stream:
        return json.load(stream)


def write_baseline(path, results, n, build):
    document = load_baseline(path)
    document.setdefault("about", (
        "Instructions executed inside each entry function (callgrind, Ir) over one "
        "operation run n times (heapify: once) at n = %d; written by "
        "scripts/instructions.sh --update-baseline, one section per interpreter "
        "version. Only the counts of _cairn are judged; the peer's are kept for "
        "reference." % n))
    document.setdefault("versions", {})
    document["versions"][interpreter_version()] = {
        "python": platform.python_version(),
        "compiler": compiler_of(load_extension("_cairn", build).__file__),
        "valgrind": valgrind_version(),
        "n": n,
        "written": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d"),
        "ours": {op: {kind: results[kind]["ours"][op] for kind in KIND_NAMES}
                 for op in (operation.name for operation in OPERATIONS)},
        "peer": {op: {kind: results[kind]["peer"][op] for kind in KIND_NAMES}
                 for op in (operation.name for operation in OPERATIONS)},
    }
    with open(path, "w") as stream:
        json.dump(document, stream, indent=1, sort_keys=True)
        stream.write("\n")


def report(results, section, tolerance, kinds):
    """Prints the table; returns (cells above tolerance, cells with no baseline)."""
    baseline_ours = (section or {}).get("ours", {})
    risen, missing = [], []
    header = "%-12s %-6s %14s %14s %7s %14s %8s" % (
        "operation", "kind", "ours", "peer", "ratio", "baseline", "change")
    print(header)
    print("-" * len(header))
    for operation in OPERATIONS:
        for kind in kinds:
            ours = results[kind]["ours"][operation.name]
            peer = results[kind]["peer"][operation.name]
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
            print("%-12s %-6s %14d %14d %7.3f %14s %8s" % (
                operation.name, kind, ours, peer, ours / peer, base_text, change_text))
    return risen, missing


def parent_main(arguments):
    build = os.path.abspath(arguments.build)
    kinds = arguments.kinds.split(",") if arguments.kinds else KIND_NAMES
    unknown = [kind for kind in kinds if kind not in KINDS]
    if unknown:
        sys.exit("unknown kinds: %s" % ", ".join(unknown))
    symbols = entry_symbols(build)
    work = arguments.keep or tempfile.mkdtemp(prefix="cairn-instructions-")
    os.makedirs(work, exist_ok=True)
    keys_path = os.path.join(work, "keys.json")
    with open(keys_path, "w") as stream:
        json.dump(make_keys(arguments.size, SEED), stream)
    # The Python-class kind takes longest; starting it first keeps two cores busy.
    jobs = [(kind, contender) for kind in sorted(kinds, key=lambda k: k != "pyobj")
            for contender in CONTENDERS]
    with ThreadPoolExecutor(max_workers=arguments.jobs) as pool:
        futures = {job: pool.submit(measure, build, keys_path, arguments.size, job[0], job[1],
                                    symbols[job[1]], work) for job in jobs}
        measured = {job: future.result() for job, future in futures.items()}
    results = {kind: {} for kind in kinds}
    for kind in kinds:
        for contender in CONTENDERS:
            results[kind][contender] = measured[(kind, contender)][0]
        if measured[(kind, "ours")][1] != measured[(kind, "peer")][1]:
            different = [op for op in measured[(kind, "ours")][1]
                         if measured[(kind, "ours")][1][op] != measured[(kind, "peer")][1][op]]
            sys.exit("ours and the peer did not do the same work on %s: %s"
                     % (kind, ", ".join(different)))
    if not arguments.keep:
        for name in os.listdir(work):
            os.remove(os.path.join(work, name))
        os.rmdir(work)

    version = interpreter_version()
    print("Instructions inside the entry functions (callgrind Ir), n = %d, Python %s, %s"
          % (arguments.size, platform.python_version(),
             compiler_of(load_extension("_cairn", build).__file__) or "compiler unknown"))
    print("ours = _cairn, peer = libstdc++ heap algorithms with the host's less-than, "
          "unguarded; the same work on the same objects (checked)")
    print()
    if arguments.update_baseline:
        if arguments.size != SIZE or kinds != KIND_NAMES:
            sys.exit("the baseline is written only from a full run at n = %d" % SIZE)
        write_baseline(arguments.baseline, results, arguments.size, build)
    document = load_baseline(arguments.baseline)
    section = document.get("versions", {}).get(version)
    if section is not None and section.get("n") != arguments.size:
        section = None
    risen, missing = report(results, section, arguments.tolerance, kinds)
    print()
    if section is not None and not arguments.update_baseline:
        # Counts depend on the interpreter's patch release and on the compiler too.
        now = {"python": platform.python_version(),
               "compiler": compiler_of(load_extension("_cairn", build).__file__),
               "valgrind": valgrind_version()}
        for name, value in now.items():
            if section.get(name) != value:
                print("note: the baseline was measured with %s %s; this run has %s"
                      % (name, section.get(name), value))
    if arguments.update_baseline:
        print("baseline for Python %s written to %s" % (version, arguments.baseline))
        return 0
    if section is None:
        print("no baseline for Python %s at n = %d in %s" % (
            version, arguments.size, arguments.baseline))
    elif missing:
        print("no baseline for %d cells: %s" % (
            len(missing), ", ".join("%s/%s" % cell for cell in missing)))
    if risen:
        print("above the baseline by more than %.1f%%: %s" % (arguments.tolerance, ", ".join(
            "%s/%s (%+.2f%%)" % cell for cell in risen)))
        return 1
    if missing and arguments.ci:
        return 1
    if section is not None and not missing:
        print("every cell of ours within %.1f%% of the baseline" % arguments.tolerance)
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True,
                        help="build folder with _cairn and _cairn_bench_peers")
    parser.add_argument("--baseline", default=DEFAULT_BASELINE)
    parser.add_argument("--update-baseline", action="store_true",
                        help="write this interpreter's section of the baseline file")
    parser.add_argument("--ci", action="store_true",
                        help="a missing baseline cell fails the run too")
    parser.add_argument("--tolerance", type=float, default=DEFAULT_TOLERANCE,
                        help="percent a cell of ours may rise (default %(default)s)")
    parser.add_argument("--jobs", type=int, default=min(os.cpu_count() or 1, 10),
                        help="processes under valgrind at once")
    parser.add_argument("--size", type=int, default=SIZE)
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
