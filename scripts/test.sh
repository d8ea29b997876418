#!/usr/bin/env bash
# Builds the module and runs the whole test suite against it, under every tested CPython
# (tested_pythons.txt) found on this machine or in the Debian root
# (scripts/debian_root.sh), or under one.
# Usage: scripts/test.sh [--python PYTHON] [pytest arguments]
#   --python 3.12, --python 3.14d (a debug build), --python /path/to/python, or $PYTHON
#   set: that interpreter only (BUILD_DIR then picks another build folder).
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
. "$here/scripts/python_option.sh"
. "$here/scripts/side_by_side.sh"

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

if [ -n "${PYTHON:-}" ]; then
  python=$("$here/scripts/find_python.sh")
  version=$("$here/scripts/find_python.sh" --version "$python")
  status=0
  run_suite "$python" "${BUILD_DIR:-$here/build-$version}" "$@" || status=$?
  verdict[$version]=$status
  echo
  print_verdicts Python "$version" || true
  exit "$status"
fi

# Each tested version: found on this machine, else in the Debian root, else missing.
declare -A python_of
versions=()
missing=()
while read -r version; do
  if python=$("$here/scripts/find_python.sh" "$version" 2>/dev/null); then
    python_of[$version]=$python
  elif ! "$here/scripts/debian_root.sh" --has "$version"; then
    missing+=("$version")
    continue
  fi
  versions+=("$version")
done < <("$here/scripts/find_python.sh" --tested)
if [ ${#versions[@]} -eq 0 ]; then
  echo "test: no tested interpreter found ($("$here/scripts/find_python.sh" --tested | xargs));" \
    "set PYTHON=/path/to/python3.X" >&2
  exit 1
fi

suite_of() {
  if [ -n "${python_of[$1]:-}" ]; then
    run_suite "${python_of[$1]}" "$here/build-$1" "${pytest_arguments[@]}"
  else
    "$here/scripts/debian_root.sh" --run scripts/test.sh --python "$1" "${pytest_arguments[@]}"
  fi
}
pytest_arguments=("$@")
jobs=${CAIRN_TEST_JOBS:-$(nproc 2>/dev/null || echo 1)}
started=$SECONDS
side_by_side "$jobs" "$here/build-logs/test" suite_of "${versions[@]}"

echo
echo "==== the suite on each tested Python ($(( SECONDS - started )) s)"
failed=0
print_verdicts Python "${versions[@]}" || failed=1
if [ ${#missing[@]} -gt 0 ]; then
  echo "not found, so not tested: Python ${missing[*]} (the README's \"Supported versions\"" \
    "says where to get each)"
  if [ -n "${CI:-}" ]; then
    echo "test: CI requires every tested version" >&2
    failed=1
  fi
fi
exit "$failed"
