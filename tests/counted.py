"""What a test needs to read reference counts the same way on every tested version."""
import sys

# Ints from here up are cached by no version (3.15 caches -5 to 1024, earlier versions
# -5 to 256), so each is an object of its own, never immortal, whose count moves only as
# the list and the module move it; and they are still of one digit.
FIRST_UNCACHED_INT = 1 << 20


def _overhead_for_a_local():
    local = object()
    return sys.getrefcount(local) - 1


# What sys.getrefcount(name) adds for its own argument when name is a local: one
# reference up to 3.13, none from 3.14, whose evaluation stack borrows it from the local.
GETREFCOUNT_OVERHEAD = _overhead_for_a_local()
