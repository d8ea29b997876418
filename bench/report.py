"""The result files (pyperf's, one suite a contender) and results.md made from them: the
goals, the times, the floor, the memory and the per-version table. What the figures mean
is told once, in bench/README.md."""
import glob
import json
import os
from pathlib import Path

import pyperf

import goals
from contenders import LABELS, REGISTRY
from harness import paired, paired_ratio as ratio
from workloads import KINDS, OPS, OPS_BY_NAME

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "out")
HEADLINE_FOLDER = os.path.join(OUT, "headline-%s")  # one a version: %s is X.Y
FULL, QUICK = os.path.join(OUT, "full"), os.path.join(OUT, "quick")
COMMITTED_PLOTS = ("plot_pop_all.png",)  # copied beside results.md, for the docs
INSTRUCTION_GOALS = os.path.join(OUT, "instructions_goals.json")  # scripts/instructions.sh
HEADLINE = ("<!-- per-version table: written by scripts/bench.sh --headline -->",
            "<!-- end of the per-version table -->")
HEADLINE_ROWS = [(op, kind, peer) for op in ("heapify", "pop_all", "push_all")
                 for kind, peers in (("int", ("std", "raw")), ("pyobj", ("std", "nofast")))
                 for peer in peers]
CALL_ARGUMENTS = {"push_all": "two", "pop_all": "one", "pop_all_max": "one", "pushpop": "two",
                  "pushpop_small": "two", "replace": "two", "replace_max": "two",
                  "heapsort": "one"}


def size(n):
    exponent = len(str(n)) - 1
    return "10^%d" % exponent if n == 10 ** exponent else str(n)


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    return "\n".join(lines + ["| " + " | ".join(str(x) for x in row) + " |" for row in rows])


# --- the result files -------------------------------------------------------------------

def cell_name(cell):
    return "%s/%s/%d" % (cell["op"], cell["kind"], cell["n"])


def write(out, cells, extras, metadata, merge=False):
    """One pyperf suite a contender (its samples as seconds per item or operation, in the
    order taken, so that samples pair up again), and extras.json (floor, memory, notes).
    merge: the cells of the files already there that this run did not measure stay."""
    os.makedirs(out, exist_ok=True)
    previous = load(out) if merge and os.path.exists(os.path.join(out, "extras.json")) else None
    if previous:
        measured = {cell_name(cell) for cell in cells}
        kept = [cell for cell in previous["cells"] if cell_name(cell) not in measured]
        if extras.get("floor") and previous["extras"].get("floor"):  # the kept cells' too,
            # their lines at this run's miss cost, so that every floor shares one
            miss = extras["floor"]["miss"]
            extras["floor"]["cells"] += [dict(e, ns=e["lines"] * miss)
                                         for e in previous["extras"]["floor"]["cells"]
                                         if cell_name(e) not in measured]
        for part in ("memory", "floor"):
            extras[part] = extras.get(part) or previous["extras"].get(part)
        if kept:
            extras["notes"].append("%d cells are kept from earlier runs (%s), so ratios "
                                   "between them and these come from different runs."
                                   % (len(kept), ", ".join(sorted({c["measured"] for c in kept}))))
        cells = kept + cells
    for path in glob.glob(os.path.join(out, "*.pyperf.json")):
        os.remove(path)
    for contender in REGISTRY:
        runs = []
        for cell in cells:
            if contender.name not in cell["samples"]:
                continue
            own = dict(cell.get("metadata") or metadata, name=cell_name(cell),
                       unit="second", loops=1)
            if contender.name in cell["verified"]:
                own["verified"] = int(cell["verified"][contender.name])
            if contender.name == "ours" and cell["compares"] is not None:
                own["compares"] = cell["compares"]
            runs.append(pyperf.Run([ns * 1e-9 for ns in cell["samples"][contender.name]],
                                   metadata=own, collect_metadata=False))
        if runs:
            pyperf.BenchmarkSuite([pyperf.Benchmark([run]) for run in runs]).dump(
                os.path.join(out, contender.name + ".pyperf.json"), replace=True)
    Path(out, "extras.json").write_text(json.dumps(extras, indent=1))


