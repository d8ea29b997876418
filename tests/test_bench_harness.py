"""The benchmark's harness, end to end on tiny sizes: every workload runs, every contender
that is available ends each workload exactly as the module does, and the goals and the
instruction gate judge what they should. No figure it measures is looked at."""
import importlib.util
import json
import os

import pytest

import _cairn
import tuning_table

pytestmark = pytest.mark.tooling

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The folder of the module this session loaded: a build folder, or an installed copy's
# site-packages (where no peer module is, so the peer checks skip).
BUILD = os.environ.get("CAIRN_BUILD_DIR", os.path.dirname(os.path.abspath(_cairn.__file__)))
HEAP_OPS = {"heapify", "push_all", "pop_all", "pushpop", "replace", "heapify_max",
            "pop_all_max", "replace_max"}


def load_bench(name):
    """bench/NAME.py, loaded by its path: bench/ is not a package on the import path."""
    location = importlib.util.spec_from_file_location(
        "cairn_bench_" + name, os.path.join(ROOT, "bench", name + ".py"))
    module = importlib.util.module_from_spec(location)
    location.loader.exec_module(module)
    return module


@pytest.fixture(scope="module")
def bench_run():
    return load_bench("run")


def run_quick(bench_run, out, *extra):
    return bench_run.main(["--quick", "--build", BUILD, "--out", str(out), "--no-plots"] +
                          list(extra), log=lambda text: None)


@pytest.fixture(scope="module")
def results(bench_run, tmp_path_factory):
    out = tmp_path_factory.mktemp("bench")
    # 2600 items take the post-order construction, 40 the simple one.
    status = run_quick(bench_run, out, "--sizes", "40", "2600")
    data = bench_run.report.load(str(out))
    data.update(status=status, markdown=(out / "results.md").read_text())
    return data


def test_every_workload_ran_and_wrote_its_table(results):
    ops = {cell["op"] for cell in results["cells"]}
    assert ops == HEAP_OPS | {"pushpop_small", "heapsort"}
    assert results["markdown"].count("\n### ") == len(ops)
    assert {cell["kind"] for cell in results["cells"]} == {"int", "float", "str", "tuple",
                                                           "pyobj", "int_scattered",
                                                           "float_scattered"}
    # The layouts of numbers are taken for heapify and pop-all alone.
    assert {cell["op"] for cell in results["cells"] if cell["kind"].endswith("_scattered")} == {
        "heapify", "pop_all"}


def test_every_contender_ends_as_the_module_does(results):
    assert results["status"] == 0
    checked = {name for cell in results["cells"] for name in cell["verified"]}
    # The model is always there to compare with.
    assert "model" in checked
    assert all(ok for cell in results["cells"] for ok in cell["verified"].values())


def test_raw_peers_take_every_built_in_kind(results):
    if not any("raw" in cell["samples"] for cell in results["cells"]):
        pytest.skip("the peer module is built only with -DCAIRN_BUILD_BENCH=ON")
    raw_kinds = {cell["kind"] for cell in results["cells"] if "raw" in cell["verified"]}
    assert raw_kinds == {"int", "float", "str", "tuple", "int_scattered", "float_scattered"}
    for kind in raw_kinds:
        assert {cell["op"] for cell in results["cells"] if cell["kind"] == kind
                and "raw" in cell["samples"]} >= (
                    {"heapify", "pop_all"} if kind.endswith("_scattered") else HEAP_OPS), kind


def test_a_run_of_a_subset_keeps_the_other_cells(bench_run, tmp_path):
    def samples():
        cells = bench_run.report.load(str(tmp_path))["cells"]
        return {c["op"]: c["samples"]["ours"] for c in cells}

    base = ["--sizes", "40", "--kinds", "int", "--no-memory"]
    assert run_quick(bench_run, tmp_path, *base) == 0
    before = samples()
    assert run_quick(bench_run, tmp_path, *base, "--ops", "heapify", "--merge") == 0
    after = samples()
    assert set(after) == set(before)
    assert after["heapify"] != before["heapify"]  # measured anew
    for op in set(before) - {"heapify"}:  # kept, through pyperf's seconds and back
        assert after[op] == pytest.approx(before[op], rel=1e-12), op
    assert "kept from earlier runs" in (tmp_path / "results.md").read_text()


