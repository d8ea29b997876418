"""The scripts' way into the Debian roots (scripts/debian_root.sh) and the interpreter
finder they rest on, tried where they break: several runs entering a fresh root at once,
a root without /dev/fd, and apt sources of each form the machine may hold. Each case
works in a mount namespace of its own, on stand-ins, so nothing of the machine changes."""
import os
import shutil
import subprocess
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
SCRIPT = ROOT / "scripts" / "debian_root.sh"
BUNDLE = Path("/etc/ssl/certs/ca-certificates.crt")

pytestmark = pytest.mark.tooling


def namespace_refusal(prefix=()):
    """Why this place cannot give a test a private mount namespace, or None when it can.
    Mounts made in a namespace whose propagation stays shared could reach the machine, so
    a test that mounts runs only where a private one is had. A chroot whose "/" is no
    mount point (a distribution's package build, or inside one of the project's roots)
    refuses: unshare cannot change the propagation of a root that is not a mount.
    prefix: a command to run the trial under (a chroot, for the trial's own test)."""
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        return "needs root and unshare (a mount namespace, as the Debian roots themselves do)"
    trial = subprocess.run([*prefix, "unshare", "--mount", "--propagation", "private", "true"],
                           capture_output=True, text=True, timeout=60)
    if trial.returncode != 0:
        return ("no private mount namespace here (%s): '/' is no mount point, as in a chroot"
                % (trial.stderr.strip() or "unshare exited %d" % trial.returncode))
    return None


REFUSAL = namespace_refusal()
needs_namespace = pytest.mark.skipif(REFUSAL is not None, reason=str(REFUSAL))


def in_namespace(script, *arguments, env=None):
    """Runs the shell script in a private mount namespace of its own."""
    return subprocess.run(["unshare", "--mount", "--propagation", "private", "bash", "-c",
                           script, "bash", *arguments],
                          capture_output=True, text=True, timeout=120, env=env)


def bare_root(folder, more=()):
    """A root holding only what entering one runs (env, sh, cat and their libraries, and
    the programs named in more), stamped as made: none of the machine's settings yet."""
    programs = [shutil.which("env"), shutil.which("sh"), shutil.which("cat"), *more]
    libraries = []
    for program in programs:
        for line in subprocess.run(["ldd", program], capture_output=True, text=True,
                                   check=True).stdout.splitlines():
            libraries += [word for word in line.split() if word.startswith("/")]
    for path in programs + libraries:
        target = folder / path.lstrip("/")
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(os.path.realpath(path), target)
    packages = subprocess.run(["bash", str(SCRIPT), "--packages"], capture_output=True,
                              text=True, check=True).stdout
    (folder / ".cairn-packages").write_text(packages)


@needs_namespace
@pytest.mark.skipif(not BUNDLE.is_file(), reason="the machine has no certificate bundle")
@pytest.mark.skipif(shutil.which("bwrap") is None, reason="roots are entered with bwrap, "
                    "which is not here (a root holds none of its own)")
def test_runs_entering_a_fresh_root_at_once_all_get_in(tmp_path):
    root = tmp_path / "root"
    bare_root(root)
    env = dict(os.environ, CAIRN_DEBIAN_ROOT=str(root))
    enter = ["bash", str(SCRIPT), "--run", "/usr/bin/env"]
    with ThreadPoolExecutor(8) as pool:
        runs = list(pool.map(lambda _: subprocess.run(enter, capture_output=True, text=True,
                                                      timeout=120, env=env), range(8)))
    assert [(run.returncode, run.stderr) for run in runs] == [(0, "")] * 8
    assert all("CAIRN_IN_DEBIAN_ROOT=1" in run.stdout for run in runs)
    # Inside, the machine's bundle, mounted over the root's, which is left as it was.
    inside = subprocess.run(enter + ["cat", str(BUNDLE)], capture_output=True, timeout=120,
                            env=env)
    assert (inside.returncode, inside.stdout) == (0, BUNDLE.read_bytes())
    assert (root / BUNDLE.relative_to("/")).read_bytes() == b""


@pytest.mark.skipif(os.geteuid() != 0 or shutil.which("chroot") is None
                    or shutil.which("unshare") is None, reason="needs root, chroot and unshare")
def test_a_chroot_whose_root_is_no_mount_point_is_refused_with_its_reason(tmp_path):
    root = tmp_path / "root"
    bare_root(root, [shutil.which("unshare"), shutil.which("true")])
    reason = namespace_refusal(["chroot", str(root)])
    assert reason is not None and "cannot change root filesystem propagation" in reason


@needs_namespace
def test_the_finder_reads_its_list_with_no_dev_fd():
    # A bare chroot has no /dev/fd; a tmpfs over /dev gives the same here.
    finder = in_namespace('mount -t tmpfs none /dev && exec bash "$1" --tested',
                          str(ROOT / "scripts" / "find_python.sh"))
    assert finder.returncode == 0, finder.stderr
    tested = [line for line in (ROOT / "tested_pythons.txt").read_text().splitlines()
              if line and not line.startswith("#")]
    assert finder.stdout.split() == tested


ARCHIVE = "http://archive.example/debian"
OTHER = "http://other.example/debian"
SECURITY = "http://security.example/debian-security"


@pytest.mark.parametrize("files, expected", [
    ({"sources.list": "deb %s bookworm-security main\n"
                      "deb [arch=amd64 signed-by=/k.gpg] %s bookworm main\n"
                      "deb %s bookworm main\n" % (SECURITY, ARCHIVE, OTHER)},
     ARCHIVE),
    ({"sources.list.d/debian.sources":
      "Types: deb\n# a snapshot of the archive\nURIs: %s\nSuites: bookworm-security\n"
      "Components: main\n\nTypes: deb-src deb\n# the archive\nURIs: %s\n"
      "Suites: bookworm bookworm-updates\nComponents: main\n" % (SECURITY, ARCHIVE)},
     ARCHIVE),
    ({"sources.list.d/a.sources": "Types: deb-src\nURIs: %s\nSuites: bookworm\n" % OTHER,
      "sources.list.d/b.list": "deb %s bookworm main\n" % ARCHIVE,
      "sources.list.d/c.sources": "Types: deb\nURIs: %s\nSuites: bookworm\n" % OTHER},
     ARCHIVE),
    ({"sources.list": "deb %s trixie main\n" % OTHER,
      "sources.list.d/x.list.disabled": "deb %s bookworm main\n" % OTHER},
     None),
], ids=["one-line, options and other suites", "deb822 with comments",
        "apt's order across files", "no source of this release"])
@needs_namespace
def test_the_archive_is_the_one_the_machines_apt_uses(tmp_path, files, expected):
    apt = tmp_path / "apt"
    for name, text in files.items():
        (apt / name).parent.mkdir(parents=True, exist_ok=True)
        (apt / name).write_text(text)
    (apt / "sources.list.d").mkdir(exist_ok=True)
    release = tmp_path / "os-release"
    release.write_text("ID=debian\nVERSION_CODENAME=bookworm\n")
    env = {key: value for key, value in os.environ.items() if key != "CAIRN_DEBIAN_MIRROR"}
    found = in_namespace('mount --bind "$1" /etc/apt && mount --bind "$2" /etc/os-release &&'
                         ' exec bash "$3" --mirror', str(apt), str(release), str(SCRIPT),
                         env=env)
    if expected is None:
        assert found.returncode != 0
        assert "set CAIRN_DEBIAN_MIRROR" in found.stderr
    else:
        assert (found.returncode, found.stdout) == (0, expected + "\n"), found.stderr
