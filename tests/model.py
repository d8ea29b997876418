"""Executable model of the `_cairn` heap module: the test suite's oracle.

Plain Python, written to be read. Each function takes the same steps as the module's C
code, in the same order, so that running a case through the model and through the module
must give the same observable history:

* the same less-than comparisons, in the same sequence, each with the same first and
  second operand (the model evaluates ``bool(first < second)``, which is exactly what the
  module's ``PyObject_RichCompareBool(first, second, Py_LT)`` does);
* the same moments at which an object whose last reference is dropped gets destroyed
  (visible through ``__del__``): the model holds a reference to an item exactly where the
  module holds one, and releases held operands in the same order;
* the same result object, the same exception type and text, and the same final list.

The model never calls a method of the heap object itself: it reads and changes the list
through ``list``'s own slots (``list.__len__(heap)``, ``list.__getitem__`` ...), so a
subclass of list behaves exactly as it does under the module.

Public API
----------
The eight module functions, with the module's calling rules (positional arguments only,
host-style TypeError texts for a wrong argument count or for keywords)::

    heappush(heap, item) -> None          heappushpop(heap, item) -> item
    heappop(heap) -> item                 heapreplace(heap, item) -> item
    heapify(heap) -> None                 _heappop_max(heap) -> item
    _heapify_max(heap) -> None            _heapreplace_max(heap, item) -> item

The building blocks, usable on their own. Where the C code returns -1 with an exception
set, these raise that exception; where it returns 0 they return None:

    sift_down_via_leaf(heap, start)          sift_down_via_leaf_max(heap, start)
    sift_up_to_start(heap, start, position)  sift_up_to_start_max(heap, start, position)
    heappop_generic(heap, sift)            heapreplace_generic(heap, item, sift)
    heapify_internal(heap, sift)           heapify_postorder(heap, n, sift)
    heapify_simple_order(heap, n, sift)    top_bit_of(value)

``sift`` is either sift routine (``sift_down_via_leaf`` or ``sift_down_via_leaf_max``), or
any callable ``sift(heap, position)`` that raises to report failure.

Pure arithmetic, no list involved:

    construction_order(n)         positions sifted by heapify for an n-item list, in order
    simple_construction_order(n)  the plain order m-1 .. 0, whatever n is

Constants: FUNCTION_NAMES (the module's functions in method-table order),
POSTORDER_THRESHOLD (that of the module under test, from tuning_table.py), and the
module's own three error texts HEAP_MUST_BE_LIST, INDEX_OUT_OF_RANGE and LIST_CHANGED_SIZE.

What the model does not reproduce
---------------------------------
* Exact reference counts *during* a call: the interpreter's evaluation stack and the
  model's frames hold extra references while a comparison runs, so code inside a
  comparison that reads ``sys.getrefcount`` sees other numbers. Lifetimes, and the counts
  once a call has returned (with any exception it raised cleared), are the same.
* The module's inline comparison of exact int, float, str and tuple operands. It runs no
  foreign code and gives the host's answer, so it is not observable; the model always
  takes the guarded path.
* Failures of the host itself (out of memory in the append or in the deletion of the
  last slot).
"""

def _tuning_table():
    """tests/tuning_table.py, found beside this file: the benchmark loads the model by its
    path, with no tests folder on the import path."""
    import importlib.util
    import os

    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tuning_table.py")
    location = importlib.util.spec_from_file_location("tuning_table", path)
    table = importlib.util.module_from_spec(location)
    location.loader.exec_module(table)
    return table


FUNCTION_NAMES = (
    "heappush",
    "heappushpop",
    "heappop",
    "heapreplace",
    "heapify",
    "_heappop_max",
    "_heapify_max",
    "_heapreplace_max",
)

POSTORDER_THRESHOLD = _tuning_table().POSTORDER_THRESHOLD

HEAP_MUST_BE_LIST = "heap argument must be a list"
INDEX_OUT_OF_RANGE = "index out of range"
LIST_CHANGED_SIZE = "list changed size during iteration"


# --- direct list access ----------------------------------------------------------------
# list's own slots, never the object's (possibly overridden) methods.

def _size(heap):
    return list.__len__(heap)


def _exchange(heap, a, b):
    """Swap two slots. Both items stay referenced throughout, so nothing is destroyed
    and no foreign code runs."""
    held_a = list.__getitem__(heap, a)
    held_b = list.__getitem__(heap, b)
    list.__setitem__(heap, a, held_b)
    list.__setitem__(heap, b, held_a)


