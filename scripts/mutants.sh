#!/usr/bin/env bash
# Plants one deliberate fault of tests/mutants/ in a scratch copy of the sources, builds
# it, runs the test suite against it, and prints one line: caught, or MISSED (failing).
# A fault that no longer applies or no longer builds counts as missed: the set must be
# kept in step with the code. NAME _control plants nothing: the unchanged sources must
# pass, or every "caught" would mean nothing.
# Usage: scripts/mutants.sh NAME     (the fault's file name without .patch, or _control)
# The nox sessions run it, side by side: "planted(NAME)" one fault, "planted" all of them,
# each after "planted_control"; CI plants those of tests/mutants/ci.txt.
# PYTHON picks the interpreter whose test environment (scripts/venv.sh) runs the suite;
# MUTANT_TIMEOUT the seconds one suite run may take (default 600; running out counts
# as caught, since the suite did not pass); MUTANT_TESTS the test paths to run instead
# of the whole suite (relative to the project, separated by spaces), to see whether one
# suite catches a fault on its own.
# Each fault is a small patch whose first line, starting with "#", says what it breaks.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
name=${1:?usage: scripts/mutants.sh NAME}
python=$("$here/scripts/venv.sh" requirements/test.txt)
patch=$here/tests/mutants/$name.patch
[ "$name" != _control ] || patch=/dev/null
[ -e "$patch" ] || { printf 'MISSED  %-34s no such fault\n' "$name"; exit 1; }
what=$(head -n 1 "$patch" | sed 's/^# *//')
scratch=$(mktemp -d "${TMPDIR:-/tmp}/cairn-mutants.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
log=$scratch/log
# The sources a build needs, as they stand in the work tree.
git ls-files -z CMakeLists.txt cmake tested_pythons.txt scripts/find_python.sh common heap ops \
  module _cairn.pyi tests/host_failures/host_shim.cpp tests/host_failures/host_python.cpp |
  tar --null -T - -cf - | tar -C "$scratch" -xf -
patch -s -p1 -d "$scratch" <"$patch" >"$log" 2>&1 ||
  { printf 'MISSED  %-34s does not apply any more (%s)\n' "$name" "$what"; exit 1; }
{ cmake -S "$scratch" -B "$scratch/build" -DPython3_EXECUTABLE="$python" &&
  cmake --build "$scratch/build" --parallel 2; } >>"$log" 2>&1 ||
  { printf 'MISSED  %-34s does not build (%s)\n' "$name" "$what"; exit 1; }
# The suite's own files first, then its subfolders (robustness, the fuzz seeds), so that
# a fault's line names the most direct checker that fails.
read -r -a tests <<<"${MUTANT_TESTS:-}"
tests=("${tests[@]/#/$here/}")
[ ${#tests[@]} -gt 0 ] || tests=("$here"/tests/test_*.py "$here"/tests/*/)
status=0
started=$SECONDS
# In a subshell of its own, so that the shell's notice of a crash goes to the log too.
(CAIRN_BUILD_DIR="$scratch/build" PYTHONPATH="$scratch/build" timeout "${MUTANT_TIMEOUT:-600}" \
  "$python" -m pytest "${tests[@]}" -x -q -p no:cacheprovider -o addopts=""; exit $?) \
  >>"$log" 2>&1 || status=$?
# What stopped the suite: its first failing test, or the test running when the
# interpreter died (faulthandler's traceback names it).
stopped=$(grep -m1 -E '^(FAILED|ERROR) ' "$log" | sed -E 's/^(FAILED|ERROR) //; s/ - .*$//' | cut -c1-100 || true)
if [ -z "$stopped" ] && [ "$status" -ne 124 ]; then
  stopped=$(grep -E '^ *File ".*/tests/.*", line [0-9]+ in ' "$log" | tail -n 1 |
            sed -E 's|^ *File ".*/(tests/[^"]*)", line [0-9]+ in (.*)$|\1::\2|' || true)
  stopped="the interpreter died (status $status)${stopped:+ in $stopped}"
fi
[ "$status" -ne 124 ] || stopped="the suite ran out of time"
if [ "$name" = _control ]; then
  [ "$status" -eq 0 ] && echo "control: the unchanged sources pass the suite" && exit 0
  cp "$log" "$here/build-mutants-control.log"
  echo "control FAILED: the unchanged sources fail the suite ($stopped); log in build-mutants-control.log"
  exit 1
fi
[ "$status" -ne 0 ] || { printf 'MISSED  %-34s %s (%d s)\n' "$name" "$what" $(( SECONDS - started )); exit 1; }
printf 'caught  %-34s %s: %s (%d s)\n' "$name" "$what" "$stopped" $(( SECONDS - started ))
