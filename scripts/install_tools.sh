#!/usr/bin/env bash
# Installs, from Debian, the tools the scripts use beyond a compiler, CMake and Python:
#   valgrind                    scripts/valgrind.sh (memcheck), scripts/instructions.sh (callgrind)
#   clang-14, libclang-rt-14-dev  scripts/fuzz.sh (libFuzzer and the AddressSanitizer
#                               runtime), and builds with clang
#   clang-format-14             scripts/check_format.sh
#   mmdebstrap, bubblewrap      scripts/debian_root.sh (making the roots that hold the
#                               CPythons this machine lacks, and entering them)
#   arch-test                   mmdebstrap's test that a foreign architecture runs (arm64)
#   qemu-user-static, binfmt-support  the arm64 roots' emulation (scripts/debian_root.sh
#                               registers it with the kernel when it is missing)
# (nox comes from the package index: scripts/nox.sh installs its pinned release.)
# Does nothing when all are present. Needs root, as on the project's machines; .ci/run
# calls it once before anything else. No other script installs anything: each one that
# needs a tool asks `scripts/install_tools.sh --check TOOL ...`, which names this script
# and fails where a tool is missing.
# Usage: scripts/install_tools.sh [--check TOOL ...]
set -euo pipefail

# tool -> the test that it is there (a command, or the file a package provides).
present() {
  case "$1" in
    libclang-rt-14-dev)
      command -v clang-14 >/dev/null 2>&1 &&
        [ -e "$(clang-14 -print-resource-dir)/lib/linux/libclang_rt.fuzzer_no_main-x86_64.a" ] ;;
    qemu-user-static) command -v qemu-aarch64-static >/dev/null 2>&1 ;;
    binfmt-support) command -v update-binfmts >/dev/null 2>&1 ;;
    bubblewrap) command -v bwrap >/dev/null 2>&1 ;;
    *) command -v "$1" >/dev/null 2>&1 ;;
  esac
}
check=
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
else
  set -- valgrind clang-14 libclang-rt-14-dev clang-format-14 mmdebstrap bubblewrap arch-test \
    qemu-user-static binfmt-support
fi
missing=()
for tool; do present "$tool" || missing+=("$tool"); done
[ ${#missing[@]} -gt 0 ] || exit 0
[ -z "$check" ] || { echo "missing: ${missing[*]}; scripts/install_tools.sh installs it" >&2; exit 1; }
echo "installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
