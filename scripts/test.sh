#!/usr/bin/env bash
# Builds the module and runs the whole test suite against it under Python 3.9.
# Extra arguments go to pytest. BUILD_DIR picks another build folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
python=$("$here/scripts/venv.sh" requirements/test.txt requirements/typing.txt)
build=${BUILD_DIR:-$here/build}
PYTHON=$python "$here/scripts/build.sh" "$build"
cd "$here"
CAIRN_REQUIRE_TYPING=1 CAIRN_BUILD_DIR=$build PYTHONPATH="$build${PYTHONPATH:+:$PYTHONPATH}" \
  "$python" -m pytest "$here/tests" "$@"
