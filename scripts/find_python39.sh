#!/usr/bin/env bash
# Prints the path of a working Python 3.9 interpreter, or fails saying what to set.
# $PYTHON wins when set. A pyenv shim named python3.9 exits non-zero unless a version is
# selected, so every candidate is run rather than trusted by its name.
set -u
candidates=()
[ -n "${PYTHON:-}" ] && candidates+=("$PYTHON")
for root in "${PYENV_ROOT:-}" "${HOME:-/root}/.pyenv"; do
  [ -n "$root" ] || continue
  for found in $(ls -d "$root"/versions/3.9*/bin/python3.9 2>/dev/null | sort -rV); do
    candidates+=("$found")
  done
done
on_path=$(command -v python3.9 2>/dev/null) && candidates+=("$on_path")
candidates+=(/usr/local/bin/python3.9 /usr/bin/python3.9)
for candidate in "${candidates[@]}"; do
  [ -x "$candidate" ] || continue
  version=$("$candidate" -c 'import sys; print("%d.%d" % sys.version_info[:2])' 2>/dev/null) || continue
  if [ "$version" = "3.9" ]; then
    printf '%s\n' "$candidate"
    exit 0
  fi
done
echo "No working Python 3.9 interpreter found; set PYTHON=/path/to/python3.9" >&2
exit 1
