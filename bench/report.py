"""results.json -> results.md: the tables, the goals and how each one fared."""
from workloads import KINDS, OPS_BY_NAME

BUILT_IN_KINDS = ("int", "float", "str", "tuple")

PEER_ORDER = ("nofast", "std", "raw", "compare", "model", "sorted", "bisect")
PEER_HEADINGS = {
    "nofast": "fast compare off",
    "std": "(a) libstdc++",
    "raw": "(b) raw int",
    "compare": "(c) compares only",
    "model": "(d) Python model",
    "sorted": "(e) sorted()",
    "bisect": "(e) bisect list",
}


def _goal(name, text, peer, limit, selects):
    return {"name": name, "text": text, "peer": peer, "limit": limit, "selects": selects}


GOALS = [
    _goal("guard-pyobj", "Python-level `__lt__`: at most 1.03x (a) libstdc++", "std", 1.03,
          lambda cell: cell["kind"] == "pyobj"),
    _goal("guard-builtin", "built-in items: at most 1.10x (a) libstdc++", "std", 1.10,
          lambda cell: cell["kind"] in BUILT_IN_KINDS),
    _goal("fast-vs-std", "int, float, str, tuples: heapify, pop-all, push-all at most 0.5x "
          "(a) libstdc++", "std", 0.5,
          lambda cell: cell["kind"] in BUILT_IN_KINDS and cell["op"] in (
              "heapify", "pop_all", "push_all", "heapify_max", "pop_all_max")),
    _goal("fast-vs-raw", "ints: at most 1.3x (b) libstdc++ on raw ints", "raw", 1.3,
          lambda cell: cell["kind"] == "int"),
    _goal("pyobj-vs-nofast", "Python-level `__lt__`: at most 1.02x the fast-compare-off build",
          "nofast", 1.02, lambda cell: cell["kind"] == "pyobj"),
]


CALL_ARGUMENTS = {"push_all": 2, "pop_all": 1, "pop_all_max": 1, "pushpop": 2,
                  "pushpop_small": 2, "replace": 2,
                  "replace_max": 2, "heapsort": 1}


def net_of_call(cell, peer, overhead):
    """ours / peer once the cost of calling through map(), which both pay per operation,
    is taken off both figures."""
    arguments = CALL_ARGUMENTS.get(cell["op"])
    if not overhead or not arguments or peer not in cell["contenders"]:
        return None
    call = overhead["one_argument_ns" if arguments == 1 else "two_arguments_ns"]
    ours = cell["contenders"]["ours"]["median"] - call
    theirs = cell["contenders"][peer]["median"] - call
    return ours / theirs if theirs > 0 and ours > 0 else None


def evaluate_goals(cells, overhead=None):
    outcomes = []
    for goal in GOALS:
        checked = []
        for cell in cells:
            if goal["selects"](cell) and goal["peer"] in cell["ratios"]:
                ratio = cell["ratios"][goal["peer"]]["median"]
                checked.append({"op": cell["op"], "kind": cell["kind"], "n": cell["n"],
                                "ratio": ratio, "met": ratio <= goal["limit"],
                                "net": net_of_call(cell, goal["peer"], overhead)})
        outcomes.append({"name": goal["name"], "text": goal["text"], "limit": goal["limit"],
                         "checked": len(checked),
                         "met": sum(1 for c in checked if c["met"]),
                         "misses": [c for c in checked if not c["met"]],
                         "worst": max(checked, key=lambda c: c["ratio"]) if checked else None})
    return outcomes


def _size(n):
    exponent = len(str(n)) - 1
    return "10^%d" % exponent if n == 10 ** exponent else str(n)


def _ns(value):
    if value >= 1e6:
        return "%.3g ms" % (value / 1e6)
    if value >= 1e4:
        return "%.0f" % value
    if value >= 100:
        return "%.0f" % value
    return "%.1f" % value


def _table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
    lines += ["| " + " | ".join(str(x) for x in row) + " |" for row in rows]
    return "\n".join(lines)


