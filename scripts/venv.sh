#!/usr/bin/env bash
# Makes, or reuses, the project's Python 3.9 virtual environment (.venv, or $CAIRN_VENV)
# with the pinned packages of the requirement files named as arguments
# (default: requirements/test.txt). Prints the environment's python.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
venv=${CAIRN_VENV:-$here/.venv}
[ $# -gt 0 ] || set -- requirements/test.txt
python=$("$here/scripts/find_python39.sh")
if [ ! -x "$venv/bin/python" ] || [ "$("$venv/bin/python" -c 'import sys; print(sys.executable)' 2>/dev/null)" = "" ]; then
  "$python" -m venv "$venv" >&2
  "$venv/bin/python" -m pip install --quiet --disable-pip-version-check --upgrade "pip==25.3" >&2
fi
for requirements in "$@"; do
  stamp="$venv/.installed-$(basename "$requirements")"
  if [ ! -f "$stamp" ] || ! cmp -s "$here/$requirements" "$stamp"; then
    "$venv/bin/python" -m pip install --quiet --disable-pip-version-check -r "$here/$requirements" >&2
    cp "$here/$requirements" "$stamp"
  fi
done
printf '%s\n' "$venv/bin/python"
