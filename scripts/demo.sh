#!/usr/bin/env bash
# Builds the module and runs its main job: a short demonstration of a priority queue,
# under the interpreter scripts/find_python.sh picks.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
python=$("$here/scripts/find_python.sh")
build=$here/build-$("$here/scripts/find_python.sh" --version "$python")
PYTHON=$python "$here/scripts/build.sh" "$build"
PYTHONPATH="$build" "$python" "$here/examples/demo.py" "$@"
