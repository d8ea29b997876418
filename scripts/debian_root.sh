#!/usr/bin/env bash
# A Debian root file system holding the CPython releases this machine lacks (3.14 and
# 3.15, with their headers, venv and debug builds, from Debian's sid suite), kept in a
# cache folder outside the tree, and the way in: the tree mounted at its own path, so
# that the project's scripts run inside it as on a machine with those interpreters.
# Needs root (chroot, mount) and debootstrap (scripts/install_tools.sh).
# Usage:
#   scripts/debian_root.sh                make the root if it is missing, bring it up to
#                                         date when the package list below has changed,
#                                         and print its path
#   scripts/debian_root.sh --path         print its path if it is ready; fail otherwise
#   scripts/debian_root.sh --has 3.X[d]   succeed if it is ready and holds that CPython
#                                         (3.Xd: the debug build, python3.X-dbg)
#   scripts/debian_root.sh --run CMD ...  run CMD inside it, from the tree's top folder
# CAIRN_DEBIAN_ROOT names the folder (default ~/.cache/cairn/debian-sid).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${CAIRN_DEBIAN_ROOT:-${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/cairn/debian-sid}
SUITE=sid
MIRROR=http://deb.debian.org/debian
PACKAGES=(
  python3.14 python3.14-dev python3.14-venv python3.14-dbg
  python3.15 python3.15-dev python3.15-venv python3.15-dbg
  g++ cmake make git ca-certificates valgrind
)
stamp=$root/.cairn-packages

fail() { echo "debian_root: $*" >&2; exit 1; }

# sid's Release file can lag behind its validity date on a mirror; the signatures are
# still checked.
apt_options=(-o Acquire::Check-Valid-Until=false -o APT::Install-Recommends=false)

# Copies in what the root needs of this machine to reach the package index and Debian's
# archive: name resolution, the certificate bundle (the index may be reached through a
# certificate only the machine's own bundle trusts) and pip's configuration.
copy_machine_settings() {
  local file
  for file in /etc/resolv.conf /etc/ssl/certs/ca-certificates.crt /etc/pip.conf \
              /etc/xdg/pip/pip.conf /etc/xdg/pip/constraints.txt; do
    # Copied only when changed: runs side by side enter the root at once.
    if [ -f "$file" ] && ! cmp -s "$file" "$1$file"; then
      mkdir -p "$1$(dirname "$file")"
      cp -L "$file" "$1$file.cairn-new"
      mv "$1$file.cairn-new" "$1$file"
    fi
  done
}

install_packages() {
  copy_machine_settings "$1"
  if ! chroot "$1" /usr/bin/env DEBIAN_FRONTEND=noninteractive PATH=/usr/sbin:/usr/bin:/sbin:/bin \
       sh -c 'apt-get "$@" update -qq && apt-get "$@" install -y -qq '"${PACKAGES[*]}" \
       apt "${apt_options[@]}" >"$1/.cairn-apt.log" 2>&1; then
    cat "$1/.cairn-apt.log" >&2
    fail "installing the packages failed (log: $1/.cairn-apt.log)"
  fi
  printf '%s\n' "${PACKAGES[@]}" >"$1/.cairn-packages"
}

is_ready() { [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$(printf '%s\n' "${PACKAGES[@]}")" ]; }

make_root() {
  [ "$(id -u)" -eq 0 ] || fail "making the root needs root (chroot)"
  "$here/scripts/install_tools.sh" --check debootstrap
  if [ -f "$stamp" ]; then
    echo "debian_root: the package list changed; bringing $root up to date" >&2
    install_packages "$root"
    return
  fi
  local fresh=$root.new
  rm -rf "$fresh"
  mkdir -p "$(dirname "$root")"
  echo "debian_root: making $root (debootstrap $SUITE, then ${#PACKAGES[@]} packages)" >&2
  debootstrap --variant=minbase "$SUITE" "$fresh" "$MIRROR" >&2 ||
    fail "debootstrap failed (log: $fresh/debootstrap/debootstrap.log)"
  install_packages "$fresh"
  rm -rf "$root"
  mv "$fresh" "$root"
}

# Runs $@ inside the root in a mount namespace of its own, so that every mount ends with
# the command, however it ends.
run_inside() {
  [ "$(id -u)" -eq 0 ] || fail "entering the root needs root (chroot)"
  copy_machine_settings "$root"
  local optional=()
  # pip's configuration may name local wheel folders of this machine.
  [ -d /opt ] && optional+=(/opt)
  exec unshare --mount --propagation private /usr/bin/env ROOT="$root" TREE="$here" \
    OPTIONAL="${optional[*]}" bash -c '
      set -e
      mkdir -p "$ROOT$TREE" "$ROOT/proc" "$ROOT/dev"
      mount --bind "$TREE" "$ROOT$TREE"
      mount -t proc proc "$ROOT/proc"
      mount --rbind /dev "$ROOT/dev"
      for folder in $OPTIONAL; do
        mkdir -p "$ROOT$folder"
        mount --bind -o ro "$folder" "$ROOT$folder"
      done
      cd /
      exec chroot "$ROOT" /usr/bin/env -u PYENV_ROOT -u PYENV_VERSION \
        PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME=/root CAIRN_IN_DEBIAN_ROOT=1 \
        sh -c "cd \"\$0\" && exec \"\$@\"" "$TREE" "$@"
    ' bash "$@"
}

case "${1:-}" in
  "") is_ready || make_root; printf '%s\n' "$root" ;;
  --path) is_ready || exit 1; printf '%s\n' "$root" ;;
  --has)
    version=${2:?--has needs a version 3.X or 3.Xd}
    case "$version" in *d) program=python${version%d}-dbg ;; *) program=python$version ;; esac
    is_ready && [ -x "$root/usr/bin/$program" ]
    ;;
  --run)
    shift
    [ $# -gt 0 ] || fail "--run needs a command"
    is_ready || fail "no root at $root: make it with scripts/debian_root.sh"
    run_inside "$@"
    ;;
  *) sed -n '2,/^set /{/^set /!p}' "$0" >&2; exit 2 ;;
esac
