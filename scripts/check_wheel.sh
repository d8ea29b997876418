#!/usr/bin/env bash
# Proves the wheel that `make wheels` wrote to dist/ for one interpreter, or, given none,
# for every tested one (the nox session "check_wheel"): installs it into a fresh virtual
# environment of that interpreter in a scratch folder, where it must be what pip picks
# and land in site-packages, and runs the whole test suite against that installed copy,
# away from the source tree (scripts/test_installed.py). This is the one run of the suite
# per version in CI: it tests what ships.
# The host-failure tests preload a shim that the wheel never carries: it is built from
# the same sources for the same interpreter (build-tools-X.Y) and put beside the
# installed module in the scratch environment, where those tests look for it.
# Usage: scripts/check_wheel.sh [--python 3.X|PATH] [pytest arguments]
. "$(dirname "$0")/python_option.sh"
[ -n "${PYTHON:-}" ] || exec "$here/scripts/nox.sh" --no-dependencies -s check_wheel -- "$@"
base=$("$here/scripts/find_python.sh") || exit 3
version=$("$here/scripts/find_python.sh" --version "$base")
number=${version%-arm64}
tag=cp${number/./}
# dist/ may hold both architectures' wheels of one version: this machine's is the one.
wheel=$(ls "$here"/dist/cairn_heap-*-"$tag-$tag"-*_"$(uname -m)".whl 2>/dev/null) ||
  { echo "check_wheel: no wheel for Python $version in dist/ (make wheels)" >&2; exit 10; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/cairn-wheel-check.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
echo "==== the wheel for Python $version: $(basename "$wheel")"
tools=$here/build-tools-$version
PYTHON=$base "$here/scripts/build.sh" "$tools" -- --target cairn_test_tools || exit 10
python=$(CAIRN_VENV=$scratch/venv PYTHON=$base "$here/scripts/venv.sh" \
  requirements/test.txt requirements/typing.txt)
# --only-binary: pip must take the wheel as it is, never fall back to building.
"$python" -m pip install --quiet --disable-pip-version-check --no-index --only-binary=:all: "$wheel"
site=$("$python" -c 'import sysconfig; print(sysconfig.get_path("platlib"))')
cp "$tools/libcairn_host_shim.so" "$site/"
[ ! -f "$tools/cairn_host_python" ] || cp "$tools/cairn_host_python" "$site/"
"$python" "$here/scripts/test_installed.py" "$@"
