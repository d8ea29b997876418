"""The examples do the work they claim, on small sizes.

Each example is checked through its functions against an independent answer (sorted(),
a Counter, queueing theory), and run once from the command line as a user would.
"""
import math
import os
import random
import subprocess
import sys
from collections import Counter
from pathlib import Path

import pytest

import _cairn

EXAMPLES = Path(__file__).resolve().parent.parent / "examples"
sys.path.insert(0, str(EXAMPLES))

import demo  # noqa: E402
import event_simulation  # noqa: E402
import interpreter_pool  # noqa: E402
import kway_merge  # noqa: E402
import replacement_selection  # noqa: E402
import top_k  # noqa: E402


# --- discrete-event simulation ----------------------------------------------------------

def test_simulation_reproduces_the_erlang_c_figures():
    measured, predicted = event_simulation.simulate(calls=20_000, agents=10, load=0.8, seed=3)
    assert measured.calls == 20_000
    assert measured.events == 40_000
    assert measured.largest_agenda <= 10 + 1  # one call ending per agent, one arrival
    assert measured.utilisation == pytest.approx(predicted.utilisation, rel=0.05)
    assert measured.share_waited == pytest.approx(predicted.share_waited, rel=0.15)
    assert measured.mean_wait == pytest.approx(predicted.mean_wait, rel=0.3)


@pytest.mark.parametrize("agents, load, expected", [
    (1, 0.5, 0.5),  # a single server: the chance to wait is the load itself
    (2, 0.5, 1 / 3),  # offered load 1: the textbook sum gives 1 / (1 + 1 + 1)
])
def test_erlang_c_matches_closed_forms(agents, load, expected):
    assert event_simulation.erlang_c(agents, load * agents) == pytest.approx(expected)


def test_simulation_stops_when_the_agenda_goes_back_in_time():
    centre = event_simulation.CallCentre(2, 1.0, 1.0, 10, random.Random(0))
    centre.now = 5.0
    centre.agenda.append((1.0, -1, lambda: None))  # an event that is already past
    with pytest.raises(RuntimeError, match="back in time"):
        centre.run()


# --- top k of a stream ------------------------------------------------------------------

@pytest.mark.parametrize("values", [
    [random.Random(2).random() for _ in range(5_000)],
    [random.Random(3).randrange(4) for _ in range(2_000)],  # many ties: earliest wins
    [2.0, 1.0],  # fewer values than k
], ids=["random", "ties", "short"])
def test_top_k_agrees_with_sorting(values):
    ranked, _ = top_k.top_k(values, 7)
    entries = [(value, -position) for position, value in enumerate(values)]
    assert ranked == sorted(entries, reverse=True)[:7]


@pytest.mark.parametrize("order, expected_changes", [
    ("ascending", 2_000 - 10),  # every value beats the weakest kept
    ("descending", 0),  # no value after the first ten gets in
])
def test_top_k_touches_the_heap_only_for_values_that_get_in(order, expected_changes):
    values = [float(v) for v in range(2_000)]
    if order == "descending":
        values.reverse()
    assert top_k.top_k(values, 10)[1] == expected_changes


def test_top_k_changes_on_random_input_are_near_the_estimate():
    _, changes = top_k.top_k(top_k.random_stream(50_000, seed=4), 20)
    assert changes == pytest.approx(top_k.expected_changes(50_000, 20), rel=0.25)


# --- k-way merge --------------------------------------------------------------------------

@pytest.mark.parametrize("sources", [
    [],
    [[], []],
    [[1, 4, 9], [], [2, 3, 10, 11], [5]],
    [[1, 1, 2], [1, 2, 2], [0, 1]],  # equal keys across files
    [sorted(random.Random(seed).choices(range(50), k=seed * 7)) for seed in range(12)],
], ids=["none", "all-empty", "uneven", "ties", "random"])
def test_merge_is_sorted_and_stable(sources):
    tagged = [[(key, number, index) for index, key in enumerate(source)]
              for number, source in enumerate(sources)]
    merged = list(kway_merge.merge(tagged, key=lambda item: item[0]))
    # sorted() is stable: over the files concatenated in order it is the reference.
    assert merged == sorted((item for source in tagged for item in source),
                            key=lambda item: item[0])


def test_merge_files_flags_an_unsorted_input(tmp_path):
    (tmp_path / "a").write_text("1\n3\n2\n")
    (tmp_path / "b").write_text("0\n5")
    output = tmp_path / "out"
    with open(output, "w") as stream:
        count, in_order = kway_merge.merge_files([tmp_path / "a", tmp_path / "b"], stream,
                                                 kway_merge.numeric_key)
    assert (count, in_order) == (5, False)
    assert output.read_text().splitlines() == ["0", "1", "3", "2", "5"]


