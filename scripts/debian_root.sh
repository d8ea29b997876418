#!/usr/bin/env bash
# Debian root file systems holding the CPython releases this machine cannot run itself,
# kept outside the tree, and the way in: the tree at its own path, so that the project's
# scripts run inside one as on a machine with that interpreter. Each root is one Debian
# suite for one architecture (ROOTS below): sid for x86-64 (3.14 and 3.15 with their debug
# builds 3.14d and 3.15d, newer than this machine's own distribution has); for arm64,
# bookworm (3.11-arm64, the oldest Debian has there) and sid (3.15-arm64, the newest).
# mmdebstrap makes a root, packages included, in one step; bwrap enters it with the tree,
# /dev, /proc and the machine's settings for reaching the package index mounted. An arm64
# root runs under qemu's user-mode emulation, which the kernel starts through binfmt_misc;
# the registration is made here when it is missing (on a fresh machine, after a reboot).
# Packages come from the Debian archive that this machine's own apt sources name
# ($CAIRN_DEBIAN_MIRROR names another). Needs root (binfmt_misc, and the roots' files are
# root's) and the tools of scripts/install_tools.sh.
# Usage (VERSION: 3.X, 3.Xd or 3.X-arm64, choosing its root; without --for, x86-64 sid's):
#   scripts/debian_root.sh [--for VERSION]   make the root if it is missing, or bring it
#                          up to date when its package list has changed; print its path
#   scripts/debian_root.sh [--for VERSION] --path      its path if it is ready, else fail
#   scripts/debian_root.sh [--for VERSION] --packages  the packages it is made with
#   scripts/debian_root.sh [--for VERSION] --run CMD ...   CMD inside, from the tree's top
#   scripts/debian_root.sh --has VERSION     succeed if VERSION's root is ready and holds it
#   scripts/debian_root.sh --mirror          the Debian archive the roots come from
#   scripts/debian_root.sh --versions        the versions the roots are made for, one a line
# The roots live in ~/.cache/cairn ($CAIRN_DEBIAN_ROOTS names another folder);
# $CAIRN_DEBIAN_ROOT names the x86-64 sid root's folder alone.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cache=${CAIRN_DEBIAN_ROOTS:-${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/cairn}

fail() { echo "debian_root: $*" >&2; exit 1; }

# The roots, one a line: suite, Debian architecture, and the CPython versions made for
# it. The first is the default.
ROOTS="\
sid amd64 3.14 3.15
bookworm arm64 3.11
sid arm64 3.15"

# Selects the root made for version $1 (3.X, 3.Xd, 3.X-arm64; empty: the default root):
# sets suite, arch, root, stamp and PACKAGES; fails when no root is made for that version.
select_root() {
  local wanted=${1%d} want_arch=amd64 line version found=
  case "$1" in *-arm64) wanted=${1%-arm64} want_arch=arm64 ;; esac
  while read -r suite arch line; do
    if [ -z "$1" ] || { [ "$arch" = "$want_arch" ] && [[ " $line " == *" $wanted "* ]]; }; then
      found=1
      break
    fi
  done <<<"$ROOTS"
  [ -n "$found" ] || return 1
  root=$cache/debian-$suite-$arch
  [ "$arch" != amd64 ] || root=${CAIRN_DEBIAN_ROOT:-$cache/debian-$suite}
  # The debug builds are tested on x86-64 only, and valgrind runs on the machine's own
  # architecture only.
  PACKAGES=()
  for version in $line; do
    PACKAGES+=("python$version" "python$version-dev" "python$version-venv")
    [ "$arch" != amd64 ] || PACKAGES+=("python$version-dbg")
  done
  PACKAGES+=(g++ cmake make git ca-certificates)
  [ "$arch" != amd64 ] || PACKAGES+=(valgrind)
  stamp=$root/.cairn-packages
}

