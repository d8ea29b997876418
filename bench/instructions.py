"""Instruction counts of every operation, ours against the counted peers of the registry,
under valgrind's callgrind, and the gate that holds ours to its baseline: one section per
toolchain, the only one it judges (how and why, and how to read it: bench/README.md)."""
import argparse
import ctypes
import datetime
import gc
import json
import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile
from collections import deque
from concurrent.futures import ThreadPoolExecutor
from itertools import chain, repeat
from pathlib import Path

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)

from contenders import BY_NAME, PEERS, REGISTRY, load_extension, load_source  # noqa: E402
from workloads import KINDS, OPS, Keys, reversed_keys  # noqa: E402

SIZE, SEED = 20000, 2024
DEFAULT_BASELINE = os.path.join(HERE, "instructions_baseline.json")
OPERATIONS = [op for op in OPS if op.counted]  # one function each
# Only the kinds of every operation count: at the counts' size, below the one from which
# construction judges a list's layout, where the items lie changes no instruction.
KIND_NAMES = [name for name, kind in KINDS.items() if kind.ops is None]
COUNTED = [contender.name for contender in REGISTRY if contender.counted]
BASELINE_KEYS = {"ours": "ours", "std": "peer"}  # the baseline file's name of each
EMPTY_CALL = "noop_two"  # what a push-all's call leaves inside the count
UNCOUNTED = ("realloc",)  # its path depends on the allocator's other blocks


def make_keys(n, seed):
    """The integer keys of every input; the hold-model steps are taken by the project's
    model, so that no contender has a hand in its own inputs."""
    model = load_source("cairn_model", os.path.join(ROOT, "tests", "model.py"))
    keys = Keys(seed)
    functions = {"heapify": model.heapify, "heappushpop": model.heappushpop,
                 "heapreplace": model.heapreplace}
    return {"n": n, "distinct": list(keys.distinct(n)),
            "hold": {base: keys.hold(n, base, n, functions) for base in ("pushpop", "replace")}}


# --- the measured process -------------------------------------------------------------------

class IdentityIndex:
    """Numbers objects by their first appearance, so that two processes that made the same
    objects in the same order can compare lists of them; no Python-level loop, which under
    valgrind would cost more than the counted calls."""

    def __init__(self, *lists):
        self.keep = lists
        identities = list(map(id, chain.from_iterable(lists)))
        self.index = dict(zip(reversed(identities), range(len(identities) - 1, -1, -1)))

    def __call__(self, objects):
        return list(map(self.index.__getitem__, map(id, objects)))


def run_operations(build, contender, kind_name, keys):
    """Precondition: under callgrind with the entry functions toggled (or a dry run).
    Returns each operation's outcome as identity indexes."""
    module = load_extension(BY_NAME[contender].family[0], build)
    prefix = BY_NAME[contender].prefix(kind_name)
    peers = load_extension(PEERS, build)
    # Inputs are arranged by the peers' counting functions, whose entry points are never
    # counted.
    arrange = {False: peers.counted_heapify, True: peers.counted__heapify_max}
    make = KINDS[kind_name].make
    n = keys["n"]
    outcomes = {}
    for operation in OPERATIONS:
        function, shape = getattr(module, prefix + operation.functions[0]), operation.shape
        initial_keys, new_keys = (keys["hold"]["replace" if "replace" in operation.name
                                               else "pushpop"] if shape == "steady"
                                  else (keys["distinct"], []))
        if operation.reverse:
            initial_keys, new_keys = reversed_keys(initial_keys), reversed_keys(new_keys)
        items, new_items = make(initial_keys, 0), make(new_keys, n)
        identity = IdentityIndex(items, new_items)
        heap = [] if shape == "push" else list(items)
        if shape in ("drain", "steady"):
            arrange[operation.reverse](heap)
        if shape == "build":
            function(heap)
        elif shape == "push":
            deque(map(function, repeat(heap, n), items), 0)
        else:
            returned = list(map(function, repeat(heap, n), *[new_items] * (shape == "steady")))
            outcomes[operation.name] = {"returned": identity(returned)}
        outcomes.setdefault(operation.name, {})["final"] = identity(heap)
    if contender == "std":
        # The push-all loop once more, calling the empty function instead.
        heap = []
        deque(map(getattr(peers, EMPTY_CALL), repeat(heap, n), make(keys["distinct"], 0)), 0)
    return outcomes


