"""The benchmark: times every workload against every contender, checks memory, and
writes pyperf's result files, results.md and the plots.

scripts/bench.sh builds what this needs and runs it. The exit status is non-zero when a
contender ended a workload differently from ours: the figures would then compare unlike
things."""
import argparse
import gc
import importlib
import os
import shutil
import subprocess
import sys
import tracemalloc
from collections import deque
from itertools import repeat
from pathlib import Path

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)

import pyperf  # noqa: E402

import contenders  # noqa: E402
import harness  # noqa: E402
import report  # noqa: E402
from workloads import KINDS, OPS, Keys, reversed_keys  # noqa: E402

with open(os.path.join(ROOT, "tested_pythons.txt")) as listing:
    TESTED = [line.strip() for line in listing if line.strip() and not line.startswith("#")]


def settings_for(args):
    if args.quick:
        return harness.Settings(args.sizes or [1000, 3000], lambda op, kind, n: 3, 0.002,
                                lambda n: 300, 20, 10 ** 4, args.kinds)
    if args.headline:
        def repetitions(op, kind, n):
            return 7 if n < 10 ** 6 else 3 if op.shape == "drain" or kind == "pyobj" else 5
        return harness.Settings(args.sizes or [10 ** 3, 10 ** 5, 10 ** 6], repetitions, 0.02,
                                lambda n: 5000, 1000, 10 ** 5, args.kinds or ["int", "pyobj"])

    def repetitions(op, kind, n):
        # Fewer, longer samples as n grows: a drain of 10**6 items already lasts seconds.
        long_running = op.shape in ("drain", "sort")
        if n >= 10 ** 6:
            return 2 if long_running else 3 if n >= 10 ** 7 or kind == "pyobj" else 5
        return 7 if n >= 10 ** 5 else 9

    def runs(name, op, n):
        # At 10**7 a sample takes seconds: the fast-compare-off build, whose gain shows up
        # to 10**6, sits out, to keep the run short.
        return n < 10 ** 7 or name != "nofast"

    return harness.Settings(args.sizes or [10 ** 3, 10 ** 4, 10 ** 5, 10 ** 6, 10 ** 7],
                            repetitions, 0.02, lambda n: 5000 if n <= 10 ** 4 else 20000,
                            1000, 10 ** 5, args.kinds, runs)


# --- the physical floor -------------------------------------------------------------------

FLOOR_OPS = ("heapify", "pop_all")
FLOOR_KINDS = ("int", "float", "tuple", "int_scattered", "float_scattered")


def last_level_cache_bytes(default="32M"):
    try:
        text = Path("/sys/devices/system/cpu/cpu0/cache/index3/size").read_text().strip()
    except OSError:
        text = default
    return int(text[:-1]) << {"K": 10, "M": 20}[text[-1]] if text[-1] in "KM" else int(text)


def physical_floor(peers, inputs, cells, quick, log):
    """The miss costs of this machine from pointer chases, and the memory floor of each
    large heapify and pop-all of ints, floats and tuples: the lines it must bring in by
    the cache model, each at the saturated miss cost (bench/README.md). None when no cell
    is that large, so that a merged run keeps the floor measured with its cells."""
    large = [cell for cell in cells if cell["op"] in FLOOR_OPS and cell["kind"] in FLOOR_KINDS
             and cell["n"] >= (3000 if quick else 10 ** 5)]
    if not large:
        return None
    log("the physical floor ...")
    mapping, steps, tries = (64 << 20, 50000, 1) if quick else (512 << 20, 400000, 3)

    def per_step(chains):
        taken = steps // chains
        return min(peers.chase(mapping, chains, taken)[0] for _ in range(tries)) / taken

    latency = per_step(1)
    per_miss = {chains: per_step(chains) / chains for chains in (8, 16, 24, 32, 48, 64)}
    miss = min(per_miss.values())
    cache_lines = last_level_cache_bytes() // 64
    floors = []
    for cell in large:
        op, kind, n = cell["op"], cell["kind"], cell["n"]
        made = inputs.heaps if op == "pop_all" else inputs.item_arrivals
        lines = peers.memory_lines(made(kind, n, False, 1)[0], op == "pop_all", cache_lines)
        floors.append({"op": op, "kind": kind, "n": n, "lines": lines / n,
                       "ns": lines * miss / n})
    return {"latency": latency, "miss": miss, "overlap": latency / miss,
            "per_miss": per_miss, "cache_lines": cache_lines, "cells": floors}


