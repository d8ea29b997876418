"""The fuzzer's seed inputs replayed as ordinary tests: each decodes to a program that
must pass every check of the fuzz target against the build under test, so the seeds keep
meaning what they were written to mean."""
import os

import pytest

import fuzz_cairn

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


@pytest.mark.parametrize("name", sorted(os.listdir(CORPUS)))
def test_seed_passes_the_fuzz_target(name):
    with open(os.path.join(CORPUS, name), "rb") as seed:
        fuzz_cairn.run_program(seed.read())