def _list_test(heap):
    # The module tests the type's list-subclass flag: the real type counts, not a
    # __class__ that the object claims.
    if not issubclass(type(heap), list):
        raise TypeError(HEAP_MUST_BE_LIST)


# --- the guarded comparison ------------------------------------------------------------

FIRST_RELEASED_FIRST = "first operand released first"
SECOND_RELEASED_FIRST = "second operand released first"


def _guarded_less(heap, captured_size, first_position, second_position, release):
    """Is the item at first_position less than the one at second_position?

    Holds both operands across the comparison (first operand taken first), releases them
    in the site's order (a release may destroy an operand and run its finaliser), then
    passes on a failed comparison, then tests the size, and only then answers. The caller
    reads the list afresh for everything it does next.
    """
    first = list.__getitem__(heap, first_position)
    second = list.__getitem__(heap, second_position)
    try:
        answer = bool(first < second)
    except BaseException:
        if release == FIRST_RELEASED_FIRST:
            del first
            del second
        else:
            del second
            del first
        raise
    if release == FIRST_RELEASED_FIRST:
        del first
        del second
    else:
        del second
        del first
    if _size(heap) != captured_size:
        raise RuntimeError(LIST_CHANGED_SIZE)
    return answer


# --- min-heap sifting --------------------------------------------------------------------

def sift_up_to_start(heap, start, position):
    """Climb the item at position toward start while it is less than its parent."""
    size = _size(heap)
    if position >= size:
        raise IndexError(INDEX_OUT_OF_RANGE)
    while position > start:
        parent = (position - 1) >> 1
        # moving item < parent?  The parent is released first.
        if not _guarded_less(heap, size, position, parent, SECOND_RELEASED_FIRST):
            return
        _exchange(heap, parent, position)
        position = parent


def sift_down_via_leaf(heap, start):
    """Carry the item at start down to a leaf along the smaller children (the right one
    unless the left is less), uncompared, then climb it back as far as start."""
    size = _size(heap)
    if start >= size:
        raise IndexError(INDEX_OUT_OF_RANGE)
    half = size >> 1
    position = start
    while position < half:
        child = 2 * position + 1
        if child + 1 < size:
            # left < right?  The left child is released first.
            if not _guarded_less(heap, size, child, child + 1, FIRST_RELEASED_FIRST):
                child += 1
        _exchange(heap, position, child)
        position = child
    sift_up_to_start(heap, start, position)


# --- max-heap sifting: same steps, operands of less-than swapped ------------------------

def sift_up_to_start_max(heap, start, position):
    """Climb the item at position toward start while its parent is less than it."""
    size = _size(heap)
    if position >= size:
        raise IndexError(INDEX_OUT_OF_RANGE)
    while position > start:
        parent = (position - 1) >> 1
        # parent < moving item?  The parent (first operand) is released first.
        if not _guarded_less(heap, size, parent, position, FIRST_RELEASED_FIRST):
            return
        _exchange(heap, parent, position)
        position = parent


def sift_down_via_leaf_max(heap, start):
    """As sift_down_via_leaf, along the larger children (the right one unless the left
    is greater), then climb back as far as start."""
    size = _size(heap)
    if start >= size:
        raise IndexError(INDEX_OUT_OF_RANGE)
    half = size >> 1
    position = start
    while position < half:
        child = 2 * position + 1
        if child + 1 < size:
            # right < left?  The right child (first operand) is released first.
            if not _guarded_less(heap, size, child + 1, child, FIRST_RELEASED_FIRST):
                child += 1
        _exchange(heap, position, child)
        position = child
    sift_up_to_start_max(heap, start, position)


# --- pop and replace, generic over the sift routine -----------------------------------

def heappop_generic(heap, sift):
    _list_test(heap)
    size = _size(heap)
    if size == 0:
        raise IndexError(INDEX_OUT_OF_RANGE)
    last = list.__getitem__(heap, size - 1)  # held before its slot goes
    list.__delitem__(heap, slice(size - 1, size))
    if size == 1:
        return last
    result = list.__getitem__(heap, 0)
    list.__setitem__(heap, 0, last)  # the list's reference to the top passes to result
    del last
    try:
        sift(heap, 0)
    except BaseException:
        del result  # the former top has left the list; it is released, not returned
        raise
    return result


def heapreplace_generic(heap, item, sift):
    _list_test(heap)
    if _size(heap) == 0:
        raise IndexError(INDEX_OUT_OF_RANGE)
    result = list.__getitem__(heap, 0)
    list.__setitem__(heap, 0, item)
    try:
        sift(heap, 0)
    except BaseException:
        del result
        raise
    return result


