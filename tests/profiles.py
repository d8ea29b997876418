"""How much the suite generates: hypothesis' profiles, and the sizes of the tests that
make their own cases, large lists and long runs. The profile is HYPOTHESIS_PROFILE's, else
"ci" with CI set, else "dev"; the conftest loads it before any test is imported.
  "ci"      the full count, for every run of what ships
  "dev"     the everyday count, a few minutes
  "checked" for the runs whose worth is the build's own checks on every operation (a
            debug build's assertions, the sanitizers, valgrind, another architecture under
            emulation), which make every call many times dearer: the same tests, with fewer
            cases and the large lists and long runs smaller, where the same tests have run
            at the full count and sizes under the same version; the tests of the tooling
            (marked "tooling") are skipped there (tests/conftest.py)
  "soak"    long hunts by hand: HYPOTHESIS_PROFILE=soak make test
"""
import os
import sys

from hypothesis import HealthCheck, settings
from hypothesis.database import DirectoryBasedExampleDatabase

# Each interpreter keeps its own examples (a debug build apart from its release): the
# suites of different versions may run side by side, and a failure found under one
# version is replayed under that one. CI starts from nothing and keeps nothing.
if os.environ.get("CI"):
    DATABASE = None
else:
    DATABASE = DirectoryBasedExampleDatabase(os.path.join(
        ".hypothesis", "examples-%d.%d%s" % (*sys.version_info[:2], getattr(sys, "abiflags", ""))))

PROFILE = os.environ.get("HYPOTHESIS_PROFILE", "ci" if os.environ.get("CI") else "dev")
EXAMPLES = {"ci": 300, "dev": 100, "checked": 25, "soak": 20000}
for name, examples in EXAMPLES.items():
    settings.register_profile(name, max_examples=examples, deadline=None, database=DATABASE,
                              suppress_health_check=[] if name == "dev" else [HealthCheck.too_slow])
settings.load_profile(PROFILE)


def sized(full, checked, soak=None):
    """The count or size a test runs at: `checked` under "checked", `soak` (when given)
    under "soak", else `full`."""
    return {"checked": checked, "soak": full if soak is None else soak}.get(PROFILE, full)
