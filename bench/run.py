"""The benchmark: times every workload against every peer, counts comparisons, checks
memory, and writes results.json, results.md and the plots.

    python bench/run.py [--quick | --headline] [--build DIR] [--nofast-build DIR] [--out DIR] ...

scripts/bench.sh builds what this needs and runs it; see --help for the rest. The exit
status is non-zero when a peer ended a workload differently from ours or made a
different number of comparisons: the figures would then compare unlike things.
"""
import argparse
import datetime
import gc
import json
import os
import platform
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)

import counts  # noqa: E402
import harness  # noqa: E402
import outputs  # noqa: E402
import report  # noqa: E402
from contenders import load_contenders  # noqa: E402
from workloads import KINDS, OPS, Keys  # noqa: E402

MEMORY_OPERATIONS = ("heapify", "heappush", "heappop", "heappushpop", "heapreplace",
                     "_heapify_max", "_heappop_max", "_heapreplace_max")


def full_settings(args):
    def repetitions(op, kind, n):
        # Fewer, longer samples as n grows: a drain of 10**6 items already lasts seconds.
        long_running = op.shape in ("drain", "sort")
        if n >= 10 ** 7:
            return 2 if long_running else 3
        if n >= 10 ** 6:
            return 2 if long_running else (3 if kind == "pyobj" else 5)
        return 7 if n >= 10 ** 5 else 9

    def runs(contender, op, n):
        # A sample at 10**7 items takes seconds; the build without the inline comparison
        # sits those out (its gain shows up to 10**6) to keep the run near 45 minutes.
        if n >= 10 ** 7 and contender == "nofast":
            return False
        return not (n >= 10 ** 7 and op.shape == "drain" and contender == "compare")

    return harness.Settings(
        sizes=args.sizes or [10 ** 3, 10 ** 4, 10 ** 5, 10 ** 6, 10 ** 7],
        repetitions=repetitions, runs=runs, sample_seconds=0.02,
        steady_ops=lambda n: 5000 if n <= 10 ** 4 else 20000,
        max_batch=1000, verify_limit=10 ** 5, kinds=args.kinds)


def quick_settings(args):
    return harness.Settings(
        sizes=args.sizes or [1000, 3000], repetitions=lambda op, kind, n: 3,
        sample_seconds=0.002, steady_ops=lambda n: 300, max_batch=20,
        verify_limit=10 ** 4, kinds=args.kinds)


HEADLINE_OPS = ("heapify", "pop_all", "push_all")
HEADLINE_KINDS = ["int", "pyobj"]


def headline_settings(args):
    """The few cells whose ratios the per-version table shows: heapify, pop-all and
    push-all on ints and on items with a Python-level __lt__, at three sizes."""
    def repetitions(op, kind, n):
        if n >= 10 ** 6:
            return 3 if op.shape == "drain" or kind == "pyobj" else 5
        return 7

    return harness.Settings(
        sizes=args.sizes or [10 ** 3, 10 ** 5, 10 ** 6], repetitions=repetitions,
        sample_seconds=0.02, steady_ops=lambda n: 5000, max_batch=1000,
        verify_limit=10 ** 5, kinds=args.kinds or HEADLINE_KINDS)


def source_revision():
    """The commit the module was built from, and whether its sources differed from it."""
    def git(*arguments):
        done = subprocess.run(["git", "-C", ROOT] + list(arguments), capture_output=True,
                              text=True)
        return done.stdout.strip() if done.returncode == 0 else ""
    commit = git("rev-parse", "--short", "HEAD")
    changed = git("status", "--porcelain", "--", "heap", "ops", "module", "CMakeLists.txt")
    return commit + (" with uncommitted changes to the module" if changed else "")


def machine():
    cpu = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    memory = "unknown memory"
    try:
        with open("/proc/meminfo") as info:
            for line in info:
                if line.startswith("MemTotal"):
                    memory = "%.0f GiB" % (int(line.split()[1]) / 2 ** 20)
                    break
    except OSError:
        pass
    return {"cpu": cpu, "cores": os.cpu_count(), "memory": memory,
            "python": platform.python_version(), "platform": platform.platform()}


def compiler(build):
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as cache:
            for line in cache:
                if line.startswith("CMAKE_CXX_COMPILER:"):
                    path = line.split("=", 1)[1].strip()
                    version = subprocess.run([path, "--version"], capture_output=True,
                                             text=True).stdout.splitlines()[0]
                    return version
    except (OSError, IndexError):
        pass
    return "unknown compiler"


def memory_checks(build, kinds, n, log):
    rows = []
    for kind in kinds:
        for operation in MEMORY_OPERATIONS:
            done = subprocess.run([sys.executable, os.path.join(HERE, "memory.py"), build,
                                   operation, kind, str(n)], capture_output=True, text=True)
            if done.returncode != 0:
                raise RuntimeError("memory check failed: %s" % done.stderr)
            row = json.loads(done.stdout)
            log("memory %-16s %-6s traced peak %d B, driver %d B, RSS growth %d B" % (
                operation, kind, row["traced_peak_bytes"], row["driver_peak_bytes"],
                row["peak_rss_growth_bytes"]))
            rows.append(row)
    return rows


