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

# "ci" keeps the whole suite to a few minutes; "soak" is for long hunts by hand:
#   HYPOTHESIS_PROFILE=soak make test
settings.register_profile("ci", max_examples=300, deadline=None, database=DATABASE,
                          suppress_health_check=[HealthCheck.too_slow])
settings.register_profile("dev", max_examples=100, deadline=None, database=DATABASE)
settings.register_profile("soak", max_examples=20000, deadline=None, database=DATABASE,
                          suppress_health_check=[HealthCheck.too_slow])
settings.load_profile(os.environ.get("HYPOTHESIS_PROFILE", "ci" if os.environ.get("CI") else "dev"))
