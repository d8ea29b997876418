"""Uses of _cairn that the type checkers must accept, with the types they must infer.

tests/test_stub.py checks this file for Python 3.9 with mypy --strict and with pyright
(basedpyright, in pyright's strict mode), and also runs it, so every call here is one the
module really takes.
"""
from dataclasses import dataclass, field
from typing import List, Tuple

from typing_extensions import assert_type

import _cairn
from _cairn import (_heapify_max, _heappop_max, _heapreplace_max, heapify, heappop,
                    heappush, heappushpop, heapreplace)

numbers: List[int] = []
heappush(numbers, 5)
heappush(numbers, 1)
heappush(numbers, True)  # a bool is an int
assert_type(heappop(numbers), int)
assert_type(heappushpop(numbers, 3), int)
assert_type(heapreplace(numbers, 4), int)
heapify(numbers)

# Builtin generics in annotations are fine on 3.9 itself.
agenda: list[Tuple[float, int, str]] = [(2.0, 0, "second"), (1.0, 1, "first")]
heapify(agenda)
assert_type(heappop(agenda), Tuple[float, int, str])

words = ["pear", "fig", "quince"]
_heapify_max(words)
assert_type(_heappop_max(words), str)
assert_type(_heapreplace_max(words, "kiwi"), str)


@dataclass(order=True)
class Job:
    priority: int
    name: str = field(compare=False)


jobs: List[Job] = []
heappush(jobs, Job(2, "build"))
heappush(jobs, Job(1, "test"))
assert_type(heappop(jobs), Job)


class OnlyGreater:
    """Ordered through the reflected operand alone: Python answers `a < b` with
    `b > a` when a has no less-than of its own, and so does the module."""

    def __init__(self, key: int) -> None:
        self.key = key

    def __gt__(self, other: "OnlyGreater") -> bool:
        return self.key > other.key


reflected = [OnlyGreater(3), OnlyGreater(1), OnlyGreater(2)]
heapify(reflected)
smallest = heappop(reflected)
assert_type(smallest, OnlyGreater)
assert smallest.key == 1
heappush(reflected, OnlyGreater(0))
assert_type(_heapreplace_max(reflected, OnlyGreater(5)), OnlyGreater)


class Backlog(List[int]):
    """A list subclass is a list, to the checker as to the module."""


backlog = Backlog([3, 1, 2])
heapify(backlog)
assert_type(heappop(backlog), int)

assert_type(_cairn.__about__, str)
