"""Runs the whole test suite against the copy of the module installed in the environment
of the interpreter that runs this, from a scratch folder outside the source tree, with
nothing of a build folder on the path, mypy included (the environment needs
requirements/test.txt and typing.txt).
Usage: ENVIRONMENT_PYTHON scripts/test_installed.py [pytest arguments]
Test paths among the arguments are named from the tree's top folder, as for
scripts/test.sh."""
import os
import sys
import sysconfig
import tempfile

here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
extra = [os.path.join(here, a) if not a.startswith("-") and
         os.path.exists(os.path.join(here, a.split("::")[0])) else a for a in sys.argv[1:]]
for name in ("PYTHONPATH", "CAIRN_BUILD_DIR"):
    os.environ.pop(name, None)
os.environ["CAIRN_REQUIRE_TYPING"] = "1"
with tempfile.TemporaryDirectory(prefix="cairn-installed.") as scratch:
    os.chdir(scratch)
    # The module is imported before pytest starts, from site-packages, so every test of
    # this session uses that copy.
    sys.path[:] = [p for p in sys.path[1:] if p not in ("", os.getcwd())]
    import _cairn
    assert os.path.dirname(_cairn.__file__) == sysconfig.get_path("platlib"), _cairn.__file__
    print("the suite against", _cairn.__file__, flush=True)
    import pytest
    status = pytest.main(["-c", os.path.join(here, "pytest.ini"), "--rootdir", here,
                          "-p", "no:cacheprovider", os.path.join(here, "tests"), *extra])
sys.exit(status)
