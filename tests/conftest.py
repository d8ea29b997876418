import os

from hypothesis import HealthCheck, settings

# "ci" keeps the whole suite to a few minutes; "soak" is for long hunts by hand:
#   HYPOTHESIS_PROFILE=soak make test
settings.register_profile("ci", max_examples=300, deadline=None,
                          suppress_health_check=[HealthCheck.too_slow])
settings.register_profile("dev", max_examples=100, deadline=None)
settings.register_profile("soak", max_examples=20000, deadline=None,
                          suppress_health_check=[HealthCheck.too_slow])
settings.load_profile(os.environ.get("HYPOTHESIS_PROFILE", "ci" if os.environ.get("CI") else "dev"))
