#!/usr/bin/env bash
# Writes the release files to dist/ (emptied first): the sdist, and from it one wheel
# for each tested CPython (tested_pythons.txt) found on this machine or in the Debian
# root (scripts/build_wheel.sh; with CI set, every one must be found), and one for each
# arm64 version whose root has been made (scripts/debian_root.sh --for 3.X-arm64). Then
# proves them:
# auditwheel confirms each wheel's platform tag, twine checks every file's metadata, and
# each file must carry LICENSE and the full metadata (license, requires-python, a
# classifier per tested version). The release tools run in .venv-release.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

fail() { echo "wheels: $*" >&2; exit 1; }

mapfile -t tested < <(scripts/find_python.sh --tested)
versions=()
newest=""
for version in "${tested[@]}"; do
  if python=$(scripts/find_python.sh "$version" 2>/dev/null); then
    newest=$python
  elif ! scripts/debian_root.sh --has "$version"; then
    [ -z "${CI:-}" ] || fail "CI requires a wheel for every tested version; no Python $version"
    echo "wheels: no Python $version found, so no wheel for it" >&2
    continue
  fi
  versions+=("$version")
done
[ ${#versions[@]} -gt 0 ] || fail "no tested interpreter found"
for version in $(scripts/debian_root.sh --versions | grep -e '-arm64$'); do
  if scripts/debian_root.sh --has "$version"; then versions+=("$version"); fi
done

# The release tools want Python 3.11 or newer: the newest interpreter on this machine
# runs them.
case "$( [ -n "$newest" ] && scripts/find_python.sh --version "$newest")" in
  "" | 3.9 | 3.10) fail "the release tools (requirements/release.txt) need Python 3.11 or newer; none was found" ;;
esac
release=$(CAIRN_VENV=$here/.venv-release PYTHON=$newest scripts/venv.sh requirements/release.txt)

rm -rf dist
mkdir dist
scratch=$(mktemp -d "${TMPDIR:-/tmp}/cairn-wheels.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
echo "---- sdist"
"$release" -m build --sdist --outdir dist . >"$scratch/sdist.log" 2>&1 ||
  { cat "$scratch/sdist.log" >&2; fail "the sdist failed"; }
sdist=$(ls dist/*.tar.gz)
echo "$sdist"

for version in "${versions[@]}"; do
  echo "---- wheel for Python $version"
  scripts/build_wheel.sh --python "$version" "$here/$sdist" "$here/dist"
  number=${version%-arm64}
  number=${number/./}
  case "$version" in
    *-arm64) AUDITED_PLATFORM=manylinux_2_17_aarch64 machine=aarch64 ;;
    *) AUDITED_PLATFORM=manylinux_2_5_x86_64 machine=x86_64 ;;
  esac
  wheel=$(ls dist/cairn-*-cp$number-cp$number-*_$machine.whl)
  report=$("$release" -m auditwheel show "$wheel" 2>&1 | grep -v '^WARNING: Location' | tr -s ' \n' ' ')
  case "$report" in
    *"consistent with the following platform tag: \"$AUDITED_PLATFORM\""*"requires no external shared libraries"*)
      echo "$wheel: auditwheel: $AUDITED_PLATFORM, no external library" ;;
    *) echo "$report" >&2; fail "auditwheel does not confirm $AUDITED_PLATFORM for $wheel" ;;
  esac
done

echo "---- metadata"
"$release" -m twine --no-color check --strict dist/* 2>&1 | grep -v '^WARNING: Location'
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "twine check failed"
"$release" - "${tested[*]}" dist/* <<'PYTHON'
import email.parser, sys, tarfile, zipfile

TESTED = sys.argv[1].split()
LICENSE = "MIT License\n\nCopyright (c) 2026 the cairn developers\n"
for path in sys.argv[2:]:
    if path.endswith(".whl"):
        archive = zipfile.ZipFile(path)
        names = archive.namelist()
        read = lambda name: archive.read(name).decode()
        metadata_name = next(n for n in names if n.endswith(".dist-info/METADATA"))
        license_names = [n for n in names if n.endswith(".dist-info/licenses/LICENSE")]
    else:
        archive = tarfile.open(path)
        names = archive.getnames()
        read = lambda name: archive.extractfile(name).read().decode()
        metadata_name = next(n for n in names if n.count("/") == 1 and n.endswith("/PKG-INFO"))
        license_names = [n for n in names if n.count("/") == 1 and n.endswith("/LICENSE")]
    metadata = email.parser.Parser().parsestr(read(metadata_name))
    problems = []
    if len(license_names) != 1 or not read(license_names[0]).startswith(LICENSE):
        problems.append("no MIT LICENSE file")
    if metadata["License-Expression"] != "MIT" or metadata.get_all("License-File") != ["LICENSE"]:
        problems.append("license metadata")
    if metadata["Requires-Python"] != ">=" + TESTED[0]:
        problems.append("requires-python is %r" % metadata["Requires-Python"])
    classifiers = metadata.get_all("Classifier") or []
    for version in TESTED:
        if "Programming Language :: Python :: " + version not in classifiers:
            problems.append("no classifier for " + version)
    if problems:
        sys.exit("%s: %s" % (path, "; ".join(problems)))
    print("%s: LICENSE, MIT, requires-python >=%s, classifiers %s"
          % (path, TESTED[0], " ".join(TESTED)))
PYTHON
echo "---- dist/"
ls -1 dist
