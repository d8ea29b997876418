#!/usr/bin/env bash
# Builds the wheel of one interpreter from an sdist, into a folder of the tree, without
# build isolation, in that version's environment (.venv-X.Y) with the pinned backend of
# requirements/build.txt (scripts/wheels.sh calls it for each tested version).
# Usage: scripts/build_wheel.sh [--python 3.X|PATH] SDIST FOLDER
# The platform tag is the oldest manylinux policy of the machine's architecture:
# manylinux_2_5_x86_64 (alias manylinux1_x86_64), or manylinux_2_17_aarch64 (alias
# manylinux2014_aarch64) for an arm64 version, in its root. The object names no library
# and uses no versioned symbol (it is linked -nostdlib and takes everything from the
# interpreter that loads it), so that policy holds as built, with no repair;
# scripts/wheels.sh has auditwheel confirm it.
. "$(dirname "$0")/python_option.sh"
usage="usage: scripts/build_wheel.sh [--python 3.X|PATH] SDIST FOLDER"
sdist=${1:?$usage}
folder=${2:?$usage}
python=$("$here/scripts/find_python.sh")
version=$("$here/scripts/find_python.sh" --version "$python")
tag=${version%-arm64}
tag=cp${tag/./}
platform=manylinux1_x86_64.manylinux_2_5_x86_64
[ "$(uname -m)" != aarch64 ] || platform=manylinux2014_aarch64.manylinux_2_17_aarch64
settings=()
[ -z "${CI:-}" ] || settings+=(--config-settings=cmake.define.CAIRN_WARNINGS_AS_ERRORS=ON)
builder=$(PYTHON=$python "$here/scripts/venv.sh" requirements/build.txt)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/cairn-wheel.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
"$builder" -m pip wheel --quiet --disable-pip-version-check --no-deps --no-build-isolation \
  --wheel-dir "$scratch/wheel" --config-settings=wheel.tags="$tag-$tag-$platform" \
  "${settings[@]}" "$sdist" >"$scratch/log" 2>&1 ||
  { cat "$scratch/log" >&2; echo "build_wheel: the wheel for Python $version failed" >&2; exit 1; }
mv "$scratch"/wheel/*.whl "$folder/"
