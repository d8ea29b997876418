// The sift algorithm, written once and instantiated for each heap order.
//
// Each routine captures the list's size when it starts. After every comparison that may
// have run foreign code it tests the size against that capture before using any
// position, and reads the item array afresh before touching any slot; between that read
// and the next comparison no foreign code runs. The item moved is always whatever sits at
// the current position now. Keys names how items are compared: AnyKeys for any list,
// SmallIntKeys for one known to hold only small ints, where nothing can run.
#pragma once

#include "heap/guarded_compare.h"
#include "heap/list_access.h"
#include "module/error_texts.h"

namespace cairn {

// Above this many items, a heap and its objects outgrow the processor's inner caches.
constexpr Py_ssize_t prefetch_threshold = Py_ssize_t{1} << 15;

// Precondition: heap passed the list test; start <= position.
// Climbs the item at position toward start while it belongs above its parent; an item
// level with its parent stops below it.
template <class Order, class Keys = AnyKeys>
int sift_to_root_in_order(PyObject *heap, Py_ssize_t start, Py_ssize_t position) {
    const Py_ssize_t size = list_size(heap);
    if (position >= size) {
        PyErr_SetString(PyExc_IndexError, index_out_of_range);
        return -1;
    }
    PyObject **items = list_items(heap);
    while (position > start) {
        const Py_ssize_t parent = (position - 1) >> 1;
        const int above =
            Keys::template outranks<Order>(items[position], items[parent], ReleaseFirst::y);
        if constexpr (Keys::may_run_code) {
            if (above < 0) {
                return -1;
            }
            if (list_size(heap) != size) {
                PyErr_SetString(PyExc_RuntimeError, list_changed_size);
                return -1;
            }
        }
        if (above == 0) {
            return 0;
        }
        if constexpr (Keys::may_run_code) {
            items = list_items(heap);
        }
        exchange_slots(items, parent, position);
        position = parent;
    }
    return 0;
}

// Precondition: heap passed the list test; start >= 0.
// Carries the item at start down to a leaf, always exchanging it with the child that
// belongs higher (the right one on a tie, and an only child without asking), then climbs
// it back as far as start. Going down uncompared costs one comparison per level instead
// of two; most items belong near the bottom, so the climb back is usually short.
template <class Order, class Keys = AnyKeys>
int siftup_in_order(PyObject *heap, Py_ssize_t start) {
    const Py_ssize_t size = list_size(heap);
    if (start >= size) {
        PyErr_SetString(PyExc_IndexError, index_out_of_range);
        return -1;
    }
    // Below half every position has a left child; 2 * position + 2 cannot overflow.
    const Py_ssize_t half = size >> 1;
    PyObject **items = list_items(heap);
    const bool prefetching = size > prefetch_threshold;
    Py_ssize_t position = start;
    while (position < half) {
        Py_ssize_t child = 2 * position + 1;
        // Start fetching ahead while this level is compared: the next level's objects,
        // and the slots of the level after that. In a large heap each level lies far
        // apart in memory, and waiting for it one level at a time dominates the cost of
        // a sift; in a small one everything is in the cache already, and the prefetches
        // would only cost. A prefetch reads nothing observable.
        const Py_ssize_t first_grandchild = 2 * child + 1;
        if (prefetching && first_grandchild + 3 < size) {
            prefetch_items(items, first_grandchild, 4);
            const Py_ssize_t first_great_grandchild = 2 * first_grandchild + 1;
            if (first_great_grandchild + 7 < size) {
                prefetch_slots(items, first_great_grandchild, 8);
            }
        }
        if (child + 1 < size) {
            // Release the first operand of less-than first: the left child in min order,
            // the right one in max order.
            const ReleaseFirst release =
                Order::swaps_operands ? ReleaseFirst::y : ReleaseFirst::x;
            const int left_above =
                Keys::template outranks<Order>(items[child], items[child + 1], release);
            if constexpr (Keys::may_run_code) {
                if (left_above < 0) {
                    return -1;
                }
                if (list_size(heap) != size) {
                    PyErr_SetString(PyExc_RuntimeError, list_changed_size);
                    return -1;
                }
                items = list_items(heap);
            }
            child += 1 - left_above;
        }
        exchange_slots(items, position, child);
        position = child;
    }
    return sift_to_root_in_order<Order, Keys>(heap, start, position);
}

}  // namespace cairn
