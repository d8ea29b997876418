"""A binary heap in plain Python, laid out as a textbook does: what a user who wants a
priority queue and no compiled module might write. Only `<` is asked of the items; it
guards, traces and counts nothing. It has the min-heap forms only (a user who wants a
max-heap negates the keys), so the max-heap workloads run without it. A tie goes to the
right child, as in _cairn, but a sift may stop elsewhere among equal items: the two hold
the same values, not always the same objects.
"""


def _sink(heap, position):
    """Precondition: both subtrees below position are heaps. Moves heap[position] down
    until no child is less than it."""
    end, item, child = len(heap), heap[position], 2 * position + 1
    while child < end:
        if child + 1 < end and not heap[child] < heap[child + 1]:
            child += 1
        if not heap[child] < item:
            break
        heap[position], position, child = heap[child], child, 2 * child + 1
    heap[position] = item


def heappush(heap, item):
    heap.append(item)
    position = len(heap) - 1
    while position > 0 and item < heap[(position - 1) >> 1]:
        heap[position], position = heap[(position - 1) >> 1], (position - 1) >> 1
    heap[position] = item


def heapreplace(heap, item):
    top, heap[0] = heap[0], item
    _sink(heap, 0)
    return top


def heappop(heap):
    last = heap.pop()  # IndexError on an empty heap, as a list's pop gives it
    return heapreplace(heap, last) if heap else last


def heappushpop(heap, item):
    # An item not above the top would come straight back out: the heap need not move.
    return heapreplace(heap, item) if heap and heap[0] < item else item


def heapify(heap):
    for position in range(len(heap) // 2 - 1, -1, -1):
        _sink(heap, position)