def child_main(arguments):
    gc.disable()  # a collection inside a measured call would move its count
    with open(arguments.keys) as stream:
        keys = json.load(stream)
    outcomes = run_operations(arguments.build, arguments.contender, arguments.kind, keys)
    # dumps, not dump: dump encodes in Python, which under valgrind takes as long as the rest.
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


def entry_symbols(build):
    """({(module, prefix): {operation: mangled symbol}}, the empty call's symbol), found
    from each module's method table, so that renaming an entry function needs no change."""
    found, empty_call = {}, None
    families = {(BY_NAME[name].family[0], BY_NAME[name].prefix(kind))
                for name in COUNTED for kind in KIND_NAMES if BY_NAME[name].covers(kind)}
    for module_name, prefix in sorted(families):
        module = load_extension(module_name, build)
        base = load_base(module.__file__)
        listing = subprocess.run(["nm", "--defined-only", module.__file__], check=True,
                                 stdout=subprocess.PIPE, universal_newlines=True).stdout
        symbols = {}
        for fields in map(str.split, listing.splitlines()):
            if len(fields) == 3 and fields[1] in "tTwW":
                symbols.setdefault(int(fields[0], 16), []).append(fields[2])

        def symbol_of(name):
            names = symbols.get(method_address(getattr(module, name)) - base)
            if not names:
                raise RuntimeError("no symbol of %s in %s (stripped?)" % (name, module.__file__))
            return sorted(names)[0]
        table = {op.name: symbol_of(prefix + op.functions[0]) for op in OPERATIONS}
        if len(set(table.values())) != len(table):
            raise RuntimeError("%s %s*: two operations share one entry function"
                               % (module_name, prefix))
        found[(module_name, prefix)] = table
        if module_name == PEERS:
            empty_call = symbol_of(EMPTY_CALL)
    return found, empty_call


# --- one process under callgrind ------------------------------------------------------------

def inclusive_counts(path):
    """({function: instructions inside its calls}, {function: calls}, total collected),
    from the uncompressed format: each arc "cfn=F / calls=C ... / <position> <cost>"
    carries the cost of those calls to F with everything they called."""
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
                inclusive[callee] = inclusive.get(callee, 0) + (int(fields[1]) if len(fields) > 1 else 0)
                pending = False
            elif line.startswith("totals:") or line.startswith("summary:"):
                total = int(line.split()[1])
    return inclusive, calls, total


def measure(build, keys_path, n, kind_name, contender, symbols, empty_call, work):
    """One (kind, contender) process under callgrind: (its counts, the outcomes of its
    operations, what its n empty calls counted or None)."""
    name = "%s.%s" % (kind_name, contender)
    prefix = os.path.join(work, name)
    command = ["valgrind", "--tool=callgrind", "--collect-atstart=no", "--demangle=no",
               "--compress-strings=no", "--compress-pos=no",
               "--callgrind-out-file=%s.callgrind" % name]
    # realloc toggles itself off inside the entry functions; outside them it toggles
    # collection on for its own span, which the check below takes off again.
    command += ["--toggle-collect=%s" % name for name in
                list(symbols.values()) + [empty_call] * (empty_call is not None) + list(UNCOUNTED)]
    # Names relative to the work folder, and a fixed, small environment: every byte the
    # process allocates before the measured calls is then the same from run to run.
    command += [sys.executable, os.path.abspath(__file__), "--child", "--build", build,
                "--keys", os.path.basename(keys_path), "--kind", kind_name,
                "--contender", contender, "--outcome", name + ".outcome.json"]
    environment = {"PYTHONHASHSEED": "0", "LD_BIND_NOW": "1", "LC_ALL": "C"}
    environment.update({variable: os.environ[variable] for variable in
                        ("LD_LIBRARY_PATH", "PYTHONHOME") if variable in os.environ})
    result = subprocess.run(command, env=environment, cwd=work, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, universal_newlines=True)
    if result.returncode != 0:
        raise RuntimeError("%s on %s failed:\n%s" % (contender, kind_name, result.stdout))
    inclusive, calls, total = inclusive_counts(prefix + ".callgrind")
    outcomes = json.loads(Path(prefix + ".outcome.json").read_text())
    expected = {symbols[op.name]: 1 if op.shape == "build" else n for op in OPERATIONS}
    expected.update({empty_call: n} if empty_call is not None else {})
    for symbol, times in expected.items():
        if calls.get(symbol, 0) != times:
            raise RuntimeError("%s on %s: %s called %d times, %d expected" % (
                contender, kind_name, symbol, calls.get(symbol, 0), times))
    counts = {op.name: inclusive[symbols[op.name]] for op in OPERATIONS}
    call = inclusive[empty_call] if empty_call is not None else None
    inside = sum(counts.values()) + (call or 0)
    if total != inside + sum(inclusive.get(name, 0) for name in UNCOUNTED):
        raise RuntimeError("%s on %s: %s instructions collected, %d inside the entry "
                           "functions" % (contender, kind_name, total, inside))
    return counts, outcomes, call


