"""Holds each release file of dist/ to the metadata it must carry: the MIT LICENSE file,
the license expression, requires-python from the oldest tested version, and a classifier
per tested version (scripts/wheels.sh runs it with the release tools).
Usage: python scripts/check_dist.py "TESTED VERSIONS" FILE ..."""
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
