"""The benchmark's harness, end to end on tiny sizes: every workload runs, and every
contender that is available ends each workload exactly as the module does. No figure it
measures is looked at."""
import importlib.util
import json
import os

import pytest

import _cairn

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The folder of the module this session loaded: a build folder, or an installed copy's
# site-packages (where no peer module is, so the peer checks skip).
BUILD = os.environ.get("CAIRN_BUILD_DIR", os.path.dirname(os.path.abspath(_cairn.__file__)))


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


@pytest.fixture(scope="module")
def results(bench_run, tmp_path_factory):
    out = tmp_path_factory.mktemp("bench")
    # 2600 items take the post-order construction, 40 the simple one.
    status = bench_run.main(["--quick", "--build", BUILD, "--sizes", "40", "2600",
                             "--out", str(out), "--no-plots"], log=lambda text: None)
    with open(out / "results.json") as handle:
        data = json.load(handle)
    data["status"] = status
    data["markdown"] = (out / "results.md").read_text()
    return data


def test_every_workload_ran_and_wrote_its_table(results):
    ops = {cell["op"] for cell in results["cells"]}
    assert ops == {"heapify", "push_all", "pop_all", "pushpop", "pushpop_small", "replace",
                   "heapify_max", "pop_all_max", "replace_max", "heapsort"}
    assert results["markdown"].count("\n### ") == len(ops)
    assert {cell["kind"] for cell in results["cells"]} == {"int", "float", "str", "tuple",
                                                           "pyobj"}


def test_every_contender_ends_as_the_module_does(results):
    assert results["status"] == 0, results["failures"]
    checked = [name for cell in results["cells"] for name in cell["verified"]]
    # The model and the plain pure-Python heap are always there to compare with.
    assert {"model", "purepy"} <= set(checked)
    assert all(ok for cell in results["cells"] for ok in cell["verified"].values())


def test_raw_peers_take_every_built_in_kind(results):
    if "raw" not in results["contenders"]:
        pytest.skip("the peer module is built only with -DCAIRN_BUILD_BENCH=ON")
    raw_kinds = {cell["kind"] for cell in results["cells"] if "raw" in cell["verified"]}
    assert raw_kinds == {"int", "float", "str", "tuple"}
    for kind in raw_kinds:
        raw_ops = {cell["op"] for cell in results["cells"] if cell["kind"] == kind
                   and "raw" in cell["contenders"]}
        assert raw_ops >= {"heapify", "push_all", "pop_all", "pushpop", "replace",
                           "heapify_max", "pop_all_max", "replace_max"}, kind


def test_a_run_of_a_subset_keeps_the_other_cells(bench_run, tmp_path):
    def run(*extra):
        return bench_run.main(["--quick", "--build", BUILD, "--sizes", "40", "--kinds", "int",
                               "--out", str(tmp_path), "--no-plots", "--no-counts",
                               "--no-memory"] + list(extra), log=lambda text: None)

    def samples():
        with open(tmp_path / "results.json") as handle:
            return {c["op"]: c["contenders"]["ours"]["ns"] for c in json.load(handle)["cells"]}

    assert run() == 0
    before = samples()
    assert run("--ops", "heapify", "--merge") == 0
    after = samples()
    assert set(after) == set(before)
    assert after["heapify"] != before["heapify"]  # measured anew
    assert {op: ns for op, ns in after.items() if op != "heapify"} == \
        {op: ns for op, ns in before.items() if op != "heapify"}
    assert "kept from the run of" in (tmp_path / "results.md").read_text()


def test_peers_make_the_same_number_of_comparisons(results):
    equality = results["counts"].get("equality")
    if equality is None:
        pytest.skip("the peer module is built only with -DCAIRN_BUILD_BENCH=ON")
    assert all(entry["equal"] for entry in equality)


def test_only_a_push_allocates_and_only_what_the_list_grows_by(results):
    # Measured at 10**4 items: anything that grew with the list would be tens of KiB.
    assert {row["op"] for row in results["memory"]} >= {"heapify", "heappop", "heappush"}
    for row in results["memory"]:
        if row["op"] == "heappush":
            assert row["traced_peak_bytes"] <= row["list_own_peak_bytes"] + 1024, row
        else:
            assert row["traced_peak_bytes"] < 1024, row


@pytest.fixture(scope="module")
def instructions():
    return load_bench("instructions")


