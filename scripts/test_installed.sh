#!/usr/bin/env bash
# Runs the whole test suite against the copy of the module installed in an environment,
# from a scratch folder outside the source tree, with nothing of a build folder on the
# path, mypy included (the environment needs requirements/test.txt and typing.txt).
# Usage: scripts/test_installed.sh ENVIRONMENT_PYTHON [pytest arguments]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
python=${1:?usage: scripts/test_installed.sh ENVIRONMENT_PYTHON [pytest arguments]}
shift
scratch=$(mktemp -d "${TMPDIR:-/tmp}/cairn-installed.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
unset PYTHONPATH CAIRN_BUILD_DIR
# The module is imported before pytest starts, from site-packages, so every test of this
# session uses that copy; the interpreter runs from the scratch folder, outside the tree.
cd "$scratch"
CAIRN_REQUIRE_TYPING=1 "$python" - "$here" "$@" <<'PYTHON'
import os, sys, sysconfig
here, extra = sys.argv[1], sys.argv[2:]
# Test paths are named from the tree's top folder, as for scripts/test.sh.
extra = [os.path.join(here, a) if not a.startswith("-") and
         os.path.exists(os.path.join(here, a.split("::")[0])) else a for a in extra]
sys.path[:] = [p for p in sys.path if p not in ("", os.getcwd())]
import _cairn
assert os.path.dirname(_cairn.__file__) == sysconfig.get_path("platlib"), _cairn.__file__
print("the suite against", _cairn.__file__, flush=True)
import pytest
sys.exit(pytest.main(["-c", os.path.join(here, "pytest.ini"), "--rootdir", here,
                      "-p", "no:cacheprovider", os.path.join(here, "tests"), *extra]))
PYTHON
