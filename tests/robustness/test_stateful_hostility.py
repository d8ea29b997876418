"""Long sequences of calls on one heap whose comparisons fight back, module against model.

A state machine keeps two twin worlds, one worked on by the module and one by the
executable model, and feeds both the same calls with the same hostile plans: comparisons
that raise, answer with objects whose truth test raises, grow, shrink, clear or reorder
the list, make it move its item array, replace an operand so that the call's hold is its
last (its finaliser may change the list again), leave an operand in a cycle for a
collection that a later comparison runs, and call the module again on the same list.

After every call, in each world on its own: every item is where the book says (the
contents changed only by what hostile code did, the argument, and the one item a pop,
replace or push-pop takes out); every reference count is back to what the holders
explain; every answer object is gone; the failure, if any, is an allowed one; no method of
a list subclass was called. Across the twins: the same result, failure, contents,
sequence of comparisons and destructions.
"""
import gc
import os

from hypothesis import HealthCheck, Phase, settings
from hypothesis import strategies as st
from hypothesis.stateful import RuleBasedStateMachine, initialize, precondition, rule

from heap_types import HEAP_TYPES
from hostile_judge import FUNCTIONS, MISUSES, Twins
from hostile_world import DEATHS, ONE_ARGUMENT, SIMPLE_KINDS, TRUTHY_OBJECTS, WHICH
from profiles import sized
from statistics_book import BOOK

# Sizes of the run: a few seconds by default (fewer examples in a checked build, and under
# valgrind, which is some fifty times slower); HYPOTHESIS_PROFILE=soak for a long hunt.
RUN = settings(
    max_examples=15 if os.environ.get("CAIRN_UNDER_VALGRIND") else sized(60, 15, soak=2000),
    stateful_step_count=sized(30, 30, soak=50),
    deadline=None,
    # The explain phase traces each line, and a tracer's view of a frame's locals holds
    # references that the counts would then see.
    phases=[Phase.explicit, Phase.reuse, Phase.generate, Phase.shrink],
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.filter_too_much],
)

FLAVOURS = {
    # Items whose comparisons run Python code, alone or among plain objects that take
    # the module's inline comparison; "mixed" also holds operands that cannot be ordered.
    "items": st.tuples(st.just("item"), st.integers(0, 5)),
    "numeric": st.one_of(
        st.tuples(st.just("item"), st.integers(0, 5)),
        st.tuples(st.sampled_from(["int", "float"]), st.integers(-1, 5))),
    "mixed": st.tuples(st.sampled_from(["item"] * 4 + ["int", "float", "pair", "str"]),
                       st.integers(-1, 5)),
    "plain": st.tuples(st.sampled_from(["int", "pair"]), st.integers(0, 5)),
    # Ints alone, mostly small enough for construction to sift them without any guard.
    "ints": st.tuples(st.just("int"), st.integers(0, 3) | st.integers(-1, 5)),
}

ACTIONS = st.one_of(
    st.one_of(st.sampled_from(SIMPLE_KINDS).map(lambda kind: (kind,)),
              st.tuples(st.just("verdict"), st.booleans()),
              st.tuples(st.just("truthy"), st.sampled_from(TRUTHY_OBJECTS))),
    st.one_of(st.tuples(st.just("replace"), st.sampled_from(WHICH), st.sampled_from(DEATHS),
                        st.booleans()),
              st.tuples(st.just("cycle"), st.sampled_from(WHICH), st.sampled_from(DEATHS))),
    st.tuples(st.just("reenter"), st.sampled_from(FUNCTIONS), st.integers(0, 5)),
)
# Mostly early comparisons, which every call makes; sometimes deep into a long sift.
# A peaceful call (no plan) now and then.
HOSTILE_PLAN = st.lists(
    st.tuples(st.integers(1, 2) | st.integers(1, 5) | st.integers(1, 16), ACTIONS),
    min_size=1, max_size=3)
PLANS = st.one_of(HOSTILE_PLAN, HOSTILE_PLAN, HOSTILE_PLAN, st.just([]))

# One call in eight misuses the interface (shrinking towards no misuse).
MISUSE_NOW_AND_THEN = st.integers(0, 8 * len(MISUSES) - 1).map(
    lambda index: MISUSES[index - 7 * len(MISUSES)] if index >= 7 * len(MISUSES) else None)


class HostileHeaps(RuleBasedStateMachine):

    @initialize(heap_type=st.sampled_from(sorted(HEAP_TYPES)),
                flavour=st.sampled_from(["items", "numeric", "items", "mixed", "plain", "ints"]),
                data=st.data())
    def start(self, heap_type, flavour, data):
        # Collections (which the plans run, and which collect the cycles they leave) see
        # only what this example makes: the run's own objects pile up over thousands of
        # examples and would make each collection slower than the last.
        gc.freeze()
        self.flavour = FLAVOURS[flavour]
        recipes = data.draw(st.lists(self.flavour, min_size=6, max_size=40), label="items")
        self.twins = Twins(HEAP_TYPES[heap_type], recipes)

    @rule(function=st.sampled_from(FUNCTIONS), data=st.data())
    def call(self, function, data):
        misuse = data.draw(MISUSE_NOW_AND_THEN, label="misuse")
        if misuse is not None:
            self.twins.misuse(function, misuse)
            BOOK.count(stateful_calls=1, stateful_failed_calls=1)
            return
        argument = None if function in ONE_ARGUMENT else data.draw(self.flavour, label="argument")
        plan = data.draw(PLANS, label="plan")
        outcome = self.twins.call(function, argument, plan)
        BOOK.count(stateful_calls=1, stateful_hostile_actions=outcome.fired,
                   stateful_calls_with_hostile_actions=outcome.fired > 0,
                   stateful_failed_calls=outcome.error is not None)

    @precondition(lambda self: self.twins.size() < 200)
    @rule(data=st.data())
    def grow(self, data):
        self.twins.fill(data.draw(st.lists(self.flavour, min_size=3, max_size=40),
                                  label="more items"))

    def teardown(self):
        twins = getattr(self, "twins", None)
        if twins is not None:
            twins.dismantle()
        gc.unfreeze()


HostileHeaps.TestCase.settings = RUN
test_hostile_heaps = HostileHeaps.TestCase
