"""What configure and install do for a user who builds from source: which interpreter
is taken when none is named, which ones are refused and how each refusal says what to
do (cmake/FindCairnPython.cmake, cmake/CairnPlatform.cmake), what a missing compiler or
missing headers are told, and where `cmake --install` puts the module. Interpreters are
mostly stand-ins, scripts that answer the finder's probe as a given interpreter would, so
no interpreter this machine lacks is needed; only the install is compiled, for the
interpreter of this session."""
import os
import shutil
import subprocess
import sys
import sysconfig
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
    (NEWER_STILL, 0, "cpython", "configure with -DCAIRN_ALLOW_UNTESTED_PYTHON=ON (with pip: "
                                "--config-settings=cmake.define.CAIRN_ALLOW_UNTESTED_PYTHON=ON"),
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
    assert status != 0 and "The headers of Python %s (Python.h) are missing" % NEWER in errors


def test_the_option_does_not_lift_the_free_threading_refusal(tmp_path):
    status, errors = configure(tmp_path, NEWER, 1, "cpython",
                               "-DCAIRN_ALLOW_UNTESTED_PYTHON=ON")
    assert status != 0 and "is a free-threaded build" in errors


# Platforms. A target named on the command line stands in for a foreign machine: the
# refusal comes before any compiler is looked for, so none is needed for it.
OVERRIDE = ("To configure anyway, use -DCAIRN_ALLOW_UNTESTED_PLATFORM=ON (with pip: "
            "--config-settings=cmake.define.CAIRN_ALLOW_UNTESTED_PLATFORM=ON")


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


# The missing pieces, each told in one line with the package that provides it.
def cmake_itself(tmp_path):
    """The path of CMake's own program, which runs with no PATH (`cmake` on the PATH may
    be a wrapper script that needs one)."""
    script = tmp_path / "where.cmake"
    script.write_text('message("${CMAKE_COMMAND}")\n')
    return subprocess.run(["cmake", "-P", str(script)], capture_output=True, text=True,
                          check=True).stderr.strip()


@pytest.mark.parametrize("environment, expected", [
    ({"CXX": "cairn-no-such-compiler"}, "the compiler that CXX names (cairn-no-such-compiler)"),
    ({"PATH": "/nonexistent"}, "no c++, g++ or clang++ is on the PATH"),
], ids=["CXX names none", "none on the PATH"])
def test_a_missing_compiler_is_named_with_its_package(tmp_path, environment, expected):
    completed = subprocess.run(
        [cmake_itself(tmp_path), "-S", str(ROOT), "-B", str(tmp_path / "build")],
        env=dict({k: v for k, v in os.environ.items() if k != "CXX"}, **environment),
        capture_output=True, text=True, timeout=120)
    errors = " ".join(completed.stderr.split())
    assert completed.returncode != 0
    assert "No C++ compiler: " + expected in errors
    assert "Debian/Ubuntu: g++; Fedora: gcc-c++" in errors


def test_missing_headers_are_named_with_their_package(tmp_path):
    # This session's interpreter, pointed at an include folder without Python.h.
    empty = tmp_path / "include"
    empty.mkdir()
    completed = subprocess.run(
        ["cmake", "-S", str(ROOT), "-B", str(tmp_path / "build"),
         "-DPython3_EXECUTABLE=" + sys.executable, "-DPython3_INCLUDE_DIR=%s" % empty],
        capture_output=True, text=True, timeout=120)
    errors = " ".join(completed.stderr.split())
    version = "%d.%d" % sys.version_info[:2]
    assert completed.returncode != 0
    assert ("The headers of Python %s (Python.h) are missing" % version) in errors
    assert ("Debian/Ubuntu: python%s-dev or python3-dev; Fedora: python3-devel" % version) \
        in errors


# The interpreter taken when none is named: the one the user runs. Stand-ins of three
# versions: the active environment's, python3 on the PATH, and the finder's own search,
# which would take the newest tested version it finds.
def stand_in(folder, name, version):
    folder.mkdir(parents=True, exist_ok=True)
    program = folder / name
    program.write_text("#!/bin/sh\ncase \"$2\" in *sys.executable*) echo \"$0\" ;;\n"
                       "*) printf '%s\\n0\\ncpython\\n' ;; esac\n" % version)
    program.chmod(0o755)
    return str(program)