# --- the run ------------------------------------------------------------------------------

def traced(function, heap, *items):
    """(peak above the start, change of the current total) in bytes, by tracemalloc, of
    function called through map() on heap (and items), as the benchmark calls it."""
    tracemalloc.reset_peak()
    start, _ = tracemalloc.get_traced_memory()
    deque(map(function, repeat(heap, len(items[0]) if items else len(heap)), *items), 0)
    current, peak = tracemalloc.get_traced_memory()
    return peak - start, current - start


def memory_checks(ours, kinds, n, log):
    """What each function allocates on a list of n items: its traced peak, its driver's with
    a function that does nothing, and the list's own append or pop (bench/README.md)."""
    rows, pops = [], ("heappop", "_heappop_max")
    tracemalloc.start()  # before the lists are made, whose arrays a pop reallocates
    for kind, op in ((kind, op) for kind in kinds for op in contenders.HEAP_FUNCTIONS):
        maximum, make, keys = op.endswith("_max"), KINDS[kind].make, Keys(5).distinct(n)
        items = make(reversed_keys(keys) if maximum else keys, 0)
        fresh = make(reversed_keys(range(n, 2 * n)) if maximum else range(n, 2 * n), n)
        heap = [] if op == "heappush" else list(items)
        if op not in ("heappush", "heapify", "_heapify_max"):
            ours["_heapify_max" if maximum else "heapify"](heap)
        ours["heapify"](items[:3])  # a Python-level __lt__ makes its frame once, here
        function, arguments = ours[op], (items,) if op == "heappush" else () if op in pops \
            else (fresh,)
        if "heapify" in op:  # called once, on the list itself
            function, heap, arguments = (lambda _, f=ours[op], h=heap: f(h)), [0], ()
        row = {"op": op, "kind": kind, "n": n,
               "driver_peak_bytes": traced(lambda *_: None, list(heap), *arguments)[0]}
        if op == "heappush" or op in pops:
            row["list_own_peak_bytes"] = (traced(list.append, [], items) if op == "heappush"
                                          else traced(list.pop, list(heap)))[0]
        row["traced_peak_bytes"], row["traced_change_bytes"] = traced(function, heap, *arguments)
        rows.append(row)
        log("memory %-16s %-6s %d: traced peak %d B" % (op, kind, n, row["traced_peak_bytes"]))
    tracemalloc.stop()
    return rows


