"""results.json -> results.md: the tables, the goals and how each one fared."""
import json
import os

import goals
import outputs
from workloads import KINDS, OPS_BY_NAME

BUILT_IN_KINDS = ("int", "float", "str", "tuple")

PEER_ORDER = ("nofast", "std", "raw", "floor", "compare", "model", "sorted", "bisect", "sortedlist",
              "purepy")
PEER_HEADINGS = {
    "nofast": "fast compare off",
    "std": "(a) libstdc++",
    "raw": "(b) raw, compared straight",
    "floor": "safe floor",
    "compare": "(c) compares only",
    "model": "(d) Python model",
    "sorted": "(e) sorted()",
    "bisect": "(e) bisect list",
    "sortedlist": "(f) SortedList",
    "purepy": "(g) pure-Python heap",
}


CALL_ARGUMENTS = {"push_all": 2, "pop_all": 1, "pop_all_max": 1, "pushpop": 2,
                  "pushpop_small": 2, "replace": 2,
                  "replace_max": 2, "heapsort": 1}


def call_cost(cell, overhead):
    """ns of the empty call that each operation of the cell pays (None: no call per item,
    or not measured)."""
    arguments = CALL_ARGUMENTS.get(cell["op"])
    if not overhead or not arguments:
        return None
    return overhead["one_argument_ns" if arguments == 1 else "two_arguments_ns"]


def net_of_call(cell, peer, overhead):
    """(ours - call) / (peer - call): the ratio once the cost of calling through map(),
    which both pay per operation, is taken off both figures."""
    call = call_cost(cell, overhead)
    if call is None or peer not in cell["contenders"]:
        return None
    ours = cell["contenders"]["ours"]["median"] - call
    theirs = cell["contenders"][peer]["median"] - call
    return ours / theirs if theirs > 0 and ours > 0 else None


def paired_spread(cell, peer):
    """The lowest and highest ratio of paired samples: how far the noise reaches."""
    ratios = [a / b for a, b in zip(cell["contenders"]["ours"]["ns"],
                                    cell["contenders"][peer]["ns"])]
    return min(ratios), max(ratios)


def floor_of(goal, cell, overhead):
    """What stands between a missed cell and its goal, where it can be shown."""
    peer = goal["peer"]
    ours = cell["contenders"]["ours"]["median"]
    theirs = cell["contenders"][peer]["median"]
    call = call_cost(cell, overhead)
    low, high = paired_spread(cell, peer)
    spread = ""
    if goal["spread"]:
        spread = "paired ratios %.2f-%.2f" % (low, high)
        if low <= goal["limit"]:
            spread += ", the goal within the noise; the instruction count settles it"
    if goal["floor_peer"] in cell["contenders"]:
        return floor_peer_text(goal, cell, call) + ("; " + spread if spread else "")
    if spread:
        return spread
    if peer == "raw":
        text = "%+.1f ns/%s over the floor" % (ours - theirs, cell["unit"])
        if call is not None:
            text += " (both pay the %.1f ns call)" % call
        return text
    if call is None:
        return "no call per item: the gap is the sift's own"
    share = call / theirs
    if cell["op"] in goal["net_ops"]:
        return "the call is %.2f of the peer's time, taken off both" % share
    text = "the call alone is %.2fx the peer" % share
    if share > goal["limit"]:
        text += ": above the goal, so no sift can reach it"
    return text


FLOOR_NAMES = {"floor": "the safe floor", "raw": "(b), compared straight with no test or guard"}
PEER_SHORT_NAMES = {"std": "(a)", "raw": "(b)"}


def floor_peer_text(goal, cell, call):
    """Where the row's floor stands against the row's peer, judged as the row judges ours
    (net of the call for push-all, from the medians; else from the medians of the paired
    ratios, as ours is judged), and ours against the floor."""
    net = cell["op"] in goal["net_ops"] and call is not None
    if net:
        ours, theirs, floor = (cell["contenders"][name]["median"] - call
                               for name in ("ours", goal["peer"], goal["floor_peer"]))
        floor_to_peer, ours_to_floor = floor / theirs, ours / floor
    else:
        ours_to_floor = cell["ratios"][goal["floor_peer"]]["median"]
        floor_to_peer = cell["ratios"][goal["peer"]]["median"] / ours_to_floor
    text = "%s takes %.3fx %s%s; ours %.3fx it" % (
        FLOOR_NAMES[goal["floor_peer"]], floor_to_peer, PEER_SHORT_NAMES[goal["peer"]],
        " net" if net else "", ours_to_floor)
    if floor_to_peer > goal["limit"]:
        text += ": the floor is above the goal"
    return text


