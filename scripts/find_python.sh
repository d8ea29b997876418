#!/usr/bin/env bash
# Finds the CPython interpreters the module is tested on (tested_pythons.txt), for the
# scripts and for configure (cmake/FindCairnPython.cmake runs it to find an interpreter).
# Usage:
#   scripts/find_python.sh              one interpreter: $PYTHON if set (a path, or a
#                                       version 3.X), else the active virtual
#                                       environment's ($VIRTUAL_ENV), else python3 on the
#                                       PATH if it is a tested version, else --newest
#   scripts/find_python.sh --newest     the newest tested interpreter found
#   scripts/find_python.sh 3.12         the interpreter of that version ($PYTHON if it is one)
#                                       (3.12-arm64: an aarch64 one)
#   scripts/find_python.sh --all        every tested version found, newest patch release of
#                                       each, one path a line, oldest version first; the
#                                       tested versions not found are named on stderr
#   scripts/find_python.sh --version PATH   prints X.Y of the interpreter at PATH (X.Yd
#                                       for a debug build, such as Debian's python3.X-dbg,
#                                       which is never taken for X.Y: its objects differ;
#                                       X.Y-arm64 for an aarch64 one, so that its build
#                                       folder and environment never mix with x86-64's)
#   scripts/find_python.sh --tested     the tested versions, oldest first
#   scripts/find_python.sh --probe PATH the interpreter's version, whether it is
#                                       free-threaded, its implementation (configure's test)
# Candidates of a version are pyenv's installs, then python3.X, python3 on the PATH and
# the usual folders. A pyenv shim exits non-zero unless a version is selected, and a free-threaded
# build cannot take the module, so every candidate is run rather than trusted by its name.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
# Read through a here-string, not a process substitution: a bare chroot has no /dev/fd.
mapfile -t TESTED_VERSIONS <<<"$(sed -e '/^#/d' -e '/^$/d' "$here/tested_pythons.txt")"

# On an aarch64 machine (an arm64 root included) a version named 3.X is its aarch64 one.
native() {
  case "$1" in
    *-arm64) printf '%s\n' "$1" ;;
    *) if [ "$(uname -m)" = aarch64 ]; then printf '%s\n' "$1-arm64"; else printf '%s\n' "$1"; fi ;;
  esac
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
  local candidate wanted
  wanted=$(native "$1")
  while read -r candidate; do
    if [ "$(probe "$candidate")" = "$wanted" ]; then
      printf '%s\n' "$candidate"
      return 0
    fi
  done <<<"$(candidates)"
  return 1
}

# 3.X of 3.X, 3.Xd or 3.X-arm64.
tested_name() { local name=${1%-arm64}; printf '%s\n' "${name%d}"; }

is_tested() {
  local version
  for version in "${TESTED_VERSIONS[@]}"; do
    [ "$version" = "$(tested_name "$1")" ] && return 0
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
    if [ -n "${PYTHON:-}" ] && [ "$(probe "$PYTHON" 2>/dev/null)" = "$(native "$1")" ]; then
      printf '%s\n' "$PYTHON"
      exit 0
    fi
    is_tested "$1" || echo "find_python: $1 is outside the tested ${TESTED_VERSIONS[0]} to ${TESTED_VERSIONS[-1]}" >&2
    if ! find_version "$1"; then
      hint="set PYTHON=/path/to/python${1%-arm64}"
      case "$1-$(uname -m)" in
        *-arm64-x86_64) hint="make its root (scripts/debian_root.sh --for $1)" ;;
      esac
      echo "find_python: no working CPython $1 found; $hint" >&2
      exit 1
    fi
    ;;
  "")
    if [[ "${PYTHON:-}" =~ ^3\.[0-9]+(d|-arm64)?$ ]]; then
      exec "$0" "$PYTHON"
    fi
    if [ -n "${PYTHON:-}" ]; then
      case "$PYTHON" in */*) ;; *) PYTHON=$(command -v "$PYTHON" || printf '%s' "$PYTHON") ;; esac
      version=$(probe "$PYTHON") || { echo "find_python: PYTHON=$PYTHON is not a working CPython with the interpreter lock" >&2; exit 1; }
      is_tested "$version" || echo "find_python: PYTHON=$PYTHON is $version, outside the tested ${TESTED_VERSIONS[0]} to ${TESTED_VERSIONS[-1]}" >&2
      printf '%s\n' "$PYTHON"
      exit 0
    fi
    # The interpreter the user runs: an active virtual environment's, whatever it is
    # (configure names what it lacks), then python3 on the PATH, by its real path (not a
    # pyenv shim's, which answers for another version once another is selected).
    if [ -n "${VIRTUAL_ENV:-}" ] && describe "$VIRTUAL_ENV/bin/python" >/dev/null; then
      printf '%s\n' "$VIRTUAL_ENV/bin/python"
      exit 0
    fi
    if found=$(command -v python3) && version=$(probe "$found") && is_tested "$version"; then
      "$found" -c 'import sys; print(sys.executable)'
      exit 0
    fi
    exec "$0" --newest
    ;;
  --newest)
    for (( index = ${#TESTED_VERSIONS[@]} - 1; index >= 0; index-- )); do
      find_version "${TESTED_VERSIONS[index]}" && exit 0
    done
    echo "find_python: no working CPython ${TESTED_VERSIONS[0]} to ${TESTED_VERSIONS[-1]} found; set PYTHON=/path/to/python3.X" >&2
    exit 1
    ;;
  *)
    echo "usage: scripts/find_python.sh [--newest | --all | 3.X | --version PATH | --tested | --probe PATH]" >&2
    exit 2
    ;;
esac
