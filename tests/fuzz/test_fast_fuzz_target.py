"""The fast fuzz target's oracle, in the suite: random programs keep every invariant
against the module, and each fault planted in a stand-in for the module is caught."""
import os
import random
import types

import pytest

import _cairn
import fuzz_invariants

FUNCTIONS = fuzz_invariants.FUNCTIONS
# Under memcheck every program costs some fifty times as much.
RANDOM_PROGRAMS = 40 if os.environ.get("CAIRN_UNDER_VALGRIND") else 400


def programs(count, seed):
    generator = random.Random(seed)
    for _ in range(count):
        yield bytes(generator.randrange(256) for _ in range(generator.randrange(1, 120)))


def test_random_programs_keep_every_invariant():
    for data in programs(RANDOM_PROGRAMS, 1):
        fuzz_invariants.run_program(data)


LEAKED = []


def loses_an_item(heap):
    result = _cairn.heappop(heap)
    if list.__len__(heap) > 2:
        list.pop(heap)
    return result


def keeps_a_reference(heap):
    result = _cairn.heappop(heap)
    LEAKED.append(result)
    return result


def leaves_disorder(heap):
    list.reverse(heap)


def duplicates_the_top(heap, item):
    result = _cairn.heapreplace(heap, item)
    if list.__len__(heap) > 1:
        list.__setitem__(heap, 1, list.__getitem__(heap, 0))
    return result


def raises_its_own_error(heap, item):
    if list.__len__(heap) > 3:
        raise ValueError("not documented")
    return _cairn.heappush(heap, item)


FAULTS = {"heappop": [loses_an_item, keeps_a_reference], "heapify": [leaves_disorder],
          "heapreplace": [duplicates_the_top], "heappush": [raises_its_own_error]}


PLANTED = [(function, fault) for function, faults in FAULTS.items() for fault in faults]


def broken_module(function, fault):
    broken = types.SimpleNamespace(**{name: getattr(_cairn, name) for name in FUNCTIONS})
    setattr(broken, function, fault)
    return broken


def name_of(value):
    return getattr(value, "__name__", value)


@pytest.mark.parametrize("function, fault", PLANTED, ids=name_of)
def test_a_planted_fault_is_caught(function, fault):
    broken = broken_module(function, fault)
    with pytest.raises(fuzz_invariants.InvariantBroken):
        for data in programs(3000, 2):
            fuzz_invariants.run_program(data, module=broken)
    LEAKED.clear()


def large_program(head, function):
    """Three items (Python-class ones among numbers), the large fill, then one call."""
    return bytes([head, 3, 5, 6, 7, 0xFF, 7, FUNCTIONS.index(function), 9])


# A large list is checked from the places a call changed, not counted whole: the same
# faults must show there, in both families (the fill counted by value, the rest by id).
# Text holds no Python-class item whose reference count could show a kept reference.
LARGE_CASES = [(function, fault, family) for function, fault in PLANTED
               for family in ("numbers", "text")
               if not (fault is keeps_a_reference and family == "text")]


@pytest.mark.parametrize("function, fault, family", LARGE_CASES, ids=name_of)
def test_a_planted_fault_is_caught_on_a_large_list(function, fault, family):
    family_head = 1 if family == "numbers" else 0
    data = large_program(family_head, function)
    steps = fuzz_invariants.decode(data)[3]
    assert [step[0] for step in steps] == ["grow large", "call"]
    fuzz_invariants.run_program(data)  # the module itself passes
    with pytest.raises(fuzz_invariants.InvariantBroken):
        fuzz_invariants.run_program(data, module=broken_module(function, fault))
    LEAKED.clear()
