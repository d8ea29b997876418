#!/usr/bin/env bash
# Builds the module and runs the whole test suite against it, under every tested CPython
# found on this machine (scripts/find_python.sh --all), or under one.
# Usage: scripts/test.sh [--python PYTHON] [pytest arguments]
#   --python 3.12, --python /path/to/python, or $PYTHON set: that interpreter only
#   (BUILD_DIR then picks another build folder).
# Each version gets its own environment (.venv-X.Y), build folder (build-X.Y), pytest
# cache and hypothesis database, so runs for different versions never share state.
# The versions run side by side, one per core (CAIRN_TEST_JOBS sets how many): each
# suite is one single-threaded process, so on 2 cores two of them halve the wall time;
# each version's output is printed whole once it ends. A summary closes the run: each
# version's verdict and the tested versions that were not found. With CI set, every
# tested version must be found.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

chosen=${PYTHON:-}
if [ "${1:-}" = "--python" ]; then
  chosen=${2:?--python needs a version (3.X) or a path}
  shift 2
fi

# Runs the suite under interpreter $1 with pytest arguments $3...; $2 is the build folder.
# Called where a failure must not end the script (set -e does not apply), so every step
# checks its own status.
run_suite() {
  local base=$1 build=$2 python version
  shift 2
  python=$(PYTHON=$base "$here/scripts/venv.sh" requirements/test.txt requirements/typing.txt) ||
    { echo "test: no environment for $base" >&2; return 3; }
  version=$("$here/scripts/find_python.sh" --version "$python") || return 3
  echo "==== Python $version: $("$python" -c 'import sys; print(sys.version.split()[0], sys.executable)')"
  PYTHON=$python "$here/scripts/build.sh" "$build" || return 4
  CAIRN_REQUIRE_TYPING=1 CAIRN_BUILD_DIR=$build PYTHONPATH="$build${PYTHONPATH:+:$PYTHONPATH}" \
    "$python" -m pytest "$here/tests" -o cache_dir="$build/pytest-cache" "$@"
}

if [ -n "$chosen" ]; then
  case "$chosen" in
    3.*) python=$("$here/scripts/find_python.sh" "$chosen") ;;
    *) python=$(PYTHON=$chosen "$here/scripts/find_python.sh") ;;
  esac
  version=$("$here/scripts/find_python.sh" --version "$python")
  status=0
  run_suite "$python" "${BUILD_DIR:-$here/build-$version}" "$@" || status=$?
  echo
  if [ "$status" -eq 0 ]; then
    echo "Python $version: passed (the one version asked for; make test runs them all)"
  elif [ "$status" -eq 4 ]; then
    echo "Python $version: FAILED to build"
  else
    echo "Python $version: FAILED (status $status)"
  fi
  exit "$status"
fi

missing_report=$(mktemp)
trap 'rm -f "$missing_report"' EXIT
mapfile -t pythons < <("$here/scripts/find_python.sh" --all 2>"$missing_report") || true
missing=$(sed -n 's/^find_python: not found: \([0-9. ]*\) (.*/\1/p' "$missing_report")
if [ ${#pythons[@]} -eq 0 ]; then
  cat "$missing_report" >&2
  echo "test: no tested interpreter found; set PYTHON=/path/to/python3.X" >&2
  exit 1
fi

cores=$(nproc 2>/dev/null || echo 1)
jobs=${CAIRN_TEST_JOBS:-$cores}
[ "$jobs" -ge 1 ] || jobs=1

versions=()
declare -A verdict
for python in "${pythons[@]}"; do
  versions+=("$("$here/scripts/find_python.sh" --version "$python")")
done

started=$SECONDS
if [ "$jobs" -eq 1 ]; then
  for index in "${!pythons[@]}"; do
    version=${versions[index]}
    status=0
    run_suite "${pythons[index]}" "$here/build-$version" "$@" || status=$?
    verdict[$version]=$status
  done
else
  # Side by side: each version writes to its own log, printed whole when it ends.
  declare -A job_of
  running=0
  finish_one() {
    local pid version status=0
    wait -n -p pid || status=$?
    version=${job_of[$pid]}
    cat "$here/build-$version/test.log"
    verdict[$version]=$status
    running=$(( running - 1 ))
  }
  for index in "${!pythons[@]}"; do
    [ "$running" -lt "$jobs" ] || finish_one
    version=${versions[index]}
    mkdir -p "$here/build-$version"
    run_suite "${pythons[index]}" "$here/build-$version" "$@" \
      >"$here/build-$version/test.log" 2>&1 &
    job_of[$!]=$version
    running=$(( running + 1 ))
  done
  while [ "$running" -gt 0 ]; do finish_one; done
fi

echo
echo "==== the suite on each tested Python ($(( SECONDS - started )) s)"
failed=0
for version in "${versions[@]}"; do
  if [ "${verdict[$version]}" -eq 0 ]; then
    echo "Python $version: passed"
  elif [ "${verdict[$version]}" -eq 4 ]; then
    echo "Python $version: FAILED to build (log: build-$version/build.log)"
    failed=1
  else
    echo "Python $version: FAILED (status ${verdict[$version]})"
    failed=1
  fi
done
if [ -n "$missing" ]; then
  echo "not found, so not tested: Python ${missing// /, }"
  if [ -n "${CI:-}" ]; then
    echo "test: CI requires every tested version (3.9 to 3.13)" >&2
    failed=1
  fi
fi
exit "$failed"
