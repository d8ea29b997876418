# Sourced, never run, by the scripts whose first option may be --python 3.X|PATH: exports
# it as PYTHON and takes it off the caller's arguments (a sourced file given no arguments
# of its own shifts the caller's).
if [ "${1:-}" = "--python" ]; then
  export PYTHON=${2:?--python needs a version (3.X) or a path}
  shift 2
fi