def load(out):
    """{"cells": [...], "extras": {...}, "metadata": ours' first run's} from out."""
    cells = {}
    metadata = {}
    for contender in REGISTRY:
        path = os.path.join(out, contender.name + ".pyperf.json")
        if not os.path.exists(path):
            continue
        for bench in pyperf.BenchmarkSuite.load(path).get_benchmarks():
            run_metadata = bench.get_metadata()
            op, kind, n = bench.get_name().split("/")
            cell = cells.setdefault(bench.get_name(), {
                "op": op, "kind": kind, "n": int(n), "samples": {}, "medians": {},
                "verified": {}, "compares": None, "metadata": run_metadata,
                "measured": run_metadata.get("date", "")[:16].replace("T", " ")})
            cell["samples"][contender.name] = [s * 1e9 for s in bench.get_values()]
            cell["medians"][contender.name] = bench.median() * 1e9
            if "verified" in run_metadata:
                cell["verified"][contender.name] = bool(run_metadata["verified"])
            if contender.name == "ours":
                cell["compares"] = run_metadata.get("compares")
                metadata = metadata or run_metadata
    extras = json.loads(Path(out, "extras.json").read_text())
    order = {op.name: index for index, op in enumerate(OPS)}
    ordered = sorted(cells.values(), key=lambda c: (order[c["op"]], list(KINDS).index(c["kind"]),
                                                    c["n"]))
    return {"cells": ordered, "extras": extras, "metadata": metadata}


# --- the goals ----------------------------------------------------------------------------

def floor_of(floor):
    """{(op, kind, n): the cell's memory floor in ns} from the run's floor, if any; a cell
    whose lines nearly all stay in the cache has none to be held to."""
    return {(e["op"], e["kind"], e["n"]): e["ns"] for e in (floor or {}).get("cells", [])
            if e["lines"] >= 0.05}


def goal_cells(cells, call, floor=None):
    """The timed cells as the goals judge them: medians, paired ratios, their spread and
    the empty call of the operation's arity through map() (call: {"one": ns, "two": ns});
    where the cell has a memory floor, it stands as the figure and ratio of "memory"."""
    judged, floors = [], floor_of(floor)
    for cell in cells:
        names = [name for name in cell["samples"] if name != "ours"]
        arity = CALL_ARGUMENTS.get(cell["op"])
        figures = dict(cell["medians"])
        ratios = {name: ratio(cell, name) for name in names}
        memory = floors.get((cell["op"], cell["kind"], cell["n"]))
        if memory:
            figures["memory"], ratios["memory"] = memory, figures["ours"] / memory
        judged.append({"op": cell["op"], "kind": cell["kind"], "n": cell["n"],
                       "figures": figures, "ratios": ratios,
                       "spread": {name: (min(paired(cell, name)), max(paired(cell, name)))
                                  for name in names},
                       "call": call.get(arity) if call and arity else None})
    return judged


def instruction_worst(version, path=INSTRUCTION_GOALS):
    """{goal name: its worst cell in instructions, in words} for the interpreter version
    (major.minor) from scripts/instructions.sh's goals file, or {} without one."""
    if not os.path.exists(path):
        return {}
    section = json.loads(Path(path).read_text()).get(".".join(version.split(".")[:2]))
    if not section:
        return {}
    return {outcome["name"]: "%s, %s: %s; %s" % (
        outcome["worst"]["op"], outcome["worst"]["kind"], goals.describe(outcome["worst"], 3),
        goals.summary(outcome)) for outcome in section["goals"] if outcome["worst"]}


def goal_section(outcomes, instructions):
    rows = []
    for outcome in outcomes:
        worst = outcome["worst"]
        rows.append([outcome["text"], goals.summary(outcome),
                     "%s, %s, %s: %s" % (worst["op"], worst["kind"], size(worst["n"]),
                                         goals.describe(worst)) if worst else "",
                     instructions.get(outcome["name"], "not yet measured")])
    lines = [table(["goal", "cells met", "worst cell (wall clock)",
                    "worst cell (instructions, n = 20000)"], rows), ""]
    for outcome in outcomes:
        misses = sorted((e for e in outcome["cells"] if not e["met"]), key=lambda e: -e["ratio"])
        if misses:
            lines.append("- Missed, %s: %s" % (outcome["text"], "; ".join(
                "%s, %s, %s %s" % (e["op"], e["kind"], size(e["n"]), goals.describe(e))
                for e in misses)))
    return "\n".join(lines)


