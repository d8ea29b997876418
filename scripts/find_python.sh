#!/usr/bin/env bash
# Finds the CPython interpreters the module is tested on (tested_pythons.txt), for the
# scripts and for configure (cmake/FindCairnPython.cmake runs it to find an interpreter).
# Usage:
#   scripts/find_python.sh              one interpreter: $PYTHON if set (a path, or a
#                                       version 3.X), else the newest tested one found
#   scripts/find_python.sh 3.12         the interpreter of that version ($PYTHON if it is one)
#   scripts/find_python.sh --all        every tested version found, newest patch release of
#                                       each, one path a line, oldest version first; the
#                                       tested versions not found are named on stderr
#   scripts/find_python.sh --version PATH   prints X.Y of the interpreter at PATH (X.Yd
#                                       for a debug build, such as Debian's python3.X-dbg,
#                                       which is never taken for X.Y: its objects differ)
#   scripts/find_python.sh --tested     the tested versions, oldest first
#   scripts/find_python.sh --probe PATH the interpreter's version, whether it is
#                                       free-threaded, its implementation (configure's test)
# Candidates are pyenv's installs, then python3.X, python3 on the PATH and the usual
# folders. A pyenv shim exits non-zero unless a version is selected, and a free-threaded
# build cannot take the module, so every candidate is run rather than trusted by its name.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
mapfile -t TESTED_VERSIONS < <(sed -e '/^#/d' -e '/^$/d' "$here/tested_pythons.txt")

# The one probe of an interpreter, configure's too (--probe): prints three lines for the
# interpreter at $1, its version X.Y (X.Yd for a debug build), 1 if it is free-threaded
# (else 0), and its implementation's name; fails if it does not run.
describe() {
  [ -x "$1" ] || return 1
  "$1" -c 'import sys, sysconfig
print("%d.%d%s" % (sys.version_info[:2] + ("d" if hasattr(sys, "gettotalrefcount") else "",)))
print(sysconfig.get_config_var("Py_GIL_DISABLED") or 0)
print(sys.implementation.name)' 2>/dev/null
}

# Prints "X.Y" for a working CPython with the interpreter lock at $1; fails otherwise.
probe() {
  local facts version gil implementation
  facts=$(describe "$1") || return 1
  { read -r version; read -r gil; read -r implementation; } <<<"$facts"
  [ "$implementation" = cpython ] && [ "$gil" = 0 ] && printf '%s\n' "$version"
}

# Prints every candidate path, best first within each version (newest patch release).
candidates() {
  local root found name
  for root in "${PYENV_ROOT:-}" "${HOME:-/root}/.pyenv"; do
    [ -n "$root" ] && [ -d "$root/versions" ] || continue
    for found in $(ls -d "$root"/versions/3.*/bin/python3 2>/dev/null | sort -rV); do
      printf '%s\n' "$found"
    done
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
  local candidate
  while read -r candidate; do
    if [ "$(probe "$candidate")" = "$1" ]; then
      printf '%s\n' "$candidate"
      return 0
    fi
  done < <(candidates)
  return 1
}

is_tested() {
  local version
  for version in "${TESTED_VERSIONS[@]}"; do
    [ "$version" = "${1%d}" ] && return 0
  done
  return 1
}

case "${1:-}" in
  --all)
    missing=()
    for version in "${TESTED_VERSIONS[@]}"; do
      find_version "$version" || missing+=("$version")
    done
    if [ ${#missing[@]} -gt 0 ]; then
      echo "find_python: not found: ${missing[*]} (tested: ${TESTED_VERSIONS[*]})" >&2
    fi
    [ ${#missing[@]} -lt ${#TESTED_VERSIONS[@]} ] || exit 1
    ;;
  --tested)
    printf '%s\n' "${TESTED_VERSIONS[@]}"
    ;;
  --probe)
    describe "${2:?--probe needs a path}"
    ;;
  --version)
    probe "${2:?--version needs a path}" || { echo "find_python: $2 is not a working CPython with the interpreter lock" >&2; exit 1; }
    ;;
  3.*)
    if [ -n "${PYTHON:-}" ] && [ "$(probe "$PYTHON" 2>/dev/null)" = "$1" ]; then
      printf '%s\n' "$PYTHON"
      exit 0
    fi
    is_tested "$1" || echo "find_python: $1 is outside the tested ${TESTED_VERSIONS[0]} to ${TESTED_VERSIONS[-1]}" >&2
    find_version "$1" || { echo "find_python: no working CPython $1 found; set PYTHON=/path/to/python$1" >&2; exit 1; }
    ;;
  "")
    if [[ "${PYTHON:-}" =~ ^3\.[0-9]+d?$ ]]; then
      exec "$0" "$PYTHON"
    fi
    if [ -n "${PYTHON:-}" ]; then
      case "$PYTHON" in */*) ;; *) PYTHON=$(command -v "$PYTHON" || printf '%s' "$PYTHON") ;; esac
      version=$(probe "$PYTHON") || { echo "find_python: PYTHON=$PYTHON is not a working CPython with the interpreter lock" >&2; exit 1; }
      is_tested "$version" || echo "find_python: PYTHON=$PYTHON is $version, outside the tested ${TESTED_VERSIONS[0]} to ${TESTED_VERSIONS[-1]}" >&2
      printf '%s\n' "$PYTHON"
      exit 0
    fi
    for (( index = ${#TESTED_VERSIONS[@]} - 1; index >= 0; index-- )); do
      find_version "${TESTED_VERSIONS[index]}" && exit 0
    done
    echo "find_python: no working CPython ${TESTED_VERSIONS[0]} to ${TESTED_VERSIONS[-1]} found; set PYTHON=/path/to/python3.X" >&2
    exit 1
    ;;
  *)
    echo "usage: scripts/find_python.sh [--all | 3.X | --version PATH | --tested | --probe PATH]" >&2
    exit 2
    ;;
esac
