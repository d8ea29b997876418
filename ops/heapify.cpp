// heapify: construction in min-heap order.
#include "ops/entry_points.h"
#include "ops/generic_ops.h"

namespace cairn {

PyObject *_cairn_heapify(PyObject *, PyObject *heap) {
    return heapify_internal<MinHeapOrder>(heap);
}

PyObject *_cairn__heapify_max(PyObject *, PyObject *heap) {
    return heapify_internal<MaxHeapOrder>(heap);
}

}  // namespace cairn
