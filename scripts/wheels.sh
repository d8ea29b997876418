#!/usr/bin/env bash
# Writes the release files to dist/ (emptied first): the sdist, and from it one wheel
# for each tested CPython found (scripts/find_python.sh --all; with CI set, all five must
# be found). Then proves them: auditwheel confirms each wheel's platform tag, twine checks
# every file's metadata, and each file must carry LICENSE and the full metadata
# (license, requires-python, a classifier per tested version).
#
# The platform tag is manylinux_2_5_x86_64 (alias manylinux1_x86_64), set at build time:
# the object names no library and uses no versioned symbol (it is linked -nostdlib and
# takes everything from the interpreter that loads it), so the oldest manylinux policy
# holds as built, with no repair.
# The wheels are built without build isolation in each version's environment (.venv-X.Y),
# with the pinned backend of requirements/build.txt; the release tools run in .venv-release.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
PLATFORM=manylinux1_x86_64.manylinux_2_5_x86_64
AUDITED_PLATFORM=manylinux_2_5_x86_64

fail() { echo "wheels: $*" >&2; exit 1; }

missing_report=$(mktemp)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/cairn-wheels.XXXXXX")
trap 'rm -rf "$scratch" "$missing_report"' EXIT
mapfile -t pythons < <(scripts/find_python.sh --all 2>"$missing_report") || true
[ ${#pythons[@]} -gt 0 ] || { cat "$missing_report" >&2; fail "no tested interpreter found"; }
if [ -s "$missing_report" ]; then
  cat "$missing_report" >&2
  [ -z "${CI:-}" ] || fail "CI requires a wheel for every tested version"
fi

# The release tools want Python 3.11 or newer: the newest interpreter found runs them.
newest=${pythons[-1]}
case "$(scripts/find_python.sh --version "$newest")" in
  3.9 | 3.10) fail "the release tools (requirements/release.txt) need Python 3.11 or newer; none was found" ;;
esac
release=$(CAIRN_VENV=$here/.venv-release PYTHON=$newest scripts/venv.sh requirements/release.txt)

rm -rf dist
mkdir dist
echo "---- sdist"
"$release" -m build --sdist --outdir dist . >"$scratch/sdist.log" 2>&1 ||
  { cat "$scratch/sdist.log" >&2; fail "the sdist failed"; }
sdist=$(ls dist/*.tar.gz)
echo "$sdist"

settings=()
[ -z "${CI:-}" ] || settings+=(--config-settings=cmake.define.CAIRN_WARNINGS_AS_ERRORS=ON)
for python in "${pythons[@]}"; do
  version=$(scripts/find_python.sh --version "$python")
  tag=cp${version/./}
  echo "---- wheel for Python $version"
  builder=$(PYTHON=$python scripts/venv.sh requirements/build.txt)
  "$builder" -m pip wheel --quiet --disable-pip-version-check --no-deps --no-build-isolation \
    --wheel-dir "$scratch/wheel-$version" --config-settings=wheel.tags="$tag-$tag-$PLATFORM" \
    "${settings[@]}" "$sdist" >"$scratch/wheel-$version.log" 2>&1 ||
    { cat "$scratch/wheel-$version.log" >&2; fail "the wheel for Python $version failed"; }
  wheel=$(ls "$scratch/wheel-$version"/*.whl)
  mv "$wheel" dist/
  wheel=dist/$(basename "$wheel")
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
"$release" - dist/* <<'PYTHON'
import email.parser, sys, tarfile, zipfile

TESTED = ["3.9", "3.10", "3.11", "3.12", "3.13"]
LICENSE = "MIT License\n\nCopyright (c) 2026 the cairn developers\n"
for path in sys.argv[1:]:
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
    if metadata["Requires-Python"] != ">=3.9":
        problems.append("requires-python is %r" % metadata["Requires-Python"])
    classifiers = metadata.get_all("Classifier") or []
    for version in TESTED:
        if "Programming Language :: Python :: " + version not in classifiers:
            problems.append("no classifier for " + version)
    if problems:
        sys.exit("%s: %s" % (path, "; ".join(problems)))
    print("%s: LICENSE, MIT, requires-python >=3.9, classifiers %s" % (path, " ".join(TESTED)))
PYTHON
echo "---- dist/"
ls -1 dist
