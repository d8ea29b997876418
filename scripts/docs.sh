#!/usr/bin/env bash
# Builds the documentation (docs/, with Sphinx) into build-docs/html, for `make docs` and
# CI's docs round. The API reference is read from the module itself, so the module is
# built first, for the interpreter that runs Sphinx: $PYTHON, else the newest tested one
# on the machine, which must be 3.13 or newer (requirements/docs.txt). Warnings are
# errors, all of them reported (-W --keep-going), and the build is nitpicky (-n): a link
# to a page, a file or a heading anchor that does not exist fails it. The docs link to
# nothing outside themselves and the source, so no link check needs the network.
# Usage: scripts/docs.sh [sphinx-build arguments]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
python=$(scripts/find_python.sh "$([ -n "${PYTHON:-}" ] || echo --newest)") || exit 3
version=$(scripts/find_python.sh --version "$python")
[[ ! "$version" =~ ^3\.(9|10|11|12)$|-arm64$|d$ ]] ||
  { echo "docs: Sphinx (requirements/docs.txt) needs CPython 3.13 or newer, on this machine; found $version" >&2; exit 1; }
build=$here/build-$version
PYTHON=$python scripts/build.sh "$build"
sphinx=$(CAIRN_VENV=$here/.venv-docs PYTHON=$python scripts/venv.sh requirements/docs.txt)
rm -rf build-docs/html
PYTHONPATH=$build "$sphinx" -m sphinx -W --keep-going -n -q -b html "$@" docs build-docs/html
echo "docs: build-docs/html/index.html"
