// heapify: construction in min-heap order.
#include "heap/heapify.h"
#include "ops/entry_points.h"

namespace cairn {

PyObject *_cairn_heapify(PyObject *, PyObject *heap) {
    return heapify_internal(heap, siftup);
}

}  // namespace cairn
