"""Uses of _cairn that the type checker must reject, one fault to a line.

Each faulty line ends in a marker naming the error code and a piece of the message that
mypy must report on that line; tests/test_stub.py checks that it reports those errors
and no others. This file is never run.
"""
from typing import List

from _cairn import heapify, heappop, heappush, heappushpop, heapreplace

numbers: List[int] = [3, 1, 2]

# An item of the wrong type for the heap.
heappush(numbers, "four")  # expect[misc]: Cannot infer value of type parameter
heappushpop(numbers, 2.5)  # expect[misc]: Cannot infer value of type parameter
# Items that cannot be ordered at all.
heappush([object()], object())  # expect[type-var]: cannot be "object"
# Keyword arguments: every parameter is positional-only.
heappop(heap=numbers)  # expect[call-arg]: Unexpected keyword argument "heap"
heappush(numbers, item=4)  # expect[call-arg]: Unexpected keyword argument "item"
# A heap must be a list.
heapify((3, 1, 2))  # expect[arg-type]: incompatible type
