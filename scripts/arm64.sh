#!/usr/bin/env bash
# The arm64 round of continuous integration, one command: the arm64 versions (3.11-arm64
# and 3.15-arm64, the oldest and the newest Debian ships for arm64) under emulation, in
# their Debian roots (scripts/debian_root.sh, made when missing). Each one builds the
# module in its root with the small tiers (CAIRN_TUNING=small: short lists take every
# tier and walk) and runs the whole suite against it (scripts/test.sh): the ELF shape of
# the object and the exhaustive walk's small bound included. The two run side by side, one a
# core, with the "checked" profile (tests/profiles.py): the full count and sizes have run
# under the same versions on x86-64, and emulation costs ten times the time, which is
# also why the exhaustive walk's full bound (scripts/exhaustive.sh --python 3.X-arm64,
# some fifteen minutes) is left out.
# Usage: scripts/arm64.sh [pytest arguments]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

mapfile -t versions <<<"$(scripts/debian_root.sh --versions | grep -e '-arm64$')"
for version in "${versions[@]}"; do
  scripts/debian_root.sh --for "$version" >/dev/null
done

arm64=()
for version in "${versions[@]}"; do arm64+=(--python "$version"); done
export HYPOTHESIS_PROFILE=${HYPOTHESIS_PROFILE:-checked}
CAIRN_TUNING=small exec scripts/each_python.sh "${arm64[@]}" scripts/test.sh "$@"