def write_outputs(results, out, plots):
    """results.json, results.md and the plots into out; for a full run (out is
    outputs.FULL), results.md and the plots the README shows go beside this file instead,
    the figures the repository keeps."""
    os.makedirs(out, exist_ok=True)
    if plots:
        try:
            import plots as plotting
            results["plots"] = plotting.draw(results["cells"], out)
        except ImportError as missing:
            results.setdefault("notes", []).append("no plots: %s" % missing)
    with open(os.path.join(out, "results.json"), "w") as handle:
        json.dump(results, handle, indent=1)
        handle.write("\n")
    full = os.path.abspath(out) == outputs.FULL
    folder = HERE if full else out

    def plot_link(name):
        if full and name not in outputs.COMMITTED_PLOTS:
            return os.path.relpath(os.path.join(out, name), folder)
        return name

    if full:
        for name in outputs.COMMITTED_PLOTS:
            if name in results.get("plots", []):
                shutil.copyfile(os.path.join(out, name), os.path.join(folder, name))
    markdown = os.path.join(folder, "results.md")
    previous = ""
    if os.path.exists(markdown):
        with open(markdown) as handle:
            previous = handle.read()
    with open(markdown, "w") as handle:
        handle.write(report.render(results, previous, plot_link))
    return markdown


def merge_previous(results, out, log):
    """Precondition: results were just measured. Adds the cells, counts and memory rows of
    the results.json already in out that this run did not measure, and says so, so that a
    run of a subset still leaves a whole table."""
    path = os.path.join(out, "results.json")
    if not os.path.exists(path):
        log("no %s to merge with" % path)
        return
    with open(path) as handle:
        previous = json.load(handle)
    measured = {(c["op"], c["kind"], c["n"]) for c in results["cells"]}
    kept = [c for c in previous["cells"] if (c["op"], c["kind"], c["n"]) not in measured]
    for cell in kept:
        cell.setdefault("measured", previous["date"])
    for cell in results["cells"]:
        cell["measured"] = results["date"]
    results["cells"] = kept + results["cells"]
    for part in ("counts", "memory"):
        if not results.get(part) and previous.get(part):
            results[part] = previous[part]
            results["notes"].append("%s: from the run of %s" % (part, previous["date"]))
    if kept:
        results["notes"].append(
            "This run measured %d cells; the %d others (%s) are kept from the run of %s "
            "(revision %s), so ratios between them and these come from different runs."
            % (len(measured), len(kept),
               ", ".join(sorted({c["op"] for c in kept})), previous["date"],
               previous.get("revision") or "unknown"))
    results["goals"] = report.evaluate_goals(results["cells"], results["call_overhead"])


def parse(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true",
                        help="small sizes and few repetitions: a smoke test of the harness")
    parser.add_argument("--headline", action="store_true",
                        help="only heapify, pop-all and push-all on ints and Python-level "
                             "__lt__ items, at 10^3, 10^5 and 10^6: the per-version table "
                             "(bench/headline.py)")
    parser.add_argument("--build", default=os.path.join(ROOT, "build-bench"),
                        help="folder with _cairn and _cairn_bench_peers")
    parser.add_argument("--nofast-build", default=os.path.join(ROOT, "build-bench-nofast"),
                        help="folder with _cairn built with -DCAIRN_FAST_COMPARE=OFF")
    parser.add_argument("--model", default=os.path.join(ROOT, "tests", "model.py"))
    parser.add_argument("--out", help="where results go (default bench/out/full, with "
                                      "results.md and the README's plots beside this "
                                      "script; bench/out/quick with --quick, "
                                      "bench/out/headline-X.Y with --headline)")
    parser.add_argument("--sizes", type=int, nargs="+")
    parser.add_argument("--kinds", nargs="+", choices=sorted(KINDS))
    parser.add_argument("--ops", nargs="+", choices=[op.name for op in OPS])
    parser.add_argument("--floors", action="store_true",
                        help="also time the safe floors (raw + kind tests on ints and "
                             "floats, unguarded + the guard on Python-class items), as "
                             "every full run does; the goals table shows them where a "
                             "cell misses")
    parser.add_argument("--no-counts", action="store_true")
    parser.add_argument("--no-memory", action="store_true")
    parser.add_argument("--no-plots", action="store_true")
    parser.add_argument("--report-only", action="store_true",
                        help="redo results.md and the plots from an existing results.json")
    parser.add_argument("--merge", action="store_true",
                        help="keep the cells of the existing results.json in the output "
                             "folder that this run does not measure (a run of a subset)")
    return parser.parse_args(argv)


