#!/usr/bin/env bash
# Checks that every C++ source is laid out as .clang-format says; prints the first
# differences and fails otherwise. `scripts/check_format.sh --fix` rewrites them instead.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install_tools.sh" --check clang-format-14
cd "$here"
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
  exec clang-format-14 -i --style=file "${sources[@]}"
fi
clang-format-14 --dry-run -Werror --style=file "${sources[@]}"
echo "format: ${#sources[@]} files as .clang-format says"
