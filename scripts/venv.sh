#!/usr/bin/env bash
# Makes, or reuses, the project's virtual environment for one interpreter, with the
# pinned packages of the requirement files named as arguments (default:
# requirements/test.txt). Prints the environment's python.
# The interpreter is scripts/find_python.sh's choice; the environment is .venv-X.Y for
# its version X.Y, or $CAIRN_VENV.
# Under the "checked" profile (tests/profiles.py) requirements/typing.txt is left out:
# the type checkers serve only the tooling's tests, which that profile skips, and they
# are the slowest install, the more so under emulation.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
[ $# -gt 0 ] || set -- requirements/test.txt
wanted=()
for requirements; do
  [[ "${HYPOTHESIS_PROFILE:-} $requirements" == "checked requirements/typing.txt" ]] ||
    wanted+=("$requirements")
done
python=$("$here/scripts/find_python.sh")
version=$("$here/scripts/find_python.sh" --version "$python")
venv=${CAIRN_VENV:-$here/.venv-$version}
# Rounds run side by side may want the same environment at once: one makes or updates
# it while the others wait.
exec 9>"$venv.lock"
flock 9
# An environment left by another interpreter of a different version (or one whose base
# interpreter has gone) is made anew rather than trusted.
if [ ! -x "$venv/bin/python" ] ||
   [ "$("$here/scripts/find_python.sh" --version "$venv/bin/python" 2>/dev/null)" != "$version" ]; then
  rm -rf "$venv"
  "$python" -m venv "$venv" >&2
  "$venv/bin/python" -m pip install --quiet --disable-pip-version-check --upgrade "pip==25.3" >&2
fi
for requirements in "${wanted[@]}"; do
  stamp="$venv/.installed-$(basename "$requirements")"
  if [ ! -f "$stamp" ] || ! cmp -s "$here/$requirements" "$stamp"; then
    "$venv/bin/python" -m pip install --quiet --disable-pip-version-check -r "$here/$requirements" >&2
    cp "$here/$requirements" "$stamp"
  fi
done
printf '%s\n' "$venv/bin/python"