# --- the baseline ------------------------------------------------------------------------------

def shown(path):
    relative = os.path.relpath(os.path.abspath(path), ROOT)
    return path if relative.startswith(os.pardir) else relative


def toolchain(module_path):
    """What a baseline section is keyed by: the interpreter's release and the compiler of
    the object at module_path, from its .comment section."""
    try:
        listing = subprocess.run(["readelf", "-p", ".comment", module_path], check=True,
                                 stdout=subprocess.PIPE, universal_newlines=True).stdout
    except (OSError, subprocess.CalledProcessError):
        listing = ""
    names = set()
    for line in listing.splitlines():
        if line.strip().startswith("[") and "]" in line:
            comment = line.split("]", 1)[1].strip()
            clang = re.search(r"clang version (\S+)", comment)
            names.add("clang " + clang.group(1) if clang else
                      "GCC " + comment.split()[-1] if comment.startswith("GCC:") else comment)
    return {"python": platform.python_version(), "compiler": "; ".join(sorted(names)) or None}


def key_of(chain):
    return "Python %s, %s" % (chain["python"], chain["compiler"] or "compiler unknown")


def valgrind_version():
    try:
        return subprocess.run(["valgrind", "--version"], stdout=subprocess.PIPE,
                              universal_newlines=True).stdout.strip()
    except OSError:
        return None


def load(path):
    return json.loads(Path(path).read_text()) if os.path.exists(path) else {}


def save(path, document):
    Path(path).parent.mkdir(parents=True, exist_ok=True)
    Path(path).write_text(json.dumps(document, indent=1, sort_keys=True) + "\n")


def section_for(document, chain, n):
    """This toolchain's section of the baseline at n, or None."""
    section = document.get("toolchains", {}).get(key_of(chain))
    return section if section and section.get("n") == n else None


