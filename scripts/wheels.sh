#!/usr/bin/env bash
# Writes the release files to dist/ (emptied first): the sdist, made from the files git
# tracks, and from it one wheel for each tested CPython (tested_pythons.txt) found on
# this machine or in the Debian root, and one for each arm64 version whose root has been
# made, side by side (the nox session "build_wheel" runs scripts/build_wheel.sh; with CI
# set, every one must be found). Then proves them: auditwheel confirms each wheel's
# platform tag, twine checks every file's metadata, check-wheel-contents each wheel's
# files, and scripts/check_dist.py that each file carries LICENSE and the full metadata
# (license, requires-python, a classifier per tested version). The release tools run in
# .venv-release.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
fail() { echo "wheels: $*" >&2; exit 1; }
# The release tools want Python 3.11 or newer: the newest interpreter on this machine
# runs them.
newest=$(scripts/find_python.sh --newest 2>/dev/null) &&
  [[ ! "$(scripts/find_python.sh --version "$newest")" =~ ^3\.(9|10)$ ]] ||
  fail "the release tools (requirements/release.txt) need Python 3.11 or newer; none was found"
release=$(CAIRN_VENV=$here/.venv-release PYTHON=$newest scripts/venv.sh requirements/release.txt)
rm -rf dist
mkdir dist
scratch=$(mktemp -d "${TMPDIR:-/tmp}/cairn-wheels.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
echo "---- sdist"
source=.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # The files git tracks, as they stand in the work tree (git stash create records their
  # changes, and prints nothing when there are none): a stray file beside them never ships.
  source=$scratch/source
  mkdir "$source"
  tree=$(git stash create)
  git archive "${tree:-HEAD}" | tar -C "$source" -xf -
fi
"$release" -m build --sdist --outdir dist "$source" >"$scratch/sdist.log" 2>&1 ||
  { cat "$scratch/sdist.log" >&2; fail "the sdist failed"; }
sdist=$(ls dist/*.tar.gz)
echo "$sdist"

echo "---- a wheel for each Python, from the sdist"
scripts/nox.sh -s build_wheel -- "$here/$sdist" "$here/dist"
for wheel in dist/*.whl; do
  platform=manylinux_2_5_x86_64
  [[ "$wheel" != *_aarch64.whl ]] || platform=manylinux_2_17_aarch64
  report=$("$release" -m auditwheel show "$wheel" 2>&1 | grep -v '^WARNING: Location' | tr -s ' \n' ' ')
  [[ "$report" == *"consistent with the following platform tag: \"$platform\""*"requires no external shared libraries"* ]] ||
    { echo "$report" >&2; fail "auditwheel does not confirm $platform for $wheel"; }
  echo "$wheel: auditwheel: $platform, no external library"
done

echo "---- metadata"
"$release" -m twine --no-color check --strict dist/* 2>&1 | grep -v '^WARNING: Location'
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "twine check failed"
"$release" -m check_wheel_contents dist/*.whl || fail "check-wheel-contents found a fault in a wheel"
"$release" scripts/check_dist.py "$(scripts/find_python.sh --tested | tr '\n' ' ')" dist/*
echo "---- dist/"
ls -1 dist