def operation_tables(cells):
    out = []
    by_op = {}
    for cell in cells:
        by_op.setdefault(cell["op"], []).append(cell)
    for name, group in by_op.items():
        op = OPS_BY_NAME[name]
        peers = [p for p in PEER_ORDER if any(p in c["contenders"] for c in group)]
        header = ["items", "n", "ours ns/%s" % op.unit] + [PEER_HEADINGS[p] for p in peers]
        header.append("compares/%s" % op.unit)
        rows = []
        kind_order = list(KINDS)
        group = sorted(group, key=lambda c: (kind_order.index(c["kind"]) if c["kind"] in KINDS
                                             else 99, c["n"]))
        for cell in group:
            row = [KINDS[cell["kind"]].label if cell["kind"] in KINDS else cell["kind"],
                   _size(cell["n"]), "**%s**" % _ns(cell["contenders"]["ours"]["median"])]
            for peer in peers:
                if peer in cell["contenders"]:
                    figure = cell["contenders"][peer]["median"]
                    ratio = cell["ratios"][peer]["median"]
                    flag = "" if cell["verified"].get(peer, True) else " MISMATCH"
                    row.append("%s (%.2fx)%s" % (_ns(figure), ratio, flag))
                else:
                    row.append("")
            units = cell["n"] if op.unit == "item" else cell["ops_per_sample"] * cell["repetitions"]
            row.append("%.2f" % (cell["comparisons"] / units) if cell["comparisons"] else "")
            rows.append(row)
        out.append("### %s\n\n%s" % (op.label, _table(header, rows)))
    return "\n\n".join(out)


def goal_section(outcomes):
    rows = []
    for outcome in outcomes:
        worst = outcome["worst"]
        rows.append([outcome["text"], "%d of %d" % (outcome["met"], outcome["checked"]),
                     "%.2fx (%s, %s, %s)" % (worst["ratio"], worst["op"], worst["kind"],
                                             _size(worst["n"])) if worst else ""])
    text = [_table(["goal", "cells met", "worst cell"], rows)]
    for outcome in outcomes:
        if outcome["misses"]:
            worst_first = sorted(outcome["misses"], key=lambda m: -m["ratio"])
            misses = ", ".join("%s/%s/%s %.2fx%s" % (
                m["op"], m["kind"], _size(m["n"]), m["ratio"],
                " (%.2fx net of the call)" % m["net"] if m.get("net") else "")
                for m in worst_first[:15])
            if len(worst_first) > 15:
                misses += ", and %d more" % (len(worst_first) - 15)
            text.append("- Missed, %s: %s" % (outcome["text"], misses))
    return "\n\n".join(text)


def counts_section(counts):
    out = []
    literature = counts.get("literature")
    if literature:
        names = list(literature["rows"][0]["counts"])
        rows = []
        for row in literature["rows"]:
            rows.append([row["what"], "%.2f" % row["published"]] +
                        ["%.3f" % row["counts"][name] for name in names])
        out.append("At n = %s (log2 n = %.2f), counted with CountingKey:\n\n%s" % (
            _size(literature["n"]), literature["log2_n"],
            _table(["workload", "published"] + [PEER_HEADINGS.get(n, "ours") for n in names],
                   rows)))
    equality = counts.get("equality")
    if equality:
        rows = []
        for entry in equality:
            figures = ", ".join("%s %d" % (name, value) for name, value in entry["counts"].items())
            rows.append([entry["op"], _size(entry["n"]),
                         "equal" if entry["equal"] else "**DIFFERENT**", figures])
        out.append("Comparisons made on each timed workload (CountingKey items), by "
                   "contender:\n\n" + _table(["operation", "n", "counts", "figures"], rows))
    return "\n\n".join(out)


def memory_section(memory):
    rows = []
    for entry in memory:
        extra = ""
        if "list_own_peak_bytes" in entry:
            extra = "the list's own %s: %d" % (
                "append of the same items" if entry["op"] == "heappush" else
                "pop() of as many items", entry["list_own_peak_bytes"])
        rows.append([entry["op"], entry["kind"], _size(entry["n"]), entry["traced_peak_bytes"],
                     entry["driver_peak_bytes"], entry["traced_change_bytes"],
                     entry["peak_rss_growth_bytes"], extra])
    return _table(["function", "items", "n", "traced peak (B)", "driver alone (B)",
                   "traced change (B)", "peak RSS growth (B)", "note"], rows)


