#!/usr/bin/env bash
# Builds the module and runs its main job: a short demonstration of a priority queue.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
python=$("$here/scripts/find_python39.sh")
PYTHON=$python "$here/scripts/build.sh" build
PYTHONPATH="$here/build" "$python" "$here/examples/demo.py" "$@"