# The Debian archive that this machine's apt takes its own release from: the first "deb"
# source, in apt's order (sources.list, then sources.list.d/ by name), whose suite is the
# machine's release itself rather than its -updates or -security suite. Read here, as apt
# has no command that lists its sources in its own order (apt-get indextargets orders
# them by its index, not by the files).
mirror() {
  local release file files=() found=${CAIRN_DEBIAN_MIRROR:-}
  release=$(. /etc/os-release 2>/dev/null && printf '%s' "${VERSION_CODENAME:-}")
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*; do
    case "$file" in *.list | *.sources) [ ! -f "$file" ] || files+=("$file") ;; esac
  done
  # One-line entries, "deb [options] URI suite component ...", and deb822 stanzas,
  # separated by blank lines (a comment line separates nothing), with Types, URIs and
  # Suites fields.
  [ -n "$found" ] || [ -z "$release" ] || [ ${#files[@]} -eq 0 ] ||
    found=$(awk -v release="$release" '
      function stanza_end() {
        if (!found && types ~ /(^| )deb( |$)/ && (suites " ") ~ (" " release " ") && uri != "") {
          print uri; found = 1; exit
        }
        types = ""; suites = ""; uri = ""
      }
      FNR == 1 { stanza_end() }
      /^[ \t]*#/ { next }
      { sub(/#.*/, "") }
      FILENAME ~ /\.list$/ {
        gsub(/\[[^]]*\]/, "")
        if ($1 == "deb" && $3 == release) { print $2; found = 1; exit }
        next
      }
      /^[ \t]*$/ { stanza_end(); next }
      tolower($1) == "types:" { $1 = ""; types = $0 }
      tolower($1) == "suites:" { $1 = ""; suites = $0 }
      tolower($1) == "uris:" { uri = $2 }
      END { stanza_end() }' "${files[@]}")
  [ -n "$found" ] || fail "no Debian archive for this machine's release in its apt sources" \
    "(/etc/apt/sources.list, /etc/apt/sources.list.d/); set CAIRN_DEBIAN_MIRROR to one"
  printf '%s\n' "$found"
}
# An arm64 root's programs run through qemu-aarch64, which the kernel starts for them
# once binfmt_misc knows it: binfmt-support's registration opens the emulator when it is
# made, so that it works inside a root too.
enable_emulation() {
  [ "$arch" != amd64 ] || return 0
  if [ "$(head -n 1 /proc/sys/fs/binfmt_misc/qemu-aarch64 2>/dev/null)" != enabled ]; then
    "$here/scripts/install_tools.sh" --check qemu-user-static binfmt-support
    mountpoint -q /proc/sys/fs/binfmt_misc ||
      mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc ||
      fail "cannot mount binfmt_misc on /proc/sys/fs/binfmt_misc"
    update-binfmts --enable qemu-aarch64 >&2 || fail "update-binfmts cannot enable qemu-aarch64"
  fi
  # qemu's default CPU model emulates pointer authentication, with which Debian's newer
  # suites are built, many times slower than this model, which lacks it.
  export QEMU_CPU=${QEMU_CPU:-cortex-a72}
}

# sid's Release file can lag behind its validity date on a mirror; the signatures are
# still checked.
apt_options=(-o Acquire::Check-Valid-Until=false -o APT::Install-Recommends=false)

is_ready() { [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$(printf '%s\n' "${PACKAGES[@]}")" ]; }

# Runs $@ inside root $1, from the tree's top folder. What the root needs of this machine
# to reach the package index (name resolution, the certificate bundle, which may hold a
# certificate only the machine trusts, and pip's configuration, which may name local
# wheel folders of /opt) is mounted read-only over the root's own, never copied in: runs
# side by side enter a root at once.
inside() {
  local into=$1 file mounts=()
  shift
  for file in /etc/resolv.conf /etc/ssl/certs/ca-certificates.crt /etc/pip.conf \
              /etc/xdg/pip/pip.conf /etc/xdg/pip/constraints.txt /opt; do
    [ ! -e "$file" ] || mounts+=(--ro-bind "$(realpath "$file")" "$file")
  done
  bwrap --bind "$into" / --dev-bind /dev /dev --proc /proc --bind "$here" "$here" \
    "${mounts[@]}" --chdir "$here" --unsetenv PYENV_ROOT --unsetenv PYENV_VERSION \
    --setenv PATH /usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin --setenv HOME /root \
    --setenv CAIRN_IN_DEBIAN_ROOT 1 -- "$@"
}

make_root() {
  [ "$(id -u)" -eq 0 ] || fail "making the root needs root"
  "$here/scripts/install_tools.sh" --check mmdebstrap bubblewrap arch-test
  enable_emulation
  local log=$root.log
  mkdir -p "$(dirname "$root")"
  if [ -f "$stamp" ]; then
    echo "debian_root: the package list changed; bringing $root up to date" >&2
    inside "$root" env DEBIAN_FRONTEND=noninteractive sh -c 'apt-get "$@" update -qq &&
      apt-get "$@" install -y -qq '"${PACKAGES[*]}" apt "${apt_options[@]}" >"$log" 2>&1 ||
      { cat "$log" >&2; fail "installing the packages failed (log: $log)"; }
  else
    echo "debian_root: making $root (mmdebstrap $suite for $arch, ${#PACKAGES[@]} packages)" >&2
    rm -rf "$root.new"
    mmdebstrap --mode=root --variant=minbase --architectures="$arch" \
      --include="$(IFS=,; printf '%s' "${PACKAGES[*]}")" \
      --aptopt='Acquire::Check-Valid-Until "false"' --aptopt='APT::Install-Recommends "false"' \
      "$suite" "$root.new" "$(mirror)" >"$log" 2>&1 ||
      { tail -n 30 "$log" >&2; fail "mmdebstrap failed (log: $log)"; }
    rm -rf "$root"
    mv "$root.new" "$root"
  fi
  printf '%s\n' "${PACKAGES[@]}" >"$stamp"
}

target=
if [ "${1:-}" = "--for" ]; then
  target=${2:?--for needs a version 3.X, 3.Xd or 3.X-arm64}
  shift 2
fi
case "${1:-}" in
  "" | --packages | --run) select_root "$target" || fail "no root is made for Python $target" ;;
esac
case "${1:-}" in
  "")
    is_ready || make_root
    printf '%s\n' "$root"
    ;;
  --path) select_root "$target" && is_ready && printf '%s\n' "$root" ;;
  --packages) printf '%s\n' "${PACKAGES[@]}" ;;
  --mirror) mirror ;;
  --versions)
    while read -r suite arch line; do
      for version in $line; do
        if [ "$arch" = amd64 ]; then printf '%s\n' "$version" "${version}d"; else printf '%s\n' "$version-arm64"; fi
      done
    done <<<"$ROOTS"
    ;;
  --has)
    version=${2:?--has needs a version 3.X, 3.Xd or 3.X-arm64}
    program=python${version%-arm64}
    [ "${program%d}" = "$program" ] || program=${program%d}-dbg
    select_root "$version" && is_ready && [ -x "$root/usr/bin/$program" ]
    ;;
  --run)
    shift
    [ $# -gt 0 ] || fail "--run needs a command"
    is_ready || fail "no root at $root: make it with scripts/debian_root.sh${target:+ --for $target}"
    [ "$(id -u)" -eq 0 ] || fail "entering the root needs root"
    enable_emulation
    inside "$root" "$@"
    ;;
  *) sed -n '2,/^set /{/^set /!p}' "$0" >&2; exit 2 ;;
esac
