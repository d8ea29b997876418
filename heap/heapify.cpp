#include "heap/heapify.h"

#include "heap/construction_order.h"
#include "heap/list_access.h"
#include "heap/sift.h"
#include "heap/small_int_keys.h"
#include "module/arguments.h"

namespace cairn {

namespace {

#if CAIRN_FAST_COMPARE
// The same sift over a list that holds only small ints, where no step needs a guard.
// Any other sift routine is kept as it is.
SiftRoutine unguarded_for_small_ints(SiftRoutine sift) {
    if (sift == siftup) {
        return siftup_in_order<MinHeapOrder, SmallIntKeys>;
    }
    if (sift == siftup_max) {
        return siftup_in_order<MaxHeapOrder, SmallIntKeys>;
    }
    return sift;
}
#endif

// The sift at one position, as the construction orders visit it.
struct SiftAt {
    PyObject *heap;
    SiftRoutine sift;
    int operator()(Position position) const { return sift(heap, position); }
};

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
#if CAIRN_FAST_COMPARE
    if (holds_only_small_ints(heap)) {
        sift = unguarded_for_small_ints(sift);
    }
#endif
    const int status = size > postorder_threshold
                           ? heapify_postorder(heap, size, sift)
                           : visit_simple_order(size, SiftAt{heap, sift});
    if (status != 0) {
        return nullptr;
    }
    Py_RETURN_NONE;
}

}  // namespace cairn
