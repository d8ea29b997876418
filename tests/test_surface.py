"""The module as Python code sees it: names, signatures, docstrings, argument handling,
the list test and the emptiness test. Every refusal is also checked against the model,
so the oracle's calling rules are the module's."""
import inspect
import types

import pytest

import _cairn
import model
from heap_types import HEAP_TYPES, WatchedList, methods_called
from hostile_world import ONE_ARGUMENT, TWO_ARGUMENTS


def test_exactly_the_eight_functions_in_table_order():
    functions = [name for name, value in vars(_cairn).items()
                 if isinstance(value, types.BuiltinFunctionType)]
    assert tuple(functions) == model.FUNCTION_NAMES


def test_module_docstring_and_about():
    title, empty = _cairn.__doc__.split("\n")[:2]
    assert title and empty == ""
    assert "priority queue" in title
    assert isinstance(_cairn.__about__, str) and _cairn.__about__


FIRST_SENTENCES = {
    "heappush": "Push item onto heap, maintaining the heap invariant.",
    "heappushpop": "Push item on the heap, then pop and return the smallest item from the heap.",
    "heappop": "Pop the smallest item off the heap, maintaining the heap invariant.",
    "heapreplace": "Pop and return the current smallest value, and add the new item.",
    "heapify": "Transform list into a heap, in-place, in O(len(heap)) time.",
    "_heappop_max": "Maxheap variant of heappop.",
    "_heapify_max": "Maxheap variant of heapify.",
    "_heapreplace_max": "Maxheap variant of heapreplace.",
}


@pytest.mark.parametrize("name", model.FUNCTION_NAMES)
def test_signature_and_docstring(name):
    function = getattr(_cairn, name)
    parameters = "heap, item" if name in TWO_ARGUMENTS else "heap"
    assert function.__text_signature__ == f"($module, {parameters}, /)"
    signature = inspect.signature(function)
    assert str(signature) == f"({parameters}, /)"
    assert all(p.kind is inspect.Parameter.POSITIONAL_ONLY for p in signature.parameters.values())
    doc = function.__doc__
    assert doc.isascii()
    if name in ("heappushpop", "heapreplace"):
        first, empty, *rest = doc.split("\n")
        assert (first, empty) == (FIRST_SENTENCES[name], "") and rest
    else:
        assert doc == FIRST_SENTENCES[name]


def test_heapreplace_docstring_shows_a_conditional_replacement():
    example = [line for line in _cairn.heapreplace.__doc__.split("\n") if line.startswith(" ")]
    assert len(example) == 2 and "heapreplace(" in example[1]


def outcome_of(implementation, name, arguments, keywords=None):
    try:
        getattr(implementation, name)(*arguments, **(keywords or {}))
    except Exception as error:
        return type(error), str(error)
    return None


def assert_refused(name, arguments, keywords, error_type, text):
    assert outcome_of(_cairn, name, arguments, keywords) == (error_type, text)
    assert outcome_of(model, name, arguments, keywords) == (error_type, text)


@pytest.mark.parametrize("name", model.FUNCTION_NAMES)
@pytest.mark.parametrize("keywords", [{"heap": []}, {"item": 1}, {"key": None}])
def test_no_keyword_arguments(name, keywords):
    heap = [3, 1, 2]
    positional = () if "heap" in keywords else (heap,)
    assert_refused(name, positional, keywords, TypeError,
                   f"_cairn.{name}() takes no keyword arguments")
    assert heap == [3, 1, 2]


@pytest.mark.parametrize("name", TWO_ARGUMENTS)
@pytest.mark.parametrize("arguments", [(), ([],), ((),), ([], 1, 2), ((), 1, 2)],
                         ids=["none", "list", "tuple", "three", "tuple and two"])
def test_argument_count_of_two_argument_functions_comes_first(name, arguments):
    # A lone non-list gets the count error, not the list test's.
    assert_refused(name, arguments, None, TypeError,
                   f"{name} expected 2 arguments, got {len(arguments)}")


@pytest.mark.parametrize("name", ONE_ARGUMENT)
@pytest.mark.parametrize("arguments", [(), ([], 1)])
def test_argument_count_of_one_argument_functions(name, arguments):
    assert_refused(name, arguments, None, TypeError,
                   f"_cairn.{name}() takes exactly one argument ({len(arguments)} given)")


class ClaimsToBeAList:
    """Not a list, whatever isinstance() is told: the module tests the real type."""

    @property
    def __class__(self):
        return list


NOT_LISTS = [(1, 2), {1: 2}, None, "ab", bytearray(b"ab"), range(3), ClaimsToBeAList()]


@pytest.mark.parametrize("name", model.FUNCTION_NAMES)
@pytest.mark.parametrize("heap", NOT_LISTS, ids=lambda heap: type(heap).__name__)
def test_list_test(name, heap):
    arguments = (heap,) if name in ONE_ARGUMENT else (heap, 0)
    assert isinstance(ClaimsToBeAList(), list)  # the trap is armed
    assert_refused(name, arguments, None, TypeError, "heap argument must be a list")
    if isinstance(heap, dict):
        assert heap == {1: 2}


@pytest.mark.parametrize("name", ["heappop", "_heappop_max", "heapreplace", "_heapreplace_max"])
@pytest.mark.parametrize("heap_type", ["list", "watched"])
def test_emptiness_test(name, heap_type):
    heap = HEAP_TYPES[heap_type]()
    arguments = (heap,) if name in ONE_ARGUMENT else (heap, 0)
    assert_refused(name, arguments, None, IndexError, "index out of range")
    assert list.__len__(heap) == 0
    assert methods_called(heap) == []


@pytest.mark.parametrize("name", model.FUNCTION_NAMES)
@pytest.mark.parametrize("keys", [[], [5], [5, 3, 8, 1, 9, 2, 7], list(range(3000, 0, -1))],
                         ids=["empty", "one", "seven", "3000"])
def test_no_method_of_a_list_subclass_is_called(name, keys):
    for items in (keys, [float(k) + 0.5 for k in keys]):  # ints, and floats
        heap = WatchedList(items)
        arguments = (heap,) if name in ONE_ARGUMENT else (heap, 4)
        if not keys and name in ("heappop", "_heappop_max", "heapreplace", "_heapreplace_max"):
            with pytest.raises(IndexError):
                getattr(_cairn, name)(*arguments)
        else:
            getattr(_cairn, name)(*arguments)
        assert methods_called(heap) == []