def fabricated_counts(instructions, call):
    """Counts where ours is 100 a cell plus the call, the peer twice ours less the call
    and the raw peer 80 plus the call: every ratio of the goals is known beforehand."""
    results = {}
    for kind in instructions.KIND_NAMES:
        results[kind] = {"ours": {}, "peer": {}}
        if instructions.takes_kind("raw", kind):
            results[kind]["raw"] = {}
        for operation in instructions.OPERATIONS:
            results[kind]["ours"][operation.name] = 100 + call
            results[kind]["peer"][operation.name] = 200 + call
            if "raw" in results[kind]:
                results[kind]["raw"][operation.name] = 80 + call
    return results


# floor: the raw peer / the peer on strs and tuples, whose raw peer is their floor (net
# of the call for push-all, as the row is judged); the rows whose floor peers the fabricated
# counts leave out have none.
@pytest.mark.parametrize("goal, cells, ratio, met, floor", [
    ("guard", {("pyobj", name) for name in (
        "heapify", "push_all", "pop_all", "pushpop", "replace", "heapify_max",
        "pop_all_max", "replace_max")}, 120 / 220, 8, None),
    ("raw-int", None, 120 / 100, 0, None),
    ("raw-float", None, 120 / 100, 0, None),
    ("generic-build-drain", {(kind, name) for kind in ("str", "tuple")
                             for name in ("heapify", "pop_all")}, 120 / 220, 0, 100 / 220),
    # Net of the call: (120 - 20) / (220 - 20), and the floor (100 - 20) / (220 - 20).
    ("generic-push", {("str", "push_all"), ("tuple", "push_all")}, 0.5, 2, 0.4),
])
def test_instruction_goals_hold_each_row_to_its_own_peer(instructions, goal, cells, ratio,
                                                          met, floor):
    outcomes = instructions.evaluate_goals(fabricated_counts(instructions, 20), 20,
                                           instructions.KIND_NAMES)
    outcome = next(outcome for outcome in outcomes if outcome["name"] == goal)
    if cells is None:  # every operation on the one raw kind
        kind = goal.split("-")[1]
        cells = {(kind, operation.name) for operation in instructions.OPERATIONS}
    assert {(cell["kind"], cell["op"]) for cell in outcome["cells"]} == cells
    assert outcome["worst"]["ratio"] == pytest.approx(ratio)
    assert (outcome["met"], outcome["checked"]) == (met, len(cells))
    assert all((cell["net"] is not None) == (goal == "generic-push")
               for cell in outcome["cells"])
    expected_floor = None if floor is None else pytest.approx(floor)
    assert [cell["floor"] for cell in outcome["cells"]] == [expected_floor] * len(cells)


def test_the_goals_table_shows_the_counts_of_its_own_python(instructions, tmp_path):
    report = instructions.report_rules()
    outcomes = instructions.evaluate_goals(fabricated_counts(instructions, 20), 20,
                                           instructions.KIND_NAMES)
    path = tmp_path / "goals.json"
    path.write_text(json.dumps({"versions": {"3.9": {
        "python": "3.9.18", "n": 20000, "empty_call": 20,
        "goals": {outcome["name"]: outcome for outcome in outcomes}}}}))
    texts = report.instruction_texts("3.9.18", str(path))
    assert texts["generic-push"].startswith("push_all, str: 0.500x net (0.545x gross); 2 of 2")
    assert texts["raw-float"].startswith("heapify, float: 1.200x; 0 of 8")
    assert report.instruction_texts("3.13.0", str(path)) == {}
    table = report.goal_section(
        [{"name": "guard", "text": "guard row", "met": 0, "checked": 0, "worst": None,
          "misses": []}], {})
    assert "not yet measured" in table


@pytest.fixture(scope="module")
def baseline():
    return load_bench("baseline")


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
     "compiler GCC 12.2.0 there, GCC 13.2.0 here"),
    ({"python": "3.9.19", "compiler": "GCC 12.2.0"}, [("pop_all", "int", 5.0)], [], True, 0,
     "python 3.9.18 there, 3.9.19 here"),
    ({"python": "3.10.13", "compiler": "GCC 12.2.0"}, [], [], True, 0,
     "no baseline for this toolchain (Python 3.10.13, GCC 12.2.0)"),
])
def test_the_baseline_gates_only_its_own_toolchain(baseline, capsys, tmp_path, chain, risen,
                                                   missing, ci, status, says):
    path = tmp_path / "baseline.json"
    section = dict(BASELINE_CHAIN, n=20000, ours={}, peer={})
    path.write_text(json.dumps({"toolchains": {baseline.key_of(BASELINE_CHAIN): section}}))
    own, reference = baseline.sections_for(baseline.load(str(path)), chain, 20000)
    assert (own is None) == (chain != BASELINE_CHAIN)
    assert baseline.verdict(chain, own, reference, risen, missing, 2.0, ci, str(path)) == status
    printed = capsys.readouterr().out
    assert says in printed
    if own is None:
        assert "--update-baseline" in printed
