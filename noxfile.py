"""The chores run under each tested CPython, and the rounds of continuous integration, as
nox sessions (scripts/nox.sh runs the pinned nox in .venv-nox-X.Y):

    scripts/nox.sh -s test              the whole suite under each tested version
    scripts/nox.sh -s "test(3.12)" -- -x -q   one version; pytest arguments after --
    scripts/nox.sh -t ci                the rounds of .ci/run
    scripts/nox.sh -l                   every session

Sessions run side by side (nox -j; at most CAIRN_TEST_JOBS at once, by default one a
core this process may use: each is mostly one single-threaded process), each one's
output printed whole when it ends, then a verdict a session. A session for a version
runs a script of scripts/ with --python VERSION, and the script does the rest: its
environment (scripts/venv.sh), its build (scripts/build.sh), and, for a version this
machine lacks, its way into the Debian root that holds it (scripts/python_option.sh).
That is why nox makes no environment of its own: 3.14 and 3.15 exist only inside a
root, where nox, on the machine, cannot find them.
A version not at hand is skipped, or, with CI set, fails. Each session logs, after each
command, the processor seconds (user and system) of the commands it has run, which a
loaded machine does not inflate as it does the wall clock; .ci/run prints them.
"""
import os
import resource
import subprocess
from pathlib import Path

import nox

HERE = Path(__file__).resolve().parent
SCRIPTS = HERE / "scripts"
TESTED = [line for line in (HERE / "tested_pythons.txt").read_text().splitlines()
          if line and not line.startswith("#")]
OLDEST, NEWEST = TESTED[0], TESTED[-1]
IN_ROOTS = subprocess.run([SCRIPTS / "debian_root.sh", "--versions"], check=True,
                          capture_output=True, text=True).stdout.split()
ARM64 = [version for version in IN_ROOTS if version.endswith("-arm64")]
DEBUG = [version for version in IN_ROOTS if version.endswith("d")]
# The newest tested version on the machine itself, named to the rounds that run on one
# version there (clang 14, coverage, the planted faults, the installs, the docs): the
# scripts' own default is the interpreter the user runs, which a machine may set to any.
NATIVE = {"PYTHON": subprocess.run([SCRIPTS / "find_python.sh", "--newest"],
                                   capture_output=True, text=True).stdout.strip()}

nox.options.default_venv_backend = "none"
nox.options.allow_parallel = True
nox.options.parallel = int(os.environ.get("CAIRN_TEST_JOBS") or len(os.sched_getaffinity(0)))
nox.options.sessions = ["test"]

# The rounds whose worth is their build's own checks on every operation take the
# "checked" profile (tests/profiles.py): the same tests have had the full count and
# sizes under the same version, on its wheel.
CHECKED = {"HYPOTHESIS_PROFILE": os.environ.get("HYPOTHESIS_PROFILE", "checked")}
# Those builds take the small tiers (heap/tuning.json), so that short lists reach every
# tier, walk and layout branch; the sanitizers', valgrind's and coverage's own scripts
# name them themselves.
SMALL = {"CAIRN_TUNING": "small"}
DEV_COUNT = {"HYPOTHESIS_PROFILE": "dev"}


def versions(names, in_ci=()):
    """The parameters of a session run for each of `names`, those of `in_ci` in CI."""
    return [nox.param(name, id=name, tags=["ci"] if name in in_ci else []) for name in names]


def at_hand(version):
    found = subprocess.run([SCRIPTS / "find_python.sh", version], capture_output=True)
    return found.returncode == 0 or subprocess.run(
        [SCRIPTS / "debian_root.sh", "--has", version], capture_output=True).returncode == 0


def run(session, *command, version=None, env=None):
    """Runs a script of scripts/ (or any command) from the tree's top folder."""
    if version and not at_hand(version):
        why = "no Python %s here or in a Debian root" % version
        session.error(why) if os.environ.get("CI") else session.skip(why)
    # A session run by a command of another (scripts/wheels.sh's) is counted in that one's.
    nested = "CAIRN_IN_SESSION" in os.environ
    try:
        session.run(*command, env={**(env or {}), "CAIRN_IN_SESSION": "1"}, external=True)
    finally:
        used = resource.getrusage(resource.RUSAGE_CHILDREN)
        if not nested:
            session.log("processor: %s %.0f s" % (session.name, used.ru_utime + used.ru_stime))


@nox.session
@nox.parametrize("version", versions(TESTED))
def test(session, version):
    """The whole suite against a build for one version (scripts/test.sh)."""
    run(session, "scripts/test.sh", "--python", version, *session.posargs, version=version)


@nox.session(tags=["ci"])
def wheels(session):
    """make wheels: the sdist and one wheel per version at hand, audited (scripts/wheels.sh)."""
    run(session, "scripts/wheels.sh")


@nox.session
@nox.parametrize("version", versions(TESTED + ARM64))
def build_wheel(session, version):
    """One version's wheel from the sdist: scripts/wheels.sh runs these, with SDIST FOLDER."""
    run(session, "scripts/build_wheel.sh", "--python", version, *session.posargs, version=version)


@nox.session(requires=["wheels"])
@nox.parametrize("version", versions(TESTED, in_ci=TESTED))
def check_wheel(session, version):
    """The whole suite on one version's wheel of dist/, installed: what ships, tested once
    per version. The oldest and the newest take the full count; the versions between take
    the everyday one, since what differs from one version to the next is the host's layer,
    which every test reaches whatever its count."""
    run(session, "scripts/check_wheel.sh", "--python", version, *session.posargs,
        version=version, env=None if version in (OLDEST, NEWEST) else DEV_COUNT)


