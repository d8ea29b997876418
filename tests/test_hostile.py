"""Comparisons that fight back, at a comparison chosen by hypothesis.

A comparison may raise, grow or shrink or clear the list, swap its operands for fresh
objects so that the module's hold is their last (their finalisers log when they go, and
may change the list themselves), leave an operand in a cycle, move the list's item array
while keeping its size, call the module again, or answer with something that is not a
bool. Every case goes through the judge (`hostile_judge`): the module and the model must
agree on everything under all of that, and the module's promises must hold on their own:
no item is lost or duplicated by the module's own steps, and after a failed pop, replace
or push-pop the former top has left the list and been released.
"""
import pytest
from hypothesis import given
from hypothesis import strategies as st

import model
from hostile_judge import Case, assert_same, comparisons, run
from hostile_world import (ANSWERS, LIST_CHANGES, MAX_HEAP, NO_RESULT, ONE_ARGUMENT, POP_LIKE,
                           TRUTHY_OBJECTS, WHICH)

DEATHS = st.sampled_from((None,) + LIST_CHANGES)
ACTIONS_BY_CATEGORY = {
    "answer": st.sampled_from(ANSWERS).map(lambda kind: (kind,)),
    "list change": st.sampled_from(LIST_CHANGES).map(lambda kind: (kind,)),
    "replace": st.tuples(st.just("replace"), st.sampled_from(WHICH), st.none(), st.booleans()),
    "replace, dying hostile": st.tuples(st.just("replace"), st.sampled_from(WHICH),
                                        st.sampled_from(LIST_CHANGES), st.booleans()),
    "cycle": st.tuples(st.just("cycle"), st.sampled_from(WHICH), DEATHS),
    "non-bool": st.one_of(
        st.tuples(st.just("verdict"), st.booleans()),
        st.tuples(st.just("truthy"), st.sampled_from(TRUTHY_OBJECTS))),
    "other": st.one_of(
        st.just(("gc",)),
        st.tuples(st.just("reenter"), st.sampled_from(model.FUNCTION_NAMES),
                  st.integers(min_value=-1, max_value=4))),
}
ACTIONS = st.sampled_from(sorted(ACTIONS_BY_CATEGORY)).flatmap(ACTIONS_BY_CATEGORY.get)


@st.composite
def hostile_cases(draw):
    function = draw(st.sampled_from(model.FUNCTION_NAMES))
    keys = draw(st.lists(st.integers(min_value=0, max_value=3), min_size=2, max_size=24))
    if draw(st.booleans()):
        keys.sort(reverse=function in MAX_HEAP)
    item_key = None if function in ONE_ARGUMENT else draw(st.integers(min_value=-1, max_value=4))
    heap_type = draw(st.sampled_from(["list", "watched"]))
    # Aim at comparisons that the peaceful run makes, so that the plan fires.
    peaceful = run(model, Case(function, tuple(keys), item_key))
    made = max(1, len(comparisons(peaceful)))
    plan = draw(st.lists(st.tuples(st.integers(min_value=1, max_value=made), ACTIONS),
                         min_size=1, max_size=2))
    return Case(function, tuple(keys), item_key, heap_type, tuple(plan))


@given(hostile_cases())
def test_hostile_comparisons_match_model(case):
    assert_same(case)


# A failing sift leaves the list without the former top, and that top was released.

@pytest.mark.parametrize("failure", [("raise",), ("append",), ("clear",), ("verdict_raises",),
                                     ("unordered",)])
@pytest.mark.parametrize("function,item_key,at", [
    ("heappop", None, 1), ("heappop", None, 3), ("_heappop_max", None, 2),
    ("heapreplace", 9, 1), ("heapreplace", 9, 3), ("_heapreplace_max", -1, 2),
    ("heappushpop", 9, 2), ("heappushpop", 9, 4),
])
def test_failed_sift_releases_former_top(function, item_key, at, failure):
    keys = (0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6)
    if function.endswith("_max"):
        keys = keys[::-1]
    case = Case(function, keys, item_key, plan=((at, failure),))
    outcome = assert_same(case)
    assert outcome.error is not None
    assert outcome.result == NO_RESULT
    assert outcome.refcount_deltas["i0"] == "dead"
    if failure == ("raise",):
        # Nothing but the module touched the list: the top is gone, nothing else is.
        expected = set(outcome.before) - {"i0"}
        if function in POP_LIKE:
            assert sorted(outcome.final) == sorted(expected)
        else:
            assert sorted(outcome.final) == sorted(expected | {"x"})


@pytest.mark.parametrize("function,item_key,at,final", [
    # A failed push keeps the appended item, wherever its climb stopped.
    ("heappush", -1, 1, ["i0", "i1", "i2", "i3", "i4", "i5", "i6", "x"]),
    ("heappush", -1, 2, ["i0", "i1", "i2", "x", "i4", "i5", "i6", "i3"]),
    # Push-pop's own comparison failing leaves the list as it was, without the item.
    ("heappushpop", 9, 1, ["i0", "i1", "i2", "i3", "i4", "i5", "i6"]),
])
def test_failed_push_and_first_pushpop_comparison(function, item_key, at, final):
    outcome = assert_same(Case(function, (0, 1, 2, 3, 4, 5, 6), item_key, plan=((at, ("raise",)),)))
    assert outcome.error == ("Boom", f"comparison {at}")
    assert outcome.final == final


# Release order, seen through the finalisers of operands whose last reference the
# module holds.