def test_a_run_of_a_subset_prices_the_kept_floors_at_its_own_miss_cost(bench_run, tmp_path):
    def floor():
        return bench_run.report.load(str(tmp_path))["extras"].get("floor")

    base = ["--sizes", "3000", "--kinds", "int", "--ops", "heapify", "pop_all", "--no-memory"]
    assert run_quick(bench_run, tmp_path, *base) == 0
    if not floor():
        pytest.skip("the peer module is built only with -DCAIRN_BUILD_BENCH=ON")
    # The heapify's floor is kept; the pop-all's (nil at this size) and the miss cost are
    # measured anew.
    kept = [cell["lines"] for cell in floor()["cells"] if cell["op"] == "heapify"]
    assert kept and kept[0] > 0
    assert run_quick(bench_run, tmp_path, *base[:-3], "pop_all", "--no-memory", "--merge") == 0
    merged = floor()
    assert [cell["lines"] for cell in merged["cells"] if cell["op"] == "heapify"] == kept
    for cell in merged["cells"]:
        assert cell["ns"] == pytest.approx(cell["lines"] * merged["miss"]), cell["op"]


def test_only_a_push_allocates_and_only_what_the_list_grows_by(results):
    # Measured at 10**4 items: anything that grew with the list would be tens of KiB.
    memory = results["extras"]["memory"]
    assert {row["op"] for row in memory} >= {"heapify", "heappop", "heappush"}
    for row in memory:
        if row["op"] == "heappush":
            assert row["traced_peak_bytes"] <= row["list_own_peak_bytes"] + 1024, row
        else:
            assert row["traced_peak_bytes"] < 1024, row


@pytest.fixture(scope="module")
def instructions():
    return load_bench("instructions")


def fabricated_goals(instructions, call=20):
    """The goals over counts where ours is 100 a cell plus the call, the peer twice ours
    less the call and the raw peer 80 plus the call: every ratio is known beforehand."""
    results = {}
    for kind in instructions.KIND_NAMES:
        results[kind] = {"ours": {}, "std": {}}
        if instructions.BY_NAME["raw"].covers(kind):
            results[kind]["raw"] = {}
        for operation in instructions.OPERATIONS:
            for name, figure in (("ours", 100), ("std", 200), ("raw", 80)):
                if name in results[kind]:
                    results[kind][name][operation.name] = figure + call
    cells = instructions.goal_cells(results, call, instructions.KIND_NAMES)
    return load_bench("goals").evaluate(cells)


# floor: the raw peer / the peer on strs and tuples, whose raw peer is their floor (net
# of the call for push-all, as the row is judged); the rows whose floor peers the fabricated
# counts leave out have none.
@pytest.mark.parametrize("goal, cells, ratio, met, floor", [
    ("guard", {("pyobj", name) for name in HEAP_OPS}, 120 / 220, 8, None),
    ("raw-int", None, 120 / 100, 0, None),
    ("raw-float", None, 120 / 100, 0, None),
    ("generic-build-drain", {(kind, name) for kind in ("str", "tuple")
                             for name in ("heapify", "pop_all")}, 120 / 220, 0, 100 / 220),
    # Net of the call: (120 - 20) / (220 - 20), and the floor (100 - 20) / (220 - 20).
    ("generic-push", {("str", "push_all"), ("tuple", "push_all")}, 0.5, 2, 0.4),
])
def test_instruction_goals_hold_each_row_to_its_own_peer(instructions, goal, cells, ratio,
                                                          met, floor):
    outcome = next(o for o in fabricated_goals(instructions) if o["name"] == goal)
    if cells is None:  # every operation on the one raw kind
        cells = {(goal.split("-")[1], name) for name in HEAP_OPS}
    assert {(cell["kind"], cell["op"]) for cell in outcome["cells"]} == cells
    assert outcome["worst"]["ratio"] == pytest.approx(ratio)
    assert (outcome["met"], outcome["checked"]) == (met, len(cells))
    assert all((cell["net"] is not None) == (goal == "generic-push")
               for cell in outcome["cells"])
    expected_floor = None if floor is None else pytest.approx(floor)
    assert [cell["floor"] for cell in outcome["cells"]] == [expected_floor] * len(cells)


# A row held to two variants of a peer judges each cell against the faster of them there,
# whichever that is, and against the one that ran where the other sat out.
@pytest.mark.parametrize("ratios, against, ratio", [
    ({"best": 0.90, "bestbf": 1.05}, "bestbf", 1.05),
    ({"best": 1.02, "bestbf": 0.97}, "best", 1.02),
    ({"best": 0.95}, "best", 0.95),
])
def test_a_row_of_two_variants_judges_against_the_faster(ratios, against, ratio):
    goals = load_bench("goals")
    row = next(goal for goal in goals.GOALS if goal["name"] == "best-drain")
    cell = {"op": "pop_all", "kind": "int", "n": 10 ** 6, "ratios": ratios, "call": None,
            "figures": dict({"ours": 100.0}, **{name: 100 / r for name, r in ratios.items()})}
    entry = goals.judge(row, cell)
    assert entry["ratio"] == pytest.approx(ratio)
    assert entry["met"] == (ratio <= 1.0)
    assert entry["against"] == goals.LABELS[against]


