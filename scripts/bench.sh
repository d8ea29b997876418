#!/usr/bin/env bash
# The benchmark, for one interpreter (scripts/find_python.sh's choice): builds the module
# twice (build-bench-X.Y: as shipped, plus the benchmark's peer module;
# build-bench-nofast-X.Y: with -DCAIRN_FAST_COMPARE=OFF), then times every workload
# against every contender and writes bench/results.md and the plot the docs' performance
# page shows (bench/plot_pop_all.png), the figures the repository keeps, and into
# bench/out/full/ (not committed) pyperf's result files, one a contender with every
# sample, extras.json and a plot per operation (bench/README.md). The full run takes 25
# to 50 minutes, with the machine's load, and loads one core; --quick runs small sizes in
# seconds and writes to bench/out/quick/ instead.
# Usage:
#   scripts/bench.sh [--python 3.X|PATH] [--quick] [other options of bench/run.py, see --help]
#   scripts/bench.sh [--python 3.X|PATH] --headline
#       only the headline cells, into bench/out/headline-X.Y/; then the per-version table
#       of bench/results.md anew from every such run in bench/out/
#   scripts/bench.sh --headline-all
#       the same for every tested CPython found, one after another (the nox session
#       "headline"); a version not found keeps its column as it is
# BENCH_VENV picks the virtual environment (default .venv-bench-X.Y, with
# requirements/bench.txt: pyperf and the plots).
. "$(dirname "$0")/python_option.sh"
[ "${1:-}" != "--headline-all" ] || { shift; exec "$here/scripts/nox.sh" -s headline -- "$@"; }
base=$("$here/scripts/find_python.sh")
version=$("$here/scripts/find_python.sh" --version "$base")
python=$(PYTHON=$base CAIRN_VENV=${BENCH_VENV:-$here/.venv-bench-$version} \
  "$here/scripts/venv.sh" requirements/bench.txt)
build=$here/build-bench-$version
nofast=$here/build-bench-nofast-$version
PYTHON=$python "$here/scripts/build.sh" "$build" -DCAIRN_BUILD_BENCH=ON -DCAIRN_FAST_COMPARE=ON
PYTHON=$python "$here/scripts/build.sh" "$nofast" -DCAIRN_FAST_COMPARE=OFF
cd "$here"
echo "benchmark under Python $version ($python)" >&2
exec "$python" "$here/bench/run.py" --build "$build" --nofast-build "$nofast" "$@"