def write_baseline(path, chain, n, results):
    document = load(path)
    document["about"] = (
        "Instructions executed inside each entry function (callgrind, Ir) over one "
        "operation run n times (heapify: once) at n = %d; written by scripts/instructions.sh "
        "--update-baseline, one section per toolchain: the interpreter's release and the "
        "compiler. Only the counts of _cairn are judged; the peer's are kept for reference." % n)
    section = dict(chain, valgrind=valgrind_version(), n=n,
                   written=datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d"))
    for name, key in BASELINE_KEYS.items():
        section[key] = {op.name: {kind: results[kind][name][op.name] for kind in KIND_NAMES}
                        for op in OPERATIONS}
    document.setdefault("toolchains", {})[key_of(chain)] = section
    save(path, document)


def verdict(chain, own, risen, missing, tolerance, ci, path):
    """Prints how ours fared against own, this toolchain's section (None: there is none,
    and nothing is judged); returns the exit status. risen, missing: the cells above the
    tolerance and those with no figure in own."""
    def cells(found):
        return ", ".join("%s/%s" % cell[:2] + (" (%+.2f%%)" % cell[2] if len(cell) > 2 else "")
                         for cell in found)
    if own is None:
        print("not judged: no baseline for this toolchain (%s) in %s; to make these counts "
              "its baseline, run scripts/instructions.sh --update-baseline with this "
              "interpreter and compiler, and commit %s on its own"
              % (key_of(chain), shown(path), shown(path)))
        return 0
    if own.get("valgrind") != valgrind_version():
        print("note: the baseline was measured with %s; this run has %s"
              % (own.get("valgrind"), valgrind_version()))
    if missing:
        print("no baseline for %d cells: %s" % (len(missing), cells(missing)))
    if risen:
        print("above the baseline of %s by more than %.1f%%: %s" % (key_of(chain), tolerance,
                                                                     cells(risen)))
        return 1
    if not missing:
        print("every cell of ours within %.1f%% of the baseline of %s" % (tolerance, key_of(chain)))
    return 1 if missing and ci else 0


def print_table(results, section, tolerance, kinds):
    """The counts, and the change of ours against section's (None: no section); returns
    (cells above tolerance, cells with no figure in section)."""
    baseline_ours = (section or {}).get("ours", {})
    risen, missing = [], []
    form = "%-12s %-6s %12s %12s %7s %12s %7s %12s %8s"
    header = form % ("operation", "kind", "ours", "std", "/std", "raw", "/raw", "baseline", "change")
    print(header + "\n" + "-" * len(header))
    for operation, kind in ((operation, kind) for operation in OPERATIONS for kind in kinds):
        counts, base = results[kind], baseline_ours.get(operation.name, {}).get(kind)
        ours, peer = counts["ours"][operation.name], counts["std"][operation.name]
        raw = counts.get("raw", {}).get(operation.name)
        change = None if base is None else 100.0 * (ours - base) / base
        if base is None:
            missing.append((operation.name, kind))
        elif change > tolerance:
            risen.append((operation.name, kind, change))
        print(form % (operation.name, kind, ours, peer, "%.3f" % (ours / peer), raw or "",
                      "%.3f" % (ours / raw) if raw else "", base or "missing",
                      "" if base is None else "%+.2f%%" % change + " !" * (change > tolerance)))
    return risen, missing


# --- the goals ---------------------------------------------------------------------------------

def goal_cells(results, call, kinds):
    """The counted cells as the goals judge them (bench/goals.py); call: what n empty
    calls counted, which a push-all judged net of the call takes off both counts."""
    cells = []
    for op, kind in ((op, kind) for op in OPERATIONS for kind in kinds):
        figures = {name: counts[op.name] for name, counts in results[kind].items()}
        cells.append({"op": op.name, "kind": kind, "figures": figures, "call": call,
                      "ratios": {name: figures["ours"] / value for name, value in figures.items()}})
    return cells


def print_goals(cells, n):
    """Judges the counted cells by the goal rows and prints them; returns the outcomes."""
    import goals  # the parent's alone, as every import the measured process does not need
    outcomes = goals.evaluate(cells)
    print("Goals in instructions at n = %d (the wall clock beside them: results.md)" % n)
    for outcome in (o for o in outcomes if o["checked"]):  # rows of other sizes: none
        print("\n%s: %s" % (outcome["text"], goals.summary(outcome)))
        for entry in outcome["cells"]:
            print("    %-12s %-6s %s%s" % (entry["op"], entry["kind"], goals.describe(entry, 3),
                                          "" if entry["met"] else "  (missed)"))
    return outcomes


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True,
                        help="build folder with _cairn and _cairn_bench_peers")
    parser.add_argument("--baseline", default=DEFAULT_BASELINE)
    parser.add_argument("--update-baseline", action="store_true",
                        help="write this toolchain's section of the baseline file")
    parser.add_argument("--ci", action="store_true",
                        help="a cell with no figure in this toolchain's section fails too")
    parser.add_argument("--tolerance", type=float, default=2.0,
                        help="percent a cell of ours may rise (default %(default)s)")
    parser.add_argument("--jobs", type=int, default=min(os.cpu_count() or 1, 10),
                        help="processes under valgrind at once")
    parser.add_argument("--size", type=int, default=SIZE)
    parser.add_argument("--goals-file", metavar="JSON",
                        default=os.path.join(HERE, "out", "instructions_goals.json"),
                        help="where a full run writes the goal rows, for results.md "
                             "('' writes none)")
    parser.add_argument("--kinds", help="comma-separated subset of " + ",".join(KIND_NAMES))
    parser.add_argument("--keep", metavar="DIR", help="keep the callgrind files in DIR")
    for hidden in ("--keys", "--kind", "--contender", "--outcome"):  # the measured process
        parser.add_argument(hidden, help=argparse.SUPPRESS)
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    arguments = parser.parse_args()
    if arguments.child:
        child_main(arguments)
        return 0
    build = os.path.abspath(arguments.build)
    kinds = arguments.kinds.split(",") if arguments.kinds else KIND_NAMES
    if set(kinds) - set(KIND_NAMES):
        sys.exit("kinds not counted: %s" % ", ".join(sorted(set(kinds) - set(KIND_NAMES))))
    symbols, empty_call = entry_symbols(build)
    work = arguments.keep or tempfile.mkdtemp(prefix="cairn-instructions-")
    os.makedirs(work, exist_ok=True)
    keys_path = os.path.join(work, "keys.json")
    Path(keys_path).write_text(json.dumps(make_keys(arguments.size, SEED)))
    # The Python-class kind takes longest and starts first; the raw peers, which call no
    # Python code, are the cheapest and go last.
    jobs = [(kind, name) for kind in sorted(kinds, key=lambda k: k != "pyobj")
            for name in COUNTED if BY_NAME[name].covers(kind)]
    jobs.sort(key=lambda job: job[1] == "raw" and job[0] != "pyobj")
    with ThreadPoolExecutor(max_workers=arguments.jobs) as pool:
        futures = {job: pool.submit(
            measure, build, keys_path, arguments.size, job[0], job[1],
            symbols[(BY_NAME[job[1]].family[0], BY_NAME[job[1]].prefix(job[0]))],
            empty_call if job[1] == "std" else None, work) for job in jobs}
        measured = {job: future.result() for job, future in futures.items()}
    results = {kind: {} for kind in kinds}
    for (kind, name), (counts, outcomes, _) in measured.items():
        results[kind][name] = counts
        different = [op for op in outcomes if outcomes[op] != measured[(kind, "ours")][1][op]]
        if different:
            sys.exit("ours and %s did not do the same work on %s: %s"
                     % (name, kind, ", ".join(different)))
    # The empty function ignores its arguments, so every kind must count the same.
    call_counts = {measured[(kind, "std")][2] for kind in kinds}
    if len(call_counts) != 1:
        sys.exit("the empty call counted differently from kind to kind: %s" % sorted(call_counts))
    call = call_counts.pop()
    if not arguments.keep:
        shutil.rmtree(work)

    chain = toolchain(load_extension("_cairn", build).__file__)
    whole = arguments.size == SIZE and kinds == KIND_NAMES
    print("Instructions inside the entry functions (callgrind Ir), n = %d, %s; the empty "
          "call: %d over %d calls" % (arguments.size, key_of(chain), call, arguments.size))
    print()
    if arguments.update_baseline:
        if not whole:
            sys.exit("the baseline is written only from a full run at n = %d" % SIZE)
        write_baseline(arguments.baseline, chain, arguments.size, results)
        print("baseline of %s written to %s" % (key_of(chain), shown(arguments.baseline)))
    own = section_for(load(arguments.baseline), chain, arguments.size)
    risen, missing = print_table(results, own, arguments.tolerance, kinds)
    print()
    status = verdict(chain, own, risen, missing, arguments.tolerance, arguments.ci,
                     arguments.baseline)
    print()
    outcomes = print_goals(goal_cells(results, call, kinds), arguments.size)
    if arguments.goals_file and whole:
        document = load(arguments.goals_file)
        document["%d.%d" % sys.version_info[:2]] = {"python": chain["python"],
                                                     "n": arguments.size, "goals": outcomes}
        save(arguments.goals_file, document)
        print("\ngoals for Python %s written to %s" % (chain["python"], shown(arguments.goals_file)))
    return status


if __name__ == "__main__":
    sys.exit(main())
