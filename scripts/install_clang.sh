#!/usr/bin/env bash
# Installs what the fuzzing build and the format check need from Debian: clang 14, its
# compiler runtime (libFuzzer and the AddressSanitizer runtime) and clang-format 14.
# Does nothing when all are present. Needs root, as on the project's machines.
set -euo pipefail
if command -v clang-14 >/dev/null 2>&1 && command -v clang-format-14 >/dev/null 2>&1 &&
   [ -e "$(clang-14 -print-resource-dir)/lib/linux/libclang_rt.fuzzer_no_main-x86_64.a" ]; then
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends clang-14 libclang-rt-14-dev clang-format-14 >/dev/null
