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
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/scripts/python_option.sh"
sanitize=
if [ "${1:-}" = "--sanitize" ]; then
  sanitize=1
  shift
fi
version=$("$here/scripts/find_python.sh" --version "$("$here/scripts/find_python.sh")")
python=$("$here/scripts/venv.sh" requirements/test.txt)

if [ -z "$sanitize" ]; then
  build=$here/build-$version
  PYTHON=$python "$here/scripts/build.sh" "$build"
  launch=(env)
else
  build=$here/build-sanitize-$version
  PYTHON=$python "$here/scripts/build.sh" "$build" -DCAIRN_SANITIZE=ON -DCMAKE_CXX_COMPILER=g++ -DCAIRN_TUNING=small
  . "$here/scripts/sanitized.sh"
  launch=("${sanitized[@]}")
fi
echo "exhaustive walk: Python $version, ${sanitize:+AddressSanitizer + UBSan }build $build"
"${launch[@]}" PYTHONPATH="$build:$here/tests" "$python" "$here/tests/exhaustive_walk.py" "$@"
