#!/usr/bin/env bash
# Builds the module and walks every path of scripted comparison behaviours on every small
# list, module against model (tests/exhaustive_walk.py: the behaviours and the bound are
# described there). Prints, per function, the paths explored and how many agree, and
# ends with one line "exhaustive: P paths, A agree"; the status is non-zero unless every
# path agrees.
# Usage: scripts/exhaustive.sh [--python 3.X|PATH] [--sanitize] [--longest N] [--jobs N]
#   --sanitize   against the AddressSanitizer + UBSan build (build-sanitize-X.Y), inside
#                the stock interpreter with both runtimes preloaded, as scripts/sanitize.sh
#   --longest N  the longest list walked (construction: N + 2); default 7
#   --jobs N     worker processes; default one a core this process may run on
. "$(dirname "$0")/python_option.sh"
version=$("$here/scripts/find_python.sh" --version "$("$here/scripts/find_python.sh")")
python=$("$here/scripts/venv.sh" requirements/test.txt)
build=$here/build-$version
launch=(env)
options=()
if [ "${1:-}" = "--sanitize" ]; then
  shift
  build=$here/build-sanitize-$version
  options=(-DCAIRN_SANITIZE=ON -DCMAKE_CXX_COMPILER=g++ -DCAIRN_TUNING=small)
  . "$here/scripts/sanitized.sh"
  launch=("${sanitized[@]}")
fi
PYTHON=$python "$here/scripts/build.sh" "$build" "${options[@]}"
echo "exhaustive walk: Python $version, ${options:+AddressSanitizer + UBSan }build $build"
"${launch[@]}" PYTHONPATH="$build:$here/tests" "$python" "$here/tests/exhaustive_walk.py" "$@"
