#!/usr/bin/env bash
# Proves the wheels that `make wheels` wrote to dist/, each in a fresh environment of its
# own version, on this machine or in the Debian root (scripts/check_wheel.sh). With CI
# set, a wheel must be there for every tested version.
# Usage: scripts/check_wheels.sh [pytest arguments]
# With cores to spare the versions run side by side (CAIRN_TEST_JOBS sets how many).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
. "$here/scripts/side_by_side.sh"

fail() { echo "check_wheels: $*" >&2; exit 1; }

declare -A wheel_of
versions=()
while read -r version; do
  wheel=$(ls dist/cairn-*-cp${version/./}-cp${version/./}-*_"$(uname -m)".whl 2>/dev/null || true)
  if [ -z "$wheel" ]; then
    [ -z "${CI:-}" ] || fail "no wheel for Python $version in dist/ (make wheels)"
    continue
  fi
  wheel_of[$version]=$here/$wheel
  versions+=("$version")
done < <(scripts/find_python.sh --tested)
[ ${#versions[@]} -gt 0 ] || fail "no wheel in dist/; run make wheels first"

check_one() { "$here/scripts/check_wheel.sh" --python "$1" "${wheel_of[$1]}" "${pytest_arguments[@]}"; }
pytest_arguments=("$@")
jobs=${CAIRN_TEST_JOBS:-$(nproc 2>/dev/null || echo 1)}
side_by_side "$jobs" "$here/build-logs/wheels" check_one "${versions[@]}"

echo
echo "==== the suite against each installed wheel"
print_verdicts "Python wheel" "${versions[@]}"