# --- construction ------------------------------------------------------------------------

def top_bit_of(value):
    """The largest power of two not above value (value > 0)."""
    shifts = 0
    while value > 1:
        value >>= 1
        shifts += 1
    return 1 << shifts


def heapify_simple_order(heap, n, sift):
    for position in range((n >> 1) - 1, -1, -1):
        sift(heap, position)


def heapify_postorder(heap, n, sift):
    """Post-order over the parent positions, right subtree before left: ascents that
    start at each position whose children are all leaves and climb while the position is
    a left child (odd)."""
    m = n >> 1
    q = n >> 2
    f = top_bit_of(m + 1) - 1

    def ascent(position):
        sift(heap, position)
        while position & 1:
            position >>= 1
            sift(heap, position)

    for start in range(f - 1, q - 1, -1):
        ascent(start)
    for start in range(m - 1, f - 1, -1):
        ascent(start)


def heapify_internal(heap, sift):
    _list_test(heap)
    n = _size(heap)  # read once; every position below derives from it
    if n > POSTORDER_THRESHOLD:
        heapify_postorder(heap, n, sift)
    else:
        heapify_simple_order(heap, n, sift)
    return None


def _positions_visited(run, n):
    visited = []
    run(None, n, lambda heap, position: visited.append(position))
    return visited


def construction_order(n):
    """The positions that heapify sifts, in order, for an n-item list."""
    if n > POSTORDER_THRESHOLD:
        return _positions_visited(heapify_postorder, n)
    return _positions_visited(heapify_simple_order, n)


def simple_construction_order(n):
    return _positions_visited(heapify_simple_order, n)


# --- the module functions: the host's calling rules, then the operation ---------------

def _no_keywords(name, keywords):
    if keywords:
        raise TypeError(f"_cairn.{name}() takes no keyword arguments")


def _two_arguments(name, arguments, keywords):
    """The fast-call rows: the host refuses keywords; the module tests the count."""
    _no_keywords(name, keywords)
    if len(arguments) != 2:
        raise TypeError(f"{name} expected 2 arguments, got {len(arguments)}")
    return arguments


def _one_argument(name, arguments, keywords):
    """The single-argument rows: the host itself refuses any other call."""
    _no_keywords(name, keywords)
    if len(arguments) != 1:
        raise TypeError(f"_cairn.{name}() takes exactly one argument ({len(arguments)} given)")
    return arguments[0]


def heappush(*arguments, **keywords):
    heap, item = _two_arguments("heappush", arguments, keywords)
    _list_test(heap)
    list.append(heap, item)
    sift_up_to_start(heap, 0, _size(heap) - 1)  # on failure the item stays appended
    return None


def heappushpop(*arguments, **keywords):
    heap, item = _two_arguments("heappushpop", arguments, keywords)
    _list_test(heap)
    if _size(heap) == 0:
        return item
    # The lighter guard: only the top is held (the caller holds item), and the size is
    # not held to its former value afterwards.
    top = list.__getitem__(heap, 0)
    try:
        top_less = bool(top < item)
    except BaseException:
        del top
        raise
    del top
    if not top_less:
        return item
    if _size(heap) == 0:
        raise IndexError(INDEX_OUT_OF_RANGE)
    result = list.__getitem__(heap, 0)  # whatever sits there now
    list.__setitem__(heap, 0, item)
    try:
        sift_down_via_leaf(heap, 0)
    except BaseException:
        del result
        raise
    return result


def heappop(*arguments, **keywords):
    return heappop_generic(_one_argument("heappop", arguments, keywords), sift_down_via_leaf)


def heapreplace(*arguments, **keywords):
    heap, item = _two_arguments("heapreplace", arguments, keywords)
    return heapreplace_generic(heap, item, sift_down_via_leaf)


def heapify(*arguments, **keywords):
    return heapify_internal(_one_argument("heapify", arguments, keywords), sift_down_via_leaf)


def _heappop_max(*arguments, **keywords):
    heap = _one_argument("_heappop_max", arguments, keywords)
    return heappop_generic(heap, sift_down_via_leaf_max)


def _heapify_max(*arguments, **keywords):
    heap = _one_argument("_heapify_max", arguments, keywords)
    return heapify_internal(heap, sift_down_via_leaf_max)


def _heapreplace_max(*arguments, **keywords):
    heap, item = _two_arguments("_heapreplace_max", arguments, keywords)
    return heapreplace_generic(heap, item, sift_down_via_leaf_max)
