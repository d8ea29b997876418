#!/usr/bin/env bash
# Proves one wheel: installs it into a fresh virtual environment of its interpreter in a
# scratch folder, where it must be what pip picks for that interpreter and land in its
# site-packages, and runs the whole test suite against that installed copy, away from the
# source tree (scripts/test_installed.sh). scripts/check_wheels.sh calls it for each.
# Usage: scripts/check_wheel.sh [--python 3.X|PATH] WHEEL [pytest arguments]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/python_option.sh"
wheel=${1:?usage: scripts/check_wheel.sh [--python 3.X|PATH] WHEEL [pytest arguments]}
shift
base=$("$here/scripts/find_python.sh")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/cairn-wheel-check.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
pip_options=(--quiet --disable-pip-version-check)
echo "==== the wheel for Python $("$here/scripts/find_python.sh" --version "$base"): $(basename "$wheel")"
"$base" -m venv "$scratch/venv"
"$scratch/venv/bin/python" -m pip install "${pip_options[@]}" "pip==25.3"
"$scratch/venv/bin/python" -m pip install "${pip_options[@]}" \
  -r "$here/requirements/test.txt" -r "$here/requirements/typing.txt"
# --only-binary: pip must take the wheel as it is, never fall back to building.
"$scratch/venv/bin/python" -m pip install "${pip_options[@]}" --no-index --only-binary=:all: "$wheel"
"$here/scripts/test_installed.sh" "$scratch/venv/bin/python" "$@"
