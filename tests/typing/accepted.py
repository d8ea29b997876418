"""Uses of _cairn that the type checker must accept, with the types it must infer.

tests/test_stub.py checks this file with mypy --strict --python-version 3.9, and also
runs it, so every call here is one the module really takes.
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


class Backlog(List[int]):
    """A list subclass is a list, to the checker as to the module."""


backlog = Backlog([3, 1, 2])
heapify(backlog)
assert_type(heappop(backlog), int)

assert_type(_cairn.__about__, str)
