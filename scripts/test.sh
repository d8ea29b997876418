#!/usr/bin/env bash
# Builds the module and runs the whole test suite against it, under one CPython, or,
# given none, under every tested one (the nox session "test" of noxfile.py: side by side,
# each version's log printed whole, then a verdict each, the versions not found skipped).
# Usage: scripts/test.sh [--python PYTHON] [pytest arguments]
#   --python 3.12, --python 3.14d (a debug build), --python /path/to/python, or $PYTHON
#   set: that interpreter only (BUILD_DIR then picks another build folder).
# Each version gets its own environment (.venv-X.Y), build folder (build-X.Y), pytest
# cache and hypothesis database, so runs for different versions never share state.
. "$(dirname "$0")/python_option.sh"
cd "$here"
if [ -z "${PYTHON:-}" ]; then
  # nox passes a run whose every version is skipped: finding none fails here.
  "$here/scripts/find_python.sh" --all >/dev/null 2>&1 || "$here/scripts/debian_root.sh" --path >/dev/null ||
    { echo "test: no tested interpreter found; set PYTHON=/path/to/python3.X" >&2; exit 1; }
  exec "$here/scripts/nox.sh" -s test -- "$@"
fi
python=$("$here/scripts/venv.sh" requirements/test.txt requirements/typing.txt) ||
  { echo "test: no environment for $PYTHON" >&2; exit 3; }
version=$("$here/scripts/find_python.sh" --version "$python") || exit 3
build=${BUILD_DIR:-$here/build-$version}
echo "==== Python $version: $("$python" -c 'import sys; print(sys.version.split()[0], sys.executable)')"
PYTHON=$python "$here/scripts/build.sh" "$build" || exit 10
CAIRN_REQUIRE_TYPING=1 CAIRN_BUILD_DIR=$build PYTHONPATH="$build${PYTHONPATH:+:$PYTHONPATH}" \
  exec "$python" -m pytest "$here/tests" -o cache_dir="$build/pytest-cache" "$@"
