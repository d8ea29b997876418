"""The module in interpreters with a GIL of their own (3.12 and newer).

Such an interpreter imports only a module whose definition declares it safe there; the
first test reads that declaration from the definition itself, on every version. Each
test after it runs the same seeded batch of calls (tests/interpreter_work.py: module against
model through the judge, peaceful and hostile, and every misuse) in other interpreters
and in this one: each run checks itself, and every run must have seen exactly what this
interpreter sees.
"""
import ctypes
import functools
import json
import os
import subprocess
import sys
import threading

import pytest

import _cairn
import interpreter_work
from own_gil import AVAILABLE, as_json, evaluate, own_gil_interpreter
from profiles import sized

needs_own_gil = pytest.mark.skipif(not AVAILABLE, reason="interpreters with a GIL of their "
                                   "own exist from 3.12")

CASES = sized(300, 60)

# The host's slot numbers and values, as its headers give them to a module built against
# the full API: 3.15 numbers the slots anew (the old numbers stay valid for the limited API).
if sys.version_info >= (3, 15):
    PY_MOD_EXEC, PY_MOD_MULTIPLE_INTERPRETERS = 85, 86
else:
    PY_MOD_EXEC, PY_MOD_MULTIPLE_INTERPRETERS = 2, 3
PY_MOD_PER_INTERPRETER_GIL_SUPPORTED = 2


class ModuleDefinition(ctypes.Structure):
    _fields_ = [("header", ctypes.c_byte * object.__basicsize__),
                ("m_init", ctypes.c_void_p), ("m_index", ctypes.c_ssize_t),
                ("m_copy", ctypes.c_void_p), ("m_name", ctypes.c_char_p),
                ("m_doc", ctypes.c_char_p), ("m_size", ctypes.c_ssize_t),
                ("m_methods", ctypes.c_void_p), ("m_slots", ctypes.c_void_p),
                ("m_traverse", ctypes.c_void_p), ("m_clear", ctypes.c_void_p),
                ("m_free", ctypes.c_void_p)]


class Slot(ctypes.Structure):
    _fields_ = [("slot", ctypes.c_int), ("value", ctypes.c_void_p)]


def test_slot_table_declares_own_gil_support_exactly_from_312():
    get_definition = ctypes.pythonapi.PyModule_GetDef
    get_definition.argtypes = [ctypes.py_object]
    get_definition.restype = ctypes.POINTER(ModuleDefinition)
    definition = get_definition(_cairn).contents
    assert (definition.m_name, definition.m_size) == (b"_cairn", 0)
    slots = ctypes.cast(definition.m_slots, ctypes.POINTER(Slot))
    rows = []
    while True:
        row = slots[len(rows)]
        rows.append((row.slot, row.value))
        if row.slot == 0:
            break
    (exec_slot, exec_function), *middle, end = rows
    assert exec_slot == PY_MOD_EXEC and exec_function
    assert end == (0, None)
    if sys.version_info >= (3, 12):
        assert middle == [(PY_MOD_MULTIPLE_INTERPRETERS, PY_MOD_PER_INTERPRETER_GIL_SUPPORTED)]
    else:
        assert middle == []  # the exec row, then the end row


@functools.lru_cache(maxsize=None)
def here_json(seed):
    return json.dumps(as_json(interpreter_work.report(seed, CASES)))


def here(seed):
    """What this interpreter sees of the batch of `seed` (worked out once a session: the
    tests share their seeds)."""
    return json.loads(here_json(seed))


SEEDS = range(1, 5)


def assert_same_report(theirs, ours):
    assert theirs["module"] == ours["module"]
    assert theirs["cases"] == ours["cases"] == len(theirs["outcomes"])
    for number, (their, our) in enumerate(zip(theirs["outcomes"], ours["outcomes"])):
        assert their == our, f"case {number} differs"
    assert theirs == ours


@needs_own_gil
def test_the_module_imports_and_works_in_an_own_gil_interpreter():
    values = [5, 3, 8, 1, 9, 2]
    with own_gil_interpreter() as run:
        file, work = evaluate(run, "(interpreter_work._cairn.__file__, "
                                   "interpreter_work.heap_work(%r))" % values)
    assert file == _cairn.__file__
    assert work == as_json(interpreter_work.heap_work(values))


@needs_own_gil
def test_every_function_behaves_there_as_here():
    with own_gil_interpreter() as run:
        theirs = evaluate(run, "interpreter_work.report(1, %d)" % CASES)
    assert_same_report(theirs, here(1))


