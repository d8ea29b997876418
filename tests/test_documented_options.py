"""The contributor guide's table of CMake options names every option the build declares."""
import glob
import os
import re

import pytest

pytestmark = pytest.mark.tooling

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def declared_options():
    sources = [os.path.join(ROOT, "CMakeLists.txt")] + glob.glob(
        os.path.join(ROOT, "cmake", "*.cmake"))
    names = set()
    for path in sources:
        with open(path) as source:
            text = source.read()
            names.update(re.findall(r"^\s*option\(\s*(\w+)", text, re.MULTILINE))
            names.update(re.findall(r"^\s*set\(\s*(CAIRN_\w+)\s[^)]*\bCACHE\b", text, re.MULTILINE))
    return names


def test_every_declared_option_has_a_row_in_the_contributor_guide():
    with open(os.path.join(ROOT, "docs", "contributing.md")) as guide:
        rows = set(re.findall(r"^\| `(\w+)` \|", guide.read(), re.MULTILINE))
    options = declared_options()
    assert options, "no option() found: the pattern no longer reads the build"
    assert options <= rows, "options without a row in docs/contributing.md: %s" % sorted(
        options - rows)
