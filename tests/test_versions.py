"""The tested versions are written once, in tested_pythons.txt; everything that names
them follows that list (configure's range is proved in test_configure.py)."""
import re
import subprocess
from pathlib import Path

import pytest

pytestmark = pytest.mark.tooling

ROOT = Path(__file__).resolve().parent.parent
TESTED = [line for line in (ROOT / "tested_pythons.txt").read_text().splitlines()
          if line and not line.startswith("#")]


def test_the_list_is_ordered_and_without_gaps():
    minors = [int(version.split(".")[1]) for version in TESTED]
    assert all(version.startswith("3.") for version in TESTED)
    assert minors == list(range(minors[0], minors[-1] + 1))


def test_the_finder_reads_the_list():
    finder = subprocess.run(["bash", str(ROOT / "scripts" / "find_python.sh"), "--tested"],
                            capture_output=True, text=True, check=True)
    assert finder.stdout.split() == TESTED


def test_the_package_metadata_names_each_version():
    text = (ROOT / "pyproject.toml").read_text()
    classifiers = re.findall(r'"Programming Language :: Python :: (3\.\d+)"', text)
    assert classifiers == TESTED
    assert 'requires-python = ">=%s"' % TESTED[0] in text


def test_the_readme_table_gives_each_version_a_row():
    text = (ROOT / "README.md").read_text()
    table = text[text.index("## Supported versions"):]
    rows = re.findall(r"^\| (3\.\d+) \| tested", table, flags=re.MULTILINE)
    assert rows == TESTED
    newer = "3.%d and newer" % (int(TESTED[-1].split(".")[1]) + 1)
    assert "| %s | allowed only when asked" % newer in table
