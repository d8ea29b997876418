# Sourced, never run, first thing by the scripts whose first option may be --python
# 3.X|3.Xd|3.X-arm64|PATH: sets the shell's options and $here, the tree's top folder, and
# exports the option as PYTHON, taken off the caller's arguments (a sourced file given no
# arguments of its own shifts the caller's). A tested version this machine lacks (3.Xd:
# its debug build, 3.X-arm64: its aarch64 build) is run inside the Debian root made for
# it when that is ready (scripts/debian_root.sh): the calling script starts again in
# there, with the same arguments, where the version is at hand.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--python" ]; then
  export PYTHON=${2:?--python needs a version (3.X) or a path}
  shift 2
fi
if [ -z "${CAIRN_IN_DEBIAN_ROOT:-}" ] && [[ "${PYTHON:-}" =~ ^3\.[0-9]+(d|-arm64)?$ ]] &&
   ! "$here/scripts/find_python.sh" "$PYTHON" >/dev/null 2>&1 &&
   "$here/scripts/debian_root.sh" --has "$PYTHON"; then
  exec "$here/scripts/debian_root.sh" --for "$PYTHON" --run "$here/scripts/$(basename "$0")" "$@"
fi
