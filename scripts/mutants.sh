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
# MUTANT_TIMEOUT the seconds one suite run may take (default 1200; running out counts
# as caught, since the suite did not pass).
#
# Each fault is a small patch whose first line, starting with "#", says what it breaks.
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
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) names+=("$1") ;;
  esac
  shift
done

python=${PYTHON:-$("$here/scripts/venv.sh" requirements/test.txt)}
timeout_seconds=${MUTANT_TIMEOUT:-1200}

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
mapfile -t sources < <(git ls-files CMakeLists.txt cmake common heap ops module _cairn.pyi 2>/dev/null)

run_one() {
  local name=$1 patch=$here/tests/mutants/$1.patch
  local copy=$scratch/$name log=$scratch/$name.log
  if [ ! -f "$patch" ]; then
    printf 'MISSED  %-34s no such fault\n' "$name"
    return
  fi
  local what
  what=$(head -n 1 "$patch" | sed 's/^# *//')
  mkdir -p "$copy"
  tar -C "$here" -cf - "${sources[@]}" | tar -C "$copy" -xf -
  if ! patch -s -p1 -d "$copy" <"$patch" >"$log" 2>&1; then
    printf 'MISSED  %-34s does not apply any more (%s)\n' "$name" "$what"
    return
  fi
  if ! { cmake -S "$copy" -B "$copy/build" -DPython3_EXECUTABLE="$python" &&
         cmake --build "$copy/build" --parallel 2; } >>"$log" 2>&1; then
    printf 'MISSED  %-34s does not build (%s)\n' "$name" "$what"
    return
  fi
  local status=0
  CAIRN_BUILD_DIR="$copy/build" PYTHONPATH="$copy/build" timeout "$timeout_seconds" \
    "$python" -m pytest "$here/tests" -x -q -p no:cacheprovider \
    -o addopts="" >>"$log" 2>&1 || status=$?
  case "$status" in
    0) printf 'MISSED  %-34s %s\n' "$name" "$what" ;;
    124) printf 'caught  %-34s %s (the suite ran out of time)\n' "$name" "$what" ;;
    *) printf 'caught  %-34s %s: %s\n' "$name" "$what" \
         "$(grep -m1 -E '^(FAILED|ERROR) ' "$log" | cut -c1-100 || echo "exit $status")" ;;
  esac
  rm -rf "$copy"
}
export -f run_one
export here scratch python timeout_seconds
export sources_list="${sources[*]}"

results=$scratch/results
printf '%s\n' "${names[@]}" |
  xargs -P "$jobs" -I{} bash -c 'sources=($sources_list); run_one "$1"' _ {} |
  tee "$results"

total=${#names[@]}
caught=$(grep -c '^caught' "$results" || true)
echo "$caught of $total planted faults caught"
[ "$caught" -eq "$total" ]
