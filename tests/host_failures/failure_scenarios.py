"""What runs inside the child interpreter that has the host-failure shim preloaded.

Each scenario makes one kind of host call fail while the module works, and reports what
it saw as plain data (printed as JSON by `main`), for test_host_failures.py to judge:
the exception, the list afterwards (each slot named by the object that fills it), and
each object's change of reference count. Nothing here decides what is right.

Run as: python failure_scenarios.py SCENARIO JSON-ARGUMENTS
"""
import ctypes
import gc
import json
import os
import struct
import sys

from counted import GETREFCOUNT_OVERHEAD


class Shim:
    """The preloaded library's controls (see host_shim.cpp)."""

    def __init__(self, path):
        # The preloaded copy (dlopen hands back the same one), called with the interpreter
        # lock held: dropping the witness releases a Python object.
        library = ctypes.PyDLL(path)
        for name in ("cairn_shim_arm", "cairn_shim_calls", "cairn_shim_failures"):
            getattr(library, name).argtypes = [ctypes.c_char_p] + (
                [ctypes.c_long] if name == "cairn_shim_arm" else [])
            getattr(library, name).restype = ctypes.c_long
        library.cairn_shim_witness.restype = ctypes.c_void_p
        library.cairn_shim_witness.argtypes = []
        self.library = library

    def arm(self, name, nth):
        if self.library.cairn_shim_arm(name.encode(), nth) != 0:
            raise ValueError(f"the shim does not stand in for {name}")

    def disarm(self):
        self.library.cairn_shim_disarm()

    def calls(self, name):
        return self.library.cairn_shim_calls(name.encode())

    def failures(self, name):
        return self.library.cairn_shim_failures(name.encode())

    def witness(self):
        """The value of the last failed PyModule_AddObject (a new reference), or None."""
        address = self.library.cairn_shim_witness()
        return None if address is None else ctypes.cast(address, ctypes.py_object).value

    def drop_witness(self):
        self.library.cairn_shim_drop_witness()


SHIM = Shim(os.environ["CAIRN_HOST_SHIM"])


class Key:
    """An item whose comparison the module must ask the host for."""

    __slots__ = ("key",)

    def __init__(self, key):
        self.key = key

    def __lt__(self, other):
        return self.key < other.key


class Heap(list):
    pass


def make_items(kind, keys):
    """kind "class": Key instances (a Python __lt__ runs); "mixed": ints and floats in
    turn, which the host compares without running Python code. Every item is an object
    of its own (no cached small ints), so that each slot can be told apart."""
    if kind == "class":
        return [Key(key) for key in keys]
    from counted import FIRST_UNCACHED_INT as base
    return [base + key if index % 2 else float(base + key) for index, key in enumerate(keys)]


def describe_error(error):
    return {"type": type(error).__name__, "text": str(error),
            "context": error.__context__ is not None, "cause": error.__cause__ is not None}


def one_call(function, heap, item, target, nth):
    """Calls function with target's nth call from the module failing; returns
    (outcome, slots after, reference count changes)."""
    import _cairn

    everything = list.copy(heap) + ([] if item is None else [item])
    # The same object may stand in several slots (small ints are shared): count each once.
    unique = list({id(obj): obj for obj in everything}.values())
    names = {id(obj): index for index, obj in enumerate(unique)}
    arguments = (heap,) if item is None else (heap, item)
    baseline = [sys.getrefcount(unique[index]) for index in range(len(unique))]
    SHIM.arm(target, nth)
    try:
        result = getattr(_cairn, function)(*arguments)
        outcome = {"raised": None,
                   "result": None if result is None else names.get(id(result), "other")}
        del result
    except BaseException as error:  # noqa: B902 -- whatever it is, it is reported
        outcome = {"raised": describe_error(error)}
    finally:
        SHIM.disarm()
    outcome["calls"] = SHIM.calls(target)
    outcome["failures"] = SHIM.failures(target)
    slots = [names.get(id(obj), "other") for obj in list.copy(heap)]
    # Counted by index both times, so that no loop variable holds the object counted.
    changes = [sys.getrefcount(unique[index]) - baseline[index] for index in range(len(unique))]
    return outcome, slots, changes


def with_room_to_shrink(heap):
    """heap, padded and trimmed back by the host's own pops until its item array is so
    roomy that deleting the last slot is the host's to do (it may shrink the array), so
    that a pop of it calls the host's deletion."""
    items = list.copy(heap)
    word = struct.calcsize("P")
    for extra in range(len(items) + 64):
        list.__init__(heap, items + [None] * extra)
        for _ in range(extra):
            list.pop(heap)
        capacity = (sys.getsizeof(heap) - sys.getsizeof(type(heap)())) // word
        if len(heap) == 1 or len(heap) - 1 < capacity // 2:
            return heap
    raise AssertionError("no padding left room to shrink")


def fail_once(function, keys, kind, heap_type, item_key, target, nth, room_to_shrink=False):
    """One call with target's nth call failing. Slot names: indices into the list before
    the call, then the argument item (index len(keys)). room_to_shrink: the list's item
    array is roomy enough that a pop leaves the deletion of its last slot to the host."""
    items = make_items(kind, keys)
    heap = Heap(items) if heap_type == "subclass" else list(items)
    if room_to_shrink:
        heap = with_room_to_shrink(heap)
    # In "mixed", the argument is an int, which meets floats on its way.
    item = None if item_key is None else make_items(kind, [0, item_key])[1]
    outcome, slots, changes = one_call(function, heap, item, target, nth)
    return {"outcome": outcome, "slots": slots, "changes": changes}


def fail_each(function, keys, kind, heap_type, item_key, target):
    """Counts the module's calls of target in one clean run, then repeats the call on a
    fresh copy with each of those calls failing in turn."""
    clean = fail_once(function, keys, kind, heap_type, item_key, target, 0)
    runs = [fail_once(function, keys, kind, heap_type, item_key, target, nth)
            for nth in range(1, clean["outcome"]["calls"] + 1)]
    return {"clean": clean, "runs": runs}


def failed_import(target):
    """Imports the module with target's first call from the module failing, then again
    with nothing failing."""
    SHIM.arm(target, 1)
    try:
        import _cairn  # noqa: F401
        first = {"raised": None}
    except BaseException as error:  # noqa: B902
        first = {"raised": describe_error(error)}
    finally:
        SHIM.disarm()
    first["failures"] = SHIM.failures(target)
    first["in sys.modules"] = "_cairn" in sys.modules
    gc.collect()
    first["module objects alive"] = sum(
        1 for obj in gc.get_objects()
        if type(obj) is type(sys) and obj.__name__ == "_cairn")
    witness = SHIM.witness()
    # Less the shim's and the name `witness`'s: none when nothing else holds the value
    # the failed addition was handed.
    first["witness references"] = None if witness is None else \
        sys.getrefcount(witness) - 2 - GETREFCOUNT_OVERHEAD
    first["witness is the essay"] = witness is not None and witness.startswith("Heaps")
    del witness
    SHIM.drop_witness()

    import _cairn
    heap = [3, 1, 2]
    _cairn.heapify(heap)
    second = {"has about": isinstance(getattr(_cairn, "__about__", None), str),
              "works": [_cairn.heappop(heap) for _ in range(3)] == [1, 2, 3]}
    return {"first": first, "second": second}


SCENARIOS = {"fail_once": fail_once, "fail_each": fail_each, "failed_import": failed_import}


def main(arguments):
    report = SCENARIOS[arguments[0]](**json.loads(arguments[1]))
    print(json.dumps(report))


if __name__ == "__main__":
    main(sys.argv[1:])
