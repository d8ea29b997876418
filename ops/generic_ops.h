// Pop, replace and construction, generic over the heap order: the min-heap and max-heap
// entry functions are these with MinHeapOrder or MaxHeapOrder, and nothing more.
//
// Pop and replace return the former top as a new reference, or null with an exception
// set. When the sift fails, the former top has already left the list; its reference is
// released and it is not returned. Nothing else is undone, and no item is lost or
// duplicated.
#pragma once

#include "common/arguments.h"
#include "common/compiler.h"
#include "common/error_texts.h"
#include "common/list_access.h"
#include "heap/sift.h"

namespace cairn {

// Precondition: heap passed the list test and is not empty. The sift of every pop,
// replace and push-pop, out of line so that they share one copy per order.
template <class Order>
CAIRN_NEVER_INLINE int sift_down_from_top(PyObject *heap) {
    CAIRN_ASSERT(list_size(heap) > 0);
    return sift_down_via_leaf<Order>(heap, 0);
}

// Precondition: heap passed the list test and is not empty; item is a reference of the
// caller's own, which passes to the list. Puts item in the top's place and sifts it down;
// returns the former top, or null (the former top released) when the sift fails. The
// last step of every pop, replace and push-pop.
template <class Order>
PyObject *replace_top_and_sift(PyObject *heap, PyObject *item) {
    CAIRN_ASSERT(list_size(heap) > 0);
    // The list's reference to the former top passes to the result. The item array is
    // read here, after whatever the caller did that may have moved it.
    PyObject **items = list_items(heap);
    PyObject *top = items[0];
    items[0] = item;
    if (sift_down_from_top<Order>(heap) != 0) {
        Py_DECREF(top);
        return nullptr;
    }
    return top;
}

// heap: any object, tested here; borrowed.
template <class Order>
PyObject *heappop_generic(PyObject *heap) {
    if (!passes_list_test(heap)) {
        return nullptr;
    }
    const Py_ssize_t size = list_size(heap);
    if (size == 0) {
        PyErr_SetString(PyExc_IndexError, index_out_of_range);
        return nullptr;
    }
    PyObject *last = list_items(heap)[size - 1];
    if (size >= carried_ahead_from) {
        prefetch_carried_ahead(list_items(heap), size);
    }
    if (CAIRN_LIKELY(host::last_slot_deletion_only_sets_size(heap))) {
        // The host's deletion would only set the size, so that is done here, and the
        // list's reference to the last item moves with it to the top: nothing is
        // released, so no foreign code runs until the sift.
        Py_SET_SIZE(heap, size - 1);
    } else {
        // Held before the deletion, which gives up the list's own reference and may
        // shrink or free the item array. Holding it means that the deletion destroys
        // nothing, so no foreign code runs until the sift.
        Py_INCREF(last);
        if (PyList_SetSlice(heap, size - 1, size, nullptr) != 0) {
            Py_DECREF(last);
            return nullptr;
        }
    }
    if (size == 1) {
        return last;
    }
    // The deletion may have moved the item array: replace_top_and_sift reads it afresh.
    return replace_top_and_sift<Order>(heap, last);
}

// heap, item: borrowed; heap is tested here, item never is.
template <class Order>
PyObject *heapreplace_generic(PyObject *heap, PyObject *item) {
    if (!passes_list_test(heap)) {
        return nullptr;
    }
    if (list_size(heap) == 0) {
        PyErr_SetString(PyExc_IndexError, index_out_of_range);
        return nullptr;
    }
    Py_INCREF(item);
    return replace_top_and_sift<Order>(heap, item);
}

// heap: any object, tested here; borrowed. Returns None, or null with an exception set.
// Stops at the first failing sift: the list then holds the same items, partly arranged.
template <class Order>
PyObject *heapify_internal(PyObject *heap) {
    if (!passes_list_test(heap)) {
        return nullptr;
    }
    if (build_heap<Order>(heap, list_size(heap)) != 0) {
        return nullptr;
    }
    Py_RETURN_NONE;
}

}  // namespace cairn
