#!/usr/bin/env bash
# Configures and builds the module into a build folder (default build/) for the
# project's Python 3.9; extra arguments go to CMake's configure step.
# Usage: scripts/build.sh [BUILD_DIR] [-DOPTION=VALUE ...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=build
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then build=$1; shift; fi
case "$build" in /*) ;; *) build=$here/$build ;; esac
python=${PYTHON:-$("$here/scripts/find_python39.sh")}
extra=()
[ -n "${CI:-}" ] && extra+=(-DCAIRN_WARNINGS_AS_ERRORS=ON)
mkdir -p "$build"
log=$build/build.log
if ! { cmake -S "$here" -B "$build" -DPython3_EXECUTABLE="$python" "${extra[@]}" "$@" &&
       cmake --build "$build" --parallel; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "build failed (log: $log)" >&2
  exit 1
fi
