"""Uses of _cairn that the type checkers must reject, one fault to a line.

Each faulty line ends in markers, one for each checker that must report it, naming the
error code (mypy's) or rule (pyright's) and a piece of the message it must give on that
line: `mypy[code]: fragment` and `pyright[rule]: fragment`, separated by " | ".
tests/test_stub.py checks that each checker reports those errors and no others. This
file is never run.
"""
from typing import List

from _cairn import _SupportsDunderLT, heapify, heappop, heappush, heappushpop

numbers: List[int] = [3, 1, 2]


class Unordered:
    """Neither a less-than nor a greater-than of its own."""


# An item of the wrong type for the heap.
heappush(numbers, "four")  # mypy[misc]: Cannot infer value of type parameter | pyright[reportArgumentType]: cannot be assigned to parameter "heap"
heappushpop(numbers, 2.5)  # mypy[misc]: Cannot infer value of type parameter | pyright[reportArgumentType]: cannot be assigned to parameter "heap"
# Items that cannot be ordered at all.
heappush([object()], object())  # mypy[type-var]: cannot be "object" | pyright[reportArgumentType]: "object" is incompatible with protocol "_SupportsDunderLT"
heapify([Unordered()])  # mypy[type-var]: cannot be "Unordered" | pyright[reportArgumentType]: "Unordered" is incompatible with protocol "_SupportsDunderGT"
# Keyword arguments: every parameter is positional-only.
heappop(heap=numbers)  # mypy[call-arg]: Unexpected keyword argument "heap" | pyright[reportCallIssue]: Expected 1 more positional argument
heappush(numbers, item=4)  # mypy[call-arg]: Unexpected keyword argument "item" | pyright[reportCallIssue]: Expected 1 more positional argument
# A heap must be a list.
heapify((3, 1, 2))  # mypy[arg-type]: incompatible type | pyright[reportArgumentType]: cannot be assigned to parameter "heap"
# The protocols are the checker's alone: the module has no such name at run time.
Ordered = _SupportsDunderLT  # pyright[reportGeneralTypeIssues]: is marked as @type_check_only
