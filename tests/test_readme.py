"""The README's commands run as written, and so do the docs' Python examples.

Every Python block of README.md and of docs/*.md runs on its own, in a fresh
interpreter, against the module under test. Every shell block of the README says before
it whether it runs (<!-- run: WHERE -->, run here with the suite's interpreter first on
the PATH) or why it does not (<!-- not run: WHY -->), so that no command there goes
unchecked by accident. The README is also the package index's project page, where a
relative link or image has nothing to point at: its few relative links go to files of
the source, for those reading it there, and it shows no relative image."""
import importlib.metadata
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

import _cairn

ROOT = Path(__file__).resolve().parent.parent
DISTRIBUTION = "cairn-heap"
BLOCK = re.compile(r"^(?:<!-- (?P<mark>[^\n]*?) -->\n)?```(?P<language>\w*)\n(?P<body>.*?)^```$",
                   re.MULTILINE | re.DOTALL)
PAGES = [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]


def blocks(page, language):
    text = page.read_text()
    return [(text.count("\n", 0, found.start()) + 1, found["mark"], found["body"])
            for found in BLOCK.finditer(text) if found["language"] == language]


def cases(language, pages):
    return [pytest.param(mark, body, id="%s:%d" % (page.relative_to(ROOT), line))
            for page in pages for line, mark, body in blocks(page, language)]


def run(arguments, **options):
    # The same module this session loaded, whether from a build folder or an install;
    # the suite's interpreter is the python3 a shell block finds first.
    environment = dict(os.environ, PYTHONPATH=os.path.dirname(_cairn.__file__),
                       PATH=os.path.dirname(sys.executable) + os.pathsep + os.environ["PATH"])
    return subprocess.run(arguments, env=environment, capture_output=True, text=True,
                          timeout=120, **options)


def installed_version():
    try:
        return importlib.metadata.version(DISTRIBUTION)
    except importlib.metadata.PackageNotFoundError:
        return None


def test_the_pages_have_blocks_to_run():
    # A change to the fences' spelling would otherwise leave every case below uncollected.
    assert blocks(ROOT / "README.md", "python") and blocks(ROOT / "README.md", "sh")


@pytest.mark.parametrize("mark, body", cases("python", PAGES))
def test_python_block_runs_on_its_own(mark, body, tmp_path):
    completed = run([sys.executable, "-c", body], cwd=tmp_path)
    assert completed.returncode == 0, completed.stderr
    assert completed.stderr == ""


@pytest.mark.parametrize("mark, body", cases("sh", [ROOT / "README.md"]))
def test_readme_shell_block(mark, body, tmp_path):
    assert mark and re.match(r"(run|not run): \S", mark), \
        "a shell block of the README must say before it whether it runs"
    if mark.startswith("not run"):
        pytest.skip(mark)
    if "distribution is installed" in mark and installed_version() is None:
        pytest.skip("%s is not installed here (CI's suite on each wheel runs this)"
                    % DISTRIBUTION)
    completed = run(["bash", "-euo", "pipefail", "-c", body], cwd=tmp_path)
    assert completed.returncode == 0, completed.stderr
    if "importlib.metadata.version" in body:
        declared = re.search(r'^version = "([^"]+)"', (ROOT / "pyproject.toml").read_text(),
                             re.MULTILINE)[1]
        assert completed.stdout == declared + "\n"


def test_readme_links_hold_on_the_index_page():
    text = (ROOT / "README.md").read_text()
    for image, target in re.findall(r"(!?)\[[^\]]*\]\(([^)\s]+)\)", text):
        if re.match(r"[a-z]+://", target):
            continue
        assert not image, "a relative image shows nothing on the package index: " + target
        assert not target.startswith("#"), "the package index keeps no heading anchors: " + target
        assert (ROOT / target).is_file(), "a link to a file the source lacks: " + target
