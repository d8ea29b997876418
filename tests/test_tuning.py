"""The tuning: each value's reason is a row of bench/TUNING.md, and the module under test
has the tuning that its build says it has (tuning_table)."""
import json
import os
import re

import pytest

import _cairn
import model
import tuning_table
from hostile_judge import Case, comparisons, run

ROOT = tuning_table.ROOT
TUNING_MD = os.path.join(ROOT, "bench", "TUNING.md")
# Where the code names rows: `(TUNING.md, "Row", "Row" and "Row")`, across comment lines.
CODE = ["heap", "ops", "common", "module", "CMakeLists.txt"]
_NAMED = re.compile(r'TUNING\.md,((?:\s*(?:,|and)?\s*"[^"]+")+)')
_COMMENT_LEAD = re.compile(r"^\s*(?://+|#+|\*)?\s*", re.M)


def rows_of_tuning_md():
    with open(TUNING_MD) as source:
        return {line[4:].strip() for line in source if line.startswith("### ")}


def code_files():
    for place in CODE:
        path = os.path.join(ROOT, place)
        if os.path.isfile(path):
            yield path
        for folder, _, names in os.walk(path):
            yield from (os.path.join(folder, name) for name in sorted(names)
                        if name.endswith((".h", ".cpp")))


def rows_named():
    """{row: [where it is named]}: in the code's comments and in heap/tuning.json."""
    named = {}
    for path in code_files():
        with open(path) as source:
            text = " ".join(_COMMENT_LEAD.sub("", source.read()).split())
        for names in _NAMED.findall(text):
            for row in re.findall(r'"([^"]+)"', names):
                named.setdefault(row, []).append(os.path.relpath(path, ROOT))
    data = tuning_table.data()
    for name, entry in list(data["tables"].items()) + list(data["constants"].items()):
        for row in entry.get("rows", [entry.get("row")]):
            named.setdefault(row, []).append("heap/tuning.json: " + name)
    return named


@pytest.mark.tooling
def test_every_row_named_exists_and_every_row_is_named():
    rows, named = rows_of_tuning_md(), rows_named()
    assert {row: where for row, where in named.items() if row not in rows} == {}
    assert sorted(rows - set(named)) == []


# The smallest threshold any tuning has: there a build of the small tiers already walks in
# post-order, and a release build in the plain order. The model walks as the tuning the
# build names, so the module agrees with it only if it was compiled with that tuning.
THRESHOLDS = [tuning_table.generator().effective(tuning_table.data(), tuning)["constants"]
              ["postorder_threshold"] for tuning in tuning_table.generator().TUNINGS]
DESCENDING = Case("heapify", tuple(range(min(THRESHOLDS) + 1, 0, -1)))


def test_the_module_walks_as_its_tuning_says():
    assert comparisons(run(_cairn, DESCENDING)) == comparisons(run(model, DESCENDING))
