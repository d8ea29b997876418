#!/usr/bin/env bash
# Builds the module and runs its main job: a short demonstration of a priority queue.
# The interpreter is scripts/find_python.sh's
# choice: $PYTHON, else the active virtual environment's, else python3 on the PATH if it
# is a tested version, else the newest tested one found.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
python=$("$here/scripts/find_python.sh")
build=$here/build-$("$here/scripts/find_python.sh" --version "$python")
PYTHON=$python "$here/scripts/build.sh" "$build"
PYTHONPATH="$build" "$python" "$here/examples/demo.py" "$@"