def test_the_goals_table_shows_the_counts_of_its_own_python(instructions, bench_run, tmp_path):
    report = bench_run.report
    path = tmp_path / "goals.json"
    path.write_text(json.dumps({"3.9": {"python": "3.9.18", "n": 20000,
                                        "goals": fabricated_goals(instructions)}}))
    texts = report.instruction_worst("3.9.18", str(path))
    assert texts["generic-push"].startswith("push_all, str: 0.500x net (0.545x gross)")
    assert "2 of 2 met" in texts["generic-push"]
    assert texts["raw-float"].startswith("heapify, float: 1.200x; 0 of 8 met")
    assert report.instruction_worst("3.13.0", str(path)) == {}
    table = report.goal_section([{"name": "guard", "text": "guard row", "met": 0,
                                  "checked": 0, "worst": None, "cells": []}], {})
    assert "not yet measured" in table


BASELINE_CHAIN = {"python": "3.9.18", "compiler": "GCC 12.2.0"}


# The gate judges a run only on the toolchain its baseline was made with: another
# interpreter release or another compiler is reported, with the way to a baseline of its
# own, and passes, whatever its counts.
@pytest.mark.parametrize("chain, risen, missing, ci, status, says", [
    (BASELINE_CHAIN, [], [], True, 0, "within 2.0% of the baseline of Python 3.9.18, GCC 12.2.0"),
    (BASELINE_CHAIN, [("pop_all", "int", 5.0)], [], False, 1, "above the baseline"),
    (BASELINE_CHAIN, [], [("pop_all", "int")], True, 1, "no baseline for 1 cells"),
    (BASELINE_CHAIN, [], [("pop_all", "int")], False, 0, "no baseline for 1 cells"),
    ({"python": "3.9.18", "compiler": "GCC 13.2.0"}, [("pop_all", "int", 5.0)], [], True, 0,
     "no baseline for this toolchain (Python 3.9.18, GCC 13.2.0)"),
    ({"python": "3.9.19", "compiler": "GCC 12.2.0"}, [("pop_all", "int", 5.0)], [], True, 0,
     "no baseline for this toolchain (Python 3.9.19, GCC 12.2.0)"),
])
def test_the_baseline_gates_only_its_own_toolchain(instructions, capsys, tmp_path, chain, risen,
                                                   missing, ci, status, says):
    path = tmp_path / "baseline.json"
    section = dict(BASELINE_CHAIN, n=20000, ours={}, peer={})
    path.write_text(json.dumps({"toolchains": {instructions.key_of(BASELINE_CHAIN): section}}))
    own = instructions.section_for(instructions.load(str(path)), chain, 20000)
    assert (own is None) == (chain != BASELINE_CHAIN)
    assert instructions.verdict(chain, own, risen, missing, 2.0, ci, str(path)) == status
    printed = capsys.readouterr().out
    assert says in printed
    if own is None:
        assert "--update-baseline" in printed


@pytest.fixture(scope="module")
def peers():
    try:
        return load_bench("contenders").load_extension("_cairn_bench_peers", BUILD)
    except ImportError:
        pytest.skip("the peer module is built only with -DCAIRN_BUILD_BENCH=ON")


class Logged:
    """An item whose every comparison is written down, operands in order."""
    __slots__ = ("key", "log")

    def __init__(self, key, log):
        self.key, self.log = key, log

    def __lt__(self, other):
        self.log.append((self.key, other.key))
        return self.key < other.key


def best_items(kind, keys):
    if kind == "int":
        return [k >> 1 for k in keys]  # ties, which the tie rules settle
    if kind == "float":
        return [(k >> 1) / 4 for k in keys]
    return [(k >> 3, k, object()) for k in keys]  # leading ints tie, the second decide


