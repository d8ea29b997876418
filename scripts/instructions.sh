#!/usr/bin/env bash
# Instruction counts of every operation on every item kind, _cairn against the benchmark's
# unguarded libstdc++ peer and its raw peers (items compared straight), under valgrind's
# callgrind: figures that noise cannot move. Builds a Release module with the peers into
# build-instructions/ (BUILD_DIR overrides), prints the table and compares it with
# bench/instructions_baseline.json; fails when a cell of ours is more than 2% above its
# baseline (and, with CI set, when a cell has no baseline). Then prints the goal rows in
# instructions beside the wall-clock ratios of bench/results.json and writes them to
# bench/instructions_goals.json (shown by bench/results.md). PYTHON picks the interpreter
# (default: the 3.9 that scripts/find_python.sh 3.9 finds); each interpreter version has
# its own section in both files.
# Usage: scripts/instructions.sh [--update-baseline] [other options of bench/instructions.py]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
python=$(PYTHON=${PYTHON:-3.9} "$here/scripts/find_python.sh")
build=${BUILD_DIR:-$here/build-instructions}
"$here/scripts/install_tools.sh" --check valgrind
PYTHON=$python "$here/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DCAIRN_BUILD_BENCH=ON
[ -n "${CI:-}" ] && set -- --ci "$@"
cd "$here"
exec "$python" "$here/bench/instructions.py" --build "$build" "$@"
