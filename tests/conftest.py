# The profile of generated cases and sizes is loaded before any test module is imported.
import profiles

import pytest


def pytest_collection_modifyitems(config, items):
    # The "checked" runs are worth their build's checks on every operation of the module;
    # the tests of the tooling around it (scripts, configure, the stub, the benchmark)
    # call no such operation, and have run in full under the same version already.
    if profiles.PROFILE != "checked":
        return
    skip = pytest.mark.skip(reason='tests the tooling, which runs in full outside the '
                            '"checked" profile (tests/profiles.py)')
    for item in items:
        if item.get_closest_marker("tooling"):
            item.add_marker(skip)
