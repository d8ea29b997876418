#!/usr/bin/env bash
# Coverage-guided fuzzing of the native code: the module built by clang with libFuzzer's
# coverage hooks and AddressSanitizer, driven by atheris from the project's fuzz target
# (tests/fuzz/fuzz_cairn.py), starting from the committed seeds (tests/fuzz/corpus).
# --fast runs the other target (tests/fuzz/fuzz_invariants.py): no model, only invariants
# checked after every call, many times as many programs a second, from an empty corpus
# of its own (BUILD_DIR/corpus-fast); it prints its tallies last.
# A finding stops the run with a non-zero status and leaves the input in BUILD_DIR/findings/
# (findings-fast/). Needs clang 14 (scripts/install_tools.sh); atheris goes in .venv-fuzz.
# Usage: scripts/fuzz.sh [--fast] [SECONDS] [libFuzzer options]  (default: 60 seconds)
#   scripts/fuzz.sh 3600                                    a longer hunt (an hour)
#   scripts/fuzz.sh 0 build-fuzz/findings/crash-...        replay one input
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
fast=
[ "${1:-}" != "--fast" ] || { fast=-fast; shift; }
seconds=60
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then seconds=$1; shift; fi
build=${BUILD_DIR:-$here/build-fuzz}
"$here/scripts/install_tools.sh" --check clang-14 libclang-rt-14-dev
# Python 3.9: the pinned atheris has wheels for no newer interpreter.
python=$(PYTHON=3.9 CAIRN_VENV=${CAIRN_FUZZ_VENV:-$here/.venv-fuzz} "$here/scripts/venv.sh" requirements/fuzz.txt)
# The object names no sanitizer runtime: atheris's preloaded one (libFuzzer with
# AddressSanitizer) provides it.
PYTHON=$python "$here/scripts/build.sh" "$build" -DCAIRN_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14
runtime=$("$python" -c 'import atheris, os; print(os.path.join(atheris.path(), "asan_with_fuzzer.so"))')
mkdir -p "$build/corpus$fast" "$build/findings$fast"
# The model-checked target's seeds mean other programs to the fast one.
inputs=("$build/corpus$fast")
[ -n "$fast" ] || inputs+=("$here/tests/fuzz/corpus")
options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1
         -artifact_prefix="$build/findings$fast/")
[ "$seconds" -ne 0 ] || { options=(-runs=1); inputs=(); }  # replay the named inputs only
target=$here/tests/fuzz/fuzz_cairn.py
[ -z "$fast" ] || target=$here/tests/fuzz/fuzz_invariants.py
cd "$here"
status=0
env LD_PRELOAD="$runtime" PYTHONMALLOC=malloc PYTHONPATH="$build" \
  ASAN_OPTIONS=detect_leaks=0:halt_on_error=1:allocator_may_return_null=1 \
  "$python" "$target" "${options[@]}" "$@" "${inputs[@]}" 2>&1 | tee "$build/fuzz$fast.log" ||
  status=$?
# The fuzzer's exit skips anything printed at the end, so the fast target reports as it
# goes; the last report is the run's figures.
[ -z "$fast" ] || { echo; grep '^fast fuzz:' "$build/fuzz$fast.log" | tail -n 1 || true; }
exit "$status"
