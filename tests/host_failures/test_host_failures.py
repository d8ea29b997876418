"""The host's own failures, made to happen: each host call of the module that can fail is
made to fail, one at a time, by a preloaded shim (host_shim.cpp), in a child interpreter
running the same build of the module as this session.

For each failure: the exception (MemoryError, as the host raises when memory runs out)
comes out unchanged, the list holds what the failure table says, every reference the
module took is given back, and a failed import leaves no module behind.
"""
import ctypes
import json
import os
import subprocess
import sys

import pytest

import _cairn

HERE = os.path.dirname(os.path.abspath(__file__))
SHIM_NAME = "libcairn_host_shim.so"


def find_shim():
    """The shim built beside the module under test, or None."""
    folders = [os.path.dirname(os.path.abspath(_cairn.__file__))]
    if os.environ.get("CAIRN_BUILD_DIR"):
        folders.append(os.environ["CAIRN_BUILD_DIR"])
    for folder in folders:
        path = os.path.join(folder, SHIM_NAME)
        if os.path.isfile(path):
            return path
    return None


SHIM = find_shim()
# The interpreter the scenarios run in: this one, unless its executable holds the host
# functions itself, where the shim cannot stand in for them; the build then makes a
# launcher of the same interpreter linked against its shared library.
LAUNCHER_NAME = "cairn_host_python"


def executable_holds_host():
    """Does the object that defines PyList_Append for this process lie in the executable
    itself? Py_ENABLE_SHARED cannot tell: Debian's interpreters are built with it, yet
    their executables are linked with the library's objects, not against it."""
    class DlInfo(ctypes.Structure):
        _fields_ = [("dli_fname", ctypes.c_char_p), ("dli_fbase", ctypes.c_void_p),
                    ("dli_sname", ctypes.c_char_p), ("dli_saddr", ctypes.c_void_p)]
    dladdr = ctypes.CDLL(None).dladdr
    dladdr.argtypes = [ctypes.c_void_p, ctypes.POINTER(DlInfo)]
    info = DlInfo()
    address = ctypes.cast(ctypes.pythonapi.PyList_Append, ctypes.c_void_p).value
    assert dladdr(address, ctypes.byref(info)) != 0
    holder = os.fsdecode(info.dli_fname)
    return os.path.realpath(holder) == os.path.realpath(sys.executable) or \
        not os.path.basename(holder).startswith("libpython")


EXECUTABLE_HOLDS_HOST = executable_holds_host()


def find_interpreter():
    if not EXECUTABLE_HOLDS_HOST:
        return sys.executable
    launcher = os.path.join(os.path.dirname(SHIM), LAUNCHER_NAME) if SHIM else ""
    return launcher if os.path.isfile(launcher) else None
BUILT_HERE = bool(os.environ.get("CAIRN_BUILD_DIR")) and os.path.samefile(
    os.path.dirname(os.path.abspath(_cairn.__file__)), os.environ["CAIRN_BUILD_DIR"])


@pytest.fixture(scope="module")
def shim():
    if SHIM is None:
        if BUILT_HERE:  # the project's own build makes it unless told not to
            pytest.fail(f"{SHIM_NAME} is missing from the build folder: "
                        "configure with -DCAIRN_HOST_SHIM=ON")
        pytest.skip(f"no {SHIM_NAME} beside {_cairn.__file__} (an installed copy)")
    if find_interpreter() is None:
        pytest.fail(f"{sys.executable} holds the host functions itself and the build has "
                    f"no {LAUNCHER_NAME} beside {SHIM_NAME}")
    return SHIM


def run_scenario(shim, scenario, **arguments):
    """Runs one scenario of failure_scenarios.py in a child with the shim preloaded after
    whatever this process has preloaded (a sanitizer's runtime must stay first)."""
    preload = " ".join(filter(None, [os.environ.get("LD_PRELOAD"), shim]))
    module_folder = os.path.dirname(os.path.abspath(_cairn.__file__))
    environment = dict(os.environ, LD_PRELOAD=preload, CAIRN_HOST_SHIM=shim,
                       PYTHONPATH=os.pathsep.join([module_folder, HERE, os.path.dirname(HERE)]))
    finished = subprocess.run(
        [find_interpreter(), os.path.join(HERE, "failure_scenarios.py"), scenario,
         json.dumps(arguments)],
        env=environment, capture_output=True, text=True, timeout=300)
    assert finished.returncode == 0, finished.stderr
    return json.loads(finished.stdout.splitlines()[-1])


def assert_memory_error_unchanged(outcome):
    assert outcome["raised"] == {"type": "MemoryError", "text": "", "context": False,
                                 "cause": False}


def assert_references_given_back(report, size, with_item):
    """Each object's count changed by exactly its change in number of slots: the list's
    own references, and nothing held or leaked by the module."""
    before = [1] * size + ([0] if with_item else [])
    after = [report["slots"].count(name) for name in range(len(before))]
    assert report["changes"] == [a - b for a, b in zip(after, before)]


