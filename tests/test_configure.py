"""Which interpreters configure accepts (cmake/FindCairnPython.cmake), shown with
stand-ins: a script that answers the finder's probe as a given interpreter would. No
interpreter this machine lacks is needed, and nothing is compiled."""
import shutil
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
TESTED = [line for line in (ROOT / "tested_pythons.txt").read_text().splitlines()
          if line and not line.startswith("#")]
OLDEST, NEWEST = TESTED[0], TESTED[-1]
NEWER = "3.%d" % (int(NEWEST.split(".")[1]) + 1)
NEWER_STILL = "3.%d" % (int(NEWEST.split(".")[1]) + 2)
RANGE = "%s to %s" % (OLDEST, NEWEST)

pytestmark = pytest.mark.skipif(shutil.which("cmake") is None, reason="needs cmake")


def configure(tmp_path, version, gil_disabled=0, implementation="cpython", *options):
    """Configures a build in tmp_path for a stand-in of that interpreter; returns the exit
    status and the messages."""
    stand_in = tmp_path / "python"
    stand_in.write_text("#!/bin/sh\nprintf '%s\\n%d\\n%s\\n'\n" % (version, gil_disabled,
                                                                  implementation))
    stand_in.chmod(0o755)
    completed = subprocess.run(
        ["cmake", "-S", str(ROOT), "-B", str(tmp_path / "build"),
         "-DPython3_EXECUTABLE=%s" % stand_in, *options],
        capture_output=True, text=True, timeout=120)
    # CMake wraps its messages; the texts are compared with the wrapping undone.
    return completed.returncode, " ".join(completed.stderr.split())


@pytest.mark.parametrize("version, gil_disabled, implementation, expected", [
    (NEWER, 0, "cpython", "is Python %s, newer than the tested range %s" % (NEWER, RANGE)),
    (NEWER_STILL, 0, "cpython", "configure with -DCAIRN_ALLOW_UNTESTED_PYTHON=ON"),
    (NEWEST, 1, "cpython", "is a free-threaded build (Py_GIL_DISABLED). Every guarantee of "
                           "_cairn rests on the global interpreter lock"),
    (NEWER, 1, "cpython", "is a free-threaded build"),
    ("3.8", 0, "cpython", "is Python 3.8; _cairn needs %s or newer (tested: %s)"
                          % (OLDEST, RANGE)),
    ("3.10", 0, "pypy", "is pypy, not CPython"),
], ids=["newer", "newer still", "newest, free-threaded", "newer, free-threaded", "3.8", "pypy"])
def test_refused_interpreters_are_named_with_the_reason(tmp_path, version, gil_disabled,
                                                        implementation, expected):
    status, errors = configure(tmp_path, version, gil_disabled, implementation)
    assert status != 0
    assert expected in errors


def test_an_untested_newer_version_builds_when_asked_with_a_warning(tmp_path):
    status, errors = configure(tmp_path, NEWER, 0, "cpython",
                               "-DCAIRN_ALLOW_UNTESTED_PYTHON=ON")
    assert "Building _cairn for Python %s, outside the tested range %s" % (NEWER, RANGE) \
        in errors
    assert "newer than the tested range" not in errors
    # The stand-in has no headers, so configure fails later, looking for them.
    assert status != 0 and "Could NOT find Python3" in errors


def test_the_option_does_not_lift_the_free_threading_refusal(tmp_path):
    status, errors = configure(tmp_path, NEWER, 1, "cpython",
                               "-DCAIRN_ALLOW_UNTESTED_PYTHON=ON")
    assert status != 0 and "is a free-threaded build" in errors
