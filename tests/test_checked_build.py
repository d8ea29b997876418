"""The builds that check the written preconditions (CAIRN_ASSERT): the debug interpreter's
and the sanitizer's carry the checks, and any other carries none."""
import sys

import _cairn


def test_preconditions_are_checked_in_the_checked_builds_only():
    module = open(_cairn.__file__, "rb").read()
    checked = hasattr(sys, "gettotalrefcount") or b"__asan_init" in module
    assert (b"cairn: precondition failed" in module) == checked
