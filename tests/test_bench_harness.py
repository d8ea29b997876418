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


@pytest.fixture(scope="module")
def bench_run():
    module_spec = importlib.util.spec_from_file_location("cairn_bench_run",
                                                  os.path.join(ROOT, "bench", "run.py"))
    module = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(module)
    return module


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


def test_raw_peers_take_ints_and_floats_alike(results):
    if "raw" not in results["contenders"]:
        pytest.skip("the peer module is built only with -DCAIRN_BUILD_BENCH=ON")
    raw_kinds = {cell["kind"] for cell in results["cells"] if "raw" in cell["verified"]}
    assert raw_kinds == {"int", "float"}
    raw_ops = {cell["op"] for cell in results["cells"] if cell["kind"] == "float"
               and "raw" in cell["contenders"]}
    assert raw_ops >= {"heapify", "push_all", "pop_all", "pushpop", "replace",
                       "heapify_max", "pop_all_max", "replace_max"}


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
