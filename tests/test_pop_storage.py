"""A pop takes its list's last slot out as the host's own deletion does: after every pop
the list holds exactly the storage that the host's slice deletion of that slot leaves,
whether the deletion only lowers the size or shrinks or frees the item array."""
import ctypes
import sys

import pytest

import _cairn

_set_slice = ctypes.pythonapi.PyList_SetSlice
_set_slice.argtypes = [ctypes.py_object, ctypes.c_ssize_t, ctypes.c_ssize_t, ctypes.py_object]
_set_slice.restype = ctypes.c_int


def host_deletes_last_slot(heap):
    size = len(heap)
    # A null py_object: the slice is deleted, as a pop's own deletion asks.
    assert _set_slice(heap, size - 1, size, ctypes.py_object()) == 0


class Heap(list):
    pass


def appended(kind, size):
    heap = kind()
    for key in range(size):
        heap.append(key)
    return heap


def trimmed_by_pops(kind, size, extra):
    heap = kind(range(size + extra))
    for _ in range(extra):
        heap.pop()
    return heap


def cut_by_a_slice(kind, size):
    heap = kind(range(4 * size + 8))
    del heap[size:]
    return heap


# Ways to reach a size with the item array more or less full, so that pops meet both
# sides of the host's rule: full from the start, grown by appends, left with spare room
# by the host's own shrinking.
SHAPES = {
    "exact": lambda kind, size: kind(range(size)),
    "appended": appended,
    "trimmed by a few pops": lambda kind, size: trimmed_by_pops(kind, size, size // 2 + 1),
    "trimmed by many pops": lambda kind, size: trimmed_by_pops(kind, size, 3 * size + 5),
    "cut by a slice": cut_by_a_slice,
}


@pytest.mark.parametrize("kind", [list, Heap], ids=["list", "subclass"])
@pytest.mark.parametrize("function", ["heappop", "_heappop_max"])
@pytest.mark.parametrize("shape", SHAPES)
@pytest.mark.parametrize("size", [1, 2, 5, 9, 17, 100, 1000])
def test_each_pop_leaves_the_storage_the_host_deletion_leaves(size, shape, function, kind):
    heap = SHAPES[shape](kind, size)
    twin = SHAPES[shape](kind, size)
    assert sys.getsizeof(heap) == sys.getsizeof(twin)
    if function == "_heappop_max":
        heap.reverse()
    popped = []
    while heap:
        popped.append(getattr(_cairn, function)(heap))
        host_deletes_last_slot(twin)
        assert (len(heap), sys.getsizeof(heap)) == (len(twin), sys.getsizeof(twin))
    assert popped == sorted(range(size), reverse=function == "_heappop_max")

