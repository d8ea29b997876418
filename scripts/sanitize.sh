#!/usr/bin/env bash
# Builds the module with AddressSanitizer and UndefinedBehaviorSanitizer (gcc), its
# preconditions checked (CAIRN_ASSERT) and with the small tiers (CAIRN_TUNING=small, so
# that short lists reach every tier and walk), into its own folder, for the interpreter
# scripts/find_python.sh picks, and runs the whole test suite against it inside the stock
# interpreter, with both runtimes preloaded. Any sanitizer report ends the run with a
# non-zero status.
# Usage: scripts/sanitize.sh [--python 3.X|PATH] [pytest arguments]
#   e.g. scripts/sanitize.sh --python 3.13 tests/robustness -x
# Environment: BUILD_DIR (default build-sanitize-X.Y), HYPOTHESIS_PROFILE as for the suite.
. "$(dirname "$0")/python_option.sh"
version=$("$here/scripts/find_python.sh" --version "$("$here/scripts/find_python.sh")")
build=${BUILD_DIR:-$here/build-sanitize-$version}
python=$("$here/scripts/venv.sh" requirements/test.txt)
PYTHON=$python "$here/scripts/build.sh" "$build" -DCAIRN_SANITIZE=ON -DCMAKE_CXX_COMPILER=g++ -DCAIRN_TUNING=small
module=$(ls "$build"/_cairn*.so)
nm -D --undefined-only "$module" | grep -q __asan_init ||
  { echo "sanitize: $module is not instrumented" >&2; exit 1; }
. "$here/scripts/sanitized.sh"
cd "$here"
# Output is captured at the level of sys.stdout/stderr only, so that a report written to
# file descriptor 2 by a dying process reaches the terminal.
# The instrumented object carries the sanitizers' constructors and names their symbols,
# so the tests of the shipped object's shape do not apply to it; make test covers them.
"${sanitized[@]}" CAIRN_BUILD_DIR="$build" PYTHONPATH="$build${PYTHONPATH:+:$PYTHONPATH}" \
  "$python" -m pytest "$here/tests" --ignore="$here/tests/test_build_shape.py" \
  -p no:cacheprovider --capture=sys "$@" ||
  { status=$?; echo "sanitize: the suite failed under the sanitizers (status $status)" >&2; exit "$status"; }
