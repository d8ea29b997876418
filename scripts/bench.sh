#!/usr/bin/env bash
# The benchmark: builds the module twice (build-bench: as shipped, plus the benchmark's
# peer module; build-bench-nofast: with -DCAIRN_FAST_COMPARE=OFF), then times every
# workload against every peer and writes bench/results.json, bench/results.md and
# bench/plot_*.png. The full run takes about 45 minutes and loads one core; --quick
# runs small sizes in seconds and writes to bench/out/quick/ instead.
# Usage: scripts/bench.sh [--quick] [other options of bench/run.py, see --help]
# BENCH_VENV picks the virtual environment (default .venv-bench, with
# requirements/bench.txt for the plots).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
python=$(CAIRN_VENV=${BENCH_VENV:-$here/.venv-bench} "$here/scripts/venv.sh" requirements/bench.txt)
PYTHON=$python "$here/scripts/build.sh" build-bench -DCAIRN_BUILD_BENCH=ON -DCAIRN_FAST_COMPARE=ON
PYTHON=$python "$here/scripts/build.sh" build-bench-nofast -DCAIRN_FAST_COMPARE=OFF
cd "$here"
exec "$python" "$here/bench/run.py" --build "$here/build-bench" \
  --nofast-build "$here/build-bench-nofast" "$@"
