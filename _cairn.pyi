# Type information for the _cairn extension module.
#
# Every parameter is positional-only, as the module's functions take no keywords. The heap
# only ever asks `a < b` of two items, and Python answers that from `a.__lt__(b)` or, when
# a has none or declines, from the reflected `b.__gt__(a)`: an item type needs one of the
# two, as the shared stubs of the standard library ask of anything that is ordered. A heap
# is typed as a list of one item type, so a push of an item of another type is caught; a
# list subclass is accepted wherever a list is.
#
# The protocols below exist for the checker only: the module defines no such names.

from typing import Any, Protocol, TypeVar, Union, type_check_only

@type_check_only
class _SupportsDunderLT(Protocol):
    def __lt__(self, other: Any, /) -> Any: ...

@type_check_only
class _SupportsDunderGT(Protocol):
    def __gt__(self, other: Any, /) -> Any: ...

_SupportsOrdering = Union[_SupportsDunderLT, _SupportsDunderGT]
_T = TypeVar("_T", bound=_SupportsOrdering)

__about__: str

def heappush(heap: list[_T], item: _T, /) -> None: ...
def heappushpop(heap: list[_T], item: _T, /) -> _T: ...
def heappop(heap: list[_T], /) -> _T: ...
def heapreplace(heap: list[_T], item: _T, /) -> _T: ...
def heapify(heap: list[_T], /) -> None: ...
def _heappop_max(heap: list[_T], /) -> _T: ...
def _heapify_max(heap: list[_T], /) -> None: ...
def _heapreplace_max(heap: list[_T], item: _T, /) -> _T: ...
