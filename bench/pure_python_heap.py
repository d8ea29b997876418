"""A binary heap in plain Python, laid out as a textbook does: what a user who wants a
priority queue and no compiled module might write, timed as one of the alternatives.

Only `<` is asked of the items. It guards against nothing, traces nothing and counts
nothing. A tie goes to the right child, as in _cairn; where a sift stops among equal items
differs, so the two may end with equal items in different slots, holding the same values.
The max order's sink is the min order's with its operands swapped, written again: one body
taking a comparison would cost a call per comparison, slower than what a user writes.
"""


def _rise(heap, position):
    """Precondition: heap[:position] is a heap (min order). Moves heap[position] up past
    every ancestor it is less than."""
    item = heap[position]
    while position > 0:
        parent = (position - 1) >> 1
        above = heap[parent]
        if not item < above:
            break
        heap[position] = above
        position = parent
    heap[position] = item


def _sink(heap, position):
    """Precondition: both subtrees below position are heaps (min order). Moves
    heap[position] down until no child is less than it."""
    end = len(heap)
    item = heap[position]
    child = 2 * position + 1
    while child < end:
        right = child + 1
        if right < end and not heap[child] < heap[right]:
            child = right
        below = heap[child]
        if not below < item:
            break
        heap[position] = below
        position = child
        child = 2 * position + 1
    heap[position] = item


def _sink_max(heap, position):
    """Precondition: both subtrees below position are heaps (max order). Moves
    heap[position] down until no child is greater than it."""
    end = len(heap)
    item = heap[position]
    child = 2 * position + 1
    while child < end:
        right = child + 1
        if right < end and not heap[right] < heap[child]:
            child = right
        below = heap[child]
        if not item < below:
            break
        heap[position] = below
        position = child
        child = 2 * position + 1
    heap[position] = item


def heappush(heap, item):
    heap.append(item)
    _rise(heap, len(heap) - 1)


def heappop(heap):
    last = heap.pop()  # IndexError on an empty heap, as a list's pop gives it
    if not heap:
        return last
    top = heap[0]
    heap[0] = last
    _sink(heap, 0)
    return top


def heapreplace(heap, item):
    top = heap[0]
    heap[0] = item
    _sink(heap, 0)
    return top


def heappushpop(heap, item):
    # An item not above the top would come straight back out: the heap need not move.
    if heap and heap[0] < item:
        top = heap[0]
        heap[0] = item
        _sink(heap, 0)
        return top
    return item


def heapify(heap):
    # Sinking every parent from the last one up makes each subtree a heap in turn.
    for position in range(len(heap) // 2 - 1, -1, -1):
        _sink(heap, position)


def _heappop_max(heap):
    last = heap.pop()
    if not heap:
        return last
    top = heap[0]
    heap[0] = last
    _sink_max(heap, 0)
    return top


def _heapreplace_max(heap, item):
    top = heap[0]
    heap[0] = item
    _sink_max(heap, 0)
    return top


def _heapify_max(heap):
    for position in range(len(heap) // 2 - 1, -1, -1):
        _sink_max(heap, position)