# --- results.md -------------------------------------------------------------------------

def ns(value):
    return "%.3g ms" % (value / 1e6) if value >= 1e6 else "%.0f" % value if value >= 100 \
        else "%.1f" % value


def operation_tables(cells, floor=None):
    out, floors = [], floor_of(floor)
    for op in OPS:
        group = [cell for cell in cells if cell["op"] == op.name]
        if not group:
            continue
        names = [c.name for c in REGISTRY[1:] if any(c.name in cell["samples"] for cell in group)]
        rows = []
        for cell in group:
            row = [KINDS[cell["kind"]].label, size(cell["n"]), "**%s**" % ns(cell["medians"]["ours"])]
            for name in names:
                row.append("" if name not in cell["samples"] else "%s (%.2fx)%s" % (
                    ns(cell["medians"][name]), ratio(cell, name),
                    "" if cell["verified"].get(name, True) else " MISMATCH"))
            memory = floors.get((cell["op"], cell["kind"], cell["n"]))
            row += ["%s (%.2fx)" % (ns(memory), cell["medians"]["ours"] / memory)
                    if memory else ""] if floors else []
            rows.append(row + ["%.2f" % cell["compares"] if cell["compares"] else ""])
        out.append("### %s\n\n%s" % (op.label, table(
            ["items", "n", "ours ns/%s" % op.unit] + [LABELS[n] for n in names] +
            (["memory floor"] if floors else []) + ["compares/%s" % op.unit], rows)))
    return "\n\n".join(out)


def floor_section(floor):
    if not floor:
        return "Not measured in this run."
    return ("One pointer chase through 4 KiB pages: %.0f ns a miss; at most %.1f ns a miss "
            "with many in flight (%s), so about %.0f overlap. The memory floor of a cell is "
            "the lines it must bring in (a %d MiB cache modelled) at %.1f ns each:\n\n%s" % (
                floor["latency"], floor["miss"], ", ".join(
                    "%s chains %.1f" % item for item in sorted(floor["per_miss"].items(),
                                                               key=lambda i: int(i[0]))),
                floor["overlap"], floor["cache_lines"] * 64 >> 20, floor["miss"],
                table(["operation", "items", "n", "lines/item", "ns/item"],
                      [[e["op"], e["kind"], size(e["n"]), "%.2f" % e["lines"], ns(e["ns"])]
                       for e in sorted(floor["cells"], key=lambda e: (
                           e["op"], list(KINDS).index(e["kind"]), e["n"]))])))


def memory_section(memory):
    return table(["function", "items", "n", "traced peak (B)", "driver alone (B)",
                  "traced change (B)", "the list's own (B)"],
                 [[e["op"], e["kind"], size(e["n"]), e["traced_peak_bytes"], e["driver_peak_bytes"],
                   e["traced_change_bytes"], e.get("list_own_peak_bytes", "")]
                  for e in memory or []])


def plots_section(plot_links):
    """The plots kept beside results.md, shown; those a full run leaves in its result
    folder, which the repository does not keep, named with their folder rather than
    linked, so that no link in the committed file points at a file it lacks."""
    shown = ["![%s](%s)" % (name, link) for name, link in plot_links if name == link]
    left = [(name, os.path.dirname(link)) for name, link in plot_links if name != link]
    if left:
        shown.append("The run drew the other operations' plots beside its result files, in "
                     "`bench/%s/`, which is not committed: %s." % (
                         left[0][1], ", ".join("`%s`" % name for name, _ in left)))
    return "\n\n".join(shown)