def call_sentence(results):
    text = ("- Every push, pop and replace is called through `map()` into a zero-length "
            "deque, for ours and the C peers alike.")
    overhead = results.get("call_overhead")
    if overhead:
        text += (" That costs %.1f ns per one-argument call and %.1f ns per two-argument "
                 "call of an empty C function on this machine: part of every per-operation "
                 "figure." % (overhead["one_argument_ns"], overhead["two_arguments_ns"]))
    return text


def render(results):
    machine = results["machine"]
    lines = [
        "# _cairn benchmark results",
        "",
        "Made by `scripts/bench.sh%s` on %s, from commit %s. Machine: %s, %s logical "
        "cores, %s; Python %s; %s."
        % (" --quick" if results["settings"]["quick"] else "", results["date"],
           results.get("revision") or "unknown", machine["cpu"], machine["cores"],
           machine["memory"], machine["python"], machine["compiler"]),
        "",
        "## How to read this",
        "",
        "- Figures are the median over the repetitions, in ns per item (heapify, push-all, "
        "pop-all, heap-sort) or per operation (push-pop and replace on a full heap; push-pop "
        "of an item below the top, which takes one comparison and leaves the list alone). "
        "`results.json` keeps every sample, and the best.",
        "- In each peer's column, `x (r)` is the peer's figure and r = ours / peer, the median "
        "of the ratios of paired samples: the contenders take turns within every repetition "
        "(rotated order), so each ratio compares samples taken moments apart. "
        "r < 1: ours is faster.",
        "- Contenders, all in one process: `_cairn` (the module, inline comparison on); the "
        "same sources built with `-DCAIRN_FAST_COMPARE=OFF`; (a) libstdc++ `std::make_heap`/"
        "`push_heap`/`pop_heap` on the list's item array with a host less-than comparator "
        "and no guard; (b) the same with the int's digit compared directly (ints only); "
        "(c) the workload's number of host less-than calls, on operands already in the cache, "
        "and nothing else; (d) the "
        "pure-Python model `tests/model.py` (n <= %s); (e) `sorted()` for heap-sort and a "
        "list kept with `bisect.insort` / `pop(0)` (n <= %s)."
        % (_size(results["settings"]["model_largest"]),
           _size(results["settings"]["bisect_largest"])),
        "- (a) keeps our tie rules (right child on a tie, a climb stops on a tie) and asks "
        "every question with the same operands, so it makes exactly as many comparisons as "
        "ours: see the counts below, which are equal for every workload.",
        "- Items: keys are a seeded random permutation (heapify, push-all, pop-all, "
        "heap-sort) or, on a full heap, the hold model (each new key is the one just taken "
        "out plus a random delay of 1 to 2n). Tuples are (key >> 4, sequence number, "
        "object()); `Python-level __lt__` items compare `self.key < other.key` in Python. "
        "Max-heap workloads use reversed keys.",
        call_sentence(results),
        "- After timing, every heap contender's final list must hold the same objects in the "
        "same slots as ours (pop orders are compared up to n = %s); a mismatch would be "
        "marked MISMATCH." % _size(results["settings"]["verify_limit"]),
        "",
        "## Goals",
        "",
        goal_section(results["goals"]),
        "",
        "## Times",
        "",
        operation_tables(results["cells"]),
        "",
        "## Comparison counts",
        "",
        counts_section(results["counts"]),
        "",
        "## Memory",
        "",
        "tracemalloc peak above the starting point while the operation ran (every "
        "allocation through the interpreter; the module has no other allocator), the same "
        "for the driver with a function that does nothing, the change of the traced total, "
        "and the growth of the peak resident set size. Each row is a fresh process. The "
        "few bytes left over (56 B: the reading tracemalloc itself returns, kept by the "
        "interpreter's tuple free list; a little more for some kinds) are the same at every "
        "size, so nothing grows with n; only a push grows the list, by exactly what the "
        "list's own append grows it by.",
        "",
        memory_section(results["memory"]),
        "",
        "## Plots",
        "",
    ]
    for name in results.get("plots", []):
        lines.append("![%s](%s)" % (name, name))
    lines.append("")
    if results.get("notes"):
        lines += ["## Notes", ""] + ["- " + note for note in results["notes"]] + [""]
    return "\n".join(lines)
