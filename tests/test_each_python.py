"""The driver that runs a chore under each version (scripts/each_python.sh), shown with a
stand-in chore and stand-in interpreters: each version's log comes out whole, each
verdict lands on its own version, and the status says whether all passed. Nothing is
built."""
import os
import re
import subprocess
from pathlib import Path

import pytest

pytestmark = pytest.mark.tooling

ROOT = Path(__file__).resolve().parent.parent

# The chore: prints three lines slowly (so that runs side by side would interleave them
# if the driver let them), then ends with the status its interpreter's name asks for.
CHORE = """#!/bin/sh
[ "$1" = --python ] || exit 99
version=$1 python=$2; shift 2
for line in 1 2 3; do echo "$(basename "$python") line $line of: $*"; sleep 0.2; done
case "$(basename "$python")" in
  passes*) exit 0 ;;
  fails) exit 1 ;;
  unbuilt) exit 10 ;;
esac
"""


def drive(tmp_path, names, jobs):
    chore = tmp_path / "cairn_stand_in_chore.sh"
    chore.write_text(CHORE)
    chore.chmod(0o755)
    arguments = []
    for name in names:
        interpreter = tmp_path / name
        if name != "absent":
            interpreter.write_text("#!/bin/sh\n")
            interpreter.chmod(0o755)
        arguments += ["--python", str(interpreter)]
    environment = dict(os.environ, CAIRN_TEST_JOBS=str(jobs))
    environment.pop("PYTHON", None)
    done = subprocess.run(["bash", str(ROOT / "scripts" / "each_python.sh"), *arguments,
                           str(chore), "-q", "two words"],
                          capture_output=True, text=True, env=environment, timeout=60)
    return done.returncode, done.stdout


def verdicts(output, tmp_path):
    return dict(re.findall(r"^Python %s/(\S+): (passed|FAILED[^(\n]*)" % re.escape(str(tmp_path)),
                           output, flags=re.MULTILINE))


def test_each_log_is_whole_and_each_verdict_is_its_own(tmp_path):
    # Three runs on two places: the third starts when one of the first two ends.
    names = ["fails", "passes", "unbuilt", "absent"]
    status, output = drive(tmp_path, names, jobs=2)
    assert status != 0
    assert verdicts(output, tmp_path) == {"fails": "FAILED ", "passes": "passed",
                                          "unbuilt": "FAILED to build", "absent": "FAILED "}
    assert "absent: FAILED (status 3)" in output
    for name in names[:3]:
        lines = [line for line in output.splitlines() if line.startswith(name + " line")]
        assert lines == ["%s line %d of: -q two words" % (name, n) for n in (1, 2, 3)]
        start = output.index(lines[0])
        assert output[start:].startswith("\n".join(lines))


def test_all_passing_passes(tmp_path):
    for jobs in (1, 3):
        status, output = drive(tmp_path, ["passes", "passes_too"], jobs)
        assert status == 0, output
        assert verdicts(output, tmp_path) == {"passes": "passed", "passes_too": "passed"}
