// The four named sift routines: the one algorithm of sift.h in each order.
#include "heap/sift.h"

#include "heap/sift_routine.h"

namespace cairn {

int siftup(PyObject *heap, Py_ssize_t start) {
    return siftup_in_order<MinHeapOrder>(heap, start);
}

int sift_to_root(PyObject *heap, Py_ssize_t start, Py_ssize_t position) {
    return sift_to_root_in_order<MinHeapOrder>(heap, start, position);
}

int siftup_max(PyObject *heap, Py_ssize_t start) {
    return siftup_in_order<MaxHeapOrder>(heap, start);
}

int sift_to_root_max(PyObject *heap, Py_ssize_t start, Py_ssize_t position) {
    return sift_to_root_in_order<MaxHeapOrder>(heap, start, position);
}

}  // namespace cairn
