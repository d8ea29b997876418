"""The per-version headline table: ours / peer for heapify, pop-all and push-all on ints
and on items with a Python-level __lt__, for each CPython the module is tested on.

    python bench/headline.py

Reads the results.json of every headline run in bench/out/ (bench/out/headline-X.Y/, made
by `scripts/bench.sh --headline`, one version a run; `--headline-all` makes every one),
one column a version, and writes the table into bench/results.md between its headline
markers (a results.md without them gets the section appended). The columns are those of
the runs found: a version not run here shows as not run yet.
"""
import glob
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)

import goals  # noqa: E402
import outputs  # noqa: E402
import report  # noqa: E402

with open(os.path.join(ROOT, "tested_pythons.txt")) as listing:
    TESTED_VERSIONS = tuple(line.strip() for line in listing
                            if line.strip() and not line.startswith("#"))
BEGIN, END = report.KEPT_PARTS["headline"]

OP_NAMES = {"heapify": "heapify", "pop_all": "pop-all", "push_all": "push-all"}
KIND_NAMES = {"int": "ints", "pyobj": "Python-level `__lt__`"}
PEERS_BY_KIND = {"int": ("std", "raw"), "pyobj": ("std", "nofast")}
PEER_NAMES = {"std": "(a) libstdc++", "raw": "(b) raw int", "nofast": "fast compare off"}


def version_key(version):
    """Precondition: version is "X.Y"; orders 3.9 before 3.10."""
    return tuple(int(part) for part in version.split("."))


def column_of(results):
    """The figures of one headline run: ratio medians by (op, kind, peer, n)."""
    version = ".".join(results["machine"]["python"].split(".")[:2])
    ratios = {}
    for cell in results["cells"]:
        for peer, ratio in cell["ratios"].items():
            ratios["%s/%s/%s/%d" % (cell["op"], cell["kind"], peer, cell["n"])] = ratio["median"]
    return version, {"python": results["machine"]["python"], "date": results["date"],
                     "revision": results["revision"], "compiler": results["machine"]["compiler"],
                     "sizes": results["settings"]["sizes"], "ratios": ratios}


def limit_of(op, kind, peer):
    """The tightest goal of goals.GOALS on this row, or None."""
    cell = {"op": op, "kind": kind}
    limits = [goal["limit"] for goal in goals.GOALS
              if goal["peer"] == peer and goal["selects"](cell)]
    return min(limits) if limits else None


def render(store):
    """The markdown table of every version in store (version -> column_of's column).
    Precondition: store has at least one version."""
    versions = sorted(store, key=version_key)
    sizes = sorted({n for version in versions for n in store[version]["sizes"]})
    size_names = " · ".join(report._size(n) for n in sizes)
    lines = [
        "ours ÷ peer, the median of paired samples, at n = %s; below 1 means `_cairn` is "
        "faster; **bold**: the goal is missed. On items with a Python-level `__lt__`, "
        "ours and the fast-compare-off build take the same path, so that row shows how "
        "far the noise of the machine alone moves a cell." % size_names,
        "",
        "| workload | against | goal | " + " | ".join("Python " + v for v in versions) + " |",
        "|---|---|---|" + "---|" * len(versions),
    ]
    for op in OP_NAMES:
        for kind in KIND_NAMES:
            for peer in PEERS_BY_KIND[kind]:
                limit = limit_of(op, kind, peer)
                row = ["%s, %s" % (OP_NAMES[op], KIND_NAMES[kind]), PEER_NAMES[peer],
                       "at most %.2f" % limit if limit else ""]
                for version in versions:
                    figures = []
                    for n in sizes:
                        ratio = store[version]["ratios"].get("%s/%s/%s/%d" % (op, kind, peer, n))
                        if ratio is None:
                            figures.append("–")
                        elif limit is not None and round(ratio, 2) > limit:
                            figures.append("**%.2f**" % ratio)
                        else:
                            figures.append("%.2f" % ratio)
                    row.append(" · ".join(figures))
                lines.append("| " + " | ".join(row) + " |")
    lines.append("")
    runs = "; ".join("%s: %s, %s, commit %s" % (v, store[v]["python"], store[v]["date"],
                                               store[v]["revision"]) for v in versions)
    lines.append("Runs (`scripts/bench.sh --headline`, one version at a time): %s." % runs)
    missing = [v for v in TESTED_VERSIONS if v not in store]
    if missing:
        lines.append("Not run yet: Python %s." % ", ".join(missing))
    return "\n".join(lines) + "\n"


def replace_between_markers(path, table, heading=None):
    """Puts table between the markers of the file at path, or appends it there under
    heading when the file has none."""
    with open(path) as handle:
        text = handle.read()
    block = "%s\n%s%s" % (BEGIN, table, END)
    if BEGIN in text and END in text:
        start = text.index(BEGIN)
        stop = text.index(END) + len(END)
        text = text[:start] + block + text[stop:]
    else:
        text = text.rstrip("\n") + "\n\n" + heading + "\n\n" + block + "\n"
    with open(path, "w") as handle:
        handle.write(text)


def main():
    store = {}
    for path in sorted(glob.glob(os.path.join(outputs.headline("*"), "results.json"))):
        with open(path) as handle:
            version, column = column_of(json.load(handle))
        store[version] = column
    if not store:
        print("no headline run in %s: the table in bench/results.md is left as it is "
              "(scripts/bench.sh --headline-all makes one for every version)" % outputs.OUT,
              file=sys.stderr)
        return 1
    table = render(store)
    replace_between_markers(os.path.join(HERE, "results.md"), table,
                            heading="## Headline ratios on each Python version")
    print(table)
    return 0


if __name__ == "__main__":
    sys.exit(main())
