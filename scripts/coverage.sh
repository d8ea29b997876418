#!/usr/bin/env bash
# Line and branch coverage of the native code by the whole test suite: builds the module
# with gcc's gcov counters (-DCAIRN_COVERAGE=ON: unoptimised, one translation unit) and
# the small tiers (CAIRN_TUNING=small, whose short lists enter every variant) into its own
# folder, runs the suite against it (the host-failure tests' child interpreters
# included), and reads the counters with gcovr, each template instantiation on its own.
# Writes BUILD_DIR/coverage/index.html (the annotated sources) and coverage.json, prints a
# table per file, the uncovered lines that tests/coverage/uncovered.txt does not explain,
# and `native coverage: lines L%, branches B%`; then each compiled sift, climb and
# construction variant (tests/coverage/variants) with the calls the suite made to it.
# Fails when either figure is below tests/coverage/floors, or a variant was never entered.
# Usage: scripts/coverage.sh [pytest arguments]     (BUILD_DIR: default build-coverage)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$here/build-coverage}
python=$(CAIRN_VENV=${CAIRN_COVERAGE_VENV:-$here/.venv-coverage} \
  "$here/scripts/venv.sh" requirements/test.txt requirements/coverage.txt)
PYTHON=$python "$here/scripts/build.sh" "$build" -DCAIRN_COVERAGE=ON -DCMAKE_CXX_COMPILER=g++ -DCAIRN_TUNING=small
# gcov must be the one of the compiler that wrote the counters.
gcov=gcov-$(g++ -dumpversion | cut -d. -f1)
command -v "$gcov" >/dev/null 2>&1 || gcov=gcov
# Only the one translation unit's counters are read: a folder that once held the sources
# compiled apart keeps their stale notes files, whose lines would count as never run.
unit=$build/CMakeFiles/_cairn.dir/Unity
report=$build/coverage
cd "$here"
find "$build" -name '*.gcda' -delete
rm -rf "$report"
mkdir -p "$report"
# The instrumented object has the counters' constructors and names their runtime's
# symbols, so the tests of the shipped object's shape do not apply to it.
CAIRN_BUILD_DIR=$build PYTHONPATH="$build${PYTHONPATH:+:$PYTHONPATH}" \
  "$python" -m pytest "$here/tests" --ignore="$here/tests/test_build_shape.py" \
  -p no:cacheprovider -q "$@" ||
  { status=$?; echo "coverage: the suite failed against the instrumented build (status $status)" >&2; exit "$status"; }
"$python" -m gcovr --root "$here" --object-directory "$build" --gcov-executable "$gcov" \
  --filter heap/ --filter ops/ --filter module/ --filter common/ "$unit" \
  --json "$report/coverage.json" --html-details "$report/index.html" >"$report/gcovr.log" 2>&1 ||
  { cat "$report/gcovr.log" >&2; echo "coverage: gcovr failed" >&2; exit 1; }
status=0
printf '\nper-instantiation coverage (HTML: %s)\n' "$report/index.html"
"$python" "$here/tests/coverage/summary.py" "$report/coverage.json" \
  "$here/tests/coverage/floors" "$here/tests/coverage/uncovered.txt" "$here" || status=1
printf '\neach compiled sift, climb and construction variant, and the calls the suite made to it\n'
"$python" "$here/tests/coverage/variants.py" "$gcov" "$unit" "$here/tests/coverage/variants" || status=1
exit "$status"
