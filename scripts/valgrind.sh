#!/usr/bin/env bash
# Runs the test suite under valgrind's memcheck against an optimised build of the small
# tiers (CAIRN_TUNING=small, so that short lists reach every tier and walk), built with
# debug information in its own folder (build-valgrind-X.Y; BUILD_DIR picks another), for
# the interpreter scripts/find_python.sh picks. The interpreter uses the C allocator, so
# every object is tracked; the interpreter's own noise is kept out by valgrind.supp, which
# never names the module. Any other error fails the run.
# Usage: scripts/valgrind.sh [--python 3.X|PATH] [pytest arguments]
#   (default: the fixed CI subset below)
#   scripts/valgrind.sh tests        the whole suite (several minutes)
. "$(dirname "$0")/python_option.sh"
version=$("$here/scripts/find_python.sh" --version "$("$here/scripts/find_python.sh")")
build=${BUILD_DIR:-$here/build-valgrind-$version}
python=$("$here/scripts/venv.sh" requirements/test.txt)
"$here/scripts/install_tools.sh" --check valgrind
PYTHON=$python "$here/scripts/build.sh" "$build" -DCMAKE_CXX_FLAGS=-g -DCAIRN_TUNING=small
[ $# -gt 0 ] || set -- tests/robustness tests/fuzz -q
cd "$here"
CAIRN_BUILD_DIR=$build CAIRN_UNDER_VALGRIND=1 PYTHONMALLOC=malloc \
  PYTHONPATH="$build${PYTHONPATH:+:$PYTHONPATH}" \
  valgrind --tool=memcheck --error-exitcode=99 --leak-check=no --track-origins=yes \
  --num-callers=30 --suppressions="$here/valgrind.supp" --quiet \
  "$python" -m pytest -p no:cacheprovider "$@"