# 40 items take the simple construction, 3000 the post-order; the max forms run the same
# sifts the other way. The best peer's inline comparisons answer as ours do only if it asks
# the same questions: each of its counting twins must compare the very pairs that
# libstdc++'s (ours's) does, in the same order for a pop (a construction's walks ask one
# set in different orders), and it must end with the very objects of ours in the very same
# slots. Its branch-free variant has pops only.
@pytest.mark.parametrize("n", [40, 3000])
@pytest.mark.parametrize("kind", ["int", "float", "tuple"])
@pytest.mark.parametrize("build, pop", [("heapify", "heappop"), ("_heapify_max", "_heappop_max")])
@pytest.mark.parametrize("best", ["countedbest_", "countedbestbf_"])
def test_the_best_peer_makes_our_comparisons_and_ends_as_ours(peers, n, kind, build, pop, best):
    import random
    keys = list(range(n))
    random.Random(n).shuffle(keys)
    items = best_items(kind, keys)
    ours, theirs = list(items), list(items)

    def asked(function, *arguments):
        peers.reset_comparison_count()
        answer = function(*arguments)
        return answer, peers.comparison_count(), peers.compared_pairs()
    expected = asked(getattr(peers, "counted_" + build), list(items))
    built = asked(getattr(peers, "countedbest_" + build), theirs)
    assert (built[1], built[2][1]) == (expected[1], expected[2][1])
    getattr(_cairn, build)(ours)
    assert all(a is b for a, b in zip(ours, theirs))
    for _ in range(n // 2):
        expected = asked(getattr(peers, "counted_" + pop), ours[:])
        taken = asked(getattr(peers, best + pop), theirs)
        assert taken[1:] == expected[1:]
        assert getattr(_cairn, pop)(ours) is taken[0]
    assert all(a is b for a, b in zip(ours, theirs))


# The best peer walks the module's construction orders with its own code: the same
# questions in the same order at the sizes where the walk changes or a pass of the
# post-order is empty.
@pytest.mark.parametrize("n", tuning_table.construction_sizes())
@pytest.mark.parametrize("build", ["heapify", "_heapify_max"])
def test_the_best_peer_builds_in_our_order(peers, n, build):
    import random
    keys = list(range(n))
    random.Random(n).shuffle(keys)
    logs = {"ours": [], "peer": []}
    heaps = {name: [Logged(k, log) for k in keys] for name, log in logs.items()}
    getattr(_cairn, build)(heaps["ours"])
    getattr(peers, "best_" + build)(heaps["peer"])
    assert logs["ours"] == logs["peer"]
    assert [item.key for item in heaps["ours"]] == [item.key for item in heaps["peer"]]


# The ratios compare like with like only if the peers that keep our tie rules ask our
# questions, operands in order, in our order, through every operation in both orders;
# libstdc++'s construction takes the simple order at every size, which asks the post-order's
# questions in another order (the best peer walks ours).
@pytest.mark.parametrize("n", [40, 3000])
@pytest.mark.parametrize("prefix", ["std_", "best_"])
@pytest.mark.parametrize("heap_order", ["", "_max"])
def test_the_peers_ask_our_questions_in_our_order(peers, n, prefix, heap_order):
    import random
    keys = list(range(n))
    random.Random(n).shuffle(keys)
    logs = {"ours": [], "peer": []}
    heaps = {name: [Logged(k >> 1, log) for k in keys] for name, log in logs.items()}
    modules = {"ours": (_cairn, ""), "peer": (peers, prefix)}

    def call(name, function, *arguments):
        module, own = modules[name]
        return getattr(module, own + function)(heaps[name], *arguments)
    for name in modules:
        call(name, "_heapify_max" if heap_order else "heapify")
    if prefix == "std_":
        assert sorted(logs["ours"]) == sorted(logs["peer"])
        logs["ours"][:], logs["peer"][:] = [], []
    for step in range(n // 2):
        taken = [call(name, ("_heappop_max" if heap_order else "heappop") if step % 3 else
                      "_heapreplace_max" if heap_order else "heapreplace",
                      *([] if step % 3 else [Logged(step, logs[name])])).key for name in modules]
        assert taken[0] == taken[1]
        if not heap_order:
            for name in modules:
                call(name, "heappush", Logged(step * 7 % n, logs[name]))
                call(name, "heappushpop", Logged(step * 5 % n, logs[name]))
    assert logs["ours"] == logs["peer"]


# With room for everything, the cache model misses each line once: the slot lines of the
# item array and the lines of every object that a comparison reads, whatever the order.
@pytest.mark.parametrize("kind", ["int", "float", "tuple"])
def test_the_floor_counts_each_line_the_heapify_reads_once(peers, kind):
    import random
    keys = list(range(3000))
    random.Random(5).shuffle(keys)
    items = best_items(kind, keys)
    lines = set()
    for item in items:
        for obj, length in ((item, 40), (item[0], 32)) if kind == "tuple" else ((item, 32),):
            lines.update({id(obj) // 64, (id(obj) + length - 1) // 64})
    misses = peers.memory_lines(items, False, 1 << 20)
    assert len(lines) + 3000 * 8 // 64 <= misses <= len(lines) + 3000 * 8 // 64 + 1
    assert peers.memory_lines(items, False, 16) > misses  # one set: it keeps almost nothing
    assert peers.memory_lines(items, True, 1 << 20) == 0  # its pops find it all in the cache
    assert peers.chase(1 << 16, 4, 100)[0] > 0