HEAP_SHAPES = [(kind, heap_type) for kind in ("class", "mixed")
               for heap_type in ("list", "subclass")]


@pytest.mark.parametrize("kind, heap_type", HEAP_SHAPES)
@pytest.mark.parametrize("size", [0, 1, 6])
def test_failed_append_leaves_the_list_unchanged(shim, size, kind, heap_type):
    report = run_scenario(shim, "fail_once", function="heappush", keys=list(range(size)),
                          kind=kind, heap_type=heap_type, item_key=-1,
                          target="PyList_Append", nth=1)
    assert report["outcome"]["failures"] == 1
    assert_memory_error_unchanged(report["outcome"])
    assert report["slots"] == list(range(size))
    assert report["changes"] == [0] * (size + 1)


@pytest.mark.parametrize("kind, heap_type", HEAP_SHAPES)
@pytest.mark.parametrize("size", [1, 2, 7])
@pytest.mark.parametrize("function", ["heappop", "_heappop_max"])
def test_failed_deletion_of_the_last_slot_leaves_the_list_unchanged(shim, function, size, kind,
                                                                    heap_type):
    keys = sorted(range(size), reverse=function == "_heappop_max")
    report = run_scenario(shim, "fail_once", function=function, keys=keys, kind=kind,
                          heap_type=heap_type, item_key=None, target="PyList_SetSlice",
                          nth=1, room_to_shrink=True)
    assert report["outcome"]["failures"] == 1
    assert_memory_error_unchanged(report["outcome"])
    # The list is roomy, so that the pop leaves the deletion to the host. The last item
    # was held across the failed deletion: its count is back too.
    assert report["slots"] == list(range(size))
    assert report["changes"] == [0] * size


def documented_slots(function, size, nth):
    """What the list holds after a call whose nth host comparison failed: the items of
    before (0 .. size-1) and the argument (size), in any order."""
    before = list(range(size))
    if function in ("heapify", "_heapify_max"):
        return before
    if function == "heappush":
        return before + [size]
    if function in ("heappop", "_heappop_max"):
        return before[1:]  # the former top has left and is released
    if function == "heappushpop" and nth == 1:
        return before  # the comparison with the top failed: nothing was touched
    return before[1:] + [size]


ALL_FUNCTIONS = ["heappush", "heappushpop", "heappop", "heapreplace", "heapify",
                 "_heappop_max", "_heapify_max", "_heapreplace_max"]


@pytest.mark.parametrize("kind, heap_type", HEAP_SHAPES)
@pytest.mark.parametrize("size", [9, 40])
@pytest.mark.parametrize("function", ALL_FUNCTIONS)
def test_each_failed_host_comparison_keeps_every_item_and_reference(shim, function, size,
                                                                    kind, heap_type):
    maximum = function.startswith("_")
    keys = list(range(size)) if function.endswith("heapify") or function == "_heapify_max" \
        else sorted(range(size), reverse=maximum)
    if function.endswith("heapify") or function == "_heapify_max":
        keys = [(key * 7) % size for key in keys]  # not a heap yet
    item_key = None if function in ("heappop", "_heappop_max", "heapify", "_heapify_max") \
        else -1 if function == "heappush" else size // 2  # a pushed item climbs to the top
    with_item = item_key is not None
    report = run_scenario(shim, "fail_each", function=function, keys=keys, kind=kind,
                          heap_type=heap_type, item_key=item_key,
                          target="PyObject_RichCompareBool")
    clean = report["clean"]
    assert clean["outcome"]["raised"] is None
    assert clean["outcome"]["calls"] == len(report["runs"]) > 0
    assert_references_given_back(clean, size, with_item)
    for nth, run in enumerate(report["runs"], start=1):
        assert run["outcome"]["failures"] == 1, nth
        assert_memory_error_unchanged(run["outcome"])
        # Nothing after the failed comparison was asked.
        assert run["outcome"]["calls"] == nth
        assert sorted(run["slots"]) == documented_slots(function, size, nth), nth
        assert_references_given_back(run, size, with_item)


@pytest.mark.parametrize("target", ["PyUnicode_FromString", "PyModule_AddObject"])
def test_failed_exec_step_leaves_no_module_and_a_later_import_works(shim, target):
    report = run_scenario(shim, "failed_import", target=target)
    first = report["first"]
    assert first["failures"] == 1
    assert_memory_error_unchanged(first)
    assert not first["in sys.modules"]
    assert first["module objects alive"] == 0
    if target == "PyModule_AddObject":
        # The essay's str was handed over and refused; the module gave its reference back.
        assert first["witness is the essay"]
        assert first["witness references"] == 0
    assert report["second"] == {"has about": True, "works": True}