def test_merge_demonstration_checks_its_own_result():
    assert "in order" in kway_merge.demonstrate(files=5, lines=400, seed=2)


# --- replacement selection ---------------------------------------------------------------

def runs_of(values, memory):
    runs = {}
    for run, key in replacement_selection.replacement_selection(values, memory):
        runs.setdefault(run, []).append(key)
    return list(runs.values())


@pytest.mark.parametrize("values, memory, lengths", [
    (list(range(1_000)), 50, [1_000]),  # already sorted: one run
    (list(range(1_000, 0, -1)), 50, [50] * 20),  # reversed: every run fills memory once
    ([5, 3, 8], 10, [3]),  # fits in memory
    ([], 4, []),
])
def test_replacement_selection_run_lengths_on_ordered_input(values, memory, lengths):
    assert [len(run) for run in runs_of(values, memory)] == lengths


@pytest.mark.parametrize("seed", [0, 1])
def test_replacement_selection_runs_are_sorted_and_lose_nothing(seed):
    rng = random.Random(seed)
    values = [rng.randrange(30) for _ in range(3_000)]  # plenty of equal keys
    runs = runs_of(values, 40)
    assert all(run == sorted(run) for run in runs)
    assert Counter(key for run in runs for key in run) == Counter(values)


def test_replacement_selection_gives_the_classic_run_lengths():
    statistics = replacement_selection.measure(
        replacement_selection.make_input("random", 100_000, seed=5), memory=2_000)
    assert statistics.every_run_sorted
    assert statistics.first_ratio == pytest.approx(math.e - 1, abs=0.1)
    assert statistics.middle_ratio == pytest.approx(2.0, abs=0.05)


# --- heap work in own-GIL interpreters ----------------------------------------------------

def test_shard_reduction_and_merge_agree_with_sorting():
    shards = [interpreter_pool.smallest_of_shard(5, shard, 3_000, 6) for shard in range(4)]
    for shard, answer in enumerate(shards):
        values = random.Random(5 * 1_000_003 + shard)
        assert answer == sorted(values.random() for _ in range(3_000))[:6]
    assert interpreter_pool.merge_smallest(shards, 6) == sorted(sum(shards, []))[:6]
    values = random.Random(5 * 1_000_003)
    assert interpreter_pool.smallest_of_shard(5, 0, 4, 6) == sorted(
        values.random() for _ in range(4))  # fewer values than k


def test_interpreter_pool_command_line(tmp_path):
    completed = run_example([EXAMPLES / "interpreter_pool.py", "--shards", "3", "--per-shard",
                             "5000", "-k", "4", "--workers", "2"], tmp_path)
    assert completed.returncode == 0, completed.stderr
    assert completed.stderr == ""
    if sys.version_info < (3, 14):
        assert "needs Python 3.14 or newer" in completed.stdout
    else:
        assert "the 4 smallest of 15,000 random values, in 3 shards" in completed.stdout
        assert "the same as this interpreter finds: yes" in completed.stdout


# --- the command lines --------------------------------------------------------------------

def run_example(arguments, cwd):
    # The same module this session loaded, whether from a build folder or an install.
    environment = dict(os.environ, PYTHONPATH=os.path.dirname(_cairn.__file__))
    return subprocess.run([sys.executable, *map(str, arguments)], cwd=cwd, env=environment,
                          capture_output=True, text=True, timeout=120)


@pytest.mark.parametrize("script, arguments, expected", [
    ("demo.py", ["--scale", "0.02"], "the same as sorted() gives"),
    ("event_simulation.py", ["--calls", "3000", "--agents", "5"], "Erlang C"),
    ("top_k.py", ["-k", "3", "--count", "5000"], "the 3 largest of 5,000"),
    ("kway_merge.py", ["--files", "3", "--lines", "200"], "no line lost or repeated"),
    ("replacement_selection.py", ["--memory", "100", "--count", "5000"], "each one sorted: yes"),
    ("replacement_selection.py", ["--memory", "100", "--count", "500", "--order", "reversed"],
     "5 runs"),
])
def test_example_command_line(script, arguments, expected, tmp_path):
    completed = run_example([EXAMPLES / script, *arguments], tmp_path)
    assert completed.returncode == 0, completed.stderr
    assert expected in completed.stdout
    assert "\r" not in completed.stdout  # no progress line when not on a terminal
    assert completed.stderr == ""


