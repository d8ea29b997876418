#!/usr/bin/env bash
# Finds the CPython interpreters the module is tested on (tested_pythons.txt), for the
# scripts and for configure (cmake/FindCairnPython.cmake runs it to find an interpreter).
# Usage:
#   scripts/find_python.sh            one interpreter: $PYTHON if set (a path, or a version
#                                     3.X), else the active virtual environment's
#                                     ($VIRTUAL_ENV), else python3 on the PATH if it is a
#                                     tested version, else --newest
#   scripts/find_python.sh --newest   the newest tested interpreter found
#   scripts/find_python.sh 3.12       the interpreter of that version ($PYTHON if it is
#                                     one; 3.12-arm64: an aarch64 one)
#   scripts/find_python.sh --all      every tested version found, newest patch release of
#                                     each, one path a line, oldest first; the tested
#                                     versions not found are named on stderr
#   scripts/find_python.sh --version PATH   X.Y of the interpreter at PATH: X.Yd for a debug
#                                     build (never taken for X.Y: its objects differ),
#                                     X.Y-arm64 for an aarch64 one (so that its build folder
#                                     and environment never mix with x86-64's)
#   scripts/find_python.sh --tested   the tested versions, oldest first
#   scripts/find_python.sh --probe PATH   the interpreter's version, whether it is
#                                     free-threaded, its implementation (configure's test)
# Candidates of a version are pyenv's installs, then python3.X, python3 on the PATH and
# the usual folders. A pyenv shim exits non-zero unless a version is selected, and a
# free-threaded build cannot take the module, so every candidate is run rather than
# trusted by its name.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
# Read through a here-string, not a process substitution: a bare chroot has no /dev/fd.
mapfile -t TESTED_VERSIONS <<<"$(sed -e '/^#/d' -e '/^$/d' "$here/tested_pythons.txt")"
range="${TESTED_VERSIONS[0]} to ${TESTED_VERSIONS[-1]}"

# On an aarch64 machine (an arm64 root included) a version named 3.X is its aarch64 one.
native() {
  [[ "$1" == *-arm64 || "$(uname -m)" != aarch64 ]] && printf '%s\n' "$1" || printf '%s\n' "$1-arm64"
}

# The one probe of an interpreter, configure's too (--probe): prints three lines for the
# interpreter at $1, its version X.Y (X.Yd for a debug build, X.Y-arm64 for an aarch64
# one), 1 if it is free-threaded (else 0), and its implementation's name; fails if it
# does not run.
describe() {
  [ -x "$1" ] || return 1
  "$1" -c 'import platform, sys, sysconfig
debug = "d" if hasattr(sys, "gettotalrefcount") else ""
arm64 = "-arm64" if platform.machine() in ("aarch64", "arm64") else ""
print("%d.%d%s%s" % (sys.version_info[:2] + (debug, arm64)))
print(sysconfig.get_config_var("Py_GIL_DISABLED") or 0)
print(sys.implementation.name)' 2>/dev/null
}

# Prints "X.Y" (X.Yd, X.Y-arm64) for a working CPython with the interpreter lock at $1;
# fails otherwise.
probe() {
  local facts
  facts=$(describe "$1") || return 1
  set -- $facts
  [ "$2 $3" = "0 cpython" ] && printf '%s\n' "$1"
}

# Prints every candidate path, best first within each version (newest patch release).
candidates() {
  local root name
  for root in "${PYENV_ROOT:-}" "${HOME:-/root}/.pyenv"; do
    [ -z "$root" ] || ls -d "$root"/versions/3.*/bin/python3 2>/dev/null | sort -rV
  done
  for name in "${TESTED_VERSIONS[@]}"; do
    command -v "python$name" 2>/dev/null
    printf '%s\n' "/usr/local/bin/python$name" "/usr/bin/python$name"
    command -v "python$name-dbg" "python${name}d" 2>/dev/null
  done
  command -v python3 2>/dev/null
}

# Prints the first working candidate of version $1.
find_version() {
  local candidate wanted
  wanted=$(native "$1")
  while read -r candidate; do
    [ "$(probe "$candidate")" != "$wanted" ] || { printf '%s\n' "$candidate"; return 0; }
  done <<<"$(candidates)"
  return 1
}

# Whether 3.X, 3.Xd or 3.X-arm64 is a tested version.
is_tested() { local name=${1%-arm64}; [[ " ${TESTED_VERSIONS[*]} " == *" ${name%d} "* ]]; }

case "${1:-}" in
  --all)
    missing=()
    for version in "${TESTED_VERSIONS[@]}"; do
      find_version "$version" || missing+=("$version")
    done
    [ ${#missing[@]} -eq 0 ] ||
      echo "find_python: not found: ${missing[*]} (tested: ${TESTED_VERSIONS[*]})" >&2
    [ ${#missing[@]} -lt ${#TESTED_VERSIONS[@]} ]
    ;;
  --tested) printf '%s\n' "${TESTED_VERSIONS[@]}" ;;
  --probe) describe "${2:?--probe needs a path}" ;;
  --version)
    probe "${2:?--version needs a path}" ||
      { echo "find_python: $2 is not a working CPython with the interpreter lock" >&2; exit 1; }
    ;;
  3.*)
    if [ -n "${PYTHON:-}" ] && [ "$(probe "$PYTHON" 2>/dev/null)" = "$(native "$1")" ]; then
      printf '%s\n' "$PYTHON"
      exit 0
    fi
    is_tested "$1" || echo "find_python: $1 is outside the tested $range" >&2
    find_version "$1" && exit 0
    hint="set PYTHON=/path/to/python${1%-arm64}"
    [[ "$1-$(uname -m)" != *-arm64-x86_64 ]] || hint="make its root (scripts/debian_root.sh --for $1)"
    echo "find_python: no working CPython $1 found; $hint" >&2
    exit 1
    ;;
  "")
    [[ ! "${PYTHON:-}" =~ ^3\.[0-9]+(d|-arm64)?$ ]] || exec "$0" "$PYTHON"
    if [ -n "${PYTHON:-}" ]; then
      [[ "$PYTHON" == */* ]] || PYTHON=$(command -v "$PYTHON" || printf '%s' "$PYTHON")
      version=$(probe "$PYTHON") || { echo "find_python: PYTHON=$PYTHON is not a working CPython with the interpreter lock" >&2; exit 1; }
      is_tested "$version" || echo "find_python: PYTHON=$PYTHON is $version, outside the tested $range" >&2
      printf '%s\n' "$PYTHON"
    # The interpreter the user runs: an active virtual environment's, whatever it is
    # (configure names what it lacks), then python3 on the PATH, by its real path (not a
    # pyenv shim's, which answers for another version once another is selected).
    elif [ -n "${VIRTUAL_ENV:-}" ] && describe "$VIRTUAL_ENV/bin/python" >/dev/null; then
      printf '%s\n' "$VIRTUAL_ENV/bin/python"
    elif found=$(command -v python3) && version=$(probe "$found") && is_tested "$version"; then
      "$found" -c 'import sys; print(sys.executable)'
    else
      exec "$0" --newest
    fi
    ;;
  --newest)
    for (( index = ${#TESTED_VERSIONS[@]} - 1; index >= 0; index-- )); do
      find_version "${TESTED_VERSIONS[index]}" && exit 0
    done
    echo "find_python: no working CPython $range found; set PYTHON=/path/to/python3.X" >&2
    exit 1
    ;;
  *)
    echo "usage: scripts/find_python.sh [--newest | --all | 3.X | --version PATH | --tested | --probe PATH]" >&2
    exit 2
    ;;
esac