def evaluate_goals(cells, overhead=None):
    """The goal rows over the timed cells: ours / the peer, the median of paired ratios,
    and net of the call where the goal says so (goals.evaluate)."""
    def measure(goal, cell):
        if goal["peer"] not in cell["ratios"]:
            return None
        return {"gross": cell["ratios"][goal["peer"]]["median"],
                "net": net_of_call(cell, goal["peer"], overhead)}

    return goals.evaluate(cells, measure, lambda goal, cell: floor_of(goal, cell, overhead))


def _size(n):
    exponent = len(str(n)) - 1
    return "10^%d" % exponent if n == 10 ** exponent else str(n)


def _ns(value):
    if value >= 1e6:
        return "%.3g ms" % (value / 1e6)
    if value >= 100:
        return "%.0f" % value
    return "%.1f" % value


def _table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
    lines += ["| " + " | ".join(str(x) for x in row) + " |" for row in rows]
    return "\n".join(lines)


def cells_by_op(cells):
    """{operation name: its cells}, in the order the cells came."""
    by_op = {}
    for cell in cells:
        by_op.setdefault(cell["op"], []).append(cell)
    return by_op


def operation_tables(cells):
    out = []
    for name, group in cells_by_op(cells).items():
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


def _cell_name(entry):
    return "%s, %s, %s" % (entry["op"], entry["kind"], _size(entry["n"]))


def _ratio_text(entry):
    if entry["judged_net"]:
        return "%.2fx net (%.2fx gross)" % (entry["ratio"], entry["gross"])
    if entry.get("net") is not None:
        return "%.2fx (%.2fx net of the call)" % (entry["ratio"], entry["net"])
    return "%.2fx" % entry["ratio"]


def instruction_texts(python_version, path=outputs.INSTRUCTION_GOALS):
    """{goal name: the row's worst cell in instructions} from the section of the goals
    file for the interpreter (major.minor) that the wall-clock run used; {} without one."""
    if not os.path.exists(path):
        return {}
    with open(path) as handle:
        document = json.load(handle)
    version = ".".join(python_version.split(".")[:2])
    section = document.get("versions", {}).get(version)
    if section is None:
        return {}
    texts = {}
    for name, row in section["goals"].items():
        worst = row["worst"]
        if worst is None:
            continue
        if worst["net"] is not None:
            ratio = "%.3fx net (%.3fx gross)" % (worst["net"], worst["gross"])
        else:
            ratio = "%.3fx" % worst["ratio"]
        floors = [cell for cell in row["cells"] if cell.get("floor")]
        floor_text = ""
        if floors:
            # The least any safe heap pays, over the row: a limit below it cannot be met.
            least = min(floors, key=lambda cell: cell["floor"])
            raw_floor = goals.GOALS_BY_NAME[name]["floor_peer"] == "raw"
            missed, stopped = goals.missed_and_stopped(row["cells"], row["limit"])
            floor_text = "; %s floor %.3fx to %.3fx" % (
                "raw" if raw_floor else "safe",
                least["floor"], max(cell["floor"] for cell in floors))
            if missed and len(stopped) == len(missed):
                floor_text += ", above the limit in every cell missed"
            elif stopped:
                floor_text += ", above the limit in %d of the %d cells missed" % (
                    len(stopped), len(missed))
        texts[name] = "%s, %s: %s; %d of %d met%s (Python %s, n = %d)" % (
            worst["op"], worst["kind"], ratio, row["met"], row["checked"], floor_text,
            section["python"], section["n"])
    return texts