@pytest.mark.parametrize("script, arguments, complaint", [
    ("demo.py", ["--scale", "0"], "argument --scale: must be a positive number"),
    ("demo.py", ["--scale", "inf"], "argument --scale: must be a positive number"),
    ("event_simulation.py", ["--agents", "0"], "argument --agents: must be a whole number"),
    ("event_simulation.py", ["--load", "1"], "argument --load: must lie strictly between 0 and 1"),
    ("top_k.py", ["-k", "-3"], "argument -k: must be a whole number"),
    ("top_k.py", ["--file", "missing.txt"], "argument --file: cannot read missing.txt"),
    ("kway_merge.py", ["missing.txt"], "argument inputs: cannot read missing.txt"),
    ("kway_merge.py", ["--lines", "many"], "argument --lines: must be a whole number"),
    ("replacement_selection.py", ["--count", "0"], "argument --count: must be a whole number"),
    ("replacement_selection.py", ["--order", "shuffled"], "argument --order: invalid choice"),
    ("interpreter_pool.py", ["--shards", "0"], "argument --shards: must be a whole number"),
    ("interpreter_pool.py", ["--no-such-option"], "unrecognized arguments: --no-such-option"),
])
def test_a_value_the_example_cannot_use_is_a_usage_error(script, arguments, complaint, tmp_path):
    completed = run_example([EXAMPLES / script, *arguments], tmp_path)
    assert completed.returncode == 2
    assert completed.stdout == ""
    usage, *_, reason = completed.stderr.splitlines()
    assert usage.startswith("usage: " + script)
    assert reason.startswith(script + ": error: " + complaint)


@pytest.mark.parametrize("script, arguments", [
    ("top_k.py", ["--file", "words.txt"]),
    ("kway_merge.py", ["--numeric", "words.txt"]),
])
def test_input_that_is_not_a_number_is_reported_in_one_line(script, arguments, tmp_path):
    (tmp_path / "words.txt").write_text("apple\nbanana\n")
    completed = run_example([EXAMPLES / script, *arguments], tmp_path)
    assert completed.returncode == 1
    assert completed.stderr == script + ": error: could not convert string to float: %r\n" % (
        "apple" if script == "top_k.py" else "apple\n")


@pytest.mark.parametrize("script, shown", [
    ("demo.py", ["--scale SCALE multiplies every size (default: 1.0)"]),
    ("event_simulation.py", ["(default: 200000)", "(default: 50)", "(default: 0.9)"]),
    ("top_k.py", ["(default: 10)", "(default: 2000000)"]),
    ("kway_merge.py", ["(default: 32)", "(default: 30000)"]),
    ("replacement_selection.py", ["(default: 10000)", "(default: random)"]),
    ("interpreter_pool.py", ["(default: 8)", "(default: 3000000)"]),
])
def test_help_shows_the_defaults(script, shown, tmp_path):
    completed = run_example([EXAMPLES / script, "--help"], tmp_path)
    assert completed.returncode == 0, completed.stderr
    text = " ".join(completed.stdout.split())  # as one line, wherever argparse wraps it
    for default in shown:
        assert default in text
    assert "(default: None)" not in text  # an option without one says what its absence means


def test_merge_command_line_on_named_files(tmp_path):
    (tmp_path / "a.txt").write_text("apple\ncherry\n")
    (tmp_path / "b.txt").write_text("banana\ndate\n")
    completed = run_example([EXAMPLES / "kway_merge.py", "a.txt", "b.txt", "-o", "out.txt"],
                            tmp_path)
    assert completed.returncode == 0, completed.stderr
    assert (tmp_path / "out.txt").read_text() == "apple\nbanana\ncherry\ndate\n"


def test_top_k_command_line_reads_standard_input(tmp_path):
    numbers = list(range(100))
    random.Random(6).shuffle(numbers)
    environment = dict(os.environ, PYTHONPATH=os.path.dirname(_cairn.__file__))
    completed = subprocess.run([sys.executable, str(EXAMPLES / "top_k.py"), "-k", "2", "--file", "-"],
                               input=" ".join(map(str, numbers)), cwd=tmp_path, env=environment,
                               capture_output=True, text=True, timeout=60)
    assert completed.returncode == 0, completed.stderr
    assert [line.split("\t")[0] for line in completed.stdout.splitlines()] == ["99", "98"]


def test_demo_main_returns_success(capsys):
    assert demo.main(["--scale", "0.01"]) == 0
    assert "merging the" in capsys.readouterr().out
