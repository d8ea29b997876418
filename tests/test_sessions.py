"""The sessions that run a chore under each version (noxfile.py, through scripts/nox.sh),
shown on a stand-in tree: the project's noxfile beside stand-in scripts and tested
versions. Each version's log comes out whole, each verdict lands on its own version, a
version not at hand is skipped (aborted, with CI set), the status says whether all
passed, and each session logs its processor seconds. Nothing is built."""
import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

pytestmark = pytest.mark.tooling

ROOT = Path(__file__).resolve().parent.parent

# The chore: prints three lines slowly (so that runs side by side would interleave them
# if the sessions let them), then ends with the status its version asks for.
CHORE = """#!/bin/sh
[ "$1" = --python ] || exit 99
version=$2; shift 2
for line in 1 2 3; do echo "$version line $line of: $*"; sleep 0.2; done
case "$version" in 3.1|3.5) exit 0 ;; 3.2) exit 1 ;; 3.3) exit 10 ;; esac
"""
# Version 3.4 is nowhere; no Debian root holds anything.
FINDER = '#!/bin/sh\n[ "$1" != 3.4 ]\n'
ROOTS = '#!/bin/sh\n[ "$1" = --versions ]\n'


def drive(tmp_path, versions, jobs, ci=False):
    tree = tmp_path / "tree"
    (tree / "scripts").mkdir(parents=True, exist_ok=True)
    shutil.copy(ROOT / "noxfile.py", tree)
    (tree / "tested_pythons.txt").write_text("# stand-ins\n" + "\n".join(versions) + "\n")
    (tree / "tests" / "mutants").mkdir(parents=True, exist_ok=True)
    (tree / "tests" / "mutants" / "ci.txt").write_text("")
    for name, text in [("test.sh", CHORE), ("find_python.sh", FINDER), ("debian_root.sh", ROOTS)]:
        (tree / "scripts" / name).write_text(text)
        (tree / "scripts" / name).chmod(0o755)
    environment = {key: value for key, value in os.environ.items()
                   if key not in ("PYTHON", "CI", "CAIRN_TEST_JOBS", "CAIRN_IN_SESSION")}
    environment.update(CAIRN_TEST_JOBS=str(jobs), **({"CI": "true"} if ci else {}))
    done = subprocess.run(["bash", str(ROOT / "scripts" / "nox.sh"), "--noxfile",
                           str(tree / "noxfile.py"), "--no-color", "-s", "test", "--",
                           "-q", "two words"],
                          capture_output=True, text=True, env=environment, timeout=300)
    return done.returncode, done.stdout + done.stderr


def verdicts(output):
    return dict(re.findall(r"^nox > \* test\((\S+)\): (\w+)", output, flags=re.MULTILINE))


def test_each_log_is_whole_and_each_verdict_is_its_own(tmp_path):
    # Four runs on two places: the third starts when one of the first two ends.
    status, output = drive(tmp_path, ["3.2", "3.1", "3.3", "3.4"], jobs=2)
    assert status != 0
    assert verdicts(output) == {"3.2": "failed", "3.1": "success", "3.3": "failed",
                                "3.4": "skipped"}, output
    assert "no Python 3.4 here or in a Debian root" in output
    for version in ("3.2", "3.1", "3.3"):
        lines = [line for line in output.splitlines() if line.startswith(version + " line")]
        assert lines == ["%s line %d of: -q two words" % (version, n) for n in (1, 2, 3)]
        start = output.index(lines[0])
        assert output[start:].startswith("\n".join(lines))


@pytest.mark.parametrize("ci, passes", [(False, True), (True, False)], ids=["here", "in CI"])
def test_a_version_not_at_hand_fails_only_in_ci(tmp_path, ci, passes):
    status, output = drive(tmp_path, ["3.1", "3.4"], jobs=2, ci=ci)
    assert (status == 0) == passes, output
    assert verdicts(output) == {"3.1": "success", "3.4": "skipped" if passes else "aborted"}


def test_all_passing_passes(tmp_path):
    for jobs in (1, 3):
        status, output = drive(tmp_path, ["3.1", "3.5"], jobs)
        assert status == 0, output
        assert verdicts(output) == {"3.1": "success", "3.5": "success"}
        # The figure .ci/run adds up, one a session.
        assert sorted(re.findall(r"^nox > processor: test\((\S+)\) \d+ s$", output,
                                 flags=re.MULTILINE)) == ["3.1", "3.5"]
