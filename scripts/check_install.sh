#!/usr/bin/env bash
# Proves that the module installs and works from an installed copy, four ways, each into
# a fresh virtual environment of one interpreter (scripts/find_python.sh's choice) in a
# scratch folder:
#   1. pip install . with build isolation;
#   2. pip install --no-build-isolation . with the pinned backend (requirements/build.txt);
#   3. cmake --install of a CMake build configured for that environment's interpreter;
#   4. pip install -e . (editable, rebuilt at each import): quiet, with the stub for mypy.
# Each of the first three copies must be imported from its environment's site-packages,
# carry the type stub, and have the same ELF shape (sections, segments, dynamic tags,
# symbols) as the object that scripts/build.sh makes. The suite, mypy on the installed
# stub included, runs on each version's installed wheel (scripts/check_wheel.sh).
# Environment: PYTHON picks the interpreter; KEEP=1 keeps the scratch folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
python=$("$here/scripts/find_python.sh")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/cairn-install.XXXXXX")
if [ -n "${KEEP:-}" ]; then echo "scratch folder kept: $scratch"; else trap 'rm -rf "$scratch"' EXIT; fi
# Nothing of a build folder may leak in; the examples and tests find their own way.
unset PYTHONPATH CAIRN_BUILD_DIR
pip_options=(--quiet --disable-pip-version-check)
[ -z "${CI:-}" ] || pip_options+=(--config-settings=cmake.define.CAIRN_WARNINGS_AS_ERRORS=ON)

fail() { echo "check_install: $*" >&2; exit 1; }
say() { printf '\n---- %s\n' "$*"; }
# A fresh environment in the scratch folder with the packages of the files named; prints
# its python.
new_venv() { CAIRN_VENV=$scratch/$1 PYTHON=$python "$here/scripts/venv.sh" "${@:2}"; }

# Prints the installed module's path after checking that it lies in the environment's own
# site-packages, with its stub-only package, and that it does the one thing it is for.
installed_module() {
  (cd "$scratch" && "$1" - <<'EOF'
import os, sysconfig
import _cairn
site = sysconfig.get_path("platlib")
folder = os.path.dirname(os.path.abspath(_cairn.__file__))
assert os.path.samefile(folder, site), f"_cairn came from {folder}, not from {site}"
stub = os.path.join("_cairn-stubs", "__init__.pyi")
assert os.path.isfile(os.path.join(site, stub)), f"{stub} was not installed in {site}"
assert not os.path.exists(os.path.join(site, "_cairn.pyi")), "a second copy of the stub"
heap = [5, 3, 8, 1]
_cairn.heapify(heap)
assert [_cairn.heappop(heap) for _ in range(4)] == [1, 3, 5, 8]
print(_cairn.__file__)
EOF
  )
}

# The features of a shared object that the build is responsible for; addresses and sizes
# may move between toolchains, these may not.
elf_shape() {
  readelf -S -W "$1" | sed -n 's/^ *\[ *[0-9]*\] *//p' | awk 'NF > 1 && $1 != "Name" {print "section", $1, $2}'
  readelf -l -W "$1" | awk '/^  [A-Z_]+ +0x/ {print "segment", $1}'
  readelf -d -W "$1" | grep -o '([A-Z_0-9]*).*' | sed 's/0x[0-9a-f]*//' | awk '{print "dynamic", $0}'
  nm -D --defined-only "$1" | awk '{print "exports", $NF}'
  nm -D --undefined-only "$1" | awk '{print "imports", $NF}' | sort
}

compare_with_reference() {
  local label=$1 module=$2
  if ! diff <(elf_shape "$reference") <(elf_shape "$module") >"$scratch/shape.diff"; then
    cat "$scratch/shape.diff" >&2
    fail "$label: the installed object differs in shape from the CMake build's"
  fi
  cmp -s "$here/_cairn.pyi" "$(dirname "$module")/_cairn-stubs/__init__.pyi" ||
    fail "$label: _cairn-stubs/__init__.pyi is not the repository's stub"
  local same="same ELF shape as"
  ! cmp -s "$reference" "$module" || same="byte for byte"
  echo "$label: $module ($same the CMake build's object)"
}

say "reference: the CMake build of scripts/build.sh"
PYTHON=$python "$here/scripts/build.sh" "$scratch/build-reference"
reference=$(ls "$scratch"/build-reference/_cairn*.so)
echo "$reference"

say "1. pip install . (build isolation)"
isolated=$(new_venv venv-isolated requirements/build.txt)
"$isolated" -m pip install "${pip_options[@]}" "$here"
module=$(installed_module "$isolated")
compare_with_reference "pip, isolated" "$module"

say "2. pip install --no-build-isolation . (backend from requirements/build.txt)"
bare=$(new_venv venv-no-isolation requirements/build.txt)
"$bare" -m pip install "${pip_options[@]}" --no-build-isolation "$here"
module=$(installed_module "$bare")
compare_with_reference "pip, no isolation" "$module"

say "3. cmake --install into the chosen interpreter's site-packages"
by_cmake=$scratch/venv-cmake
"$python" -m venv "$by_cmake"
PYTHON=$by_cmake/bin/python "$here/scripts/build.sh" "$scratch/build-install"
cmake --install "$scratch/build-install" >"$scratch/cmake-install.log" 2>&1 ||
  { cat "$scratch/cmake-install.log" >&2; fail "cmake --install failed"; }
module=$(installed_module "$by_cmake/bin/python")
compare_with_reference "cmake --install" "$module"

say "4. pip install -e . (editable, rebuilt at import)"
editable=$(new_venv venv-editable requirements/typing.txt)
"$editable" -m pip install "${pip_options[@]}" --config-settings=editable.rebuild=true \
  --config-settings=build-dir="$scratch/build-editable" -e "$here"
printed=$(cd "$scratch" && "$editable" -c 'import _cairn; assert _cairn.heappop([1]) == 1' 2>&1) ||
  fail "editable: the module does not import: $printed"
[ -z "$printed" ] || fail "editable: importing the module printed: $printed"
# The usage is checked for the oldest tested version, the one it must hold on.
oldest=$("$here/scripts/find_python.sh" --tested | head -n 1)
(cd "$scratch" && "$editable" -m mypy --python-version "$oldest" --strict \
  --cache-dir "$scratch/mypy-cache" --no-error-summary "$here/tests/typing/accepted.py") ||
  fail "editable: mypy did not type the module from its stub"
echo "editable: imports quietly, and mypy reads its stub"

say "all four installs check out"
