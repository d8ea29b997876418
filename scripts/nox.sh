#!/usr/bin/env bash
# Runs nox, pinned by requirements/nox.txt in .venv-nox-X.Y, on the project's sessions
# (noxfile.py); arguments go to nox. It runs under the interpreter scripts/find_python.sh
# picks with PYTHON ignored: the sessions name their versions themselves.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
python=$(PYTHON= "$here/scripts/find_python.sh")
version=$("$here/scripts/find_python.sh" --version "$python")
nox=$(PYTHON=$python CAIRN_VENV=$here/.venv-nox-$version "$here/scripts/venv.sh" requirements/nox.txt)
cd "$here"
exec "$nox" -m nox "$@"