def goal_section(outcomes, instructions=None):
    """The goals table, the worst cell of each row, and every miss with its floor.
    instructions: {goal name: text} from scripts/instructions.sh, where it has run."""
    instructions = instructions or {}
    rows = []
    for outcome in outcomes:
        worst = outcome["worst"]
        rows.append([outcome["text"], "%d of %d" % (outcome["met"], outcome["checked"]),
                     "%s: %s" % (_cell_name(worst), _ratio_text(worst)) if worst else "",
                     instructions.get(outcome["name"], "not yet measured"),
                     worst.get("floor", "") if worst else ""])
    text = [_table(["goal", "cells met", "worst cell (wall clock)",
                    "instructions (scripts/instructions.sh)", "floor of the worst cell"],
                   rows)]
    text.append("Ratios are ours / peer, medians of paired samples. Push-all on strs and "
                "tuples is judged net of the call: the empty two-argument call through "
                "`map()` (measured below) is subtracted from both figures, (ours - call) / "
                "(peer - call); the gross ratio stands beside it. Where a goal is missed, the "
                "last column shows what stops the cell, where that can be shown: where the floor "
                "stands against the row's peer, timed beside the others (the safe floor of "
                "ints, floats and Python-class items when the run has `--floors`; the raw peer "
                "(b) for strs and tuples), else the gap in ns over the raw peer; for the "
                "guard also the spread of the paired ratios (the noise a wall clock leaves). "
                "The instructions column is the worst cell of the row as "
                "`scripts/instructions.sh` counts it under callgrind at 20,000 items "
                "(`bench/out/instructions_goals.json`), for the same Python version: only what "
                "runs inside the entry functions is counted, so the interpreter's call "
                "machinery is outside both counts and push-all is net of the call by "
                "construction (the empty function's own few instructions are taken off "
                "both). The safe floor is what safety costs each comparison at the least, "
                "as a ratio to the same peer: the raw peer plus the test of both operands' "
                "kinds before each straight comparison, or the unguarded peer plus the guard "
                "of each comparison (the carried item written back to its slot, two "
                "references held across it, one size test, one fresh read of the array and "
                "one of the slot). Construction can go below it (one "
                "scan of the list settles every pair's kinds); a push, pop or replace, "
                "which compares a few pairs of a list too long to scan, cannot. The raw "
                "floor of strs and tuples is the raw peer itself, which tests nothing and "
                "guards nothing.")
    closing = ["Worst cell of each row:"]
    for outcome in outcomes:
        worst = outcome["worst"]
        if worst:
            closing.append("- %s: %s, %s%s." % (
                outcome["text"], _cell_name(worst), _ratio_text(worst),
                "" if worst["met"] else "; missed: " + worst["floor"]))
    text.append("\n".join(closing))
    for outcome in outcomes:
        if outcome["misses"]:
            worst_first = sorted(outcome["misses"], key=lambda m: -m["ratio"])
            misses = "; ".join("%s %s (%s)" % (_cell_name(m), _ratio_text(m), m["floor"])
                               for m in worst_first[:15])
            if len(worst_first) > 15:
                misses += "; and %d more" % (len(worst_first) - 15)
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


# The parts of results.md that no timing run makes, each between its markers: what the
# figures say, written by hand, and the per-version table, written by bench/headline.py.
# Writing results.md anew keeps both as they were.
KEPT_PARTS = {
    "analysis": ("<!-- what the figures say: written by hand, kept when results.md is "
                 "written anew -->", "<!-- end of what the figures say -->"),
    "headline": ("<!-- per-version headline table: written by bench/headline.py -->",
                 "<!-- end of the per-version headline table -->"),
}
KEPT_PLACEHOLDERS = {
    "analysis": "Nothing written yet.\n",
    "headline": "No headline run yet: `scripts/bench.sh --headline-all`.\n",
}


def kept_part(name, previous):
    """The part name of the previous text of results.md, markers included, or a
    placeholder between them."""
    begin, end = KEPT_PARTS[name]
    if begin in previous and end in previous:
        return previous[previous.index(begin):previous.index(end) + len(end)]
    return "%s\n%s%s" % (begin, KEPT_PLACEHOLDERS[name], end)


