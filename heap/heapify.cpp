#include "heap/heapify.h"

#include "heap/construction_order.h"
#include "heap/list_access.h"
#include "heap/sift.h"
#include "heap/small_int_keys.h"
#include "module/arguments.h"

namespace cairn {

namespace {

// The sift at one position, as the construction orders visit it.
struct SiftAt {
    PyObject *heap;
    SiftRoutine sift;
    int operator()(Position position) const { return sift(heap, position); }
};

// The same, with the sift known at compile time so that it is inlined into the walk.
template <class Order, class Keys>
struct SiftInOrderAt {
    PyObject *heap;
    int operator()(Position position) const {
        return siftup_in_order<Order, Keys, ChildChoice::branch_free>(heap, position);
    }
};

template <class Visit>
int visit_construction_order(Py_ssize_t size, Visit visit) {
    return size > postorder_threshold ? visit_postorder(size, visit)
                                      : visit_simple_order(size, visit);
}

template <class Order>
int construct_in_order(PyObject *heap, Py_ssize_t size) {
#if CAIRN_FAST_COMPARE
    // A list of nothing but small ints is sifted with no guard at all (see
    // small_int_keys.h); the scan is cheap next to the comparisons it spares.
    if (holds_only_small_ints(heap)) {
        return visit_construction_order(size, SiftInOrderAt<Order, SmallIntKeys>{heap});
    }
#endif
    return visit_construction_order(size, SiftInOrderAt<Order, AnyKeys>{heap});
}

}  // namespace

int heapify_postorder(PyObject *heap, Py_ssize_t size, SiftRoutine sift) {
    return visit_postorder(size, SiftAt{heap, sift});
}

PyObject *heapify_internal(PyObject *heap, SiftRoutine sift) {
    if (!passes_list_test(heap)) {
        return nullptr;
    }
    // Every position derives from this one reading; a sift reports any change of size
    // before the next one could use a stale position.
    const Py_ssize_t size = list_size(heap);
    int status;
    if (sift == siftup) {
        status = construct_in_order<MinHeapOrder>(heap, size);
    } else if (sift == siftup_max) {
        status = construct_in_order<MaxHeapOrder>(heap, size);
    } else {
        status = visit_construction_order(size, SiftAt{heap, sift});
    }
    if (status != 0) {
        return nullptr;
    }
    Py_RETURN_NONE;
}

}  // namespace cairn