def run_metadata(build):
    """pyperf's metadata of this machine and interpreter, with the compiler and commit."""
    def output(command):
        try:
            done = subprocess.run(command, capture_output=True, text=True)
        except OSError:  # no git in the Debian root
            return ""
        return done.stdout.strip() if done.returncode == 0 else ""
    metadata = pyperf.Run([1.0], metadata={"name": "metadata"}).get_metadata()
    del metadata["name"]
    paths = []
    if os.path.exists(os.path.join(build, "CMakeCache.txt")):
        with open(os.path.join(build, "CMakeCache.txt")) as handle:
            paths = [line.split("=", 1)[1].strip() for line in handle
                     if line.startswith("CMAKE_CXX_COMPILER:")]
    compiler = output(paths[:1] + ["--version"]).split("\n")[0] if paths else ""
    changed = output(["git", "-C", ROOT, "status", "--porcelain", "--", "heap", "ops",
                      "module", "common", "CMakeLists.txt"])
    metadata["cairn_revision"] = (output(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"])
                                  or "unknown") + (" with uncommitted changes to the module"
                                                   if changed else "")
    metadata["cxx_compiler"] = compiler or "unknown compiler"
    return metadata


def measure(args, log):
    settings = settings_for(args)
    # Pure Python at 10**6 items takes minutes a cell; the headline table shows C only.
    largest = {"model": 0 if args.headline else 3000 if args.quick else 10 ** 4}
    taking, peers, notes = contenders.load(args.build, args.nofast_build, args.model, largest)
    for note in notes:
        log("note: " + note)
    ops = [op for op in OPS if not args.ops or op.name in args.ops]
    keys = Keys(settings.seed)
    ours = taking[0].functions_for(None)
    extras = {"quick": args.quick, "notes": notes, "memory": None,
              "call": harness.call_overhead(peers) if peers else None}
    inputs = harness.Inputs(keys, ours)
    cells = harness.run_all(taking, inputs, settings, peers, ops, log)
    if peers is not None and hasattr(peers, "chase") and not args.headline:
        extras["floor"] = physical_floor(peers, inputs, cells, args.quick, log)
    failures = ["%s/%s/%d: %s ended differently" % (c["op"], c["kind"], c["n"], name)
                for c in cells for name, ok in c["verified"].items() if not ok]
    if not args.no_memory:
        extras["memory"] = memory_checks(ours, ["int"] if args.quick else
                                         ["int", "tuple", "pyobj"], 10 ** 4, log)
    return cells, extras, failures


def write_markdown(out, plots):
    """results.md (and the plots) from the files in out; a full run's results.md and the
    docs' plot go beside this file: the figures that the repository keeps."""
    results, drawn = report.load(out), []
    try:
        drawn = importlib.import_module("plots").draw(results["cells"], out) if plots else []
    except ImportError as missing:
        results["extras"]["notes"].append("no plots: %s" % missing)
    folder = HERE if os.path.abspath(out) == report.FULL else out
    kept = [name for name in drawn if folder == HERE and name in report.COMMITTED_PLOTS]
    for name in kept:
        shutil.copyfile(os.path.join(out, name), os.path.join(HERE, name))
    links = [(name, os.path.relpath(os.path.join(HERE if name in kept else out, name), folder))
             for name in drawn]
    markdown = Path(folder, "results.md")
    previous = markdown.read_text() if markdown.exists() else ""
    markdown.write_text(report.render(results, previous, links))
    return markdown


def parse(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    option = parser.add_argument
    option("--quick", action="store_true", help="small sizes, few repetitions: a smoke test")
    option("--headline", action="store_true", help="heapify, pop-all and push-all on ints and "
           "Python-level __lt__ items at 10^3, 10^5, 10^6, for the per-version table")
    option("--build", default=os.path.join(ROOT, "build-bench"),
           help="folder with _cairn and _cairn_bench_peers")
    option("--nofast-build", default=os.path.join(ROOT, "build-bench-nofast"),
           help="folder with _cairn built with -DCAIRN_FAST_COMPARE=OFF")
    option("--model", default=os.path.join(ROOT, "tests", "model.py"))
    option("--out", help="where the result files go (default bench/out/full, with results.md "
           "and the docs' plot beside this script; bench/out/quick, bench/out/headline-X.Y)")
    option("--sizes", type=int, nargs="+")
    option("--kinds", nargs="+", choices=sorted(KINDS))
    option("--ops", nargs="+", choices=[op.name for op in OPS])
    for what in ("memory", "plots"):
        option("--no-" + what, action="store_true")
    option("--report-only", action="store_true", help="redo results.md from the files in --out")
    option("--merge", action="store_true", help="keep the cells of the files in --out that this "
           "run does not measure (a run of a subset)")
    return parser.parse_args(argv)


def main(argv=None, log=None):
    args = parse(argv)
    log = log or (lambda text: print(text, file=sys.stderr, flush=True))
    if args.headline:
        args.ops = args.ops or ["heapify", "pop_all", "push_all"]
        args.no_memory = args.no_plots = True
        default = report.HEADLINE_FOLDER % ("%d.%d" % sys.version_info[:2])
    else:
        default = report.QUICK if args.quick else report.FULL
    out = args.out or default
    failures = []
    if not args.report_only:
        metadata = run_metadata(args.build)
        gc.disable()  # nothing the benchmark makes is cyclic: a collection would be noise
        try:
            cells, extras, failures = measure(args, log)
        finally:
            gc.enable()
        report.write(out, cells, extras, metadata, merge=args.merge)
    if args.headline:
        markdown = os.path.join(HERE, "results.md")
        if report.write_headline(markdown, TESTED):
            log("wrote the per-version table of %s" % markdown)
    else:
        log("wrote %s" % write_markdown(out, not args.no_plots))
    for failure in failures:
        log("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
