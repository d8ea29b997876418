#!/usr/bin/env bash
# Coverage-guided fuzzing of the native code: the module built by clang with libFuzzer's
# coverage hooks and AddressSanitizer, driven by atheris from the project's fuzz target
# (tests/fuzz/fuzz_cairn.py), starting from the committed seeds (tests/fuzz/corpus).
# Needs clang 14 (scripts/install_tools.sh); installs atheris (in .venv-fuzz) when missing. A finding stops the run with a
# non-zero status and leaves the input in BUILD_DIR/findings/.
# --fast runs the other target instead (tests/fuzz/fuzz_invariants.py): no model, only
# invariants checked after every call, many times as many programs a second; it starts
# from an empty corpus of its own (BUILD_DIR/corpus-fast) and prints its tallies last.
# Usage: scripts/fuzz.sh [--fast] [SECONDS] [libFuzzer options]  (default: 60 seconds)
#   scripts/fuzz.sh 3600                                    a longer hunt (an hour)
#   scripts/fuzz.sh --fast 600                              ten minutes at native speed
#   scripts/fuzz.sh 0 build-fuzz/findings/crash-...        replay one input
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
target=fuzz_cairn.py
fast=
if [ "${1:-}" = "--fast" ]; then
  target=fuzz_invariants.py
  fast=1
  shift
fi
seconds=60
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ] && [ "$1" -eq "$1" ] 2>/dev/null; then
  seconds=$1
  shift
fi
build=${BUILD_DIR:-$here/build-fuzz}
"$here/scripts/install_tools.sh" --check clang-14 libclang-rt-14-dev
# Python 3.9: the pinned atheris has wheels for no newer interpreter.
python=$(PYTHON=3.9 CAIRN_VENV=${CAIRN_FUZZ_VENV:-$here/.venv-fuzz} "$here/scripts/venv.sh" requirements/fuzz.txt)

# The object names no sanitizer runtime: atheris's preloaded one (libFuzzer with
# AddressSanitizer) provides it.
PYTHON=$python "$here/scripts/build.sh" "$build" -DCAIRN_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14

runtime=$("$python" -c 'import atheris, os; print(os.path.join(atheris.path(), "asan_with_fuzzer.so"))')
corpus=$build/corpus
findings=$build/findings
inputs=("$corpus" "$here/tests/fuzz/corpus")
if [ -n "$fast" ]; then
  # The model-checked target's seeds mean other programs to this one.
  corpus=$build/corpus-fast
  findings=$build/findings-fast
  inputs=("$corpus")
fi
mkdir -p "$corpus" "$findings"
options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1
         -artifact_prefix="$findings/")
if [ "$seconds" -eq 0 ]; then  # replay the named inputs only
  options=(-runs=1)
  inputs=()
fi
cd "$here"
run() {
  env LD_PRELOAD="$runtime" PYTHONMALLOC=malloc \
    ASAN_OPTIONS=detect_leaks=0:halt_on_error=1:allocator_may_return_null=1 \
    PYTHONPATH="$build" \
    "$python" "$here/tests/fuzz/$target" "${options[@]}" "$@" "${inputs[@]}"
}
if [ -z "$fast" ]; then
  run "$@"
  exit
fi
# The fuzzer's exit skips anything printed at the end, so the target reports as it goes;
# the last report is the run's figures.
log=$build/fuzz-fast.log
status=0
run "$@" 2>&1 | tee "$log" || status=$?
echo
grep '^fast fuzz:' "$log" | tail -n 1 || true
exit "$status"