@nox.session
@nox.parametrize("version", versions(ARM64, in_ci=ARM64))
def arm64(session, version):
    """The whole suite in an arm64 root under emulation, which costs many times the time:
    against a build of the small tiers, so that short lists reach every compiled loop,
    and with the "checked" profile, the full count and sizes having run under the same
    versions on x86-64. make wheels builds and audits the aarch64 wheels from the same
    sources."""
    run(session, "scripts/test.sh", "--python", version, "-q", *session.posargs,
        version=version, env={**CHECKED, **SMALL})


@nox.session
@nox.parametrize("version", versions(TESTED, in_ci=[OLDEST, NEWEST]))
def sanitize(session, version):
    """The whole suite against an AddressSanitizer + UBSan build."""
    run(session, "scripts/sanitize.sh", "--python", version, "-q", *session.posargs,
        version=version, env=CHECKED)


@nox.session
@nox.parametrize("version", versions(TESTED, in_ci=[NEWEST]))
def valgrind(session, version):
    """valgrind's memcheck on the fixed subset of scripts/valgrind.sh; in CI under the
    newest version, the sanitizers' rounds taking the oldest and the newest."""
    run(session, "scripts/valgrind.sh", "--python", version, *session.posargs,
        version=version, env=CHECKED)


@nox.session
@nox.parametrize("version", versions(TESTED, in_ci=[OLDEST, NEWEST]))
def instructions(session, version):
    """Instruction counts under callgrind against the committed baseline."""
    run(session, "scripts/instructions.sh", "--python", version, *session.posargs, version=version)


@nox.session(tags=["ci"])
def exhaustive(session):
    """The bounded-exhaustive walk, newest version: the release build to the full bound,
    then the sanitized one to a list shorter, every behaviour still walked on every list
    up to that length at a fraction of the cost: the sanitizers look for faults of memory,
    which the suite and the fuzzers also hunt on longer lists, not for wrong orders."""
    run(session, "scripts/exhaustive.sh", "--python", NEWEST, version=NEWEST)
    run(session, "scripts/exhaustive.sh", "--python", NEWEST, "--sanitize", "--longest", "6")


@nox.session
@nox.parametrize("version", versions(DEBUG, in_ci=DEBUG))
def debug(session, version):
    """The whole suite under a debug build of the interpreter, of the small tiers."""
    run(session, "scripts/test.sh", "--python", version, "-q", *session.posargs,
        version=version, env={**CHECKED, **SMALL})


@nox.session(tags=["ci"])
def coverage(session):
    """Native coverage of the whole suite, per template instantiation (tests/coverage/floors)."""
    run(session, "scripts/coverage.sh", *session.posargs, env=NATIVE)


@nox.session(tags=["ci"])
def clang(session):
    """The whole suite against a clang++-14 build, under the newest version on the machine
    itself (clang 14 comes from this machine's Debian). Its worth is the other compiler's
    code for every operation, so it takes the "checked" profile: the full count and sizes
    have run under the same version on its wheel."""
    run(session, "scripts/test.sh", "--python", NATIVE["PYTHON"], "-q", env={
        **CHECKED, "CXX": "clang++-14", "BUILD_DIR": str(HERE / "build-clang")})


FAULTS = sorted(patch.stem for patch in (HERE / "tests" / "mutants").glob("*.patch"))
FAULTS_IN_CI = [line for line in (HERE / "tests" / "mutants" / "ci.txt").read_text().splitlines()
                if line and not line.startswith("#")]
# The planted faults' suites run with the everyday count, in CI too: each fault is caught
# early in the suite.
DEV = {**DEV_COUNT, **NATIVE}


@nox.session(tags=["ci"])
def planted_control(session):
    """The unchanged sources, built and tested as a planted fault is: they must pass."""
    run(session, "scripts/mutants.sh", "_control", env=DEV)


@nox.session(requires=["planted_control"])
@nox.parametrize("fault", versions(FAULTS, in_ci=FAULTS_IN_CI))
def planted(session, fault):
    """One fault of tests/mutants/ planted, built and tested: passes when it is caught."""
    run(session, "scripts/mutants.sh", fault, env=DEV)


@nox.session(tags=["ci"])
def fuzz(session):
    """Coverage-guided fuzzing of the native code, 60 s; then the fast fuzzer, 60 s."""
    run(session, "scripts/fuzz.sh", "60")
    run(session, "scripts/fuzz.sh", "--fast", "60")


@nox.session(tags=["ci"])
def bench(session):
    """The benchmark harness in quick mode (nothing timed; its peers built with warnings as
    errors), oldest and newest version one after the other, as both write the quick run's
    folder; then the harness's tests with the peers, which the wheels' suites skip."""
    for version in (OLDEST, NEWEST):
        run(session, "scripts/bench.sh", "--python", version, "--quick", version=version)
    run(session, "scripts/test.sh", "--python", OLDEST, "-q", "tests/test_bench_harness.py",
        env={"BUILD_DIR": str(HERE / ("build-bench-" + OLDEST))})


@nox.session(allow_parallel=False)
@nox.parametrize("version", versions(TESTED))
def headline(session, version):
    """The benchmark's headline cells for one version (scripts/bench.sh --headline), one
    version at a time, never beside another session: no figure is taken under another's
    load."""
    run(session, "scripts/bench.sh", "--python", version, "--headline", *session.posargs,
        version=version)


@nox.session(tags=["ci"])
def docs(session):
    """The docs built by Sphinx with warnings as errors, every link and anchor within them
    checked (make docs)."""
    run(session, "scripts/docs.sh", env=NATIVE)


@nox.session(tags=["ci"])
def installs(session):
    """pip (isolated and not) and cmake --install, newest version on the machine itself."""
    run(session, "scripts/check_install.sh", env=NATIVE)