@pytest.mark.parametrize("function,keys,at,compared,released", [
    # sift_down_via_leaf's choice of child (left < right?): the left child is released first.
    ("heappop", (0, 1, 2, 3), 1, ("i1", "i2"), ["i1", "i2"]),
    # sift_down_via_leaf_max's choice of child (right < left?): the right child goes first.
    ("_heappop_max", (9, 1, 2, 0), 1, ("i2", "i1"), ["i2", "i1"]),
    # sift_up_to_start (moving < parent?): the parent, the second operand, goes first.
    ("heapify", (3, 2, 1), 2, ("i0", "i2"), ["i2", "i0"]),
    ("heappush", (0, 1, 2), 1, ("x", "i1"), ["i1"]),  # the caller still holds x
    # sift_up_to_start_max (parent < moving?): the parent, the first operand, goes first.
    ("_heapify_max", (1, 2), 1, ("i1", "i0"), ["i1", "i0"]),
])
def test_both_operands_released_in_site_order(function, keys, at, compared, released):
    item_key = -1 if function == "heappush" else None
    case = Case(function, keys, item_key, plan=((at, ("replace", "both", None, False)),))
    outcome = assert_same(case)
    assert comparisons(outcome)[at - 1] == compared
    after = outcome.events[outcome.events.index(("act", "replace", "both", None, False)) + 1:]
    deaths = [event[1] for event in after if event[0] == "del"]
    assert deaths[:len(released)] == released


def test_size_change_by_a_dying_operand_is_reported():
    # The comparison itself leaves the size alone; the destruction of its operand at the
    # release appends, and the size test after the releases must see that.
    case = Case("heapify", (3, 2, 1), plan=((1, ("replace", "first", "append", False)),))
    outcome = assert_same(case)
    assert outcome.error == ("RuntimeError", model.LIST_CHANGED_SIZE)
    assert len(comparisons(outcome)) == 1


@pytest.mark.parametrize("function,item_key", [
    ("heappush", -1), ("heappop", None), ("heapreplace", 9), ("heapify", None),
    ("_heappop_max", None), ("_heapreplace_max", -1), ("_heapify_max", None),
])
@pytest.mark.parametrize("change", ["append", "drop_last", "clear"])
def test_size_change_is_reported_even_when_the_answer_ends_the_sift(function, item_key, change):
    # A heap in order: the first comparison's answer would stop at once or choose
    # nothing new, yet the size test comes first.
    keys = (0, 1, 2, 3, 4, 5, 6) if not function.endswith("_max") else (6, 5, 4, 3, 2, 1, 0)
    outcome = assert_same(Case(function, keys, item_key, plan=((1, (change,)),)))
    assert outcome.error == ("RuntimeError", model.LIST_CHANGED_SIZE)


@pytest.mark.parametrize("change", ["move_slice", "move_refill", "move_grow", "reverse",
                                    "replace"])
@pytest.mark.parametrize("function", ["heappop", "heapify", "_heapify_max", "heappushpop"])
def test_same_size_changes_are_no_error(function, change):
    action = ("replace", "both", None, True) if change == "replace" else (change,)
    item_key = 9 if function == "heappushpop" else None
    # A heap in the order the function keeps: construction still sifts every parent.
    keys = tuple(range(20)) if function not in MAX_HEAP else tuple(range(20, 0, -1))
    outcome = assert_same(Case(function, keys, item_key, plan=((2, action), (4, action))))
    assert outcome.error is None
    assert outcome.fired == 2


def test_heappushpop_does_not_report_its_own_size_change():
    # Its lighter guard only insists on a non-empty list after its comparison.
    case = Case("heappushpop", (0, 1, 2), 5, plan=((1, ("append",)),))
    outcome = assert_same(case)
    assert outcome.error is None
    assert outcome.result == "i0"
    assert len(outcome.final) == 4


def test_heappushpop_returns_whatever_sits_on_top_after_its_comparison():
    case = Case("heappushpop", (0, 1, 2), 5, plan=((1, ("replace", "first", None, True)),))
    outcome = assert_same(case)
    assert outcome.result == "n0"  # the replacement, not the compared top
    # The top was held across the comparison: it died only after the answer was read.
    assert outcome.events.index(("bool",)) < outcome.events.index(("del", "i0"))


def test_heappushpop_on_a_list_emptied_by_its_comparison():
    case = Case("heappushpop", (0, 1, 2), 5, plan=((1, ("clear",)),))
    outcome = assert_same(case)
    assert outcome.error == ("IndexError", model.INDEX_OUT_OF_RANGE)
    assert outcome.final == []


@pytest.mark.parametrize("verdict,left_moves_up", [
    (("truthy", 2), True), (("truthy", "yes"), True), (("truthy", (0,)), True),
    (("truthy", 0), False), (("truthy", ""), False), (("truthy", ()), False),
    (("verdict", True), True), (("verdict", False), False),
])
def test_non_bool_answers_count_by_their_truth(verdict, left_moves_up):
    # One choice of child between two equal children: a true answer lifts the left one.
    case = Case("heappop", (0, 5, 5, 9), plan=((1, verdict),))
    outcome = assert_same(case)
    assert comparisons(outcome)[0] == ("i1", "i2")
    assert outcome.final == (["i1", "i3", "i2"] if left_moves_up else ["i2", "i1", "i3"])


def test_comparison_that_raises_stops_heapify_at_once():
    case = Case("heapify", tuple(range(30, 0, -1)), plan=((5, ("raise",)),))
    outcome = assert_same(case)
    assert outcome.error == ("Boom", "comparison 5")
    assert len(comparisons(outcome)) == 5
    assert sorted(outcome.final) == sorted(outcome.before)