def render(results, previous, plot_links):
    """results.md; previous: the text it replaces, whose per-version table stays."""
    meta, extras = results["metadata"], results["extras"]
    call, floor = extras.get("call"), extras.get("floor")
    outcomes = goals.evaluate(goal_cells(results["cells"], call, floor))
    parts = [
        "# _cairn benchmark results",
        "Made by `scripts/bench.sh%s` on %s, from commit %s. Machine: %s, %s logical cores; "
        "Python %s; %s. What the figures mean, and what they say: [README.md](README.md)."
        % (" --quick" if extras["quick"] else "", meta.get("date", "")[:16].replace("T", " "),
           meta.get("cairn_revision", "unknown"), meta.get("cpu_model_name", "unknown CPU"),
           meta.get("cpu_count", "?"), meta.get("python_version", "?"),
           meta.get("cxx_compiler", "unknown compiler")),
        "An empty C function called through `map()`: %s." % (
            "%.1f ns with one argument, %.1f ns with two" % (call["one"], call["two"])
            if call else "not measured"),
        "## Goals", goal_section(outcomes, instruction_worst(meta.get("python_version", ""))),
        "## Times", operation_tables(results["cells"], floor),
        "## The physical floor", floor_section(floor),
        "## Memory", memory_section(extras.get("memory")),
        "## Plots", plots_section(plot_links),
    ]
    if extras.get("notes"):
        parts += ["## Notes", "\n".join("- " + note for note in extras["notes"])]
    parts += ["## On each Python version", headline_block(previous) or "%s\nNo run yet.\n%s"
              % HEADLINE]
    return "\n\n".join(parts) + "\n"


def headline_block(text):
    """The per-version table in text, with its markers, or None."""
    begin, end = HEADLINE
    return text[text.index(begin):text.index(end) + len(end)] if begin in text and end in text \
        else None


def headline_table(runs, tested):
    """The per-version table: ours / peer of the headline cells, one column a version.
    runs: {version "X.Y": load() of its headline run}."""
    versions = sorted(runs, key=lambda v: tuple(map(int, v.split("."))))
    ratios, sizes = {}, set()
    for version in versions:
        for cell in runs[version]["cells"]:
            sizes.add(cell["n"])
            for name in cell["samples"]:
                if name != "ours":
                    ratios[version, cell["op"], cell["kind"], name, cell["n"]] = ratio(cell, name)
    rows = []
    for op, kind, peer in HEADLINE_ROWS:
        limit = goals.limit_of(op, kind, peer)
        row = ["%s, %s" % (OPS_BY_NAME[op].label.split(" (")[0], KINDS[kind].label),
               LABELS[peer], "at most %.2f" % limit if limit else ""]
        for version in versions:
            figures = [ratios.get((version, op, kind, peer, n)) for n in sorted(sizes)]
            row.append(" · ".join("–" if r is None else ("**%.2f**" if limit and round(r, 2) > limit
                                                          else "%.2f") % r for r in figures))
        rows.append(row)
    runs_text = "; ".join("%s: %s, commit %s" % (
        v, runs[v]["metadata"].get("python_version"), runs[v]["metadata"].get("cairn_revision"))
        for v in versions)
    missing = [v for v in tested if v not in runs]
    return "ours ÷ peer at n = %s; **bold**: the goal is missed.\n\n%s\n\nRuns: %s.%s\n" % (
        " · ".join(size(n) for n in sorted(sizes)),
        table(["workload", "against", "goal"] + ["Python " + v for v in versions], rows),
        runs_text, " Not run yet: Python %s." % ", ".join(missing) if missing else "")


def write_headline(markdown, tested):
    """Puts the table of every headline run in bench/out/ into results.md; False if none."""
    runs = {os.path.basename(folder)[len("headline-"):]: load(folder)
            for folder in glob.glob(HEADLINE_FOLDER % "*")
            if os.path.exists(os.path.join(folder, "extras.json"))}
    if not runs:
        return False
    text = Path(markdown).read_text()
    block, old = HEADLINE[0] + "\n" + headline_table(runs, tested) + HEADLINE[1], headline_block(text)
    text = text.replace(old, block) if old else \
        text.rstrip("\n") + "\n\n## On each Python version\n\n" + block + "\n"
    Path(markdown).write_text(text)
    return True
