// heapify and _heapify_max: construction in either order, in a source of its own, where
// its walks have the compiler's inlining budget to themselves (bench/TUNING.md, "Ascent
// unrolled by four").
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