@needs_own_gil
def test_interpreters_on_threads_at_once_each_see_what_this_one_sees():
    seeds = SEEDS
    reports, failures = {}, []
    ready = threading.Barrier(len(seeds))

    def work(seed):
        try:
            with own_gil_interpreter() as run:
                ready.wait(timeout=60)  # all created before any starts: they overlap
                reports[seed] = evaluate(run, "interpreter_work.report(%d, %d)" % (seed, CASES))
        except BaseException as failure:  # reported below, with the seed
            failures.append((seed, repr(failure)))

    threads = [threading.Thread(target=work, args=(seed,)) for seed in seeds]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(timeout=600)
    assert not any(thread.is_alive() for thread in threads)
    assert failures == []
    assert sorted(reports) == list(seeds)
    for seed in seeds:
        assert_same_report(reports[seed], here(seed))


@needs_own_gil
def test_interpreter_pool_executor_runs_heap_work():
    futures = pytest.importorskip("concurrent.futures")
    if not hasattr(futures, "InterpreterPoolExecutor"):
        pytest.skip("InterpreterPoolExecutor exists from 3.14")
    # The workers find the module and the helpers where this interpreter does.
    setup = "import sys; sys.path[:] = %r" % sys.path
    inputs = [[(7 * i + 3 * j) % 11 for j in range(i)] for i in range(2, 42)]
    with futures.InterpreterPoolExecutor(4, initializer=exec, initargs=(setup, {})) as pool:
        work = list(pool.map(interpreter_work.heap_work, inputs))
        reports = list(pool.map(interpreter_work.report, SEEDS, [CASES] * len(SEEDS)))
    assert work == [interpreter_work.heap_work(values) for values in inputs]
    for seed, report in zip(SEEDS, reports):
        assert_same_report(as_json(report), here(seed))


# A fresh process makes own-GIL interpreters one after another, each doing some work and
# being destroyed, and reports its resident memory after the first CYCLES and after as
# many more. The module's work imports it and does a little of every kind of work; the
# control's does nothing of the module, so that what the interpreter itself (or an
# emulator under it) keeps of each cycle is measured apart from the module's share.
MEMORY_CYCLES = 20
MODULE_WORK = ("(interpreter_work.heap_work(range(500, 0, -1)), "
               "interpreter_work.report(cycle, 4)['cases'])")
CONTROL_WORK = "sorted(range(500, 0, -1))[:cycle]"
_MEMORY_SCRIPT = """\
import os, sys
sys.path[:] = {path!r}
from own_gil import evaluate, own_gil_interpreter

def resident():
    with open("/proc/self/statm") as stream:
        return int(stream.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")

marks = []
for cycle in range(2 * {cycles}):
    with own_gil_interpreter() as run:
        evaluate(run, {work!r}.replace("cycle", str(cycle)))
    if cycle + 1 in ({cycles}, 2 * {cycles}):
        marks.append(resident())
print(*marks)
"""


def growth_over_the_second_cycles(work):
    script = _MEMORY_SCRIPT.format(path=sys.path, cycles=MEMORY_CYCLES, work=work)
    completed = subprocess.run([sys.executable, "-c", script], capture_output=True,
                               text=True, timeout=600, env=dict(os.environ))
    assert completed.returncode == 0, completed.stderr
    first, second = map(int, completed.stdout.split())
    return second - first


@needs_own_gil
@pytest.mark.skipif(sys.version_info < (3, 14), reason="3.12 and 3.13 (3.12.1, 3.13.0) keep "
                    "most of each own-GIL interpreter's memory after destroying it, about "
                    "1.7 MB even for one that runs nothing, so no test can see the module's "
                    "share there")
def test_create_import_work_destroy_cycles_leave_memory_flat():
    growth = growth_over_the_second_cycles(MODULE_WORK)
    if "ASAN_OPTIONS" in os.environ:
        pytest.skip("the cycles ran clean under AddressSanitizer, but its allocator's own "
                    "bookkeeping grows with them (some 10 kB a cycle, measured even without "
                    "its quarantine), so their memory is judged in the ordinary build only")
    # Under emulation (qemu on another architecture) the interpreter alone keeps some
    # 30 kB a cycle, the module or not: the control's growth is taken off. One
    # interpreter's memory is some megabytes: keeping even a small part of each would
    # add far more over the second run of cycles than this allowance.
    control = growth_over_the_second_cycles(CONTROL_WORK)
    assert growth - max(control, 0) < 512 * 1024, (growth, control)
