"""Each checked build is the build it claims to be. A debug interpreter's checks see only
reference operations compiled against its own configuration, a sanitizer sees only
instrumented code, and gcov counts only code built with its counters: a build that lost
its flags would pass every other test while checking nothing.

Each test runs in its own round only, known by what the round itself set up, never by the
object under test: a debug interpreter, a sanitizer runtime loaded into the process, or
the options the build folder was configured with (CAIRN_BUILD_DIR, set by the scripts).
"""
import os
import shutil
import subprocess
import sys

import pytest

import _cairn

SHARED_OBJECT = os.path.abspath(_cairn.__file__)
DEBUG_INTERPRETER = hasattr(sys, "gettotalrefcount")


def configured_options():
    """NAME -> VALUE of the CMake cache that built the loaded module, when the module was
    loaded from CAIRN_BUILD_DIR; else empty (an installed copy, say)."""
    build = os.environ.get("CAIRN_BUILD_DIR")
    if not build or not os.path.isfile(os.path.join(build, "CMakeCache.txt")) or \
            not os.path.samefile(os.path.dirname(SHARED_OBJECT), build):
        return {}
    options = {}
    with open(os.path.join(build, "CMakeCache.txt")) as cache:
        for line in cache:
            name, _, value = line.strip().partition("=")
            if value and not name.startswith(("#", "//")):
                options[name.partition(":")[0]] = value
    return options


def sanitizer_runtime_loaded():
    with open("/proc/self/maps") as maps:
        return "libasan" in maps.read()


OPTIONS = configured_options()
SANITIZED_ROUND = OPTIONS.get("CAIRN_SANITIZE") == "ON" or sanitizer_runtime_loaded()
COVERAGE_ROUND = OPTIONS.get("CAIRN_COVERAGE") == "ON"


def undefined_symbols():
    if shutil.which("nm") is None:
        pytest.skip("needs binutils (nm)")
    listing = subprocess.run(["nm", "-D", "--undefined-only", SHARED_OBJECT], check=True,
                             capture_output=True, text=True).stdout
    return {line.split()[-1] for line in listing.splitlines()}


# The functions through which a debug build's Py_INCREF, Py_DECREF and their checks reach
# the interpreter (which ones depends on the version); a module compiled against the
# release configuration calls none of them.
DEBUG_REFERENCE_FUNCTIONS = {"_Py_INCREF_IncRefTotal", "_Py_DECREF_DecRefTotal",
                             "_Py_NegativeRefcount", "_Py_RefTotal"}


@pytest.mark.skipif(not DEBUG_INTERPRETER, reason="a debug interpreter's round only")
def test_the_module_is_compiled_against_the_debug_configuration():
    assert undefined_symbols() & DEBUG_REFERENCE_FUNCTIONS, (
        "the module takes none of the debug build's reference-count functions: it was "
        "compiled against a release pyconfig.h")


@pytest.mark.skipif(not DEBUG_INTERPRETER, reason="a debug interpreter's round only")
@pytest.mark.parametrize("replace", [_cairn.heapreplace, _cairn.heappushpop,
                                     _cairn._heapreplace_max],
                         ids=["heapreplace", "heappushpop", "_heapreplace_max"])
def test_the_interpreters_reference_total_balances_over_calls(replace):
    # Each call keeps the item it is given and hands back the one it takes out, which the
    # caller drops: over the loop the interpreter's total of references comes back where
    # it was. Floats, not small ints, whose references are not counted from 3.12 on.
    items = [float(number) for number in range(1000)]
    heap = [items[0]]
    drifts = []
    for _ in range(2):  # the first round makes what is made once (caches, specialisations)
        before = sys.gettotalrefcount()
        for item in items:
            replace(heap, item)
        drifts.append(sys.gettotalrefcount() - before)
    assert abs(drifts[-1]) < 20, drifts


@pytest.mark.skipif(not SANITIZED_ROUND, reason="the sanitizers' round only")
def test_the_sanitized_module_is_instrumented():
    symbols = undefined_symbols()
    assert any(name.startswith("__asan_") for name in symbols)
    assert any(name.startswith("__ubsan_") for name in symbols)


@pytest.mark.skipif(not COVERAGE_ROUND, reason="the coverage round only")
def test_the_coverage_build_counts(tmp_path):
    # A child process writes its counters when it exits; GCOV_PREFIX sends them here
    # rather than into the round's own.
    environment = dict(os.environ, GCOV_PREFIX=str(tmp_path), GCOV_PREFIX_STRIP="0",
                       PYTHONPATH=os.path.dirname(SHARED_OBJECT))
    subprocess.run([sys.executable, "-c", "import _cairn; _cairn.heapify([2, 1])"],
                   env=environment, check=True)
    assert list(tmp_path.rglob("*.gcda"))


def test_preconditions_are_checked_in_the_checked_builds_only():
    # The debug interpreters' and the sanitizers' builds check the written preconditions
    # (CAIRN_ASSERT, whose failures carry this text); a release build carries none.
    with open(SHARED_OBJECT, "rb") as module:
        carries_checks = b"cairn: precondition failed" in module.read()
    assert carries_checks == (DEBUG_INTERPRETER or SANITIZED_ROUND)
