// heapify: construction in min-heap order.
#include "ops/entry_points.h"
#include "ops/generic_ops.h"

namespace cairn {

PyObject *_cairn_heapify(PyObject *, PyObject *heap) {
    return heapify_internal<MinHeapOrder>(heap);
}

}  // namespace cairn
