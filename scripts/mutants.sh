#!/usr/bin/env bash
# Plants each deliberate fault of tests/mutants/ in a scratch copy of the sources, builds
# it, runs the test suite against it, and prints one line per fault: caught, or MISSED.
# The last line is "N of M planted faults caught"; the status is non-zero unless every
# fault was caught (a fault that no longer applies or no longer builds counts as missed:
# the set must be kept in step with the code).
#
# Usage: scripts/mutants.sh [--ci] [--jobs N] [NAME ...]
#   NAME     run only these faults (file names without .patch)
#   --ci     run only the faults listed in tests/mutants/ci.txt
#   --jobs   faults built and tested at once (default: half the cores, at least 1)
# PYTHON picks the interpreter (default: the test suite's virtual environment);
# MUTANT_TIMEOUT the seconds one suite run may take (default 600; running out counts
# as caught, since the suite did not pass); MUTANT_TESTS the test paths to run instead
# of the whole suite (relative to the project, separated by spaces), to see whether one
# suite catches a fault on its own.
#
# Each fault is a small patch whose first line, starting with "#", says what it breaks.
# The unchanged sources are built and tested alongside, the same way: if that control
# run fails, every "caught" would mean nothing, so the status is then non-zero too.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

mode=all
jobs=$(( $(nproc) / 2 ))
[ "$jobs" -ge 1 ] || jobs=1
names=()
while [ $# -gt 0 ]; do
  case "$1" in
    --ci) mode=ci ;;
    --jobs) jobs=$2; shift ;;
    --jobs=*) jobs=${1#--jobs=} ;;
    -h|--help) sed -n '2,/^set /{/^set /!p}' "$0"; exit 0 ;;
    *) names+=("$1") ;;
  esac
  shift
done

python=${PYTHON:-$("$here/scripts/venv.sh" requirements/test.txt)}
timeout_seconds=${MUTANT_TIMEOUT:-600}

if [ ${#names[@]} -eq 0 ]; then
  if [ "$mode" = ci ]; then
    mapfile -t names < <(grep -v '^#' tests/mutants/ci.txt | sed '/^$/d')
  else
    mapfile -t names < <(ls tests/mutants/*.patch | xargs -n1 basename | sed 's/\.patch$//')
  fi
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/cairn-mutants.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# The sources a build needs, as they stand in the work tree.
mapfile -t sources < <(git ls-files CMakeLists.txt cmake tested_pythons.txt scripts/find_python.sh \
  common heap ops module _cairn.pyi tests/host_failures/host_shim.cpp \
  tests/host_failures/host_python.cpp 2>/dev/null)

# Names what stopped the suite: its first failing test, or the test running when the
# interpreter died (faulthandler's traceback names it).
first_failure() {
  local log=$1 status=$2 line
  line=$(grep -m1 -E '^(FAILED|ERROR) ' "$log" | sed -E 's/^(FAILED|ERROR) //; s/ - .*$//' | cut -c1-100 || true)
  if [ -z "$line" ]; then
    line=$(grep -E '^ *File ".*/tests/.*", line [0-9]+ in ' "$log" | tail -n 1 |
           sed -E 's|^ *File ".*/(tests/[^"]*)", line [0-9]+ in (.*)$|\1::\2|' || true)
    line="the interpreter died (status $status)${line:+ in $line}"
  fi
  printf '%s' "$line"
}

run_one() {
  local name=$1 patch=$here/tests/mutants/$1.patch
  local copy=$scratch/$name log=$scratch/$name.log
  if [ "$name" = _control ]; then
    patch=/dev/null
  elif [ ! -f "$patch" ]; then
    printf 'MISSED  %-34s no such fault\n' "$name"
    return
  fi
  local what started=$SECONDS
  what=$(head -n 1 "$patch" | sed 's/^# *//')
  mkdir -p "$copy"
  tar -C "$here" -cf - "${sources[@]}" | tar -C "$copy" -xf -
  if [ "$name" = _control ]; then
    :
  elif ! patch -s -p1 -d "$copy" <"$patch" >"$log" 2>&1; then
    printf 'MISSED  %-34s does not apply any more (%s)\n' "$name" "$what"
    return
  fi
  if ! { cmake -S "$copy" -B "$copy/build" -DPython3_EXECUTABLE="$python" &&
         cmake --build "$copy/build" --parallel 2; } >>"$log" 2>&1; then
    printf 'MISSED  %-34s does not build (%s)\n' "$name" "$what"
    return
  fi
  local status=0
  # In a subshell of its own, so that the shell's notice of a crash goes to the log too.
  (CAIRN_BUILD_DIR="$copy/build" PYTHONPATH="$copy/build" timeout "$timeout_seconds" \
    "$python" -m pytest "${test_paths[@]}" -x -q -p no:cacheprovider \
    -o addopts=""; exit $?) >>"$log" 2>&1 || status=$?
  if [ "$name" = _control ]; then
    if [ "$status" -eq 0 ]; then
      echo "control: the unchanged sources pass the suite" >"$scratch/control"
    else
      cp "$log" "$here/build-mutants-control.log"
      echo "control FAILED: the unchanged sources fail the suite ($(first_failure "$log" "$status"));" \
        "log in build-mutants-control.log" >"$scratch/control"
    fi
    rm -rf "$copy"
    return
  fi
  local took="($((SECONDS - started)) s)"
  case "$status" in
    0) printf 'MISSED  %-34s %s %s\n' "$name" "$what" "$took" ;;
    124) printf 'caught  %-34s %s: the suite ran out of time %s\n' "$name" "$what" "$took" ;;
    *) printf 'caught  %-34s %s: %s %s\n' "$name" "$what" "$(first_failure "$log" "$status")" "$took" ;;
  esac
  rm -rf "$copy"
}
export -f run_one first_failure
export here scratch python timeout_seconds
export sources_list="${sources[*]}"
# The suite's own files first, then its subfolders (robustness, the fuzz seeds), so that
# a fault's line names the most direct checker that fails.
if [ -n "${MUTANT_TESTS:-}" ]; then
  read -r -a test_paths <<<"$MUTANT_TESTS"
  test_paths=("${test_paths[@]/#/$here/}")
else
  test_paths=("$here"/tests/test_*.py "$here"/tests/*/)
fi
export test_paths_list="${test_paths[*]}"

results=$scratch/results
printf '%s\n' _control "${names[@]}" |
  xargs -P "$jobs" -I{} bash -c 'sources=($sources_list); test_paths=($test_paths_list); run_one "$1"' _ {} |
  tee "$results"

cat "$scratch/control" 2>/dev/null || echo "control FAILED: it did not run"
total=${#names[@]}
caught=$(grep -c '^caught' "$results" || true)
echo "$caught of $total planted faults caught"
grep -q '^control: ' "$scratch/control" 2>/dev/null && [ "$caught" -eq "$total" ]
