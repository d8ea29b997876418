#!/usr/bin/env bash
# Proves the wheels that `make wheels` wrote to dist/: each is installed into a fresh
# virtual environment of its own version in a scratch folder, must be what pip picks for
# that interpreter and land in its site-packages, and the whole test suite then runs
# against that installed copy, away from the source tree (scripts/test_installed.sh).
# With CI set, a wheel must be there for every tested version.
# Usage: scripts/check_wheels.sh [pytest arguments]
# With cores to spare the versions run side by side (CAIRN_TEST_JOBS sets how many).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
TESTED_VERSIONS=(3.9 3.10 3.11 3.12 3.13)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/cairn-wheel-check.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
pip_options=(--quiet --disable-pip-version-check)

fail() { echo "check_wheels: $*" >&2; exit 1; }

# Installs wheel $2 into a fresh environment of interpreter $1 and runs the suite on it.
# Called where set -e does not apply, so the steps are chained.
check_one() {
  local base=$1 wheel=$2 version=$3 venv=$scratch/venv-$3
  echo "==== the wheel for Python $version: $(basename "$wheel")"
  "$base" -m venv "$venv" &&
  "$venv/bin/python" -m pip install "${pip_options[@]}" "pip==25.3" &&
  "$venv/bin/python" -m pip install "${pip_options[@]}" \
    -r requirements/test.txt -r requirements/typing.txt &&
  # --only-binary: pip must take the wheel as it is, never fall back to building.
  "$venv/bin/python" -m pip install "${pip_options[@]}" --no-index --only-binary=:all: "$wheel" &&
  "$here/scripts/test_installed.sh" "$venv/bin/python" "${pytest_arguments[@]}"
}

pytest_arguments=("$@")
wheels=()
versions=()
pythons=()
for version in "${TESTED_VERSIONS[@]}"; do
  wheel=$(ls dist/cairn-*-cp${version/./}-cp${version/./}-*.whl 2>/dev/null || true)
  if [ -z "$wheel" ]; then
    [ -z "${CI:-}" ] || fail "no wheel for Python $version in dist/ (make wheels)"
    continue
  fi
  wheels+=("$here/$wheel")
  versions+=("$version")
  pythons+=("$(scripts/find_python.sh "$version")")
done
[ ${#wheels[@]} -gt 0 ] || fail "no wheel in dist/; run make wheels first"

cores=$(nproc 2>/dev/null || echo 1)
jobs=${CAIRN_TEST_JOBS:-$(( cores / 3 ))}
[ "$jobs" -ge 1 ] || jobs=1
declare -A verdict job_of
running=0
finish_one() {
  local pid status=0
  wait -n -p pid || status=$?
  cat "$scratch/${job_of[$pid]}.log"
  verdict[${job_of[$pid]}]=$status
  running=$(( running - 1 ))
}
for index in "${!wheels[@]}"; do
  version=${versions[index]}
  if [ "$jobs" -eq 1 ]; then
    status=0
    check_one "${pythons[index]}" "${wheels[index]}" "$version" || status=$?
    verdict[$version]=$status
    continue
  fi
  [ "$running" -lt "$jobs" ] || finish_one
  check_one "${pythons[index]}" "${wheels[index]}" "$version" >"$scratch/$version.log" 2>&1 &
  job_of[$!]=$version
  running=$(( running + 1 ))
done
while [ "$running" -gt 0 ]; do finish_one; done

echo
echo "==== the suite against each installed wheel"
failed=0
for version in "${versions[@]}"; do
  if [ "${verdict[$version]}" -eq 0 ]; then
    echo "Python $version wheel: passed"
  else
    echo "Python $version wheel: FAILED (status ${verdict[$version]})"
    failed=1
  fi
done
exit "$failed"
