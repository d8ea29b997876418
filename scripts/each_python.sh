#!/usr/bin/env bash
# The one driver of every chore run under each version: runs SCRIPT --python VERSION
# [ARGUMENTS] for each version, side by side (scripts/side_by_side.sh), each into a log
# of its own, and ends with each version's verdict. The scripts it drives do the rest
# through the same few pieces: scripts/venv.sh (the environment), scripts/build.sh (the
# build), and scripts/python_option.sh (--python, and re-entering a root that holds the
# version).
# Usage: scripts/each_python.sh [--python[=]VERSION]... SCRIPT [ARGUMENTS]
#   --python VERSION   these versions only (repeated for more), in that order; default:
#                      every tested version (tested_pythons.txt) found on this machine or
#                      in the Debian root (scripts/debian_root.sh), oldest first
# A VERSION is anything the scripts' --python takes (3.12, 3.15d, /path/to/python, or a
# name a root holds); one not at hand fails its verdict. With CI set, every tested
# version must be at hand.
# At most CAIRN_TEST_JOBS run at once (default: one a core this process may use): each
# run is mostly one single-threaded process, so two cores take two at once. The logs go
# to build-logs/SCRIPT/VERSION.log; status 10 from a run means that it did not build
# (pytest's own statuses stop at 5).
#
# Why not nox: nox runs its sessions one after another, and CI's time on two cores rests
# on two versions at once; and the versions this machine lacks live only inside a root,
# where nox, looking for python3.X on its own PATH, cannot see them, while each of the
# scripts re-enters the root by itself.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
. "$here/scripts/side_by_side.sh"

versions=()
while :; do
  case "${1:-}" in
    --python) versions+=("${2:?--python needs a version}"); shift 2 ;;
    --python=*) versions+=("${1#--python=}"); shift ;;
    *) break ;;
  esac
done
script=${1:?usage: scripts/each_python.sh [--python VERSION]... SCRIPT [ARGUMENTS]}
shift
arguments=("$@")

at_hand() {
  case "$1" in
    */*) [ -x "$1" ] ;;
    *) scripts/find_python.sh "$1" >/dev/null 2>&1 || scripts/debian_root.sh --has "$1" ;;
  esac
}

missing=()
if [ ${#versions[@]} -eq 0 ]; then
  for version in $(scripts/find_python.sh --tested); do
    if at_hand "$version"; then versions+=("$version"); else missing+=("$version"); fi
  done
  [ ${#versions[@]} -gt 0 ] || { echo "each_python: no tested interpreter found" \
    "($(scripts/find_python.sh --tested | xargs)); set PYTHON=/path/to/python3.X" >&2; exit 1; }
fi

# One run; a version not at hand is status 3, as an environment that cannot be made.
run_one() {
  at_hand "$1" || { echo "each_python: no Python $1 here or in the Debian root" >&2; return 3; }
  "$script" --python "$1" "${arguments[@]}"
}

started=$SECONDS
side_by_side "${CAIRN_TEST_JOBS:-$(nproc 2>/dev/null || echo 1)}" \
  "$here/build-logs/$(basename "$script" .sh)" run_one "${versions[@]}"
echo
echo "==== $(basename "$script") under each Python ($(( SECONDS - started )) s)"
failed=0
print_verdicts Python "${versions[@]}" || failed=1
if [ ${#missing[@]} -gt 0 ]; then
  echo "not found, so not run: Python ${missing[*]} (the README's \"Supported versions\"" \
    "says where to get each)"
  if [ -n "${CI:-}" ]; then
    echo "each_python: CI requires every tested version" >&2
    failed=1
  fi
fi
exit "$failed"
