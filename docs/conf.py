"""Sphinx's settings for the documentation (scripts/docs.sh builds it; `make docs`).

The API reference is read from the built module itself: scripts/docs.sh builds it first
and puts its build folder on the path, so what the page shows is the very docstrings
and text signatures that `help()` shows."""
import re
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

project = "cairn-heap"
author = "the cairn developers"
copyright = "2026, " + author
# The one version, pyproject.toml's, read from the file rather than from an installed
# copy: the docs are built from the tree, against a build folder, not an install.
release = re.search(r'^version = "([^"]+)"', (ROOT / "pyproject.toml").read_text(),
                    re.MULTILINE).group(1)
version = release

extensions = ["myst_parser", "sphinx.ext.autodoc"]
source_suffix = {".md": "markdown"}
# docs/bench/ includes the benchmark's own README, TUNING.md and results.md under the
# same names, so that their links to one another, as written for the source tree, hold
# here too; their plot is taken from bench/ itself.
exclude_patterns = ["_build"]

# Every heading of levels 1 to 4 gets an anchor, so that links such as
# [the guarantee](guarantees.md#the-guarantee) are checked: a link to an anchor or a
# page that does not exist is a warning, and the build treats warnings as errors.
myst_heading_anchors = 4
myst_enable_extensions = ["colon_fence"]
nitpicky = True
# The literal blocks are the docstrings' plain text; code blocks name their language.
highlight_language = "none"

html_theme = "alabaster"
html_title = "cairn-heap " + release
html_theme_options = {"description": "A binary heap for CPython that survives hostile "
                                     "comparisons", "show_relbars": True,
                      # room for the docstrings' lines, as help() lays them out
                      "page_width": "1140px"}

autodoc_default_options = {"members": True, "private-members": True,
                           "member-order": "bysource"}


def literal_docstring(app, what, name, obj, options, lines):
    """The module's docstrings are plain text written for help(), not reStructuredText:
    shown as written, in a literal block, rather than read as markup they never were."""
    if lines:
        lines[:] = ["::", ""] + ["    " + line for line in lines] + [""]


def setup(app):
    app.connect("autodoc-process-docstring", literal_docstring)
