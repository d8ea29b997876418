"""A wrong argument count gets the wording of the running interpreter's own positional check.

Up to 3.12 the module asks that check itself; 3.13 keeps it out of the public headers, so
the module writes the text on its own. Either way it must read exactly as the
interpreter's check would put it, which is called here through ctypes (the symbol is
still exported by every version, whatever its header).
"""
import ctypes

import pytest

import _cairn

TWO_ARGUMENTS = ["heappush", "heappushpop", "heapreplace", "_heapreplace_max"]


def interpreter_check():
    try:
        check = ctypes.pythonapi._PyArg_CheckPositional
    except AttributeError:
        pytest.skip("this interpreter does not export its positional check")
    check.argtypes = [ctypes.c_char_p, ctypes.c_ssize_t, ctypes.c_ssize_t, ctypes.c_ssize_t]
    check.restype = ctypes.c_int
    return check


def interpreter_wording(name, count):
    # PyDLL raises the exception the call leaves set.
    with pytest.raises(TypeError) as raised:
        interpreter_check()(name.encode(), count, 2, 2)
    return str(raised.value)


@pytest.mark.parametrize("count", [0, 1, 3, 7])
@pytest.mark.parametrize("name", TWO_ARGUMENTS)
def test_count_error_reads_as_the_interpreters_own(name, count):
    with pytest.raises(TypeError) as raised:
        getattr(_cairn, name)(*[[]] * count)
    assert str(raised.value) == interpreter_wording(name, count)
