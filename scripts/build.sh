#!/usr/bin/env bash
# Configures and builds the module into a build folder for one interpreter, the one that
# scripts/find_python.sh picks. The default folder is build-X.Y, after the interpreter's
# version, so that builds for different versions never mix.
# Extra arguments go to CMake's configure step; those after -- to its build step.
# Usage: scripts/build.sh [BUILD_DIR] [-DOPTION=VALUE ...] [-- --target NAME]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
python=$("$here/scripts/find_python.sh")
# A relative path would be read by CMake from the build folder, not from here; the
# folder holding it is made absolute, the name kept (a venv's python is a link that
# must not be followed out of its environment).
[[ "$python" == /* || "$python" != */* ]] || python=$(cd "$(dirname "$python")" && pwd)/$(basename "$python")
build=build-$("$here/scripts/find_python.sh" --version "$python")
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then build=$1; shift; fi
case "$build" in /*) ;; *) build=$here/$build ;; esac
# The tuning compiled in: CAIRN_TUNING's (small for the checked builds), else release;
# named on every configure, so that a folder never keeps a tuning asked for before.
configure=(-DCAIRN_TUNING="${CAIRN_TUNING:-release}")
while [ $# -gt 0 ] && [ "$1" != "--" ]; do configure+=("$1"); shift; done
[ $# -eq 0 ] || shift
[ -n "${CI:-}" ] && configure+=(-DCAIRN_WARNINGS_AS_ERRORS=ON)
mkdir -p "$build"
log=$build/build.log
# Rounds run side by side may build the same folder (the sanitizers' build serves the
# suite and the exhaustive walk): one builds while the others wait, then finds it built.
exec 9>"$build/.lock"
flock 9
# CMake caches what it learnt of the interpreter under its path, and a venv's path can
# stay while the interpreter behind it changes version: a folder configured for another
# interpreter is configured afresh, not trusted.
identity="$("$python" -c 'import sys; print(sys.version, sys.base_prefix)')"
if [ -f "$build/CMakeCache.txt" ] && ! printf '%s\n' "$identity" | cmp -s - "$build/.interpreter"; then
  rm -rf "$build/CMakeCache.txt" "$build/CMakeFiles"
fi
printf '%s\n' "$identity" >"$build/.interpreter"
{ cmake -S "$here" -B "$build" -DPython3_EXECUTABLE="$python" "${configure[@]}" &&
  cmake --build "$build" --parallel "$@"; } >"$log" 2>&1 ||
  { cat "$log" >&2; echo "build failed (log: $log)" >&2; exit 1; }
