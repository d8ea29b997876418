"""The goal rows, and the one place they are judged: timed cells (bench/report.py) and
counted ones (bench/instructions.py) alike. Why each row is held to its peer and what its
floor is: bench/README.md."""
from contenders import LABELS

GOAL_OPS = ("heapify", "push_all", "pop_all", "pushpop", "pushpop_small", "replace",
            "heapify_max", "pop_all_max", "replace_max")


NAMES = dict(LABELS, memory="the memory floor")
# A row's peer may be several contenders: each cell is judged against the fastest of
# them there (the highest ours / it).
BEST_EITHER_WAY = ("best", "bestbf")
NAMES[BEST_EITHER_WAY] = "the faster of (g) best prefetching and its branch-free variant"


def _goal(name, what, peer, limit, kinds, ops=GOAL_OPS, net_ops=(), floor_peer=None,
          sizes=None):
    """peer: a contender, or a tuple of them. net_ops: judged net of the call. floor_peer:
    what shows how far below safety's cost a missed cell's goal lies. sizes: the sizes it
    judges (None: all)."""
    return {"name": name, "text": "%s: at most %gx %s" % (what, limit, NAMES[peer]),
            "peer": peer, "limit": limit, "kinds": kinds, "ops": ops, "net_ops": net_ops,
            "floor_peer": floor_peer, "sizes": sizes}


LARGE, FLOATS_AND_INTS = (10 ** 6, 10 ** 7), ("int", "float")
SCATTERED = ("int_scattered", "float_scattered")
BELOW_2_17 = (10 ** 3, 10 ** 4, 10 ** 5)
# Pops and heapify take the same numbers at random addresses too.
BOTH_LAYOUTS = FLOATS_AND_INTS + SCATTERED
BUILT_TEXT = "heapify of ints and floats at 10^6 and 10^7, in list order and at random addresses"


GOALS = [
    _goal("guard", "Python-class items, every operation", "std", 1.02, ("pyobj",)),
    _goal("raw-int", "ints, every operation", "raw", 1.15, ("int",)),
    _goal("raw-float", "floats, every operation", "raw", 1.15, ("float",)),
    _goal("generic-build-drain", "strs and tuples, heapify and pop-all", "std", 0.5,
          ("str", "tuple"), ("heapify", "pop_all"), floor_peer="raw"),
    _goal("generic-push", "strs and tuples, push-all net of the call", "std", 0.5,
          ("str", "tuple"), ("push_all",), ("push_all",), floor_peer="raw"),
    # Against what the machine can do: the best-prefetching peer and the memory floor.
    _goal("best-build", "heapify of ints and floats in list order at 10^6 and 10^7", "best",
          0.80, FLOATS_AND_INTS, ("heapify",), floor_peer="memory", sizes=LARGE),
    # The walks that the list-order row's tuning leaves as they were are held to where
    # they stood before it, at most: 0.95 at random addresses, 0.90 below 2^17.
    _goal("best-build-scattered", "heapify of ints and floats at random addresses at 10^6 "
          "and 10^7", "best", 0.95, SCATTERED, ("heapify",), floor_peer="memory",
          sizes=LARGE),
    _goal("best-build-small", "heapify of ints and floats below 2^17 (10^3 to 10^5), in "
          "list order and at random addresses", "best", 0.90, BOTH_LAYOUTS, ("heapify",),
          sizes=BELOW_2_17),
    _goal("memory-build", BUILT_TEXT, "memory", 1.6, BOTH_LAYOUTS, ("heapify",),
          sizes=LARGE),
    _goal("best-build-tuple", "heapify of tuples at 10^6", "best", 1.5, ("tuple",),
          ("heapify",), floor_peer="memory", sizes=(10 ** 6,)),
    _goal("best-drain", "pop-all of ints and floats at 10^6 and 10^7, in list order and at "
          "random addresses", BEST_EITHER_WAY, 1.00, BOTH_LAYOUTS, ("pop_all",),
          floor_peer="memory", sizes=LARGE),
    _goal("best-drain-tuple", "pop-all of tuples at 10^5 to 10^7", "best", 1.10,
          ("tuple",), ("pop_all",), floor_peer="memory", sizes=(10 ** 5,) + LARGE),
    _goal("best-small-pop", "heappop of ints and floats at 10 and 100 items", "best", 1.08,
          FLOATS_AND_INTS, ("pop_all",), sizes=(10, 100)),
    _goal("best-small-push", "heappush of ints and floats at 10 and 100 items", "best", 1.03,
          FLOATS_AND_INTS, ("push_all",), sizes=(10, 100)),
]