@pytest.mark.parametrize("names", [
    {"PYTHON", "VIRTUAL_ENV", "python3"}, {"VIRTUAL_ENV", "python3"}, {"python3"},
], ids=["PYTHON first", "then the active environment", "then python3 on the PATH"])
def test_the_interpreter_the_user_runs_is_taken_first(tmp_path, names):
    programs = {"PYTHON": stand_in(tmp_path / "named", "python", OLDEST),
                "VIRTUAL_ENV": stand_in(tmp_path / "venv" / "bin", "python", OLDEST),
                "python3": stand_in(tmp_path / "path", "python3", OLDEST)}
    environment = {k: v for k, v in os.environ.items() if k not in ("PYTHON", "VIRTUAL_ENV")}
    environment["PATH"] = "%s:%s" % (tmp_path / "path" if "python3" in names else "",
                                      os.environ["PATH"])
    if "VIRTUAL_ENV" in names:
        environment["VIRTUAL_ENV"] = str(tmp_path / "venv")
    if "PYTHON" in names:
        environment["PYTHON"] = programs["PYTHON"]
    found = subprocess.run(["bash", str(ROOT / "scripts" / "find_python.sh")], env=environment,
                           capture_output=True, text=True, timeout=60).stdout.strip()
    first = next(name for name in ("PYTHON", "VIRTUAL_ENV", "python3") if name in names)
    assert found == programs[first]


# `cmake --install` honours the prefix, given at configure time or at install time, and
# puts the module where this interpreter looks for what is installed under that prefix.
@pytest.fixture(scope="module")
def built(tmp_path_factory):
    build = tmp_path_factory.mktemp("install") / "build"
    for command in (["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Debug",
                     "-DCAIRN_HOST_SHIM=OFF", "-DPython3_EXECUTABLE=" + sys.executable],
                    ["cmake", "--build", str(build), "--parallel", "2"]):
        subprocess.run(command, check=True, capture_output=True, timeout=600)
    return build


def test_the_default_prefix_is_the_interpreters_own(built):
    cache = (built / "CMakeCache.txt").read_text()
    assert "CMAKE_INSTALL_PREFIX:PATH=%s\n" % sysconfig.get_config_var("platbase") in cache


@pytest.mark.parametrize("when", ["configure", "install"])
def test_the_install_prefix_is_honoured(built, tmp_path, when):
    prefix = tmp_path / "prefix"
    install = ["cmake", "--install", str(built)]
    if when == "configure":
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(built),
                        "-DCMAKE_INSTALL_PREFIX=%s" % prefix],
                       check=True, capture_output=True, timeout=120)
    else:
        install += ["--prefix", str(prefix)]
    subprocess.run(install, check=True, capture_output=True, timeout=120)
    site = Path(sysconfig.get_path("platlib", vars={"base": str(prefix),
                                                    "platbase": str(prefix)}))
    installed = sorted(str(path.relative_to(prefix)) for path in prefix.rglob("*")
                       if path.is_file())
    suffix = sysconfig.get_config_var("EXT_SUFFIX")
    assert installed == sorted(str((site / name).relative_to(prefix))
                               for name in ("_cairn" + suffix, "_cairn-stubs/__init__.pyi"))


# The build backend: a range, not one release, so that a distribution building without
# isolation against another 1.x release is not refused; it holds the release the wheels
# are built with, and [tool.scikit-build] asks no newer one than the range allows.
def test_the_backend_is_a_range_that_holds_the_pinned_release():
    try:
        import tomllib
    except ImportError:
        import tomli as tomllib
    from packaging.requirements import Requirement
    from packaging.version import Version

    project = tomllib.loads((ROOT / "pyproject.toml").read_text())
    backend, = [Requirement(line) for line in project["build-system"]["requires"]]
    pinned, = [Requirement(line) for line in (ROOT / "requirements" / "build.txt")
               .read_text().splitlines() if line.startswith("scikit-build-core")]
    operators = {bound.operator for bound in backend.specifier}
    assert operators == {">=", "<"}, backend
    lowest = Version(next(bound.version for bound in backend.specifier
                          if bound.operator == ">="))
    assert Version(next(iter(pinned.specifier)).version) in backend.specifier
    assert Version(project["tool"]["scikit-build"]["minimum-version"]) <= lowest