def render(results, previous="", plot_link=lambda name: name):
    """results.md for results; previous: the text it replaces, whose kept parts stay;
    plot_link(file name): where the file's link points from results.md."""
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
        "## What the figures say",
        "",
        kept_part("analysis", previous),
        "",
        "## How to read this",
        "",
        "- Figures are the median over the repetitions, in ns per item (heapify, push-all, "
        "pop-all, heap-sort) or per operation (push-pop and replace on a full heap; push-pop "
        "of an item below the top, which takes one comparison and leaves the list alone). "
        "`out/full/results.json`, made anew by every full run, keeps every sample, and the best.",
        "- In each peer's column, `x (r)` is the peer's figure and r = ours / peer, the median "
        "of the ratios of paired samples: the contenders take turns within every repetition "
        "(rotated order), so each ratio compares samples taken moments apart. "
        "r < 1: ours is faster.",
        "- Contenders, all in one process: `_cairn` (the module, inline comparison on); the "
        "same sources built with `-DCAIRN_FAST_COMPARE=OFF`; (a) libstdc++ `std::make_heap`/"
        "`push_heap`/`pop_heap` on the list's item array with a host less-than comparator "
        "and no guard; (b) the same comparing the items read straight out of the objects, "
        "with no test of their kinds (an int's digit, a float's double, a str's characters "
        "by our own straight comparison, a tuple's two leading ints); the safe floor, what "
        "safety costs at the least: (b) plus the test of both operands' kinds before each "
        "straight comparison (ints, floats), or (a) plus the whole guard of each "
        "comparison (Python-class items: the carried item written back, both references "
        "held, the size test, the fresh reads); (c) the workload's number of host less-than "
        "calls, on operands already in the cache, and nothing else; (d) the pure-Python "
        "model `tests/model.py` (n <= %s); (e) `sorted()` for heap-sort and a list kept "
        "with `bisect.insort` / `pop(0)` (n <= %s). What a user might pick instead "
        "(n <= %s): (f) `sortedcontainers.SortedList` as a priority queue (`add`, then "
        "`pop(0)`, or `pop()` for the max forms; `SortedList(data)` to build), each step "
        "a plain call in a Python loop; (g) a plain binary heap written in pure Python "
        "(`bench/pure_python_heap.py`), no tracing. Neither keeps our tie rules, so each "
        "is checked for the same values rather than the same objects."
        % (_size(results["settings"]["model_largest"]),
           _size(results["settings"]["bisect_largest"]),
           _size(results["settings"].get("alternatives_largest", 10 ** 5))),
        "- (a) keeps our tie rules (right child on a tie, a climb stops on a tie) and asks "
        "every question with the same operands, so it makes exactly as many comparisons as "
        "ours: see the counts below, which are equal for every workload.",
        "- Items: keys are a seeded random permutation (heapify, push-all, pop-all, "
        "heap-sort) or, on a full heap, the hold model (each new key is the one just taken "
        "out plus a random delay of 1 to 2n). Tuples are (key >> 4, sequence number, "
        "object()); `Python-level __lt__` items compare `self.key < other.key` in Python. "
        "Max-heap workloads use reversed keys.",
        "- A sample of a small heapify, push-all, pop-all or heap-sort runs many copies of "
        "it, and each copy gets the same items in an arrival order of its own (every "
        "contender the same orders): copies of one list would let the branch predictor "
        "learn its answers, which flattered the contenders that branch on every "
        "comparison (a branching heapify of 10^4 floats: 3.9 ns an item on one list "
        "copied, 14.1 on distinct orders).",
        "- Every sample starts right after an untimed run of ours over the same work (on a "
        "copy of the heap, for a full heap; up to n = 10^5 for the other workloads): the "
        "contenders share the items, and without it each would start with the caches its "
        "predecessor in the turn left, which the rotation never changes. The raw peer "
        "follows the unguarded one, which has just compared the very same objects; ours "
        "follows a heap with other paths. Replaces of 10^5 ints took 1.44 times the raw "
        "peer's time that way, 1.07 times with ours moved after a contender with its paths.",
        call_sentence(results),
        "- After timing, every heap contender's final list must hold the same objects in the "
        "same slots as ours (pop orders are compared up to n = %s); a mismatch would be "
        "marked MISMATCH." % _size(results["settings"]["verify_limit"]),
        "",
        "## Goals",
        "",
        goal_section(results["goals"], results.get("instructions") or
                     instruction_texts(machine["python"])),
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
    others = []
    for name in results.get("plots", []):
        if plot_link(name) == name:
            lines += ["![%s](%s)" % (name, name), ""]
        else:
            others.append("[%s](%s)" % (name[len("plot_"):-len(".png")], plot_link(name)))
    if others:
        lines += ["The other plots, drawn anew beside `results.json` by every full run and "
                  "not committed: %s." % ", ".join(others), ""]
    if results.get("notes"):
        lines += ["## Notes", ""] + ["- " + note for note in results["notes"]] + [""]
    lines += ["## Headline ratios on each Python version", "", kept_part("headline", previous),
              ""]
    return "\n".join(lines)