def limit_of(op, kind, peer):
    """The tightest limit any row sets on ours / peer for this cell, or None."""
    limits = [goal["limit"] for goal in GOALS if goal["peer"] == peer and kind in goal["kinds"]
              and op in goal["ops"] and goal["sizes"] is None]
    return min(limits) if limits else None


def judge(goal, cell):
    """One cell against one row, or None where the cell has no figure of the row's peer.
    cell: "op", "kind", "n"; "figures" {contender: ns or instructions}; "ratios"
    {contender: ours / it, as the cell measures it}; "call" (what one call costs in those
    units, or None); optionally "spread" {contender: (lowest, highest) paired ratio}."""
    floor_peer, ratios = goal["floor_peer"], cell["ratios"]
    peers = [name for name in (goal["peer"] if isinstance(goal["peer"], tuple) else
                               (goal["peer"],)) if name in ratios]
    if not peers:
        return None
    peer = max(peers, key=ratios.get)
    entry = {key: cell[key] for key in ("op", "kind", "n") if key in cell}
    entry["against"] = LABELS[peer] if isinstance(goal["peer"], tuple) else None
    figures, call = cell["figures"], cell.get("call")
    net = cell["op"] in goal["net_ops"] and call is not None
    less_call = {name: figure - call for name, figure in figures.items()} if net else None
    entry["gross"] = ratios[peer]
    entry["net"] = less_call["ours"] / less_call[peer] if net else None
    entry["ratio"] = entry["net"] if net else entry["gross"]
    entry["met"] = entry["ratio"] <= goal["limit"]
    entry["floor"] = entry["over_floor"] = None
    if floor_peer in ratios:
        entry["floor"], entry["over_floor"] = (
            (less_call[floor_peer] / less_call[peer], less_call["ours"] / less_call[floor_peer])
            if net else (ratios[peer] / ratios[floor_peer], ratios[floor_peer]))
    if peer in cell.get("spread", {}):
        entry["spread"] = cell["spread"][peer]
    return entry


def evaluate(cells):
    """Each row over the cells it selects: its cells judged, how many meet the limit, the
    worst, and how many of those missed lie below their floor (no safe heap meets them)."""
    outcomes = []
    for goal in GOALS:
        judged = [judge(goal, cell) for cell in cells
                  if cell["kind"] in goal["kinds"] and cell["op"] in goal["ops"]
                  and (goal["sizes"] is None or cell.get("n") in goal["sizes"])]
        judged = [entry for entry in judged if entry is not None]
        missed = [entry for entry in judged if not entry["met"]]
        outcomes.append(dict(
            name=goal["name"], text=goal["text"], limit=goal["limit"], cells=judged,
            checked=len(judged), met=len(judged) - len(missed), missed=len(missed),
            stopped=sum(1 for e in missed if (e["floor"] or 0) > goal["limit"]),
            worst=max(judged, key=lambda entry: entry["ratio"]) if judged else None))
    return outcomes


def summary(outcome):
    """How many of a row's cells met it; of those missed, how many have their floor above
    the limit (where the row has a floor)."""
    missed = outcome["checked"] - outcome["met"]
    text = "%d of %d met" % (outcome["met"], outcome["checked"])
    if missed and any(entry["floor"] for entry in outcome["cells"]):
        text += "; of the %d missed, %d have their floor above the limit" % (
            missed, outcome["stopped"])
    return text


def describe(entry, digits=2):
    """One judged cell in words: its ratio, the floor where there is one, the spread."""
    form = "%%.%dfx" % digits
    text = form % entry["ratio"]
    if entry["net"] is not None:
        text += (" net (" + form + " gross)") % entry["gross"]
    if entry["floor"] is not None:
        text += ("; floor " + form + ", ours " + form + " it") % (entry["floor"],
                                                                  entry["over_floor"])
    if entry.get("against"):
        text += "; against %s" % entry["against"]
    if entry.get("spread") and not entry["met"]:
        text += "; paired %.2f-%.2f" % tuple(entry["spread"])
    return text