def main(argv=None, log=None):
    args = parse(argv)
    log = log or (lambda text: print(text, file=sys.stderr, flush=True))
    if args.headline:
        args.ops = args.ops or list(HEADLINE_OPS)
        args.no_counts = args.no_memory = args.no_plots = True
        default_out = outputs.headline("%d.%d" % sys.version_info[:2])
    else:
        default_out = outputs.QUICK if args.quick else outputs.FULL
    out = args.out or default_out
    if args.report_only:
        with open(os.path.join(out, "results.json")) as handle:
            results = json.load(handle)
        # Judged anew, so that the report follows the goals' present rules.
        results["goals"] = report.evaluate_goals(results["cells"], results["call_overhead"])
        log("wrote %s" % write_outputs(results, out, not args.no_plots))
        return 0
    # Nothing the benchmark makes is cyclic; a collection in the middle of a sample would
    # only add noise.
    collecting = gc.isenabled()
    gc.disable()
    try:
        results = measure(args, log)
    finally:
        if collecting:
            gc.enable()
    if args.merge:
        merge_previous(results, out, log)
    log("wrote %s" % write_outputs(results, out, not args.no_plots))
    for failure in results["failures"]:
        log("FAILED: " + failure)
    return 1 if results["failures"] else 0


def measure(args, log):
    if args.headline:
        settings = headline_settings(args)
    else:
        settings = quick_settings(args) if args.quick else full_settings(args)
    model_largest = 3000 if args.quick else 10 ** 4
    bisect_largest = 3000 if args.quick else 10 ** 5
    # Pure Python at 10**6 items would take minutes a cell; the alternatives a user might
    # pick stop at 10**5.
    alternatives_largest = 3000 if args.quick else 10 ** 5
    if args.headline:  # the table shows the C peers only
        model_largest = bisect_largest = alternatives_largest = 0
    contenders, peers, _, notes = load_contenders(args.build, args.nofast_build, args.model,
                                                  model_largest, bisect_largest,
                                                  alternatives_largest,
                                                  floors=args.floors or not (args.quick
                                                                             or args.headline))
    if not args.quick and not args.headline:
        notes.append("To keep the full run under an hour: pop-all of the max-heap stops "
                     "at 10^5 items except on ints and floats (it runs the same sift as the "
                     "min-heap's), heap-sort at 10^6, SortedList and the pure-Python heap at "
                     "10^5; pop-all and heap-sort take 2 repetitions from 10^6 on; at 10^7 "
                     "the fast-compare-off build and, for pop-all, (c) sit out.")
    for note in notes:
        log("note: " + note)
    ours = contenders[0].functions
    ops = [op for op in OPS if not args.ops or op.name in args.ops]
    keys = Keys(settings.seed)
    inputs = harness.Inputs(keys, ours)
    results = {
        "date": datetime.datetime.now().strftime("%Y-%m-%d %H:%M"),
        "machine": dict(machine(), compiler=compiler(args.build)),
        "revision": source_revision(),
        "settings": {"quick": args.quick, "headline": args.headline, "sizes": settings.sizes,
                     "model_largest": model_largest, "bisect_largest": bisect_largest,
                     "alternatives_largest": alternatives_largest,
                     "verify_limit": settings.verify_limit,
                     "sample_seconds": settings.sample_seconds},
        "contenders": {c.name: c.label for c in contenders},
        "notes": notes,
        "call_overhead": harness.call_overhead(peers) if peers else None,
    }
    if results["call_overhead"]:
        log("call through map(): %.1f ns (one argument), %.1f ns (two)" % (
            results["call_overhead"]["one_argument_ns"],
            results["call_overhead"]["two_arguments_ns"]))
    results["cells"] = harness.run_all(contenders, inputs, settings, peers, ops, log)
    failures = ["%s/%s/%d: %s ended differently" % (c["op"], c["kind"], c["n"], name)
                for c in results["cells"] for name, ok in c["verified"].items() if not ok]

    results["counts"] = {}
    if peers is not None and not args.no_counts:
        literature_n = 10 ** 4 if args.quick else 10 ** 6
        log("comparison counts at n = %d ..." % literature_n)
        results["counts"]["literature"] = counts.literature(contenders, peers, literature_n)
        equality_sizes = [1000, 3000] if args.quick else [1000, 3000, 100000]
        results["counts"]["equality"] = counts.equality(contenders, peers, ops, equality_sizes,
                                                        settings, keys)
        failures += ["%s at n = %d: comparison counts differ %s" % (e["op"], e["n"], e["counts"])
                     for e in results["counts"]["equality"] if not e["equal"]]

    results["memory"] = []
    if not args.no_memory:
        memory_kinds = ["int"] if args.quick else ["int", "tuple", "pyobj"]
        memory_sizes = [10 ** 4] if args.quick else [10 ** 4, 10 ** 6]
        for size in memory_sizes:
            results["memory"] += memory_checks(args.build, memory_kinds, size, log)

    results["goals"] = report.evaluate_goals(results["cells"], results["call_overhead"])
    results["failures"] = failures
    return results


if __name__ == "__main__":
    sys.exit(main())
