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

pytestmark = [pytest.mark.tooling,
              pytest.mark.skipif(shutil.which("cmake") is None, reason="needs cmake")]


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


# Platforms. A target named on the command line stands in for a foreign machine: the
# refusal comes before any compiler is looked for, so none is needed for it.
OVERRIDE = "To configure anyway, use -DCAIRN_ALLOW_UNTESTED_PLATFORM=ON."


def configure_for(tmp_path, *options):
    completed = subprocess.run(
        ["cmake", "-S", str(ROOT), "-B", str(tmp_path / "build"),
         "-DPython3_EXECUTABLE=%s" % (tmp_path / "no-python"), *options],
        capture_output=True, text=True, timeout=120)
    return completed.returncode, " ".join(completed.stderr.split()), completed.stdout


@pytest.mark.parametrize("system, processor, expected", [
    ("Darwin", "arm64", "builds for Linux only, and the target is Darwin"),
    ("Windows", "AMD64", "builds for Linux only, and the target is Windows"),
    ("FreeBSD", "amd64", "builds for Linux only, and the target is FreeBSD"),
    ("Linux", "riscv64", "x86-64 and aarch64 Linux only, and the target processor is riscv64"),
    ("Linux", "i686", "the target processor is i686"),
    ("Linux", "armv7l", "the target processor is armv7l"),
])
def test_foreign_platforms_are_refused_first_with_the_reason(tmp_path, system, processor,
                                                             expected):
    status, errors, output = configure_for(tmp_path, "-DCMAKE_SYSTEM_NAME=" + system,
                                           "-DCMAKE_SYSTEM_PROCESSOR=" + processor)
    assert status != 0
    assert expected in errors and OVERRIDE in errors
    assert "compiler" not in output  # refused before one was looked for


@pytest.mark.parametrize("processor", ["x86_64", "aarch64"])
def test_the_built_platforms_pass_the_first_step(tmp_path, processor):
    status, errors, _ = configure_for(tmp_path, "-DCMAKE_SYSTEM_NAME=Linux",
                                      "-DCMAKE_SYSTEM_PROCESSOR=" + processor)
    assert "builds for" not in errors
    assert status != 0 and "no-python does not run" in errors  # the next step's refusal


def test_an_untested_platform_configures_when_asked_with_a_warning(tmp_path):
    status, errors, _ = configure_for(tmp_path, "-DCMAKE_SYSTEM_NAME=Linux",
                                      "-DCMAKE_SYSTEM_PROCESSOR=riscv64",
                                      "-DCAIRN_ALLOW_UNTESTED_PLATFORM=ON")
    assert "Configuring _cairn on an untested platform" in errors
    assert "the target processor is riscv64" in errors and OVERRIDE not in errors
    assert status != 0 and "no-python does not run" in errors


@pytest.mark.parametrize("pointer_size, refused", [(4, True), (8, False)])
def test_narrow_pointers_are_refused(tmp_path, pointer_size, refused):
    # The compiler's pointer size is known only after it has been probed; the check is
    # run here on its own, as configure runs it right after that probe.
    script = tmp_path / "pointers.cmake"
    script.write_text('include("%s")\ncairn_refuse_narrow_pointers()\n'
                      % (ROOT / "cmake" / "CairnPlatform.cmake"))
    completed = subprocess.run(
        ["cmake", "-DCMAKE_SYSTEM_NAME=Linux", "-DCMAKE_SYSTEM_PROCESSOR=x86_64",
         "-DCMAKE_SIZEOF_VOID_P=%d" % pointer_size, "-P", str(script)],
        capture_output=True, text=True, timeout=60)
    errors = " ".join(completed.stderr.split())
    assert (completed.returncode != 0) == refused
    assert ("builds for 64-bit targets only, and this compiler's pointers are 4 bytes wide"
            in errors) == refused
