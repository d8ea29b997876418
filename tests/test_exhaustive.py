"""The exhaustive walk under a small bound, so that every run of the suite, on every
version, takes every scripted behaviour at every comparison of every path on short
lists (`scripts/exhaustive.sh` walks the full bound)."""
import pytest

import model
from exhaustive_walk import explore, shapes

SMALL = list(shapes(longest=4, longest_construction=5, longest_mixed=7))


@pytest.mark.parametrize("function", model.FUNCTION_NAMES)
def test_every_path_agrees_with_the_model(function):
    complaints = []
    for shape in SMALL:
        if shape.function == function:
            paths, agreed, complaint = explore((shape, ()))
            if complaint is not None:
                complaints.append(f"{paths - agreed} of {paths} paths disagree; first: {complaint}")
    assert not complaints, "\n\n".join(complaints)
