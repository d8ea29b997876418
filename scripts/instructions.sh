#!/usr/bin/env bash
# Instruction counts of every operation on every item kind, _cairn against the benchmark's
# unguarded libstdc++ peer and its raw peers (items compared straight), under valgrind's
# callgrind: figures that noise cannot move. Builds a Release module with the peers into
# build-instructions-X.Y/ (BUILD_DIR overrides), prints the table and compares it with the
# section of bench/instructions_baseline.json for this toolchain (the interpreter's
# release and the compiler): fails when a cell of ours is more than 2% above it (and, with
# CI set, when a cell has no figure there). A toolchain with no section is reported, with
# how to make its counts its baseline (--update-baseline), and does not fail. Then prints
# the goal rows in instructions and writes them to bench/out/instructions_goals.json; how
# the counts are taken: bench/README.md. The interpreter: --python or PYTHON, else the
# oldest tested version.
# Usage: scripts/instructions.sh [--python 3.X|PATH] [--update-baseline] [other options of bench/instructions.py]
. "$(dirname "$0")/python_option.sh"
export PYTHON=${PYTHON:-$("$here/scripts/find_python.sh" --tested | head -n 1)}
python=$("$here/scripts/find_python.sh")
build=${BUILD_DIR:-$here/build-instructions-$("$here/scripts/find_python.sh" --version "$python")}
"$here/scripts/install_tools.sh" --check valgrind
PYTHON=$python "$here/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DCAIRN_BUILD_BENCH=ON
[ -z "${CI:-}" ] || set -- --ci "$@"
cd "$here"
exec "$python" "$here/bench/instructions.py" --build "$build" "$@"
