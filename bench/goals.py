"""The goals ours is held to, and the one evaluator that judges cells against them: timed
cells (bench/report.py) and counted ones (bench/instructions.py) alike.

Each goal is held against a floor that exists: the unguarded libstdc++ peer (a) for items
whose comparison runs Python code (what is left is the guard), the raw peers (b) for ints
and floats (no interpreter call at all), and (a) for strs and tuples, where push-all is
judged once the empty two-argument call, which both pay per push, is taken off both.
Heap-sort is heapify then pop-all, both held already, so it is no row of its own.
"""
GOAL_OPS = ("heapify", "push_all", "pop_all", "pushpop", "pushpop_small", "replace",
            "heapify_max", "pop_all_max", "replace_max")


def _goal(name, text, peer, limit, selects, net_ops=(), floor_peer="floor", spread=False):
    """net_ops: the operations judged net of the call. floor_peer: the contender that shows
    what stops a missed cell: the safe floor (run with --floors) where the row's peer pays
    nothing for safety, else the raw peer. spread: a missed timed cell shows the spread of
    its paired ratios, where the row's limit lies within the noise of a wall clock."""
    return {"name": name, "text": text, "peer": peer, "limit": limit, "selects": selects,
            "net_ops": net_ops, "floor_peer": floor_peer, "spread": spread}


GOALS = [
    _goal("guard", "1. Python-class items, every operation: at most 1.02x (a), the "
          "unguarded peer", "std", 1.02,
          lambda cell: cell["kind"] == "pyobj" and cell["op"] in GOAL_OPS, spread=True),
    _goal("raw-int", "2. ints, every operation, 10^3 to 10^7: at most 1.15x (b), the raw "
          "peer", "raw", 1.15,
          lambda cell: cell["kind"] == "int" and cell["op"] in GOAL_OPS),
    _goal("raw-float", "2. floats, every operation, 10^3 to 10^7: at most 1.15x (b), the "
          "raw peer", "raw", 1.15,
          lambda cell: cell["kind"] == "float" and cell["op"] in GOAL_OPS),
    _goal("generic-build-drain", "3. strs and tuples, heapify and pop-all: at most 0.5x (a)",
          "std", 0.5,
          lambda cell: cell["kind"] in ("str", "tuple") and cell["op"] in ("heapify",
                                                                           "pop_all"),
          floor_peer="raw"),
    _goal("generic-push", "3. strs and tuples, push-all, net of the call: at most 0.5x (a)",
          "std", 0.5,
          lambda cell: cell["kind"] in ("str", "tuple") and cell["op"] == "push_all",
          net_ops=("push_all",), floor_peer="raw"),
]
GOALS_BY_NAME = {goal["name"]: goal for goal in GOALS}


def evaluate(cells, measure, explain=None):
    """Each goal row over the cells (dicts with "op" and "kind") it selects.

    measure(goal, cell): None where the cell has no figure against the goal's peer, else a
    dict with "gross" (ours / the peer) and "net" (the same net of the call, or None) and
    whatever else the caller keeps per cell. The cell is judged by its net ratio where the
    goal takes its operation net of the call and there is one, else by its gross ratio;
    met: at most the limit. explain(goal, cell) gives a missed cell's "floor" (what stops
    it), where given."""
    outcomes = []
    for goal in GOALS:
        judged = []
        for cell in cells:
            figures = measure(goal, cell) if goal["selects"](cell) else None
            if figures is None:
                continue
            entry = {name: cell[name] for name in ("op", "kind", "n") if name in cell}
            entry.update(figures)
            entry["judged_net"] = cell["op"] in goal["net_ops"] and figures["net"] is not None
            entry["ratio"] = figures["net"] if entry["judged_net"] else figures["gross"]
            entry["met"] = entry["ratio"] <= goal["limit"]
            if not entry["met"] and explain is not None:
                entry["floor"] = explain(goal, cell)
            judged.append(entry)
        outcomes.append({"name": goal["name"], "text": goal["text"], "peer": goal["peer"],
                         "limit": goal["limit"], "checked": len(judged),
                         "met": sum(1 for entry in judged if entry["met"]),
                         "worst": max(judged, key=lambda entry: entry["ratio"])
                         if judged else None,
                         "misses": [entry for entry in judged if not entry["met"]],
                         "cells": judged})
    return outcomes


def missed_and_stopped(cells, limit):
    """Of a goal row's counted cells: those that miss the limit, and those of them whose
    floor (a ratio) is above it, which no safe heap can meet."""
    missed = [cell for cell in cells if not cell["met"]]
    return missed, [cell for cell in missed if cell.get("floor") and cell["floor"] > limit]
